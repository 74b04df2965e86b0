// Generated covers: composing them, loading them for drawing, and the memory of many loaded.
//
// - Compose: a generated cover made (composed and encoded) per iteration, at each scale, for a
//   hardback (JPEG), a DVD (PNG) and a VHS tape (masked PNG), from decoded plain covers of
//   300 × 450 and 1,000 × 1,500 pixels; beside it QImage's bare decode of the same plain covers.
// - Load: 1,000 items per scale, each reading its generated cover file and decoding it for
//   drawing; beside it QImage::load of the same 1,000 files.
// - Peak memory: a fresh copy of this program loads the large covers of 5,000 items and reports
//   its peak resident set (VmHWM); an idle copy gives the floor.

#include "model/LIBook.h"
#include "model/LILibraryInterface.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMedia.h"
#include "platform/appkit/ImageDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Gives items an image directory without a real library behind it: change notices are ignored, and
// there are no borrowers and no undo manager. Items are linked to it by raw pointer, so it must
// outlive them.
class BenchLibrary : public LILibraryInterface {
public:
    explicit BenchLibrary(QString images) : m_images(std::move(images)) {}
    void itemsDidChange() override {}
    void recomputeASINs() override {}
    platform::UndoManager *undoManager() const override { return nullptr; }
    void loanDidChange(LILoan &) override {}
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const override { return {}; }
    std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &) override { return nullptr; }
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &) override {}
    QString imageDirectory() const override { return m_images; }

private:
    QString m_images;
};

// Lets one item class stand for a hardback, a DVD or a tape. Set physical before storing or
// loading a cover, as the callers here do.
class FormatItem : public LIBook {
public:
    int physical = 1;
    int standardizedPhysicalFormat() const override { return physical; }
};

// A plain cover with gradients and fine detail, so that JPEG sizes are like a real cover's.
QImage plainPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(220, 180, 90));
    p.fillRect(img.rect(), g);
    // The shapes depend on i and the picture size alone, so runs draw the same picture. At 300 x
    // 450, i = 10 gives hue 10, pen width 1, centre (70, 160) and radii of about 43 and 45.
    for (int i = 0; i < 60; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 180, 230), 1 + i % 5));
        p.drawEllipse(QPointF((i * 97) % w, (i * 61) % h), w / 9.0 + i, h / 13.0 + i);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return img;
}

// Encodes in memory at a fixed quality of 90, so the decode benchmark's input does not depend on a
// default setting.
QByteArray jpeg(const QImage &image)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "jpeg");
    w.setQuality(90);
    w.write(image);
    return out;
}

// Keeps the plain covers in both forms: decoded for composing, and as JPEG for the decode
// benchmark and for seeding stored items. The UUID lists grow as benchmarks ask for more files.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<BenchLibrary> library;
    QByteArray plainSmall, plainLarge;
    QImage decodedSmall, decodedLarge;
    std::vector<platform::Uuid> loadUuids[3];  // per format index 0 hardback, 1 DVD, 2 VHS
    QString images() const { return QDir(dir.path()).filePath(QStringLiteral("Images")); }
};

// The pictures are made on the first call. The child process does not call this, so their memory
// stays out of its peak.
Fixture &fixture()
{
    static Fixture *f = [] {
        auto *x = new Fixture;
        x->library = std::make_unique<BenchLibrary>(x->images());
        x->decodedSmall = plainPicture(300, 450);
        x->decodedLarge = plainPicture(1000, 1500);
        x->plainSmall = jpeg(x->decodedSmall);
        x->plainLarge = jpeg(x->decodedLarge);
        return x;
    }();
    return *f;
}

// Indexed by format index, in step with kFormatNames and loadUuids: index 1 is format 7, the DVD.
// childMain writes that 7 out directly.
const int kFormats[3] = {1, 7, 8};
const char *kFormatNames[3] = {"hardback", "DVD", "VHS"};

