// Runs the same frames through our recogniser, ZXing-cpp and ZBar and prints, per condition and
// decoder, the correct, wrong and missing reads and the time per frame:
//   - a grid of module width x blur x noise of rendered codes on a textured surface,
//     plus one plain-paper column that shows the three-zone rule;
//   - textured frames with no code (every read is a false read);
//   - optionally a folder of photographs: barcode_compare [--count N] [--csv FILE] [PHOTO_FOLDER]
//     Each image's expected code is a same-named .txt file holding its digits, else the first run
//     of 12 or 13 digits in its file name. Photos are made grey and at most 640 x 480, as capture
//     does; ours reads five horizontal rows only, so turned photos fail.
//
// Ours: one scanner per condition, its clock moved on 100 s per image (so the repeat rule never
// applies across images), each image shown up to 10 times; the first report counts and the time
// is per shown frame. The others get each image once. UPC-A answers (12 digits) compare as they
// are against our 12-digit UPC-A codes; 13-digit answers starting with 0 are cut to 12.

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

struct Tally {
    int correct = 0;
    int wrong = 0;
    int none = 0;
    double seconds = 0;
    long frames = 0;  // frames decoded (ours: presentations)
    void add(const std::string &got, const std::string &expected)
    {
        if (got.empty())
            ++none;
        else if (got == expected)
            ++correct;
        else
            ++wrong;
    }
    double msPerFrame() const { return frames ? 1000.0 * seconds / double(frames) : 0.0; }
};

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
    std::string decode(const Image &image, Tally &tally) override
    {
        m_clock += 100.0;
        for (int i = 0; i < 10; ++i) {
            const double t0 = now();
            const QString code = m_scanner->scanImageSize(float(image.width), float(image.height),
                                                          image.pixels.data(), uint32_t(image.width));
            tally.seconds += now() - t0;
            ++tally.frames;
            if (!code.isEmpty())
                return code.toStdString();
        }
        return {};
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
        tally.seconds += now() - t0;
        ++tally.frames;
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
        tally.seconds += now() - t0;
        ++tally.frames;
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
    std::vector<Tally> tallies;
};

Image fromFrame(const GreyFrame &frame, std::string expected)
{
    return Image{frame.width, frame.height, frame.pixels, std::move(expected)};
}

Row run(const std::string &set, const std::string &condition, const std::vector<Image> &images,
        std::vector<std::unique_ptr<Decoder>> &decoders)
{
    Row row{set, condition, std::vector<Tally>(decoders.size())};
    for (size_t d = 0; d < decoders.size(); ++d) {
        decoders[d]->begin();
        for (const Image &image : images)
            row.tallies[d].add(decoders[d]->decode(image, row.tallies[d]), image.expected);
    }
    std::fprintf(stderr, ".");
    return row;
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
            expected = QString::fromLatin1(text.readAll()).remove(QRegularExpression(QStringLiteral("[^0-9]"))).toStdString();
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
    std::snprintf(buffer, sizeof buffer, "%d / %d / %d, %.2f ms", t.correct, t.wrong, t.none, t.msPerFrame());
    return buffer;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 30;
    QString photos;
    QString csvPath;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--count") && i + 1 < argc)
            count = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--csv") && i + 1 < argc)
            csvPath = QString::fromLocal8Bit(argv[++i]);
        else
            photos = a;
    }

    std::vector<std::unique_ptr<Decoder>> decoders;
    decoders.push_back(std::make_unique<Ours>());
    decoders.push_back(std::make_unique<ZXingDecoder>(false));
    decoders.push_back(std::make_unique<ZXingDecoder>(true));
    decoders.push_back(std::make_unique<ZBarDecoder>());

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
                }
                char condition[80];
                std::snprintf(condition, sizeof condition, "%.1f px/module, blur %.1f, noise %.0f %%", moduleWidth,
                              blur, noise * 100);
                rows.push_back(run("grid", condition, images, decoders));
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
        rows.push_back(run("plain paper", "1.6 px/module, sharp, no noise", images, decoders));
    }

    const std::pair<Texture, const char *> textures[] = {
        {Texture::Paper, "paper grain"}, {Texture::Text, "printed text"}, {Texture::Stripes, "text and stripes"},
        {Texture::Blocks, "blocks and text"}};
    for (const auto &[texture, label] : textures) {
        std::vector<Image> images;
        for (int i = 0; i < 3 * count; ++i) {
            Options o;
            o.texture = texture;
            o.seed = uint32_t(9000 + i);
            o.noise = (i % 3) * 0.01;
            o.blur = (i % 4) * 0.3;
            images.push_back(fromFrame(renderBackground(o), std::string()));
        }
        rows.push_back(run("no code", label, images, decoders));
    }

    if (!photos.isEmpty()) {
        const std::vector<Image> images = loadPhotos(photos);
        if (images.empty())
            std::fprintf(stderr, "no readable images in %s\n", qPrintable(photos));
        else
            rows.push_back(run("photos", QFileInfo(photos).fileName().toStdString(), images, decoders));
    }
    std::fprintf(stderr, "\n");

    std::printf("Each cell: correct / wrong / none, mean time per frame. %d images per grid cell, %d per no-code set.\n\n",
                count, 3 * count);
    std::printf("| set | condition |");
    for (const auto &d : decoders)
        std::printf(" %s |", d->name());
    std::printf("\n|---|---|");
    for (size_t i = 0; i < decoders.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Row &row : rows) {
        std::printf("| %s | %s |", row.set.c_str(), row.condition.c_str());
        for (const Tally &t : row.tallies)
            std::printf(" %s |", cell(t).c_str());
        std::printf("\n");
    }
    std::vector<Tally> totals(decoders.size());
    for (const Row &row : rows) {
        for (size_t d = 0; d < decoders.size(); ++d) {
            totals[d].correct += row.tallies[d].correct;
            totals[d].wrong += row.tallies[d].wrong;
            totals[d].none += row.tallies[d].none;
            totals[d].seconds += row.tallies[d].seconds;
            totals[d].frames += row.tallies[d].frames;
        }
    }
    std::printf("| all | |");
    for (const Tally &t : totals)
        std::printf(" %s |", cell(t).c_str());
    std::printf("\n");

    if (!csvPath.isEmpty()) {
        QFile csv(csvPath);
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(csvPath));
            return 1;
        }
        csv.write("set,condition,decoder,correct,wrong,none,ms_per_frame\n");
        for (const Row &row : rows) {
            for (size_t d = 0; d < decoders.size(); ++d) {
                const Tally &t = row.tallies[d];
                csv.write(QStringLiteral("\"%1\",\"%2\",%3,%4,%5,%6,%7\n")
                              .arg(QString::fromStdString(row.set), QString::fromStdString(row.condition),
                                   QString::fromLatin1(decoders[d]->name()))
                              .arg(t.correct)
                              .arg(t.wrong)
                              .arg(t.none)
                              .arg(t.msPerFrame(), 0, 'f', 3)
                              .toUtf8());
            }
        }
    }
    return 0;
}
