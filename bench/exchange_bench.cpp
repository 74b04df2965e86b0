// Tab-delimited export and import of 10,000 and 50,000 generated items, beside the library file's
// save and load of the same items; the database-script reader on 10,000- and 50,000-row dumps and
// the code harvester on 4 MB and 20 MB of text, each beside a plain read and decode of the same
// file. The ratios printed at the end show how each grows from the smaller size to the larger.

#include "exchange/LIBarcodeSpider.h"
#include "exchange/LIReaderwareImporter.h"
#include "exchange/LITabDelimitedExporter.h"
#include "exchange/LITabDelimitedImporter.h"
#include "bench/BenchItems.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

using platform::Value;

namespace {

// Both arrays hold the smaller size first and the larger second, and the larger is five times the
// smaller. printRatios divides entry 1 by entry 0 under a heading that says 5x, so new sizes must
// keep that order and that factor.
const int kItems[] = {10000, 50000};
const int kTextMiB[] = {4, 20};

QString words(std::mt19937 &rng, int count)
{
    return bench::words(rng, count, 14);
}

// The generator is seeded with n, so two calls with the same n draw the same text for separate
// objects. itemsFixture relies on this: the exporter's items and the library's items carry the
// same generated values, which makes the export/save ratio a comparison of like with like.
std::vector<std::shared_ptr<LIMedia>> makeItems(int n)
{
    std::mt19937 rng{static_cast<unsigned>(n)};
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<LIMedia> item;
        QString creatorKey;
        // The key for the creator differs by kind of item, so it comes back through the pointer
        // and is used for the second value below.
        item = bench::itemOfKind(i, &creatorKey);
        // Accents, a non-BMP character, a tab and line feeds, so the escaping has work to do.
        item->setValue(Value(words(rng, 3) + QStringLiteral(" \u00e9dition / \U0001F600")), QStringLiteral("title"),
                       false);
        item->setValue(Value(words(rng, 2)), creatorKey, false);
        item->setValue(Value(words(rng, 1)), QStringLiteral("publisher"), false);
        item->setValue(Value(QStringLiteral("978") + bench::digits(rng, 10)), QStringLiteral("ean"), false);
        item->setValue(Value(int(rng() % 5) + 1), QStringLiteral("rating"), false);
        // One item in five (i = 0, 5, 10, ...) gets long notes with a tab and two styles of line
        // ending.
        if (i % 5 == 0)
            item->setValue(Value(words(rng, 12) + QStringLiteral("\n\tline two\r\n")), QStringLiteral("notes"), false);
        items.push_back(std::move(item));
    }
    return items;
}

// Made on first use and held by a plain pointer, so no static destructor removes the folder; main
// deletes it as its last step. The pointer is not cleared then, so nothing may call this
// afterwards.
QTemporaryDir &scratch()
{
    static auto *dir = new QTemporaryDir;
    return *dir;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// Seconds per iteration by row and size, for the ratios at the end.
std::map<std::string, std::map<int, double>> &figures()
{
    // The outer key is the row name passed to timed, and printRatios looks up the same spelling. A
    // name that doesn't match is not an error: its ratio prints as 0.00x.
    static auto *f = new std::map<std::string, std::map<int, double>>;
    return *f;
}

// Runs body once per benchmark iteration and keeps its own clock, because the ratios need the mean
// after the benchmark has returned. Three passes of 2.0, 2.5 and 3.0 seconds store 2.5 under the
// row and range(0). A repeated run of the same row and size replaces the earlier figure.
template <typename Body>
void timed(benchmark::State &state, const char *row, Body body)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() > 0)
        figures()[row][int(state.range(0))] = total / double(state.iterations());
}

// What the four item benchmarks share for one size: loose items for the exporter, a library
// holding its own set, and the paths both are written to.
struct ItemsFixture {
    std::vector<std::shared_ptr<LIMedia>> items;
    QString tabPath;
    QString folder;
    std::shared_ptr<LILibrary> library;
};

// Builds the data for a size once; a filled items vector marks it as done. The returned reference
// stays valid when the other size is added, since a std::map doesn't move its elements. Neither
// the tab file nor a save of the added items is written here; the benchmarks do that.
ItemsFixture &itemsFixture(int n)
{
    static auto *all = new std::map<int, ItemsFixture>;
    ItemsFixture &f = (*all)[n];
    if (!f.items.empty())
        return f;
    f.items = makeItems(n);
    f.tabPath = scratch().filePath(QStringLiteral("items-%1.txt").arg(n));
    f.folder = scratch().filePath(QStringLiteral("library-%1").arg(n));
    // The library keeps copies so the exporter's items stay free of any library.
    f.library = LILibraryFile::initFromPath(f.folder, nullptr);
    f.library->addItemsFromArray(makeItems(n));
    return f;
}

