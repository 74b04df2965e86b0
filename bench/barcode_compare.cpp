// Runs the same frames through our recogniser, ZXing-cpp and ZBar and prints, per condition and
// decoder, the correct, wrong and missing reads and the time per frame:
//   - a grid of module width x blur x noise of rendered codes on a textured surface,
//     plus one plain-paper column that shows the three-zone rule;
//   - textured frames with no code (every read is a false read);
//   - optionally a folder of photographs:
//       barcode_compare [--count N] [--presentations N] [--mode still|fresh|both] [--csv FILE]
//                       [--dump FILE] [--ours-only] [PHOTO_FOLDER]
//     Each image's expected code is a same-named .txt file holding its digits, else the first run
//     of 12 or 13 digits in its file name. Photos are made grey and at most 640 x 480, as capture
//     does; ours reads five horizontal rows only, so turned photos fail.
//
// Two modes of showing an image:
//   - still: the same pixels shown up to N times (10 unless --presentations says otherwise), as
//     a camera held still over a scene whose noise happens not to change. Ours is shown every
//     presentation; the others are stateless, so they read the image once.
//   - fresh: the same scene with fresh sensor noise in each of up to N presentations, for every
//     decoder (grid cells without noise and photos have no fresh mode).
// The first report counts. Ours: one scanner per condition, its clock moved on 100 s per image
// (so the repeat rule never applies across images). Times are per decoded frame: mean and worst.
// UPC-A answers (12 digits) compare as they are against our 12-digit UPC-A codes; 13-digit
// answers starting with 0 are cut to 12. --dump writes what ours answered for every frame, one
// line each, so that two builds can be compared frame by frame.

#include <zbar.h>  // before ZXing: ZXing's error macros would break zbar's exception classes

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "barcode/VQBarcodeScanner.h"
#include "BarcodeRender.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace barcoderender;

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::string expected;  // empty: no code in the picture
};

// What one decoder is shown of one picture: the still frame, or fresh exposures of its scene.
struct Showing {
    const Image *still = nullptr;
    const Scene *scene = nullptr;
    int presentations = 1;
    Image frame(int n) const
    {
        if (!scene)
            return *still;
        const GreyFrame f = expose(*scene, uint32_t(n));
        return Image{f.width, f.height, f.pixels, still->expected};
    }
};

struct Tally {
    int correct = 0;
    int wrong = 0;
    int none = 0;
    double seconds = 0;
    double worst = 0;
    long frames = 0;  // frames decoded
    void add(const std::string &got, const std::string &expected)
    {
        if (got.empty())
            ++none;
        else if (got == expected)
            ++correct;
        else
            ++wrong;
    }
    void time(double s)
    {
        seconds += s;
        worst = std::max(worst, s);
        ++frames;
    }
    double msPerFrame() const { return frames ? 1000.0 * seconds / double(frames) : 0.0; }
};

FILE *g_dump = nullptr;

std::string normalised(std::string code)
{
    if (code.size() == 13 && code[0] == '0')
        code.erase(0, 1);
    return code;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const char *name() const = 0;
    virtual void begin() {}
    virtual void beginImage() {}
    // Stateless decoders answer the same for the same pixels.
    virtual bool stateless() const { return true; }
    virtual std::string decode(const Image &image, Tally &tally) = 0;
};

class Ours : public Decoder {
public:
    const char *name() const override { return "ours"; }
    void begin() override
    {
        m_scanner = std::make_unique<VQBarcodeScanner>();
        m_scanner->setClock([this] { return m_clock; });
    }
    void beginImage() override { m_clock += 100.0; }
    bool stateless() const override { return false; }
    std::string decode(const Image &image, Tally &tally) override
    {
        const double t0 = now();
        const QString code = m_scanner->scanImageSize(float(image.width), float(image.height), image.pixels.data(),
                                                      uint32_t(image.width));
        tally.time(now() - t0);
        return code.toStdString();
    }

private:
    std::unique_ptr<VQBarcodeScanner> m_scanner;
    double m_clock = 0;
};

