// The shelf view on generated libraries of 1,000, 10,000 and 100,000 items of mixed formats,
// every cover loaded (one composed cover per format and scale, shared by the items of that
// format), in an offscreen window of 800 × 600:
//
// - Paint: one viewport paint (render into a picture) at the top, the middle and the bottom of
//   the list at cover heights 84, 304 and 512; reported as the median of repetitions. The cost
//   must not grow towards the end: the bottom of 100,000 against the top of 1,000.
// - Paint with everything selected, at the bottom.
// - Loader tick: one tick over the visible rows with nothing left to load, at the same places.
// - Relayout: the relayout after a cover-height change at each size, beside a plain pass over
//   every item's real-world size (the floor any layout pays).
// - Look-ups: a cell and a hit test at the end of the list.

#include "bench/BenchMain.h"
#include "model/LIBook.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverView.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

class NullDocument : public ShelfDocument {
public:
    std::size_t count = 0;
    bool isShowingIPodCategory() const override { return false; }
    bool isShowingIncomingCategory() const override { return false; }
    bool canSelectItemAtIndex(std::size_t i) const override { return i < count; }
    void openSelectedMediaInSeparateWindows(QWidget *) override {}
    QMenu *actionMenu() override { return nullptr; }
    bool wantsKeyDown(const QKeyEvent &) const override { return false; }
    void keyDown(QKeyEvent &) override {}
    void performAction(ShelfCommand, QWidget *) override {}
    bool validateAction(ShelfCommand, QAction *, QWidget *) override { return true; }
    std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() override { return {}; }
    bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &, platform::Pasteboard &) override
    {
        return false;
    }
    QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &) override { return {}; }
    bool performDragOperation(const std::shared_ptr<LIMedia> &, QDropEvent &) override { return false; }
};

struct Shelf {
    std::vector<std::shared_ptr<LIMedia>> items;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    NullDocument document;
    std::unique_ptr<QWidget> window;
    CoverView *view = nullptr;

    explicit Shelf(int count)
    {
        // Formats: hardcover, mass market, DVD, VHS, CD, cassette.
        struct Kind {
            int which;
            const char *format;
        };
        const Kind kinds[] = {{0, "Hardcover"}, {0, "Mass Market Paperback"}, {1, "DVD"}, {1, "VHS"}, {2, "Audio CD"},
                              {2, "Cassette"}};
        std::map<std::pair<int, int>, QByteArray> covers;
        platform::ValueArray content;
        for (int i = 0; i < count; ++i) {
            const Kind &k = kinds[(i * 7 + i / 5) % 6];
            std::shared_ptr<LIMedia> m;
            if (k.which == 0)
                m = std::make_shared<LIBook>();
            else if (k.which == 1)
                m = std::make_shared<LIMovie>();
            else
                m = std::make_shared<LIMusic>();
            m->setValueForKey(platform::Value(QString::fromLatin1(k.format)), QStringLiteral("format"));
            m->setValueForKey(platform::Value(QStringLiteral("Item %1").arg(i)), QStringLiteral("title"));
            m->setState(0);
            const int physical = m->standardizedPhysicalFormat();
            for (int s = 0; s < 3; ++s) {
                QByteArray &bytes = covers[{physical, s}];
                if (bytes.isEmpty())
                    bytes = LICoverImage::composeFancyCover(physical, s, bench::plainPicture(physical));
                m->loadedCovers().data[size_t(s)] = bytes;
                m->loadedCovers().serial[size_t(s)] = LICoverImage::nextSerial();
            }
            content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(m)));
            items.push_back(std::move(m));
        }
        document.count = items.size();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CoverView(window.get());
        view->setDocument(&document);
        layout->addWidget(view);
        window->resize(800, 600);
        window->show();
        controller->setContent(platform::Value(content));
        view->setController(controller);
        controller->setSelectionIndexes(platform::IndexSet({5, 6}));
    }

    void setHeight(int maxH) { platform::UserDefaults::standard().setInteger(maxH, CoverView::CoverHeightKey); }
    void scrollTo(int where)  // 0 top, 1 middle, 2 bottom
    {
        const double range = view->frameHeight() - view->visibleRect().height();
        view->scrollToY(where == 0 ? 0 : where == 1 ? range / 2 : range);
    }
};

Shelf &shelf(int count)
{
    static std::map<int, std::unique_ptr<Shelf>> shelves;
    auto &s = shelves[count];
    if (!s)
        s = std::make_unique<Shelf>(count);
    return *s;
}

void BM_ViewportPaint(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    s.setHeight(int(state.range(1)));
    s.scrollTo(int(state.range(2)));
    QImage img(s.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    {
        // Covers decoded and shelves scaled before timing.
        QPainter p(&img);
        p.translate(0, -s.view->scrollY());
        s.view->paint(p, s.view->visibleRect());
    }
    for (auto _ : state) {
        QPainter p(&img);
        p.translate(0, -s.view->scrollY());
        s.view->paint(p, s.view->visibleRect());
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The same with every item selected (select all), at the bottom of the list.
void BM_ViewportPaintAllSelected(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    s.setHeight(304);
    s.controller->setSelectionIndexes(platform::IndexSet::fromRange(0, s.items.size()));
    s.scrollTo(2);
    QImage img(s.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&img);
        p.translate(0, -s.view->scrollY());
        s.view->paint(p, s.view->visibleRect());
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    s.controller->setSelectionIndexes(platform::IndexSet({5, 6}));
}

void BM_LoaderTick(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    s.setHeight(304);
    s.scrollTo(int(state.range(1)));
    for (auto _ : state) {
        s.view->coverNeedsUpdating();
        s.view->loadNextCover();
    }
}

void BM_RelayoutAfterCoverHeightChange(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    int h = 300;
    for (auto _ : state) {
        s.setHeight(h);
        h = h == 300 ? 308 : 300;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The relayout alone (what a width change or a new item list costs).
void BM_Relayout(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    for (auto _ : state)
        s.view->relayout();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RealWorldSizePass(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        for (const auto &m : s.items)
            sum += m->realWorldSize().width();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LookUpsAtTheEnd(benchmark::State &state)
{
    Shelf &s = shelf(int(state.range(0)));
    s.setHeight(304);
    s.scrollTo(2);
    const CoverLayout &l = s.view->layout();
    const std::size_t last = l.count() - 1;
    const QRectF visible = s.view->visibleRect();
    for (auto _ : state) {
        const QRectF c = l.cell(last);
        benchmark::DoNotOptimize(l.itemAtPoint(c.center(), visible, {}));
    }
}

void paintArgs(benchmark::internal::Benchmark *b)
{
    for (int n : {1000, 10000, 100000})
        for (int h : {84, 304, 512})
            for (int where : {0, 1, 2})
                b->Args({n, h, where});
}

}  // namespace

BENCHMARK(BM_ViewportPaint)
    ->Apply(paintArgs)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewportPaintAllSelected)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderTick)->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutAfterCoverHeightChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relayout)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealWorldSizePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpsAtTheEnd)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);

int main(int argc, char **argv)
{
    return bench::runInFreshHome(argc, argv, true);
}
