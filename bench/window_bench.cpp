// The library window at 50,000 books (offscreen): each keystroke of a two-word search typed into
// the search field, until the shown items (the shelf, or the list) have painted, beside the same
// keystrokes on an item controller alone (filter and sort, no views). The goal: a keystroke in
// the window within 1.5 times the controller's, and a median under one frame (16 ms). Each row
// reports the median and the 95th percentile of its keystrokes.
//
// The books have no cover pictures: the shelf draws its stand-in art for each (cover loading
// runs later, on the shelf's own timer, and is outside a keystroke).

#include "Registration.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LIItemListControllers.h"
#include "shell/LibraryDocument.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

using platform::Value;
using platform::ValueArray;

namespace {

constexpr int kItems = 50000;
const QString kSearch = QStringLiteral("harbour la");

std::vector<std::shared_ptr<LIMedia>> makeBooks(int n)
{
    static const char *vocabulary[] = {"harbour",  "winter", "signal", "lantern", "orchard", "copper",
                                       "meridian", "ledger", "quill",  "tide",    "ember",   "atlas",
                                       "hollow",   "violet", "canal",  "lark",    "laurel",  "ladder"};
    static const char *first[] = {"Ada", "Ben", "Cleo", "Dev", "Edda", "Finn", "Gus", "Hana"};
    static const char *last[] = {"Quill", "Stoke", "Marsh", "Lark", "Brook", "Adams", "Vale", "Ortiz"};
    std::mt19937 rng{11};
    const auto pick = [&](const auto &table) { return QString::fromLatin1(table[rng() % std::size(table)]); };
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto book = std::make_shared<LIBook>();
        book->setValue(Value(pick(vocabulary) + u' ' + pick(vocabulary) + u' ' + pick(vocabulary)),
                       QStringLiteral("title"), false);
        QString creators = pick(first) + u' ' + pick(last);
        if (rng() % 3 == 0)
            creators += u'\n' + pick(first) + u' ' + pick(last);
        book->setCreator(creators);
        book->setValue(Value(QStringLiteral("$%1.%2").arg(rng() % 90 + 5).arg(rng() % 100, 2, 10, QChar(u'0'))),
                       QStringLiteral("price"), false);
        book->takeStoredValueForKey(Value(0), QStringLiteral("state"));
        items.push_back(std::move(book));
    }
    return items;
}

struct WindowFixture {
    QTemporaryDir home;
    std::shared_ptr<LibraryDocument> document;
    QWidget *window = nullptr;
    QLineEdit *field = nullptr;
    QAbstractScrollArea *shelf = nullptr;
    QAbstractScrollArea *list = nullptr;
    std::shared_ptr<ItemsSearchingArrayController> alone;
};

WindowFixture &fixture()
{
    static WindowFixture *f = [] {
        auto *w = new WindowFixture;
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, (w->home.path() + u'/' + QString::fromLatin1(name)).toLocal8Bit());
        qputenv("HOME", w->home.path().toLocal8Bit());
        auto file = LILibraryFile::initFromPath(platform::paths::libraryFolder(), nullptr);
        file->addItemsFromArray(makeBooks(kItems));
        LILibraryFile::writeLibrary(*file);
        platform::UserDefaults::standard().registerDefaults(
            {{QStringLiteral("LICategoriesColumnWidthPreference"), Value(131.0f)}});

        registerLibraryDocumentWindow();
        w->document = LibraryDocument::create();
        w->document->makeWindowControllers();
        w->window = w->document->windowControllers().front()->window();
        w->window->resize(1200, 800);
        for (const Value &v : w->document->categoriesArrayController()->arrangedObjects())
            if (v.objectAs<LICategory>()->itemClassName() == QLatin1String("LIBook"))
                w->document->categoriesArrayController()->setSelectedObjects({v});
        w->field = w->window->findChild<QLineEdit *>(QStringLiteral("filterField"));
        w->shelf = w->window->findChild<QAbstractScrollArea *>(QStringLiteral("coverView"));
        w->list = w->window->findChild<QAbstractScrollArea *>(QStringLiteral("itemTable"));
        QApplication::processEvents();

        w->alone = std::make_shared<ItemsSearchingArrayController>();
        w->alone->setContent(Value(w->document->itemsSearchingArrayController()->contentArray()));
        return w;
    }();
    return *f;
}

void report(benchmark::State &state, std::vector<double> &ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// One keystroke as the user types it: the next letter of the search (the field is emptied
// before each round), then everything the window does until it has painted.
void BM_KeystrokeInTheWindow(benchmark::State &state, bool listMode)
{
    WindowFixture &f = fixture();
    platform::UserDefaults::standard().setBool(listMode, QStringLiteral("LIItemsUseListModePreference"));
    QApplication::processEvents();
    QAbstractScrollArea *shown = listMode ? f.list : f.shelf;
    // Arrangements of the shown items per keystroke (the empty search each round starts from
    // counts too): one means the window sorts and filters once per key.
    int arrangements = 0;
    auto counting = platform::observe(*f.document->itemsSearchingArrayController(), QStringLiteral("arrangedObjects"),
                                      {}, [&](const platform::Change &) { ++arrangements; });
    int keys = 0;
    std::vector<double> ms;
    qsizetype at = 0;
    for (auto _ : state) {
        if (at == 0) {
            state.PauseTiming();
            f.field->clear();
            f.document->itemsSearchingArrayController()->setSearchString(QString());
            QApplication::processEvents();
            state.ResumeTiming();
        }
        const QString letter = kSearch.mid(at, 1);
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, letter == QLatin1String(" ") ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier,
                        letter);
        QApplication::sendEvent(f.field, &press);
        shown->viewport()->repaint();
        QApplication::processEvents();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        at = (at + 1) % kSearch.size();
        ++keys;
    }
    state.counters["arrangements_per_key"] = double(arrangements) / std::max(1, keys);
    state.counters["shown"] = double(f.document->itemsSearchingArrayController()->arrangedObjects().size());
    report(state, ms);
}
BENCHMARK_CAPTURE(BM_KeystrokeInTheWindow, shelf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeInTheWindow, list, true)->Unit(benchmark::kMillisecond);

// The same keystrokes on a controller of the same items, with the document's sort, and no views.
void BM_KeystrokeOnTheControllerAlone(benchmark::State &state)
{
    WindowFixture &f = fixture();
    f.alone->setSortDescriptors(f.document->itemsSearchingArrayController()->sortDescriptors());
    std::vector<double> ms;
    qsizetype at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.alone->setSearchString(kSearch.left(at + 1));
        benchmark::DoNotOptimize(f.alone->arrangedObjects().data());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        at = (at + 1) % kSearch.size();
    }
    report(state, ms);
}
BENCHMARK(BM_KeystrokeOnTheControllerAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vl::registerAllClasses();
    LIMedia::initializeAllKinds();
    registerItemSortComparisons();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
