/*
 * Skips the repaint for a new range or step when the look computed now equals the one recorded at
 * the last paint.
 */
#include "views/SteadyScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

SteadyScrollBar::Look SteadyScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle *s = style();
    return {s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this),
            s->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this), minimum() == maximum(),
            value() == minimum(), value() == maximum()};
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // The base only repaints; a value change always moves the slider.
    if ((change == SliderRangeChange || change == SliderStepsChange) && m_drawn && *m_drawn == look())
        return;
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    // Recorded after painting, so it describes what is on the screen; until then it is empty and
    // no change is skipped.
    m_drawn = look();
}
