// Select-all in the product pane: from the selection change until the pane is painted offscreen,
// for 1,000 and 10,000 items, beside a plain read of every shown row's key on the same items
// (the floor: what the values cost without bindings, layout and drawing). The counter
// "relayouts" is the relayouts per selection change (should be 1); "changeUs", "settleUs" and
// "paintUs" split the time.
//
// The same through the whole details view (eight panes, the forced tab, the derived keys): from
// the selection change until the view's shown pane is painted, select-all of 10,000 items beside
// selecting one item. "hiddenRelayouts" counts relayouts of the panes not shown (should be 0).

#include "bench/BenchMain.h"
#include "details/LIDetailFieldsHoldingView.h"
#include "details/LIDetailsView.h"
#include "platform/appkit/ObjectController.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTemporaryDir>

#include <chrono>

#include <benchmark/benchmark.h>

using platform::Value;

namespace {

struct Setup {
    QTemporaryDir home;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<LILibrary> library;
    std::vector<std::shared_ptr<LIMedia>> items;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::shared_ptr<LIDetailsView> detailsView = std::make_shared<LIDetailsView>();
    std::unique_ptr<QScrollArea> scroll;
    LIIntrinsicsDetailFieldsHoldingView *pane = nullptr;

    explicit Setup(int count)
    {
        library = LILibrary::initFromPath(home.path() + QStringLiteral("/Library"), undo);
        library->setFileWriter([](LILibrary &) { return true; });
        platform::ValueArray objects;
        for (int i = 0; i < count; ++i) {
            auto book = std::make_shared<LIBook>();
            // Equal values make the selection read every item; the title differs at the second.
            book->takeStoredValueForKey(Value(QStringLiteral("Title %1").arg(i)), QStringLiteral("title"));
            for (const char *key : {"author", "publisher", "genre", "language", "edition", "format"})
                book->takeStoredValueForKey(Value(QStringLiteral("Same %1").arg(QLatin1String(key))),
                                            QString::fromLatin1(key));
            book->takeStoredValueForKey(Value(320), QStringLiteral("pages"));
            book->setState(0);
            items.push_back(book);
            objects.push_back(Value(std::static_pointer_cast<platform::Object>(book)));
        }
        library->addItemsFromArray(items);
        controller->setContent(Value(objects));
        controller->setSelectionIndex(0);
        detailsView->setLibrary(library.get());
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(false);
        // Frameless, as the details view holds its panes.
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->resize(360, 800);
        pane = new LIIntrinsicsDetailFieldsHoldingView;
        pane->setController(controller);
        pane->setDetailsView(detailsView);
        pane->awakeFromNib();
        scroll->setWidget(pane);
        scroll->show();
        settle();
    }
    ~Setup()
    {
        scroll.reset();
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        platform::RunLoop::main().runPending();
    }
    // The shown rows' model keys.
    QStringList shownKeys() const
    {
        QStringList keys;
        for (const auto &r : pane->orderedDetailFieldDescriptions())
            if (r->valueView() && r->valueView()->x() >= 0 && r->keyPath().startsWith(QLatin1String("selection.")))
                keys << r->keyPath().mid(10);
        return keys;
    }
};

std::map<int, std::unique_ptr<Setup>> &setups()
{
    static std::map<int, std::unique_ptr<Setup>> all;
    return all;
}

Setup &setupFor(int count)
{
    auto &s = setups()[count];
    if (!s)
        s = std::make_unique<Setup>(count);
    return *s;
}

void BM_SelectAllUntilPainted(benchmark::State &state)
{
    Setup &s = setupFor(int(state.range(0)));
    const auto all = platform::IndexSet::fromRange(0, s.items.size());
    long relayouts = 0, changes = 0;
    // Where the time goes: the selection change, the pass of the run loop after it (relayout and
    // the window's repaint), and the pane's paint.
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    double changeUs = 0, settleUs = 0, paintUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.controller->setSelectionIndex(0);
        s.settle();
        const int before = s.pane->relayoutCount();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        s.controller->setSelectionIndexes(all);
        const auto t1 = Clock::now();
        s.settle();
        const auto t2 = Clock::now();
        QImage painted = s.scroll->grab().toImage();
        changeUs += us(t1 - t0);
        settleUs += us(t2 - t1);
        paintUs += us(Clock::now() - t2);
        benchmark::DoNotOptimize(painted);
        relayouts += s.pane->relayoutCount() - before;
        ++changes;
    }
    const double n = double(std::max(1L, changes));
    state.counters["changeUs"] = changeUs / n;
    state.counters["settleUs"] = settleUs / n;
    state.counters["paintUs"] = paintUs / n;
    state.counters["relayouts"] = double(relayouts) / double(std::max(1L, changes));
    state.counters["shownRows"] = double(s.shownKeys().size());
}
BENCHMARK(BM_SelectAllUntilPainted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfShownKeys(benchmark::State &state)
{
    Setup &s = setupFor(int(state.range(0)));
    s.controller->setSelectionIndexes(platform::IndexSet::fromRange(0, s.items.size()));
    s.settle();
    const QStringList keys = s.shownKeys();
    for (auto _ : state) {
        for (const QString &key : keys)
            for (const auto &item : s.items) {
                Value v = item->valueForKey(key);
                benchmark::DoNotOptimize(v);
            }
    }
    state.counters["shownRows"] = double(keys.size());
}
BENCHMARK(BM_PlainReadOfShownKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole details view in a window, over the same kind of items.
struct ViewSetup {
    QTemporaryDir home;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<LILibrary> library;
    std::vector<std::shared_ptr<LIMedia>> items;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::shared_ptr<platform::DynamicObject> owner = std::make_shared<platform::DynamicObject>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<LIDetailsView> view;

    explicit ViewSetup(int count)
    {
        library = LILibrary::initFromPath(home.path() + QStringLiteral("/Library"), undo);
        library->setFileWriter([](LILibrary &) { return true; });
        platform::ValueArray objects;
        for (int i = 0; i < count; ++i) {
            auto book = std::make_shared<LIBook>();
            book->takeStoredValueForKey(Value(QStringLiteral("Title %1").arg(i)), QStringLiteral("title"));
            for (const char *key : {"author", "publisher", "genre", "language", "edition", "format"})
                book->takeStoredValueForKey(Value(QStringLiteral("Same %1").arg(QLatin1String(key))),
                                            QString::fromLatin1(key));
            book->takeStoredValueForKey(Value(320), QStringLiteral("pages"));
            book->setState(0);
            items.push_back(book);
            objects.push_back(Value(std::static_pointer_cast<platform::Object>(book)));
        }
        library->addItemsFromArray(items);
        controller->setContent(Value(objects));
        controller->setSelectionIndex(0);
        window->resize(360, 800);
        view = LIDetailsView::create(owner, controller, window.get(), nullptr, QSize(360, 800));
        view->setLibrary(library.get());
        window->show();
        settle();
    }
    ~ViewSetup()
    {
        view.reset();
        window.reset();
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
    }
    static void settle()
    {
        QCoreApplication::processEvents();
        platform::RunLoop::main().runPending();
    }
    int hiddenRelayouts() const
    {
        int n = 0;
        for (int tab = 0; tab < LIDetailsView::TabCount; ++tab)
            if (tab != view->tabView()->currentIndex())
                n += view->paneForTab(tab)->relayoutCount();
        return n;
    }
};

std::unique_ptr<ViewSetup> &viewSetup()
{
    static std::unique_ptr<ViewSetup> setup;
    return setup;
}

void BM_DetailsViewSelectionUntilPainted(benchmark::State &state)
{
    // range(0): how many items the new selection holds (1, or all of them).
    const int selecting = int(state.range(0));
    std::unique_ptr<ViewSetup> &shared = viewSetup();
    if (!shared)
        shared = std::make_unique<ViewSetup>(10000);
    ViewSetup &s = *shared;
    const auto target =
        selecting == 1 ? platform::IndexSet::fromRange(0, 1) : platform::IndexSet::fromRange(0, s.items.size());
    long hidden = 0, changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.controller->setSelectionIndex(1);
        s.settle();
        const int before = s.hiddenRelayouts();
        state.ResumeTiming();
        s.controller->setSelectionIndexes(target);
        s.settle();
        QImage painted = s.view->widget()->grab().toImage();
        benchmark::DoNotOptimize(painted);
        hidden += s.hiddenRelayouts() - before;
        ++changes;
    }
    state.counters["hiddenRelayouts"] = double(hidden) / double(std::max(1L, changes));
    state.counters["shownTab"] = double(s.view->detailTabViewSelectedIndex());
}
BENCHMARK(BM_DetailsViewSelectionUntilPainted)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench::runInFreshHome(argc, argv, false, [] {
        // The panes and libraries go while the application still exists.
        setups().clear();
        viewSetup().reset();
    });
}
