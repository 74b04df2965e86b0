// The library window's hot paths at 50,000 items.
//
// Search as you type: each keystroke of a two-word search ("harbour la", one prefix per
// keystroke) filters and sorts the shown items through the item controllers, sorted by title,
// by creator (multi-line creator lists, parsed as names) and by price, with 5% of the items in
// lookup. Beside it, a bare linear scan of the same item texts for the same words: the floor of
// a search that keeps no words per item and sorts nothing. The goal is one frame (16 ms) per
// keystroke.
//
// A category switch at 50,000 items: the content replaced and sorted again by the default chain,
// alone and followed by the first keystroke of a search.
//
// Launch: whole-process figures. A fresh copy of this program opens a library of 50,000 items
// in the library document and its window and exits at the first paint of the shown items; beside
// it, a copy that only loads the same library and exits.

#include "Registration.h"
#include "bench/BenchItems.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "shell/LIDocumentController.h"
#include "shell/LIItemListControllers.h"
#include "shell/LibraryDocument.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

using platform::SortDescriptor;
using platform::Value;
using platform::ValueArray;

namespace {

constexpr int kItems = 50000;
const QString kSearch = QStringLiteral("harbour la");

QString words(std::mt19937 &rng, int count)
{
    return bench::words(rng, count, 18);
}

std::vector<std::shared_ptr<LIMedia>> makeItems(int n)
{
    std::mt19937 rng{7};
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<LIMedia> item;
        switch (i % 3) {
        case 0:
            item = std::make_shared<LIBook>();
            break;
        case 1:
            item = std::make_shared<LIMovie>();
            break;
        default:
            item = std::make_shared<LIMusic>();
            break;
        }
        item->setValue(Value(words(rng, 3)), QStringLiteral("title"), false);
        QString creators = bench::person(rng);
        for (unsigned more = rng() % 3; more > 0; --more)
            creators += u'\n' + bench::person(rng);
        item->setCreator(creators);
        item->setValue(Value(QStringLiteral("$%1.%2").arg(rng() % 90 + 5).arg(rng() % 100, 2, 10, QChar(u'0'))),
                       QStringLiteral("price"), false);
        item->setValue(Value(words(rng, 1)), QStringLiteral("publisher"), false);
        item->takeStoredValueForKey(Value(i % 20 == 0 ? 20 : 0), QStringLiteral("state"));
        items.push_back(std::move(item));
    }
    return items;
}

struct SearchFixture {
    QTemporaryDir dir;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<ItemsSearchingArrayController> controller;
    std::vector<QString> texts;  // what the bare scan reads: each item's words, lower-cased
};

SearchFixture &searchFixture()
{
    static SearchFixture *f = [] {
        auto *fixture = new SearchFixture;
        fixture->library = LILibrary::initFromPath(fixture->dir.path() + QStringLiteral("/Library"), nullptr);
        const auto items = makeItems(kItems);
        fixture->library->addItemsFromArray(items);
        ValueArray values;
        for (const auto &item : items) {
            values.push_back(Value(item));
            QString text;
            for (const QString &key : item->fieldsToSearch())
                text += item->valueForKey(key).toString() + u' ';
            fixture->texts.push_back(text.toLower());
            item->searchWords();  // made once, as the library keeps them
        }
        fixture->controller = std::make_shared<ItemsSearchingArrayController>();
        fixture->controller->setContent(Value(std::move(values)));
        return fixture;
    }();
    return *f;
}

void BM_SearchAsYouType(benchmark::State &state, const char *key)
{
    SearchFixture &f = searchFixture();
    f.controller->setSearchString(QString());
    f.controller->setSortDescriptors({SortDescriptor(QString::fromLatin1(key))});
    size_t keystroke = 0, shown = 0;
    for (auto _ : state) {
        const QString prefix = kSearch.left(qsizetype(keystroke % size_t(kSearch.size())) + 1);
        f.controller->setSearchString(prefix);
        shown += f.controller->arrangedObjects().size();
        ++keystroke;
    }
    state.counters["shown_per_keystroke"] = double(shown) / double(keystroke);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK_CAPTURE(BM_SearchAsYouType, title, "title")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchAsYouType, creator, "creator")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchAsYouType, price, "price")->Unit(benchmark::kMillisecond);

