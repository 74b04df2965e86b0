// The library window at 50,000 generated books, every item with its covers on disk, offscreen.
//
// - Start to first paint: the library document made on the library folder, its window built by
//   the window resource and shown, until the shown item view (the shelf) has handled its first
//   paint event. Beside it, in the same run, the library load alone: each start is paired with
//   a load just before it, and the ratio is also given per pair. Goal: at most 1.5x.
// - Keystroke to paint: each keystroke of the two-word search "harbour la", typed into the
//   window's search field as key events, until the shown item view (shelf, or list in list mode)
//   has handled its paint (a keystroke that leaves the view's shown rows as they were, which
//   neither view repaints, until every posted event has been handled). Beside it, an item
//   controller on the same items with the same sort, given the same search strings: the filter
//   and sort alone. Medians and 95th percentiles over several rounds (each round typed from an
//   empty field, after a warm-up round). Goals: at most 1.5x, median under 16 ms.
//
// The figures and ratios are printed at the end with the machine's core count; each keystroke
// row also gives the part of it spent until the key event had been handled (search made, views
// told), the rest being layout and paint.

#include "Registration.h"
#include "bench/BenchItems.h"
#include "bench/BenchMain.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LIMedia-CoverImage_p.h"
#include "platform/appkit/Document.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"
#include "shell/LIItemListControllers.h"
#include "shell/LIWindowParts.h"
#include "shell/LibraryDocument.h"
#include "views/CoverView.h"
#include "views/Tables.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using platform::Value;
using platform::ValueArray;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 50000;
constexpr int kRounds = 8;
const QString kSearch = QStringLiteral("harbour la");
const QString kListMode = QStringLiteral("LIItemsUseListModePreference");

// Tells a watcher after each paint event has been handled.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void(QObject *)> didPaint;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (paint && didPaint)
            didPaint(receiver);
        return result;
    }
};

BenchApplication *benchApp()
{
    return static_cast<BenchApplication *>(QCoreApplication::instance());
}

// --- The library folder ------------------------------------------------------------------------

QString words(std::mt19937 &rng, int count)
{
    return bench::words(rng, count, 18);
}

// Books of five formats: the window opens on the first kind's shelf, so every item is shown.
const char *const kFormats[] = {"Hardcover", "Paperback", "Trade Paperback", "Mass Market Paperback", "Comic"};

std::vector<std::shared_ptr<LIMedia>> makeItems(int n)
{
    std::mt19937 rng{7};
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto item = std::make_shared<LIBook>();
        const char *format = kFormats[(i * 7 + i / 5) % std::size(kFormats)];
        item->setValue(Value(QString::fromLatin1(format)), QStringLiteral("format"), false);
        item->setValue(Value(words(rng, 3)), QStringLiteral("title"), false);
        QString creators = bench::person(rng);
        for (unsigned more = rng() % 3; more > 0; --more)
            creators += u'\n' + bench::person(rng);
        item->setCreator(creators);
        item->setValue(Value(QStringLiteral("$%1.%2").arg(rng() % 90 + 5).arg(rng() % 100, 2, 10, QChar(u'0'))),
                       QStringLiteral("price"), false);
        item->setValue(Value(words(rng, 1)), QStringLiteral("publisher"), false);
        item->setState(0);
        items.push_back(std::move(item));
    }
    return items;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The library of kItems items in the library folder of this run's home, with a plain cover and