class ZXingDecoder : public Decoder {
public:
    explicit ZXingDecoder(bool rotate) : m_rotate(rotate) {}
    const char *name() const override { return m_rotate ? "zxing-cpp (rotate)" : "zxing-cpp"; }
    std::string decode(const Image &image, Tally &tally) override
    {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::UPCA);
        hints.setTryHarder(true);
        hints.setTryRotate(m_rotate);
        const double t0 = now();
        const ZXing::Result result = ZXing::ReadBarcode(
            ZXing::ImageView(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum), hints);
        tally.time(now() - t0);
        return result.isValid() ? normalised(result.text()) : std::string();
    }

private:
    bool m_rotate;
};

class ZBarDecoder : public Decoder {
public:
    ZBarDecoder()
    {
        m_scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        m_scanner.set_config(zbar::ZBAR_EAN13, zbar::ZBAR_CFG_ENABLE, 1);
        m_scanner.set_config(zbar::ZBAR_UPCA, zbar::ZBAR_CFG_ENABLE, 1);
    }
    const char *name() const override { return "zbar"; }
    std::string decode(const Image &image, Tally &tally) override
    {
        zbar::Image z(unsigned(image.width), unsigned(image.height), "Y800", image.pixels.data(),
                      static_cast<unsigned long>(image.pixels.size()));
        const double t0 = now();
        const int n = m_scanner.scan(z);
        tally.time(now() - t0);
        std::string code;
        if (n > 0) {
            for (auto symbol = z.symbol_begin(); symbol != z.symbol_end(); ++symbol) {
                code = normalised(symbol->get_data());
                break;
            }
        }
        z.set_data(nullptr, 0);
        return code;
    }

private:
    zbar::ImageScanner m_scanner;
};

struct Row {
    std::string set;
    std::string condition;
    std::string mode;
    std::vector<Tally> tallies;
};

Image fromFrame(const GreyFrame &frame, std::string expected)
{
    return Image{frame.width, frame.height, frame.pixels, std::move(expected)};
}

struct RunOptions {
    int presentations = 10;
    bool still = true;
    bool fresh = true;
};

Row run(const std::string &set, const std::string &condition, const std::string &mode, const std::vector<Image> &images,
        const std::vector<Scene> *scenes, int presentations, std::vector<std::unique_ptr<Decoder>> &decoders)
{
    Row row{set, condition, mode, std::vector<Tally>(decoders.size())};
    for (size_t d = 0; d < decoders.size(); ++d) {
        Decoder &decoder = *decoders[d];
        decoder.begin();
        for (size_t i = 0; i < images.size(); ++i) {
            Showing showing{&images[i], scenes ? &(*scenes)[i] : nullptr, presentations};
            if (!scenes && decoder.stateless())
                showing.presentations = 1;
            decoder.beginImage();
            std::string got;
            for (int n = 0; n < showing.presentations && got.empty(); ++n) {
                got = decoder.decode(showing.frame(n), row.tallies[d]);
                if (g_dump && d == 0)
                    std::fprintf(g_dump, "%s|%s|%s|%zu|%d|%s\n", set.c_str(), condition.c_str(), mode.c_str(), i, n,
                                 got.c_str());
            }
            row.tallies[d].add(got, images[i].expected);
        }
    }
    std::fprintf(stderr, ".");
    return row;
}

// Still rows, and fresh rows where the scenes have noise.
void runModes(std::vector<Row> &rows, const RunOptions &options, const std::string &set, const std::string &condition,
              const std::vector<Image> &images, const std::vector<Scene> &scenes, bool noisy,
              std::vector<std::unique_ptr<Decoder>> &decoders)
{
    if (options.still)
        rows.push_back(run(set, condition, "still", images, nullptr, options.presentations, decoders));
    if (options.fresh && noisy)
        rows.push_back(run(set, condition, "fresh", images, &scenes, options.presentations, decoders));
}