// One stored cover per format, its files copied under `count` UUIDs.
const std::vector<platform::Uuid> &storedItems(int formatIndex, int count)
{
    Fixture &f = fixture();
    std::vector<platform::Uuid> &uuids = f.loadUuids[formatIndex];
    // The list may be longer than asked for, so callers count for themselves. If 1,000 items exist
    // and 5,000 are wanted, 4,000 are added.
    if (int(uuids.size()) >= count)
        return uuids;
    FormatItem seed;
    seed.physical = kFormats[formatIndex];
    // The library must be set before the cover data, since the cover files go under its image
    // directory. The copies below need the files that storing the plain cover produces.
    seed.setLibrary(f.library.get());
    seed.setPlainCoverImageData(platform::Value(f.plainLarge));
    // The order is the scale number: 0 small, 1 medium, 2 large.
    const char *folders[3] = {"Small Covers", "Medium Covers", "Large Covers"};
    while (int(uuids.size()) < count) {
        const platform::Uuid u = platform::Uuid::create();
        // Generated covers are stored under the bare UUID with no extension, and childMain relies
        // on this when it turns file names back into UUIDs. The plain cover does get .jpg.
        for (int s = 0; s < 3; ++s)
            QFile::copy(seed.fancyCoverImagePathAtScale(s),
                        QDir(QDir(f.images()).filePath(QString::fromLatin1(folders[s]))).filePath(u.toString()));
        QFile::copy(seed.plainCoverImagePath(),
                    QDir(QDir(f.images()).filePath(QStringLiteral("Plain Covers"))).filePath(u.toString() + ".jpg"));
        uuids.push_back(u);
    }
    return uuids;
}

// The arguments are format index, scale and a flag for the large source. The source is already
// decoded, so the time covers composing and encoding but not reading the plain JPEG.
void BM_Compose(benchmark::State &state)
{
    const int formatIndex = int(state.range(0)), scale = int(state.range(1));
    const bool large = state.range(2) != 0;
    const QImage &plain = large ? fixture().decodedLarge : fixture().decodedSmall;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = LICoverImage::composeFancyCover(kFormats[formatIndex], scale, plain);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cover_KiB"] = double(bytes) / 1024;
    state.SetLabel(std::string(kFormatNames[formatIndex]) + (large ? " from 1000x1500" : " from 300x450"));
}

void BM_QImageDecodePlain(benchmark::State &state)
{
    const QByteArray &data = state.range(0) ? fixture().plainLarge : fixture().plainSmall;
    for (auto _ : state) {
        QImage img;
        img.loadFromData(data);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "1000x1500 JPEG" : "300x450 JPEG");
}

constexpr int kLoadItems = 1000;

// Times reading and decoding, with the making and destruction of items paused out. New items are
// needed in each iteration, because an item that had already loaded its cover could skip the file.
void BM_LoadCoversForDrawing(benchmark::State &state)
{
    const int formatIndex = int(state.range(0)), scale = int(state.range(1));
    const std::vector<platform::Uuid> &uuids = storedItems(formatIndex, kLoadItems);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<FormatItem>> items;
        items.reserve(kLoadItems);
        for (int i = 0; i < kLoadItems; ++i) {
            auto m = std::make_unique<FormatItem>();
            m->physical = kFormats[formatIndex];
            m->setIdentifier(uuids[size_t(i)]);
            m->linkLibraryWithoutJoining(fixture().library.get());
            items.push_back(std::move(m));
        }
        state.ResumeTiming();
        for (auto &m : items) {
            m->forceLoadFancyCoverImageDataAtScale(scale);
            // The decoded picture is released at the end of each pass, so decoded pictures do not
            // pile up across the 1,000 items.
            const platform::DecodedImage d =
                platform::ImageDecoder::decode(m->fancyCoverImageDataAtScale(scale).data());
            benchmark::DoNotOptimize(d.image.constBits());
        }
        state.PauseTiming();
        items.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoadItems);
    state.SetLabel(kFormatNames[formatIndex]);
}

