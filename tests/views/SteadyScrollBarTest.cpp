/*
 * Takes a vertical scroll bar through changes of range, page step and value, counts its paint
 * events for each, and compares the screen with a full repaint.
 */
#include "views/SteadyScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CountingBar : public SteadyScrollBar {
public:
    using SteadyScrollBar::SteadyScrollBar;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Counted before it is passed on, so the bar still draws normally.
        ++paints;
        SteadyScrollBar::paintEvent(event);
    }
};

// What the window shows, and what a full repaint of the bar draws.
QImage shown(QScrollBar &bar)
{
    return bar.screen()->grabWindow(bar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage repainted(QScrollBar &bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(SteadyScrollBar, RepaintsForANewRangeOnlyWhenItsLookChanges)
{
    CountingBar bar(Qt::Vertical);
    bar.resize(15, 400);
    bar.setPageStep(400);
    bar.setRange(0, 2000000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QApplication::processEvents();
    ASSERT_GT(bar.paints, 0);
    ASSERT_EQ(shown(bar), repainted(bar));

    // The steps build on one another: repaints says whether the look differs from what the step
    // before left, so their order matters.
    struct Step {
        const char *what;
        int maximum, value;
        bool repaints;
    } steps[] = {
        {"a smaller range, the slider at its smallest", 1500000, 0, false},
        {"a new page step, the same look", 1400000, 0, false},
        {"a short range: a longer slider", 600, 0, true},
        {"the slider moves", 600, 300, true},
        {"nothing to scroll", 0, 0, true},
        {"nothing to scroll still", 0, 0, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        bar.paints = 0;
        // The maximum marks the step: only this one shortens the page step, from 400 to 380, and
        // the later steps keep it.
        if (s.maximum == 1400000)
            bar.setPageStep(380);
        bar.setRange(0, s.maximum);
        bar.setValue(s.value);
        QApplication::processEvents();
        EXPECT_EQ(bar.paints > 0, s.repaints);
        // Also checked where no paint is expected, since a skipped repaint must leave no stale
        // pixel.
        EXPECT_TRUE(shown(bar) == repainted(bar));
    }
}