void BM_TabExport(benchmark::State &state)
{
    ItemsFixture &f = itemsFixture(int(state.range(0)));
    LITabDelimitedExporter exporter;
    exporter.setItems(f.items);
    bool ok = true;
    // The export stands left of && so that it still runs after an earlier failure; the other way
    // round, later iterations would time nothing.
    timed(state, "tab_export", [&] { ok = exporter.exportToPath(f.tabPath) && ok; });
    if (!ok)
        state.SkipWithError("the export failed");
    state.counters["file_MiB"] = double(QFile(f.tabPath).size()) / (1024.0 * 1024.0);
}

void BM_TabImport(benchmark::State &state)
{
    ItemsFixture &f = itemsFixture(int(state.range(0)));
    // The file is normally left by BM_TabExport. When a filter runs the import alone it is written
    // here, outside the timing.
    if (!QFile::exists(f.tabPath)) {
        LITabDelimitedExporter exporter;
        exporter.setItems(f.items);
        exporter.exportToPath(f.tabPath);
    }
    size_t count = 0;
    // The parsed result is a temporary that dies at the end of the statement, so releasing it
    // counts towards the import time.
    timed(state, "tab_import", [&] { count = LITabDelimitedImporter::readTabDelimitedFile(f.tabPath).items.size(); });
    if (count != size_t(state.range(0)))
        state.SkipWithError("the import did not read every item");
}

void BM_LibrarySave(benchmark::State &state)
{
    ItemsFixture &f = itemsFixture(int(state.range(0)));
    bool ok = true;
    timed(state, "library_save", [&] { ok = LILibraryFile::writeLibrary(*f.library) && ok; });
    if (!ok)
        state.SkipWithError("the save failed");
    state.counters["file_MiB"] = double(QFile(LILibraryFile::libraryFilePath(f.folder)).size()) / (1024.0 * 1024.0);
}

void BM_LibraryLoad(benchmark::State &state)
{
    ItemsFixture &f = itemsFixture(int(state.range(0)));
    // As with the tab import, a filtered run without BM_LibrarySave needs the file written first,
    // untimed.
    if (!QFile::exists(LILibraryFile::libraryFilePath(f.folder)))
        LILibraryFile::writeLibrary(*f.library);
    std::shared_ptr<LILibrary> loaded;
    timed(state, "library_load", [&] {
        // From the second iteration on, the assignment lets go of the previous library inside the
        // timed body, after the new one has been loaded.
        loaded = LILibraryFile::initFromPath(f.folder, nullptr);
        benchmark::DoNotOptimize(loaded);
    });
    if (!loaded || loaded->items().size() != size_t(state.range(0)))
        state.SkipWithError("the library did not load whole");
}

// A script of n rows in the main table, with the two list tables the rows refer to.
QString readerwareScript(int n)
{
    // The path is remembered by size, so the reader and its plain read work on the very same file
    // and the dump is generated once.
    static std::map<int, QString> paths;
    if (paths.count(n))
        return paths[n];
    std::mt19937 rng{static_cast<unsigned>(n)};
    // The eleven columns of the main table must stay in the order of the values written in the
    // loop below. The 1 given there for BOOKFORMAT and for CONDITION refers to ROWKEY 1 of the
    // list tables, that is 'Hardcover' and 'Like new'.
    QByteArray text = "CREATE TABLE READERWARECONDITIONLIST (ROWKEY INTEGER, LISTITEM VARCHAR_IGNORECASE(40))\n"
                      "CREATE TABLE READERWAREFORMATLIST (ROWKEY INTEGER, LISTITEM VARCHAR_IGNORECASE(40))\n"
                      "CREATE TABLE READERWARE (ROWKEY INTEGER, TITLE VARCHAR_IGNORECASE(255), AUTHOR "
                      "VARCHAR_IGNORECASE(255), ISBN VARCHAR_IGNORECASE(20), PRICE DECIMAL(10,2), PAGES INTEGER, "
                      "SIGNED CHAR(1), BOOKFORMAT INTEGER, CONDITION INTEGER, PUBDATE VARCHAR(20), NOTE)\n"
                      "INSERT INTO READERWARECONDITIONLIST VALUES(1,'Like new')\n"
                      "INSERT INTO READERWAREFORMATLIST VALUES(1,'Hardcover')\n";
    for (int i = 0; i < n; ++i) {
        // The doubled quote in it''s is SQL's escape for one apostrophe, so each title has a quote
        // to undo. Pages run from 50 to 949, and every third row has a quoted note where the
        // others have NULL.
        text += "INSERT INTO READERWARE VALUES(" + QByteArray::number(i + 1) + ",'" + words(rng, 4).toUtf8() +
            " it''s','" + words(rng, 2).toUtf8() + "','978" + bench::digits(rng, 10).toUtf8() + "',12.50," +
            QByteArray::number(int(rng() % 900) + 50) + ",'N',1,1,'2005-03-07'," +
            (i % 3 ? QByteArray("NULL") : "'" + words(rng, 10).toUtf8() + "'") + ")\n";
    }
    return paths[n] = writeFile(QStringLiteral("dump-%1.script").arg(n), text);
}