std::vector<Image> loadPhotos(const QString &folder)
{
    std::vector<Image> images;
    const QRegularExpression digits(QStringLiteral("(\\d{13}|\\d{12})"));
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QFileInfo info(dir.filePath(name));
        if (info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
            continue;
        QImageReader reader(info.filePath());
        QImage image = reader.read();
        if (image.isNull())
            continue;
        std::string expected;
        QFile text(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".txt"));
        if (text.open(QIODevice::ReadOnly))
            expected =
                QString::fromLatin1(text.readAll()).remove(QRegularExpression(QStringLiteral("[^0-9]"))).toStdString();
        if (expected.empty()) {
            const auto match = digits.match(info.completeBaseName());
            if (match.hasMatch())
                expected = match.captured(1).toStdString();
        }
        expected = normalised(expected);
        if (image.width() > 640 || image.height() > 480)
            image = image.scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_Grayscale8);
        Image out{image.width(), image.height(), {}, expected};
        out.pixels.resize(size_t(out.width) * size_t(out.height));
        for (int y = 0; y < out.height; ++y)
            std::copy_n(image.constScanLine(y), out.width, out.pixels.begin() + y * out.width);
        images.push_back(std::move(out));
    }
    return images;
}

std::string cell(const Tally &t)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d / %d / %d, %.2f / %.1f ms", t.correct, t.wrong, t.none, t.msPerFrame(),
                  1000.0 * t.worst);
    return buffer;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 30;
    RunOptions options;
    QString photos;
    QString csvPath;
    QString dumpPath;
    bool oursOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--count") && i + 1 < argc)
            count = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--presentations") && i + 1 < argc)
            options.presentations = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--mode") && i + 1 < argc) {
            const QString mode = QString::fromLocal8Bit(argv[++i]);
            options.still = mode != QLatin1String("fresh");
            options.fresh = mode != QLatin1String("still");
        } else if (a == QLatin1String("--csv") && i + 1 < argc)
            csvPath = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--dump") && i + 1 < argc)
            dumpPath = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--ours-only"))
            oursOnly = true;
        else
            photos = a;
    }
    if (!dumpPath.isEmpty()) {
        g_dump = std::fopen(qPrintable(dumpPath), "w");
        if (!g_dump) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dumpPath));
            return 1;
        }
    }

    std::vector<std::unique_ptr<Decoder>> decoders;
    decoders.push_back(std::make_unique<Ours>());
    if (!oursOnly) {
        decoders.push_back(std::make_unique<ZXingDecoder>(false));
        decoders.push_back(std::make_unique<ZXingDecoder>(true));
        decoders.push_back(std::make_unique<ZBarDecoder>());
    }

    std::vector<Row> rows;
    std::mt19937 random(1);
    auto codes = [&](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(randomCode(random, i % 2 == 0));
        return out;
    };

    for (double moduleWidth : {1.6, 2.5, 4.0}) {
        for (double blur : {0.0, 0.5, 1.0, 1.5}) {
            for (double noise : {0.0, 0.01, 0.03}) {
                std::vector<Image> images;
                std::vector<Scene> scenes;
                const auto list = codes(count);
                for (int i = 0; i < count; ++i) {
                    Options o;
                    o.moduleWidth = moduleWidth;
                    o.blur = blur;
                    o.noise = noise;
                    o.seed = uint32_t(i + 1);
                    o.upsideDown = i % 4 == 3;
                    o.texture = i % 3 == 2 ? Texture::Blocks : Texture::Text;
                    images.push_back(fromFrame(renderCode(list[size_t(i)], o), normalised(list[size_t(i)])));
                    if (options.fresh && noise > 0)
                        scenes.push_back(renderCodeScene(list[size_t(i)], o));
                }
                char condition[80];
                std::snprintf(condition, sizeof condition, "%.1f px/module, blur %.1f, noise %.0f %%", moduleWidth,
                              blur, noise * 100);
                runModes(rows, options, "grid", condition, images, scenes, noise > 0, decoders);
            }
        }
    }
    {
        std::vector<Image> images;
        const auto list = codes(count);
        for (int i = 0; i < count; ++i) {
            Options o;
            o.moduleWidth = 1.6;
            o.texture = Texture::Plain;
            o.seed = uint32_t(i + 1);
            images.push_back(fromFrame(renderCode(list[size_t(i)], o), normalised(list[size_t(i)])));
        }
        runModes(rows, options, "plain paper", "1.6 px/module, sharp, no noise", images, {}, false, decoders);
    }

    const std::pair<Texture, const char *> textures[] = {{Texture::Paper, "paper grain"},
                                                         {Texture::Text, "printed text"},
                                                         {Texture::Stripes, "text and stripes"},
                                                         {Texture::Blocks, "blocks and text"}};
    for (const auto &[texture, label] : textures) {
        std::vector<Image> images;
        std::vector<Scene> scenes;
        for (int i = 0; i < 3 * count; ++i) {
            Options o;
            o.texture = texture;
            o.seed = uint32_t(9000 + i);
            // Every frame has some noise, so that the fresh mode differs from the still one.
            o.noise = 0.005 + (i % 3) * 0.01;
            o.blur = (i % 4) * 0.3;
            images.push_back(fromFrame(renderBackground(o), std::string()));
            if (options.fresh)
                scenes.push_back(renderBackgroundScene(o));
        }
        runModes(rows, options, "no code", label, images, scenes, true, decoders);
    }

    if (!photos.isEmpty()) {
        const std::vector<Image> images = loadPhotos(photos);
        if (images.empty())
            std::fprintf(stderr, "no readable images in %s\n", qPrintable(photos));
        else if (options.still)
            rows.push_back(run("photos", QFileInfo(photos).fileName().toStdString(), "still", images, nullptr,
                               options.presentations, decoders));
    }
    std::fprintf(stderr, "\n");
    if (g_dump)
        std::fclose(g_dump);

    std::printf("Each cell: correct / wrong / none, mean / worst time per frame. %d images per grid cell, %d per "
                "no-code set, up to %d presentations.\n\n",
                count, 3 * count, options.presentations);
    std::printf("| set | condition | mode |");
    for (const auto &d : decoders)
        std::printf(" %s |", d->name());
    std::printf("\n|---|---|---|");
    for (size_t i = 0; i < decoders.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Row &row : rows) {
        std::printf("| %s | %s | %s |", row.set.c_str(), row.condition.c_str(), row.mode.c_str());
        for (const Tally &t : row.tallies)
            std::printf(" %s |", cell(t).c_str());
        std::printf("\n");
    }
    // Totals per set and mode, then over everything.
    auto total = [&](const std::string &set, const std::string &mode) {
        std::vector<Tally> totals(decoders.size());
        for (const Row &row : rows) {
            if ((!set.empty() && row.set != set) || (!mode.empty() && row.mode != mode))
                continue;
            for (size_t d = 0; d < decoders.size(); ++d) {
                const Tally &t = row.tallies[d];
                totals[d].correct += t.correct;
                totals[d].wrong += t.wrong;
                totals[d].none += t.none;
                totals[d].seconds += t.seconds;
                totals[d].worst = std::max(totals[d].worst, t.worst);
                totals[d].frames += t.frames;
            }
        }
        std::printf("| %s | all | %s |", set.empty() ? "all" : set.c_str(), mode.empty() ? "both" : mode.c_str());
        for (const Tally &t : totals)
            std::printf(" %s |", cell(t).c_str());
        std::printf("\n");
    };
    for (const char *set : {"grid", "no code"})
        for (const char *mode : {"still", "fresh"})
            total(set, mode);
    total({}, {});

    if (!csvPath.isEmpty()) {
        QFile csv(csvPath);
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(csvPath));
            return 1;
        }
        csv.write("set,condition,mode,decoder,correct,wrong,none,ms_per_frame,worst_ms\n");
        for (const Row &row : rows) {
            for (size_t d = 0; d < decoders.size(); ++d) {
                const Tally &t = row.tallies[d];
                csv.write(QStringLiteral("\"%1\",\"%2\",%3,%4,%5,%6,%7,%8,%9\n")
                              .arg(QString::fromStdString(row.set), QString::fromStdString(row.condition),
                                   QString::fromStdString(row.mode), QString::fromLatin1(decoders[d]->name()))
                              .arg(t.correct)
                              .arg(t.wrong)
                              .arg(t.none)
                              .arg(t.msPerFrame(), 0, 'f', 3)
                              .arg(1000.0 * t.worst, 0, 'f', 3)
                              .toUtf8());
            }
        }
    }
    return 0;
}
