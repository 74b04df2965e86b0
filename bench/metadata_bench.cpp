// The metadata files and the importer plug-in: files per second through the plug-in beside
// pugixml's bare parse of the same files, and the writer's time per run-loop pass (median and
// 95th percentile) and the quit flush with 5,000 files waiting.

#include "Registration.h"
#include "exchange/LIMetadataFiles.h"
#include "importer-plugin/VLMetadataImporter.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMovie.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

constexpr int kFiles = 10000;

// Created on first use, which is in main before the application object, and removed with its
// contents when the statics are destroyed at exit. The libraries and the environment paths all lie
// below it.
QTemporaryDir &home()
{
    static QTemporaryDir dir;
    return dir;
}

// Even numbers become books and odd ones movies, an order BM_ImporterPlugin depends on when it
// picks a type for each file. All libraries made here use the same path, whatever their size.
std::shared_ptr<LILibrary> makeLibrary(int items)
{
    auto library = LILibrary::initFromPath(home().path() + QStringLiteral("/Library"), nullptr);
    std::vector<std::shared_ptr<LIMedia>> made;
    made.reserve(items);
    for (int i = 0; i < items; ++i) {
        std::shared_ptr<LIMedia> item;
        if (i % 2)
            item = std::make_shared<LIMovie>();
        else
            item = std::make_shared<LIBook>();
        // The ü takes two bytes in UTF-8 and the emoji four, so the text is not plain ASCII and
        // its encoding is part of the measured work.
        item->takeStoredValueForKey(platform::Value(QStringLiteral("Title %1; with ü and 😀").arg(i)),
                                    QStringLiteral("title"));
        // The names repeat after 97 items: item 97 is "Someone 0" again, this time as a director
        // because 97 is odd.
        item->takeStoredValueForKey(platform::Value(QStringLiteral("Someone %1").arg(i % 97)),
                                    i % 2 ? QStringLiteral("director") : QStringLiteral("author"));
        item->takeStoredValueForKey(platform::Value(QStringLiteral("EUR 12,95")), QStringLiteral("price"));
        item->setState(0);
        made.push_back(item);
    }
    library->addItemsFromArray(made);
    return library;
}

// The files of a library of kFiles items, written once with the program's own writer.
const std::vector<QString> &files()
{
    // Runs once, for whichever benchmark asks first. The callers fetch the list before their timed
    // loops, so writing the files is not counted.
    static const std::vector<QString> paths = [] {
        // Nothing here schedules the writes explicitly, so the queue has to be installed before
        // makeLibrary adds its items; the flush then writes what is waiting.
        LIMetadataFiles &queue = LIMetadataFiles::install();
        queue.setMakesThumbnails(false);
        auto library = makeLibrary(kFiles);
        queue.flushMetadataFilesOnTerminate();
        std::vector<QString> out;
        for (const auto &item : library->items())
            out.push_back(LIMetadataFiles::metadataFilePathInLibrary(*item));
        return out;
    }();
    return paths;
}