// A category switch: new content, sorted from scratch by the default chain (creator as names,
// series, publication date, newest first), each item's keys prepared once.
void BM_CategorySwitch(benchmark::State &state)
{
    SearchFixture &f = searchFixture();
    f.controller->setSearchString(QString());
    const ValueArray content = f.controller->contentArray();
    for (auto _ : state) {
        f.controller->setContent(Value(content));
        benchmark::DoNotOptimize(f.controller->arrangedObjects().data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);

// The first keystroke after a category switch: the switch, then one letter.
void BM_CategorySwitchThenFirstKeystroke(benchmark::State &state)
{
    SearchFixture &f = searchFixture();
    f.controller->setSearchString(QString());
    const ValueArray content = f.controller->contentArray();
    for (auto _ : state) {
        f.controller->setContent(Value(content));
        f.controller->setSearchString(QStringLiteral("h"));
        benchmark::DoNotOptimize(f.controller->arrangedObjects().data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CategorySwitchThenFirstKeystroke)->Unit(benchmark::kMillisecond);

// The same keystrokes as a bare scan: the search's words looked for in each item's text.
void BM_BareLinearScan(benchmark::State &state)
{
    SearchFixture &f = searchFixture();
    size_t keystroke = 0, shown = 0;
    for (auto _ : state) {
        const QString prefix = kSearch.left(qsizetype(keystroke % size_t(kSearch.size())) + 1);
        const QStringList terms = prefix.split(u' ', Qt::SkipEmptyParts);
        size_t hits = 0;
        for (const QString &text : f.texts) {
            bool all = true;
            for (const QString &t : terms)
                all = all && text.contains(t);
            hits += all;
        }
        shown += hits;
        ++keystroke;
    }
    state.counters["shown_per_keystroke"] = double(shown) / double(keystroke);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BareLinearScan)->Unit(benchmark::kMillisecond);

// --- Launch, as whole processes ----------------------------------------------------------------

QTemporaryDir &launchHome()
{
    static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir;
        qputenv("XDG_DATA_HOME", (d->path() + QStringLiteral("/data")).toLocal8Bit());
        auto library = LILibraryFile::initFromPath(platform::paths::libraryFolder(), nullptr);
        library->addItemsFromArray(makeItems(kItems));
        LILibraryFile::writeLibrary(*library);
        return d;
    }();
    return *dir;
}

double runChild(const char *mode)
{
    QTemporaryDir &home = launchHome();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    child.setProcessEnvironment(env);
    const auto start = std::chrono::steady_clock::now();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::fromLatin1(mode)});
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Launch(benchmark::State &state, const char *mode)
{
    for (auto _ : state) {
        const double seconds = runChild(mode);
        if (seconds < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK_CAPTURE(BM_Launch, library_load_alone, "load")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Launch, to_first_paint_of_the_window, "show")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Ends the program at the first paint of the shown items.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return QObject::eventFilter(watched, event);
    }
};

int childMain(const std::string &mode)
{
    if (mode == "load") {
        auto library = LILibrary::initFromPath(platform::paths::libraryFolder(), nullptr);
        return library && library->items().size() == size_t(kItems) ? 0 : 1;
    }
    vl::registerAllClasses();
    registerLibraryDocumentWindow();
    LIDocumentController &controller = LIDocumentController::install();
    LibraryDocument *document = controller.currentOrMostRecentDocument();
    if (!document || !document->documentWindow())
        return 1;
    // The items show as covers on the shelf or as the list, as the settings say: the first
    // paint of either ends the run.
    auto *list = document->documentWindow()->findChild<QAbstractItemView *>(QStringLiteral("itemTable"));
    auto *shelf = document->documentWindow()->findChild<QAbstractScrollArea *>(QStringLiteral("coverView"));
    if (!list || !shelf)
        return 1;
    FirstPaint watcher;
    list->viewport()->installEventFilter(&watcher);
    shelf->viewport()->installEventFilter(&watcher);
    QTimer::singleShot(600000, qApp, [] { QCoreApplication::exit(1); });
    const int status = QApplication::exec();
    return status == 0 && list->model()->rowCount() > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    registerItemSortComparisons();
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return childMain(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
