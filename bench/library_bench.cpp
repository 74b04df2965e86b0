// Library file load and save at 1,000, 10,000 and 50,000 generated items (a third with a 2 KB
// styled description, a tenth with downloaded results), beside pugixml alone parsing the same file
// and an atomic write of the same bytes. Saves are timed both for the generated library (its
// descriptions are made into RTF on every save) and for the same library read back from its file.
// Destroying a loaded library is a row of its own, outside the load. The ratios to the references
// are printed at the end.
//
// Times come from Google Benchmark. Peak memory is a whole-process figure: each measurement runs
// again in a fresh copy of this program, which reports its own peak resident set (VmHWM); an idle
// child gives the floor of the process (Qt and the program's tables). The loading child runs three
// times and its median peak is the figure.

#include "bench/BenchItems.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LIMediaXML_p.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/text/StyledText.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

using platform::Value;

namespace {

const int kSizes[] = {1000, 10000, 50000};

QString eanWithCheckDigit(std::mt19937 &rng)
{
    QString digits = QStringLiteral("978");
    for (int i = 0; i < 9; ++i)
        digits += QChar(u'0' + int(rng() % 10));
    return LIMedia::addEANCheckDigitToString(digits);
}

QString words(std::mt19937 &rng, int count)
{
    return bench::words(rng, count, 15);
}

std::shared_ptr<LIMedia> makeItem(int i, std::mt19937 &rng, bool withResults)
{
    std::shared_ptr<LIMedia> item;
    QString creatorKey;
    item = bench::itemOfKind(i, &creatorKey);
    item->setValue(Value(words(rng, 3) + QStringLiteral(" \u00e9dition; \U0001F600")), QStringLiteral("title"), false);
    item->setValue(Value(words(rng, 2)), creatorKey, false);
    item->setValue(Value(words(rng, 1)), QStringLiteral("publisher"), false);
    item->setValue(Value(eanWithCheckDigit(rng)), QStringLiteral("ean"), false);
    item->setValue(Value(QStringLiteral("$%1.99").arg(rng() % 90 + 5)), QStringLiteral("price"), false);
    item->setValue(Value(int(rng() % 5) + 1), QStringLiteral("rating"), false);
    item->setValue(Value(0), QStringLiteral("state"), false);
    if (i % 7 == 0)
        item->setValue(Value(words(rng, 12) + QStringLiteral("\nline two")), QStringLiteral("notes"), false);
    if (i % 3 == 0) {
        QString text;
        while (text.size() < 2000)
            text += words(rng, 10) + QStringLiteral(". ");
        platform::TextAttributes bold;
        bold.bold = true;
        platform::StyledTextBuilder builder;
        builder.append(text.left(40), bold);
        builder.append(text.mid(40), platform::TextAttributes());
        item->setValue(Value(std::make_shared<const platform::StyledText>(builder.build())),
                       QStringLiteral("mediaDescription"), false);
    }
    if (withResults) {
        platform::ValueArray results;
        for (int r = 0; r < 3; ++r) {
            auto result = makeItem(i + 4, rng, false);
            result->setParentMedium(item.get());
            results.push_back(Value(result));
        }
        item->setValue(Value(std::move(results)), QStringLiteral("downloadedMedia"), false);
    }
    return item;
}

struct Fixture {
    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    QString file;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<LILibrary> loaded;  // the same library read back from its file
};

std::map<int, Fixture> &fixtures()
{
    static auto *f = new std::map<int, Fixture>;
    return *f;
}

// A new library of n generated items in folder, written once.
std::shared_ptr<LILibrary> generateLibrary(const QString &folder, int n)
{
    auto library = LILibraryFile::initFromPath(folder, nullptr);
    std::mt19937 rng{static_cast<unsigned>(n)};
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        items.push_back(makeItem(i, rng, i % 10 == 0));
    library->addItemsFromArray(items);
    LILibraryFile::writeLibrary(*library);
    return library;
}

Fixture &fixtureFor(int n)
{
    Fixture &f = fixtures()[n];
    if (f.library)
        return f;
    f.dir = std::make_unique<QTemporaryDir>();
    f.folder = f.dir->path() + QStringLiteral("/Vellowick Library");
    f.library = generateLibrary(f.folder, n);
    f.file = LILibraryFile::libraryFilePath(f.folder);
    return f;
}

struct ChildFigures {
    double seconds = 0;
    long maxRssKiB = 0;
};

// Runs this program again with the arguments; answers its wall time and peak resident set.
// The child reports its own VmHWM: the kernel's maximum-RSS figure of a child survives exec and
// would count the memory of the process that started it.
ChildFigures runChild(const QStringList &args)
{
    ChildFigures figures;
    figures.maxRssKiB = -1;
    QProcess child;
    const auto start = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("VmHWM=");
    if (at >= 0)
        figures.maxRssKiB = out.mid(at + 6).trimmed().toLong();
    return figures;
}

// runChild three times, answering the run with the median peak: the peak of a loading child moves
// from run to run with how its reading threads interleave (whose buffers and heaps are alive when).
ChildFigures medianPeakChild(const QStringList &args)
{
    std::vector<ChildFigures> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(runChild(args));
    std::sort(runs.begin(), runs.end(),
              [](const ChildFigures &a, const ChildFigures &b) { return a.maxRssKiB < b.maxRssKiB; });
    return runs[1];
}

// The peak resident set of this process so far, from /proc.
long ownPeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Per-iteration wall times and peaks by row and size, for the ratios printed at the end.
std::map<std::string, std::map<int, double>> &figures()
{
    static auto *f = new std::map<std::string, std::map<int, double>>;
    return *f;
}

class WallClock {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    void stop() { m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    void record(const char *row, const benchmark::State &state) const
    {
        if (state.iterations() > 0)
            figures()[row][int(state.range(0))] = m_total / double(state.iterations());
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_total = 0;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_Save(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LILibraryFile::writeLibrary(*f.library));
    state.counters["file_MiB"] = double(QFile(f.file).size()) / (1024.0 * 1024.0);
}

// The save of a library as read from its file, as the program makes it: descriptions hand back
// the bytes they were read from, so this is the writer's own cost without RTF generation.
void BM_SaveLoaded(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    if (!f.loaded)
        f.loaded = LILibraryFile::initFromPath(f.folder, nullptr);
    if (!f.loaded || f.loaded->items().size() != size_t(state.range(0))) {
        state.SkipWithError("the library did not load whole");
        return;
    }
    WallClock clock;
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(LILibraryFile::writeLibrary(*f.loaded));
        clock.stop();
    }
    clock.record("save_loaded", state);
    state.counters["file_MiB"] = double(QFile(f.file).size()) / (1024.0 * 1024.0);
}

// What a save cannot go below: an atomic write (temporary file, flush to disk, rename) of the
// same bytes beside the library file.
void BM_AtomicWrite(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    const QByteArray bytes = fileBytes(f.file);
    const QString path = f.folder + QStringLiteral("/atomic-write.xml");
    WallClock clock;
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(platform::paths::writeFileAtomically(path, bytes));
        clock.stop();
    }
    clock.record("atomic_write", state);
    QFile::remove(path);
}

// Loading alone; the library that was loaded is destroyed outside the timing.
void BM_Load(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    WallClock clock;
    for (auto _ : state) {
        clock.start();
        auto library = LILibraryFile::initFromPath(f.folder, nullptr);
        clock.stop();
        if (!library || library->items().size() != size_t(state.range(0)))
            state.SkipWithError("the library did not load whole");
        state.PauseTiming();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        state.ResumeTiming();
    }
    clock.record("load", state);
    const ChildFigures idle = runChild({QStringLiteral("--child"), QStringLiteral("idle"), QString()});
    const ChildFigures child = medianPeakChild({QStringLiteral("--child"), QStringLiteral("load"), f.folder});
    state.counters["peak_MiB"] = double(child.maxRssKiB) / 1024.0;
    state.counters["idle_MiB"] = double(idle.maxRssKiB) / 1024.0;
    state.counters["file_MiB"] = double(QFile(f.file).size()) / (1024.0 * 1024.0);
    figures()["peak_MiB"][int(state.range(0))] = double(child.maxRssKiB) / 1024.0;
    figures()["above_idle_MiB"][int(state.range(0))] = double(child.maxRssKiB - idle.maxRssKiB) / 1024.0;
    figures()["file_MiB"][int(state.range(0))] = double(QFile(f.file).size()) / (1024.0 * 1024.0);
}

// Destroying a loaded library (what a document's close or a reload pays), loaded untimed.
void BM_Teardown(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    WallClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = LILibraryFile::initFromPath(f.folder, nullptr);
        if (!library || library->items().size() != size_t(state.range(0)))
            state.SkipWithError("the library did not load whole");
        state.ResumeTiming();
        clock.start();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        clock.stop();
    }
    clock.record("teardown", state);
}