// the three generated covers of every item: one set of files per format, hard-linked under each
// item's identifier (the covers differ per format only; the files are real files to the reader).
bool writeLibraryFolder(const QString &scratch)
{
    const QString folder = platform::paths::libraryFolder();
    QDir().mkpath(folder);
    auto library = LILibraryFile::initFromPath(folder, nullptr);
    if (!library)
        return false;
    library->addItemsFromArray(makeItems(kItems));
    if (!LILibraryFile::writeLibrary(*library))
        return false;

    const QString images = LILibraryFile::imageDirectory(folder);
    QStringList folders = LILibraryFile::generatedCoverFolderNames();
    folders.prepend(LILibraryFile::plainCoversFolderName());
    for (const QString &name : folders)
        QDir().mkpath(QDir(images).filePath(name));
    std::map<int, QStringList> seeds;  // physical format -> plain, small, medium, large
    QDir().mkpath(scratch);
    bool ok = true;
    for (const auto &item : library->items()) {
        const int physical = item->standardizedPhysicalFormat();
        QStringList &files = seeds[physical];
        if (files.isEmpty()) {
            const QImage plain = bench::plainPicture(physical);
            files << QDir(scratch).filePath(QStringLiteral("plain-%1.jpg").arg(physical));
            ok = ok && writeFile(files.back(), jpeg(plain));
            for (int scale = 0; scale < 3; ++scale) {
                files << QDir(scratch).filePath(QStringLiteral("cover-%1-%2").arg(physical).arg(scale));
                ok = ok && writeFile(files.back(), LICoverImage::composeFancyCover(physical, scale, plain));
            }
        }
        const QString id = item->identifier().toString();
        for (int f = 0; f < 4; ++f) {
            const QString target =
                QDir(QDir(images).filePath(folders[f])).filePath(f == 0 ? id + QStringLiteral(".jpg") : id);
            ok = ok && ::link(QFile::encodeName(files[f]).constData(), QFile::encodeName(target).constData()) == 0;
        }
    }
    library.reset();
    LILibrary::flushSharedLibraryReference();
    return ok;
}

// --- Figures -----------------------------------------------------------------------------------