// A file that cannot be opened gives an empty array.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_PugixmlParse(benchmark::State &state)
{
    const auto &paths = files();
    for (auto _ : state) {
        for (const QString &path : paths) {
            // The read is timed with the parse, since the plug-in is handed only a path and has to
            // read the file as well.
            const QByteArray bytes = readAll(path);
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
        }
    }
    // This kind of counter is multiplied by the passes and divided by the time: 10,000 files over
    // 3 passes in 6 s report 5,000 per second.
    state.counters["files_per_s"] =
        benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// A null table means that some step of loading failed, and is the one thing BM_ImporterPlugin
// checks. The instance goes back to the plug-in as the first argument of each call.
struct Plugin {
    void *handle = nullptr;
    void *instance = nullptr;
    const VLMetadataImporterInterface *table = nullptr;
};

// The bytes come in RFC 4122 order, the same as in the text: one starting 8B08C4BF begins with 8B,
// 08, C4, BF on any machine.
VLUUIDBytes uuidBytes(const char *text)
{
    VLUUIDBytes out{};
    const QByteArray raw = QUuid(QString::fromLatin1(text)).toRfc4122();
    std::memcpy(out.b, raw.constData(), 16);
    return out;
}

Plugin loadPlugin()
{
    Plugin p;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a measurement;
    // RTLD_LOCAL keeps the plug-in's symbols out of later lookups by other libraries.
    p.handle = dlopen(VL_MDIMPORTER_SO, RTLD_NOW | RTLD_LOCAL);
    if (!p.handle)
        return p;
    using Factory = void *(*)(void *, const VLUUIDBytes *);
    // A missing factory function leaves this null, which skips the call below and returns a Plugin
    // without a table.
    auto factory = reinterpret_cast<Factory>(dlsym(p.handle, "MetadataImporterPluginFactory"));
    const VLUUIDBytes type = uuidBytes("8B08C4BF-415B-11D8-B3F9-0003936726FC");
    void *unknown = factory ? factory(nullptr, &type) : nullptr;
    if (!unknown)
        return p;
    // The object's first word points to its function table, hence the pointer to a pointer.
    auto *base = *static_cast<VLMetadataImporterInterface **>(unknown);
    void *importer = nullptr;
    // The importer interface is asked for before the factory's reference is released, so the
    // object stays referenced throughout.
    base->QueryInterface(unknown, uuidBytes("6EBC27C4-899C-11D8-84AE-0003936726FC"), &importer);
    base->Release(unknown);
    p.instance = importer;
    p.table = importer ? *static_cast<VLMetadataImporterInterface **>(importer) : nullptr;
    return p;
}

// The callbacks discard what they get, so the timing covers the plug-in and not a receiver's work.
void noNull(void *, const char *) {}
void noBool(void *, const char *, uint8_t) {}
void noInt(void *, const char *, int64_t) {}
void noDouble(void *, const char *, double) {}
void noFloat(void *, const char *, float) {}
void noString(void *, const char *, const char *) {}
void noList(void *, const char *, const char *const *, size_t) {}

void BM_ImporterPlugin(benchmark::State &state)
{
    const auto &paths = files();
    // Loaded once and kept for later runs of this benchmark, outside the timed loop.
    static Plugin plugin = loadPlugin();
    if (!plugin.table) {
        state.SkipWithError("the plug-in could not be loaded");
        return;
    }
    // The callbacks are matched by position with the sink's members, after the null context;
    // noDouble fills two slots of the same signature.
    VLAttributeSink sink{nullptr, noNull, noBool, noInt, noDouble, noFloat, noDouble, noString, noList};
    std::vector<QByteArray> names;
    for (const QString &path : paths)
        names.push_back(QFile::encodeName(path));
    // The type follows the parity of the index, so it is right only while library->items() keeps
    // the order in which makeLibrary made them: file 0 a book, file 1 a movie.
    for (auto _ : state)
        for (size_t i = 0; i < names.size(); ++i)
            benchmark::DoNotOptimize(plugin.table->GetMetadataForFile(plugin.instance, &sink,
                                                                      i % 2 ? "com.vellowickquorbat.vellowickmovie"
                                                                            : "com.vellowickquorbat.vellowickbook",
                                                                      names[i].constData()));
    state.counters["files_per_s"] =
        benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// One file per pass, as the run loop's timer writes them: the median and 95th percentile.
void BM_WriterPerPass(benchmark::State &state)
{
    LIMetadataFiles &queue = LIMetadataFiles::install();
    queue.setMakesThumbnails(false);
    auto library = makeLibrary(2000);
    std::vector<double> times;
    for (auto _ : state) {
        // Only the last pass over the library is kept for the percentiles.
        times.clear();
        for (const auto &item : library->items())
            queue.scheduleMetadataWrite(*item);
        QElapsedTimer t;
        while (queue.waitingCount() > 0) {
            // Restarted for each call, so every entry is the time of one write, converted from
            // nanoseconds to microseconds.
            t.start();
            queue.writeAMetadataFile();
            times.push_back(double(t.nsecsElapsed()) / 1e3);
        }
    }
    std::sort(times.begin(), times.end());
    // The indexes need sorted times: with 2,000 writes the median is times[1000] and the 95th
    // percentile times[1900].
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p95_us"] = times[times.size() * 95 / 100];
}

void BM_QuitFlush5000(benchmark::State &state)
{
    LIMetadataFiles &queue = LIMetadataFiles::install();
    queue.setMakesThumbnails(false);
    auto library = makeLibrary(5000);
    for (auto _ : state) {
        // Filling the queue is left out of the timing; only the flush counts.
        state.PauseTiming();
        for (const auto &item : library->items())
            queue.scheduleMetadataWrite(*item);
        state.ResumeTiming();
        // Takes the program's own route at quitting: the installed queue hears the notification
        // and writes what waits. The figure covers the flush because it happens inside post.
        platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification);
    }
}

}  // namespace

BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImporterPlugin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterPerPass)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QuitFlush5000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The home folder has to be in the environment before the application and the class
    // registration can look up any path.
    const QString h = home().path();
    qputenv("HOME", QFile::encodeName(h));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(h + QStringLiteral("/.cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(h + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h + QStringLiteral("/.config")));
    QApplication app(argc, argv);
    vl::registerAllClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
