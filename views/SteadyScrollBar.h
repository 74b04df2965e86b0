#pragma once

// A scroll bar that repaints for a new range or step size only when its look changes: the item
// views set a new range at every keystroke of a search, while over thousands of rows the slider
// mostly keeps its place and its smallest length.

#include <QScrollBar>

#include <optional>

class SteadyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What the style's drawing of the bar depends on beyond its size, state and palette.
    struct Look {
        QRect groove, slider;
        bool empty, atMinimum, atMaximum;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    std::optional<Look> m_drawn;
};