void BM_PugixmlParse(benchmark::State &state)
{
    Fixture &f = fixtureFor(int(state.range(0)));
    const QByteArray bytes = fileBytes(f.file);
    WallClock clock;
    for (auto _ : state) {
        clock.start();
        pugi::xml_document doc;
        auto result =
            doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default & ~pugi::parse_escapes);
        clock.stop();
        if (!result)
            state.SkipWithError("pugixml could not parse the file");
        benchmark::DoNotOptimize(doc);
    }
    clock.record("pugixml", state);
    const ChildFigures child = runChild({QStringLiteral("--child"), QStringLiteral("pugixml"), f.file});
    state.counters["peak_MiB"] = double(child.maxRssKiB) / 1024.0;
}

// The ratios against the references, and how the load grows from 10,000 to 50,000 items.
void printRatios()
{
    auto &f = figures();
    auto ratio = [&](const char *a, const char *b, int n) -> double {
        const auto ia = f[a].find(n), ib = f[b].find(n);
        if (ia == f[a].end() || ib == f[b].end() || ib->second <= 0)
            return 0;
        return ia->second / ib->second;
    };
    std::printf("\n%8s %14s %20s %11s %22s %12s\n", "items", "load/pugixml", "save_loaded/atomic", "peak/file",
                "(peak-idle process)/file", "teardown_ms");
    for (const int n : kSizes) {
        std::printf("%8d %13.2fx %19.2fx %10.2fx %21.2fx %12.1f\n", n, ratio("load", "pugixml", n),
                    ratio("save_loaded", "atomic_write", n), ratio("peak_MiB", "file_MiB", n),
                    ratio("above_idle_MiB", "file_MiB", n), f["teardown"].count(n) ? f["teardown"][n] * 1000 : 0.0);
    }
    for (const char *row : {"load", "save_loaded", "teardown"}) {
        if (f[row].count(kSizes[1]) && f[row].count(kSizes[2]) && f[row][kSizes[1]] > 0)
            std::printf("%s at %d items / at %d items: %.2fx\n", row, kSizes[2], kSizes[1],
                        f[row][kSizes[2]] / f[row][kSizes[1]]);
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
}

int childMain(const std::string &mode, const QString &path)
{
    bool ok = false;
    std::shared_ptr<LILibrary> library;
    pugi::xml_document doc;
    if (mode == "idle") {
        ok = true;
    } else if (mode == "load") {
        library = LILibraryFile::initFromPath(path, nullptr);
        ok = library && !library->items().empty();
    } else if (mode == "generate") {
        // A library to keep (its identifiers are new each time): compare builds by resaving it.
        const char *count = std::getenv("VL_BENCH_ITEMS");
        ok = bool(generateLibrary(path, count ? std::atoi(count) : kSizes[1]));
    } else if (mode == "resave") {
        // Loads the folder's library and writes it back, so two builds can be compared on one file.
        library = LILibraryFile::initFromPath(path, nullptr);
        ok = library && !library->items().empty() && LILibraryFile::writeLibrary(*library);
    } else if (mode == "rounds") {
        // Rounds of a bare parse and a load of the folder's file, one after the other, so that two
        // builds can be compared on one file under the same load: prints each median and their ratio.
        const char *count = std::getenv("VL_BENCH_ROUNDS");
        const int rounds = std::max(1, count ? std::atoi(count) : 9);
        const QByteArray bytes = fileBytes(LILibraryFile::libraryFilePath(path));
        std::vector<double> parses, loads;
        for (int r = 0; r < rounds; ++r) {
            auto start = std::chrono::steady_clock::now();
            {
                pugi::xml_document parsed;
                ok = bool(parsed.load_buffer(bytes.constData(), size_t(bytes.size()),
                                             pugi::parse_default & ~pugi::parse_escapes));
            }
            parses.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            library = LILibraryFile::initFromPath(path, nullptr);
            loads.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ok = ok && library && !library->items().empty();
            library.reset();
            LILibrary::flushSharedLibraryReference();
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("parse %.1f ms  load %.1f ms  load/parse %.2fx\n", median(parses), median(loads),
                    median(loads) / median(parses));
    } else if (mode == "pugixml") {
        ok = bool(doc.load_file(path.toLocal8Bit().constData(), pugi::parse_default & ~pugi::parse_escapes));
    }
    std::printf("VmHWM=%ld\n", ownPeakKiB());
    return ok ? 0 : 1;
}

}  // namespace

BENCHMARK(BM_Save)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLoaded)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AtomicWrite)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Teardown)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PugixmlParse)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    // VL_LOAD_THREADS=1 compares the load on one thread with the default.
    if (const char *threads = std::getenv("VL_LOAD_THREADS"))
        LIMediaXMLPrivate::setLibraryFileThreadCount(std::atoi(threads));
    if (argc >= 4 && std::string(argv[1]) == "--child")
        return childMain(argv[2], QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    fixtures().clear();  // removes the generated folders
    return 0;
}