std::map<std::string, std::vector<double>> &samples()
{
    static auto *s = new std::map<std::string, std::vector<double>>;
    return *s;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs the event loop until done() holds after a paint, or for at most limit seconds; answers
// whether done() came to hold. With untilIdle, it also ends when the loop would wait for new
// events (every posted event, repaints included, handled) without done() having held.
bool runUntilPainted(const std::function<bool(QObject *)> &done, double limit, bool untilIdle = false)
{
    QEventLoop loop;
    bool reached = false;
    benchApp()->didPaint = [&](QObject *receiver) {
        if (!reached && done(receiver)) {
            reached = true;
            loop.quit();
        }
    };
    QMetaObject::Connection idle;
    if (untilIdle)
        idle = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                                &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(int(limit * 1000));
    loop.exec();
    QObject::disconnect(idle);
    benchApp()->didPaint = nullptr;
    return reached;
}

// The document and its window, closed without a trace in the library folder's figures.
void closeDocument(std::shared_ptr<LibraryDocument> &document)
{
    if (document)
        document->close();
    document.reset();
    LILibrary::flushSharedLibraryReference();
    // Windows and menus go with deleteLater.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget *shownItemView(const LibraryDocument &document)
{
    const LIWindowParts *parts = document.windowParts();
    if (!parts)
        return nullptr;
    if (document.itemsUseListMode())
        return parts->itemTable ? parts->itemTable->viewport() : nullptr;
    return parts->coverView ? parts->coverView->viewport() : nullptr;
}

// The window controller, then its window: loading the window runs the set-up, which shows it.
void loadWindow(LibraryDocument &document)
{
    document.makeWindowControllers();
    if (!document.windowControllers().empty())
        document.windowControllers().front()->window();
}

// --- Start to first paint ----------------------------------------------------------------------

// The library load alone, as the document loads it, answering its time; negative when the
// library did not load whole.
double timeLibraryLoad()
{
    const QString folder = LibraryDocument::standardPathToLibraryDatabase();
    const auto start = Clock::now();
    auto library = LILibrary::initFromPath(folder, nullptr);
    const double t = seconds(start);
    const bool whole = library && library->items().size() == size_t(kItems);
    library.reset();
    LILibrary::flushSharedLibraryReference();
    return whole ? t : -1;
}

void BM_LibraryLoadAlone(benchmark::State &state)
{
    for (auto _ : state) {
        const double t = timeLibraryLoad();
        if (t < 0) {
            state.SkipWithError("the library did not load whole");
            return;
        }
        state.SetIterationTime(t);
        samples()["load"].push_back(t);
    }
}

// Each start is paired with a load alone just before it (untimed here), so that the two figures
// of a pair meet the same load on a shared machine; the ratio is taken per pair.
void BM_StartToFirstPaint(benchmark::State &state)
{
    platform::UserDefaults::standard().setBool(false, kListMode);
    for (auto _ : state) {
        state.PauseTiming();
        const double load = timeLibraryLoad();
        state.ResumeTiming();
        if (load < 0) {
            state.SkipWithError("the library did not load whole");
            return;
        }
        const auto start = Clock::now();
        std::shared_ptr<LibraryDocument> document = LibraryDocument::create();
        const double made = seconds(start);
        loadWindow(*document);
        QWidget *view = shownItemView(*document);
        const double built = seconds(start);
        const bool painted = view && runUntilPainted([view](QObject *r) { return r == view; }, 60);
        const double t = seconds(start);
        const size_t shown = document->itemsSearchingArrayController()->arrangedObjects().size();
        state.PauseTiming();
        closeDocument(document);
        state.ResumeTiming();
        if (!painted || shown != size_t(kItems)) {
            state.SkipWithError("the window did not paint its items");
            return;
        }
        state.SetIterationTime(t);
        samples()["start_to_paint"].push_back(t);
        samples()["start_to_shown"].push_back(built);
        samples()["start_to_document"].push_back(made);
        samples()["paired_load"].push_back(load);
        samples()["paired_ratio"].push_back(t / load);
    }
}

// --- Keystrokes --------------------------------------------------------------------------------

struct OpenWindow {
    std::shared_ptr<LibraryDocument> document;
    QLineEdit *field = nullptr;
};

OpenWindow *g_open = nullptr;

OpenWindow &openWindow()
{
    static OpenWindow *w = g_open = [] {
        auto *open = new OpenWindow;
        open->document = LibraryDocument::create();
        loadWindow(*open->document);
        const LIWindowParts *parts = open->document->windowParts();
        open->field = parts ? parts->filterField.data() : nullptr;
        if (QWidget *view = shownItemView(*open->document))
            runUntilPainted([view](QObject *r) { return r == view; }, 60);
        if (open->field) {
            open->field->window()->activateWindow();
            open->field->setFocus(Qt::OtherFocusReason);
        }
        QCoreApplication::processEvents();
        return open;
    }();
    return *w;
}

void sendKey(QWidget *to, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    QCoreApplication::sendEvent(to, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(to, &release);
}

// How many of the shown view's items lie in or above the rows it shows (the shelf's, or in list
// mode the list's).
size_t itemsMeetingVisibleRect(const LibraryDocument &document)
{
    const LIWindowParts *parts = document.windowParts();
    if (!parts)
        return 0;
    if (document.itemsUseListMode()) {
        const LITableView *table = parts->itemTable.data();
        if (!table || !table->model())
            return 0;
        const int last = table->rowAt(table->viewport()->height() - 1);
        return last < 0 ? size_t(table->model()->rowCount()) : size_t(last) + 1;
    }
    const CoverView *shelf = parts->coverView.data();
    return shelf ? shelf->layout().itemRangeMeeting(shelf->visibleRect()).second : 0;
}

// The shelf and the list redraw only what changed in the rows they show: a keystroke that
// changes no item there (nor, on the shelf, the line height) paints nothing. Both the items
// shown before and after are checked.
bool sameVisibleItems(const LibraryDocument &document, const ValueArray &before, const ValueArray &after,
                      size_t shownBefore)
{
    const size_t n = std::max(shownBefore, itemsMeetingVisibleRect(document));
    if (n > before.size() || n > after.size())
        return false;
    return std::equal(before.begin(), before.begin() + qsizetype(n), after.begin(),
                      [](const Value &x, const Value &y) { return x.objectPointer() == y.objectPointer(); });
}

int keyFor(QChar c)
{
    return c == u' ' ? int(Qt::Key_Space) : int(Qt::Key_A) + (c.toLower().unicode() - u'a');
}

// Empties the field as a user would (select all, delete) and lets the views settle, untimed.
void clearField(QWidget *view, QLineEdit *field)
{
    if (field->text().isEmpty())
        return;
    sendKey(field, Qt::Key_A, Qt::ControlModifier, QString());
    sendKey(field, Qt::Key_Backspace, Qt::NoModifier, QString());
    runUntilPainted([view](QObject *r) { return r == view; }, 5, true);
}

void keystrokes(benchmark::State &state, bool listMode)
{
    OpenWindow &w = openWindow();
    if (!w.field) {
        state.SkipWithError("no search field");
        return;
    }
    platform::UserDefaults::standard().setBool(listMode, kListMode);
    QCoreApplication::processEvents();
    QWidget *view = shownItemView(*w.document);
    if (!view || !view->isVisible()) {
        state.SkipWithError("the item view is not shown");
        return;
    }
    clearField(view, w.field);
    const auto &searching = w.document->itemsSearchingArrayController();
    const std::string row = listMode ? "keystroke_list" : "keystroke_shelf";
    int keystroke = 0, unpainted = 0;
    size_t shown = 0;
    for (auto _ : state) {
        const int at = keystroke % int(kSearch.size());
        if (at == 0) {
            state.PauseTiming();
            clearField(view, w.field);
            state.ResumeTiming();
        }
        const QChar c = kSearch.at(at);
        const ValueArray before = searching->arrangedObjects();
        const size_t shownBefore = itemsMeetingVisibleRect(*w.document);
        const auto start = Clock::now();
        sendKey(w.field, keyFor(c), Qt::NoModifier, QString(c));
        const double handled = seconds(start);
        // The list repaints after its delayed layout (a timer), the shelf through a posted
        // update, each only when the items in the rows it shows change. A keystroke that leaves
        // those as they were ends when the loop falls idle with every posted event handled, and
        // is counted apart.
        const bool painted = runUntilPainted([view](QObject *r) { return r == view; }, 5, true);
        const double t = seconds(start);
        if (!painted && !sameVisibleItems(*w.document, before, searching->arrangedObjects(), shownBefore)) {
            state.SkipWithError("the item view did not repaint");
            return;
        }
        state.SetIterationTime(t);
        if (!painted)
            ++unpainted;
        // The first round is a warm-up (each item's words are made at the first search).
        if (keystroke >= int(kSearch.size())) {
            samples()[row].push_back(t);
            samples()[row + "_handled"].push_back(handled);
        }
        shown += searching->arrangedObjects().size();
        ++keystroke;
    }
    state.counters["keystrokes"] = keystroke;
    state.counters["ended_idle"] = unpainted;
    state.counters["shown_per_keystroke"] = double(shown) / std::max(1, keystroke);
    state.counters["median_ms"] = quantile(samples()[row], 0.5) * 1000;
    state.counters["p95_ms"] = quantile(samples()[row], 0.95) * 1000;
    clearField(view, w.field);
}

void BM_KeystrokeToPaint_Shelf(benchmark::State &state)
{
    keystrokes(state, false);
}

void BM_KeystrokeToPaint_List(benchmark::State &state)
{
    keystrokes(state, true);
}

// The same search strings given to an item controller on the same items with the window's sort.
void BM_KeystrokeFilterAndSortAlone(benchmark::State &state)
{
    OpenWindow &w = openWindow();
    const auto &shown = w.document->itemsSearchingArrayController();
    auto controller = std::make_shared<ItemsSearchingArrayController>();
    controller->setSortDescriptors(shown->sortDescriptors());
    controller->setContent(Value(shown->contentArray()));
    int keystroke = 0;
    size_t count = 0;
    for (auto _ : state) {
        const int at = keystroke % int(kSearch.size());
        if (at == 0) {
            state.PauseTiming();
            controller->setSearchString(QString());
            state.ResumeTiming();
        }
        const QString search = kSearch.left(at + 1);
        const auto start = Clock::now();
        controller->setSearchString(search);
        const double t = seconds(start);
        state.SetIterationTime(t);
        if (keystroke >= int(kSearch.size()))
            samples()["keystroke_alone"].push_back(t);
        count += controller->arrangedObjects().size();
        ++keystroke;
    }
    state.counters["shown_per_keystroke"] = double(count) / std::max(1, keystroke);
    state.counters["median_ms"] = quantile(samples()["keystroke_alone"], 0.5) * 1000;
    state.counters["p95_ms"] = quantile(samples()["keystroke_alone"], 0.95) * 1000;
}

void printFigures()
{
    auto &s = samples();
    const auto median = [&](const char *row) { return quantile(s[row], 0.5) * 1000; };
    const auto p95 = [&](const char *row) { return quantile(s[row], 0.95) * 1000; };
    std::printf("\ncores: %u, items: %d\n", std::thread::hardware_concurrency(), kItems);
    if (!s["start_to_paint"].empty()) {
        std::printf("library load alone          median %9.1f ms   (own row %.1f ms)\n", median("paired_load"),
                    median("load"));
        std::printf("start to document made      median %9.1f ms   (the load, the controllers, the first sort)\n",
                    median("start_to_document"));
        std::printf("start to window shown       median %9.1f ms\n", median("start_to_shown"));
        std::printf("start to first paint        median %9.1f ms   %.2fx the load (goal 1.5x); per pair: median "
                    "%.2fx, %.2fx to %.2fx\n",
                    median("start_to_paint"), median("start_to_paint") / median("paired_load"),
                    quantile(s["paired_ratio"], 0.5), quantile(s["paired_ratio"], 0), quantile(s["paired_ratio"], 1));
    }
    if (!s["keystroke_alone"].empty()) {
        std::printf("filter and sort alone       median %7.2f ms  p95 %7.2f ms\n", median("keystroke_alone"),
                    p95("keystroke_alone"));
        for (const char *row : {"keystroke_shelf", "keystroke_list"}) {
            if (s[row].empty())
                continue;
            std::printf("%-27s median %7.2f ms  p95 %7.2f ms   %.2fx / %.2fx alone (goal 1.5x, median < 16 ms)\n", row,
                        median(row), p95(row), median(row) / median("keystroke_alone"),
                        p95(row) / p95("keystroke_alone"));
            // The part of it spent before the key event returned (search, views told), the rest
            // up to the paint.
            const std::string handled = std::string(row) + "_handled";
            std::printf("  of which key handled       median %7.2f ms  p95 %7.2f ms\n", median(handled.c_str()),
                        p95(handled.c_str()));
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    BenchApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    LIMedia::coverImageInitialize();
    vl::registerAllClasses();
    registerItemSortComparisons();
    registerLibraryDocumentWindow();
    platform::InMemoryAddressBook people;
    platform::AddressBook::setShared(&people);
    if (!writeLibraryFolder(home.path() + QStringLiteral("/seed-covers"))) {
        std::fprintf(stderr, "could not write the library folder\n");
        return 1;
    }
    // VL_BENCH_ROUNDS types more rounds of the search (for a profile of the keystrokes).
    const int rounds =
        qEnvironmentVariableIntValue("VL_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VL_BENCH_ROUNDS") : kRounds;
    const int keystrokes = int(kSearch.size()) * (rounds + 1);
    // VL_BENCH_STARTS, more starts (for a profile of the start).
    const int starts = std::max(3, qEnvironmentVariableIntValue("VL_BENCH_STARTS"));
    benchmark::RegisterBenchmark("BM_LibraryLoadAlone", BM_LibraryLoadAlone)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(starts);
    benchmark::RegisterBenchmark("BM_StartToFirstPaint", BM_StartToFirstPaint)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(starts);
    benchmark::RegisterBenchmark("BM_KeystrokeFilterAndSortAlone", BM_KeystrokeFilterAndSortAlone)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(keystrokes);
    benchmark::RegisterBenchmark("BM_KeystrokeToPaint_Shelf", BM_KeystrokeToPaint_Shelf)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(keystrokes);
    benchmark::RegisterBenchmark("BM_KeystrokeToPaint_List", BM_KeystrokeToPaint_List)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(keystrokes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    if (g_open)
        closeDocument(g_open->document);
    platform::AddressBook::setShared(nullptr);
    return 0;
}