// About mib MiB of prose with a code every few lines, some written with hyphens.
QString harvestText(int mib)
{
    static std::map<int, QString> paths;
    if (paths.count(mib))
        return paths[mib];
    std::mt19937 rng{static_cast<unsigned>(mib)};
    QByteArray text;
    const qsizetype target = qsizetype(mib) * 1024 * 1024;
    // The loop tests the size before adding a line, so the text ends slightly past the target; the
    // extra 256 bytes leave room for that last line without another allocation.
    text.reserve(target + 256);
    int line = 0;
    while (text.size() < target) {
        text += words(rng, 12).toUtf8();
        // Of every four lines, the first gets a newly drawn code, the second the same hyphenated
        // one each time, and the other two none.
        if (line % 4 == 0)
            text += " ISBN 978" + bench::digits(rng, 10).toUtf8();
        else if (line % 4 == 1)
            text += " 0-306-40615-2";
        text += '\n';
        ++line;
    }
    return paths[mib] = writeFile(QStringLiteral("text-%1.txt").arg(mib), text);
}

// The floor of both readers: the file read and decoded as UTF-8.
void plainRead(benchmark::State &state, const QString &path, const char *row)
{
    qsizetype length = 0;
    // Opening the file belongs to the timed body because the real readers are also handed a path
    // and do their own reading.
    timed(state, row, [&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            length = QString::fromUtf8(file.readAll()).size();
    });
    benchmark::DoNotOptimize(length);
    state.counters["file_MiB"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

void BM_ReaderwareRead(benchmark::State &state)
{
    const QString path = readerwareScript(int(state.range(0)));
    LIImportedItems items;
    timed(state, "readerware", [&] { items = LIReaderwareImporter().importedItemsFromContentsAtPath(path); });
    // Tests for a missing result before asking its size; the row count must match the INSERT lines
    // in the dump.
    if (!items || items->size() != size_t(state.range(0)))
        state.SkipWithError("the dump did not give every row");
}

void BM_ReaderwarePlainRead(benchmark::State &state)
{
    plainRead(state, readerwareScript(int(state.range(0))), "readerware_plain");
}

void BM_Harvest(benchmark::State &state)
{
    const QString path = harvestText(int(state.range(0)));
    qsizetype codes = 0;
    // A new spider is built in each iteration, so both its construction and the collecting of
    // codes are timed.
    timed(state, "harvest", [&] { codes = LIBarcodeSpider(path).barcodes().size(); });
    if (codes == 0)
        state.SkipWithError("no codes were found");
    state.counters["codes"] = double(codes);
}

void BM_HarvestPlainRead(benchmark::State &state)
{
    plainRead(state, harvestText(int(state.range(0))), "harvest_plain");
}

void printRatios()
{
    auto &f = figures();
    // A row that did not run, for instance because of a filter, counts as 0, and ratio answers 0
    // rather than dividing by it. An export of 3 seconds beside a save of 2 prints 1.50x.
    auto at = [&](const char *row, int n) { return f[row].count(n) ? f[row][n] : 0.0; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\n%8s %18s %18s\n", "items", "export/save", "import/load");
    for (const int n : kItems)
        std::printf("%8d %17.2fx %17.2fx\n", n, ratio(at("tab_export", n), at("library_save", n)),
                    ratio(at("tab_import", n), at("library_load", n)));
    std::printf("%8s %18s\n", "rows", "dump/plain read");
    for (const int n : kItems)
        std::printf("%8d %17.2fx\n", n, ratio(at("readerware", n), at("readerware_plain", n)));
    std::printf("%8s %18s\n", "MiB", "harvest/plain read");
    for (const int n : kTextMiB)
        std::printf("%8d %17.2fx\n", n, ratio(at("harvest", n), at("harvest_plain", n)));
    // Time proportional to the input shows as about 5x here; quadratic time would show as about
    // 25x.
    std::printf("growth for 5x the input:\n");
    for (const char *row :
         {"tab_export", "tab_import", "library_save", "library_load", "readerware", "readerware_plain"})
        std::printf("  %-18s %.2fx\n", row, ratio(at(row, kItems[1]), at(row, kItems[0])));
    for (const char *row : {"harvest", "harvest_plain"})
        std::printf("  %-18s %.2fx\n", row, ratio(at(row, kTextMiB[1]), at(row, kTextMiB[0])));
}

}  // namespace

// Export is registered before import and save before load, so in a full run in this order the
// readers find their files already written. Three fixed iterations keep the large sizes from being
// repeated until a minimum time is reached.
BENCHMARK(BM_TabExport)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TabImport)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibrarySave)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryLoad)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReaderwareRead)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReaderwarePlainRead)->Arg(kItems[0])->Arg(kItems[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Harvest)->Arg(kTextMiB[0])->Arg(kTextMiB[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HarvestPlainRead)->Arg(kTextMiB[0])->Arg(kTextMiB[1])->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Must be set before the application object is constructed, which is when Qt picks its
    // platform plugin; offscreen lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the benchmark run, which fills the figures.
    printRatios();
    delete &scratch();  // removes the generated files
    return 0;
}