// Reads the same files as BM_LoadCoversForDrawing, with the paths built before timing. The names
// have no extension, so QImage has to recognise the format from the content.
void BM_QImageLoadFiles(benchmark::State &state)
{
    const int formatIndex = int(state.range(0)), scale = int(state.range(1));
    const std::vector<platform::Uuid> &uuids = storedItems(formatIndex, kLoadItems);
    const char *folders[3] = {"Small Covers", "Medium Covers", "Large Covers"};
    QStringList paths;
    for (int i = 0; i < kLoadItems; ++i)
        paths << QDir(QDir(fixture().images()).filePath(QString::fromLatin1(folders[scale])))
                     .filePath(uuids[size_t(i)].toString());
    for (auto _ : state) {
        for (const QString &p : paths) {
            QImage img;
            img.load(p);
            benchmark::DoNotOptimize(img.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLoadItems);
    state.SetLabel(kFormatNames[formatIndex]);
}

// Takes the number from a line such as "VmHWM: 51200 kB", giving 51200. Returns -1 if the file
// can't be opened or has no such line.
long ownPeakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

constexpr int kPeakItems = 5000;

// Peak memory never falls within a process, so measuring here would include the fixture and
// earlier benchmarks. Two new processes are run instead, one idle and one loading, and their
// printed figures are compared.
void BM_PeakMemoryLargeCovers(benchmark::State &state)
{
    storedItems(1, kPeakItems);
    auto figure = [](const QByteArray &out, const char *name) {
        const qsizetype at = out.indexOf(name);
        // simplified() turns line breaks into spaces, so a number ending its line is still cut off
        // cleanly: "DataKiB=900", a newline and "VmHWM=5000" give 900. A missing name gives -1.
        return at < 0 ? -1.0 : out.mid(at + qsizetype(qstrlen(name))).simplified().split(' ').value(0).toDouble();
    };
    auto run = [](const QString &mode) {
        QProcess child;
        // With the program name these make the four arguments main checks for before it enters
        // childMain.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, fixture().dir.path()});
        child.waitForFinished(600000);
        return child.readAllStandardOutput();
    };
    QByteArray loaded, idle;
    for (auto _ : state) {
        idle = run(QStringLiteral("idle"));
        loaded = run(QStringLiteral("load"));
    }
    const double peak = figure(loaded, "VmHWM="), floor = figure(idle, "VmHWM=");
    state.counters["peak_MiB"] = peak / 1024;
    state.counters["idle_MiB"] = floor / 1024;
    state.counters["covers"] = figure(loaded, "Loaded=");
    state.counters["cover_data_MiB"] = figure(loaded, "DataKiB=") / 1024;
    // Both figures are in KiB: a peak of 250,000 over a floor of 50,000 gives 40 per cover.
    state.counters["per_cover_KiB"] = (peak - floor) / kPeakItems;
}

// Runs in the separate process and reports on standard output in the name=value form that figure()
// looks for. Idle mode does the same start-up but loads nothing, so the difference between the
// modes is the cost of the covers.
int childMain(const QString &mode, const QString &dir)
{
    LIMedia::coverImageInitialize();
    if (mode == QLatin1String("load")) {
        BenchLibrary library(QDir(dir).filePath(QStringLiteral("Images")));
        const QStringList names = QDir(QDir(library.imageDirectory()).filePath(QStringLiteral("Large Covers")))
                                      .entryList(QDir::Files, QDir::Name);
        // Keeps the loaded items alive together, so their covers add up in memory. They are gone
        // by the time the peak is read, but a high-water mark still includes them.
        std::vector<std::unique_ptr<FormatItem>> items;
        qint64 bytes = 0;
        for (const QString &name : names) {
            if (int(items.size()) == kPeakItems)
                break;
            auto m = std::make_unique<FormatItem>();
            m->physical = 7;
            m->setIdentifier(platform::Uuid::fromString(name));
            m->linkLibraryWithoutJoining(&library);
            m->forceLoadFancyCoverImageDataAtScale(2);
            // Counts the encoded bytes, as nothing is decoded here.
            bytes += m->fancyCoverImageDataAtScale(2).data().size();
            items.push_back(std::move(m));
        }
        std::printf("Loaded=%zu DataKiB=%lld\n", items.size(), static_cast<long long>(bytes / 1024));
    }
    std::printf("VmHWM=%ld\n", ownPeakKiB());
    return 0;
}

}  // namespace

// Three formats, three scales and two source sizes make 18 cases.
BENCHMARK(BM_Compose)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDecodePlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCoversForDrawing)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QImageLoadFiles)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration is enough, as it already starts both child processes.
BENCHMARK(BM_PeakMemoryLargeCovers)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    // Checked before Google Benchmark starts, so a child runs no benchmarks and its arguments are
    // not parsed as flags. childMain initialises the cover images itself, because it returns
    // before the call below.
    if (argc >= 4 && std::string(argv[1]) == "--child")
        return childMain(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    LIMedia::coverImageInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
