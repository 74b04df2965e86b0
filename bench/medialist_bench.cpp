// The media list scrolled to its bottom and painted offscreen, for 20 and 2,000 rows: what the
// visible part costs should not grow with the rows above it (the target: 2,000 rows within 1.2×
// of 20). "Scroll and paint" also places the button pairs for the rows that came into view.
// The counter "buttonPairs" is the pairs made (should stay near the visible row count).

#include "bench/BenchMain.h"
#include "details/LIShowMediaControl.h"
#include "details/VQDetailButtons.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using platform::Value;

namespace {

struct Setup {
    QTemporaryDir home;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<LIMedia> subject = std::make_shared<LIBook>();
    std::vector<std::shared_ptr<LIMedia>> results;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::unique_ptr<QScrollArea> scroll;
    LIShowMediaControl *control = nullptr;
    QImage canvas;

    explicit Setup(int rows)
    {
        library = LILibrary::initFromPath(home.path() + QStringLiteral("/Library"), nullptr);
        library->setFileWriter([](LILibrary &) { return true; });
        subject->takeStoredValueForKey(Value(QStringLiteral("Subject")), QStringLiteral("title"));
        subject->setState(0);
        library->addItemsFromArray({subject});
        platform::ValueArray list;
        for (int i = 0; i < rows; ++i) {
            auto m = std::make_shared<LIBook>();
            m->takeStoredValueForKey(Value(QStringLiteral("Result number %1 of a long list").arg(i)),
                                     QStringLiteral("title"));
            m->takeStoredValueForKey(Value(QStringLiteral("Author %1").arg(i)), QStringLiteral("author"));
            m->takeStoredValueForKey(Value(QStringLiteral("B0%1").arg(i, 8, 10, QLatin1Char('0'))),
                                     QStringLiteral("asin"));
            m->setParentMedium(subject.get());
            results.push_back(m);
            list.push_back(Value(std::static_pointer_cast<platform::Object>(m)));
        }
        subject->setValue(Value(list), QStringLiteral("similarProducts"), false);
        controller->setContent(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(subject))}));
        controller->setSelectionIndexes(platform::IndexSet({0}));
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->resize(360, 600);
        control = new LIShowMediaControl(nullptr, false);
        control->setLibraryDocument(nullptr, library.get());
        control->setMaximumWidth(340);
        control->bindValue(controller, QStringLiteral("selection.similarProducts"));
        scroll->setWidget(control);
        scroll->show();
        QCoreApplication::processEvents();
        canvas = QImage(scroll->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void scrollTo(int value) { scroll->verticalScrollBar()->setValue(value); }
    int bottom() const { return scroll->verticalScrollBar()->maximum(); }

    // The visible part painted as the window would: the control's own drawing, then its buttons.
    void paintVisible()
    {
        const int y = scroll->verticalScrollBar()->value();
        QPainter p(&canvas);
        p.translate(0, -y);
        const QRect visible(0, y, control->width(), canvas.height());
        control->paint(p, visible);
        for (auto *b : control->addButtons())
            if (!b->isHidden())
                b->render(&p, b->pos(), QRegion(), QWidget::DrawChildren);
        for (auto *b : control->linkToWebButtons())
            if (!b->isHidden())
                b->render(&p, b->pos(), QRegion(), QWidget::DrawChildren);
    }
};

std::map<int, std::unique_ptr<Setup>> &setups()
{
    static std::map<int, std::unique_ptr<Setup>> s;
    return s;
}

Setup &setupFor(int rows)
{
    auto &slot = setups()[rows];
    if (!slot)
        slot = std::make_unique<Setup>(rows);
    return *slot;
}

void BM_PaintScrolledToBottom(benchmark::State &state)
{
    Setup &s = setupFor(int(state.range(0)));
    s.scrollTo(s.bottom());
    for (auto _ : state) {
        s.paintVisible();
        benchmark::DoNotOptimize(s.canvas.constBits());
    }
    state.counters["rows"] = double(s.control->displayedMedia().size());
}
BENCHMARK(BM_PaintScrolledToBottom)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Scrolling one row up and back, painting each time: the button pairs move with the rows.
void BM_ScrollAndPaintAtBottom(benchmark::State &state)
{
    Setup &s = setupFor(int(state.range(0)));
    const int bottom = s.bottom();
    bool up = false;
    for (auto _ : state) {
        s.scrollTo(up ? bottom - LIShowMediaControl::kRowHeight : bottom);
        up = !up;
        s.paintVisible();
        benchmark::DoNotOptimize(s.canvas.constBits());
    }
    state.counters["buttonPairs"] = double(s.control->addButtons().size());
}
BENCHMARK(BM_ScrollAndPaintAtBottom)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench::runInFreshHome(argc, argv, true, [] {
        // The controls and libraries go while the application still exists.
        setups().clear();
    });
}
