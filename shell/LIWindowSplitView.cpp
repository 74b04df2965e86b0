/*
 * Applies the divider rules of liwindow to a live QSplitter, the split's kind choosing which rules
 * count. A drag arrives through splitterMoved and is corrected by constrainDivider, a resize goes
 * through keepSourceListWidth, and both end in didResizeSubviews. applyLimits acts on the panes
 * present when it is called, so a pane added later gets no limits.
 */
#include "shell/LIWindowSplitView.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using liwindow::SplitKind;

LIWindowSplitView::LIWindowSplitView(SplitKind kind, QWidget *parent)
    : QSplitter(kind == SplitKind::CategoriesFromItems ? Qt::Horizontal : Qt::Vertical, parent), m_kind(kind)
{
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    // The correction comes first, so the callback sees the final sizes. It uses setSizes, which
    // does not emit splitterMoved, so no second round starts.
    connect(this, &QSplitter::splitterMoved, this, [this](int position, int index) {
        constrainDivider(position, index);
        if (didResizeSubviews)
            didResizeSubviews();
    });
}

void LIWindowSplitView::applyLimits()
{
    for (int i = 0; i < count(); ++i)
        setCollapsible(i, liwindow::canCollapseSubview(m_kind, i));
    if (count() < 2)
        return;
    if (m_kind == SplitKind::CategoriesFromItems) {
        widget(0)->setMinimumWidth(int(liwindow::SourceListMinimum));
        widget(0)->setMaximumWidth(int(liwindow::SourceListMaximum));
        widget(1)->setMinimumWidth(int(liwindow::ItemsAreaMinimum));
        // Extra width goes to the items; the source list does not grow with the window.
        setStretchFactor(0, 0);
        setStretchFactor(1, 1);
    } else {
        for (int i = 0; i < count(); ++i)
            widget(i)->setMinimumHeight(int(liwindow::OtherPaneMinimum));
    }
}

void LIWindowSplitView::constrainDivider(int position, int index)
{
    // The divider's index counts from 1 here; the rules count dividers from 0.
    const int divider = index - 1;
    if (count() != 2 || divider != 0)
        return;
    const double length = orientation() == Qt::Horizontal ? width() : height();
    // A pane dragged shut stays collapsed where it may be.
    if (position == 0 && liwindow::canCollapseSubview(m_kind, 0))
        return;
    if (position >= int(length) - handleWidth() && liwindow::canCollapseSubview(m_kind, 1))
        return;
    const double lowest = liwindow::constrainMinCoordinate(m_kind, divider);
    // std::clamp needs its lower bound not above the upper one, so the minimum wins if the two
    // cross. With limits 100 and 300, length 600 and handle 1, a drag to 350 gives panes of 300
    // and 299.
    const double highest = std::max(lowest, liwindow::constrainMaxCoordinate(m_kind, divider, length, handleWidth()));
    const int wanted = int(std::clamp(double(position), lowest, highest));
    if (wanted != position)
        setSizes({wanted, std::max(0, int(length) - handleWidth() - wanted)});
}

void LIWindowSplitView::moveDivider(int position)
{
    moveSplitter(position, 1);
}

bool LIWindowSplitView::isFirstSubviewCollapsed() const
{
    const QList<int> s = sizes();
    return !s.isEmpty() && s.front() == 0;
}

void LIWindowSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    // A collapsed list is left alone, since setting its stored width would open it again.
    if (m_kind == SplitKind::CategoriesFromItems && !isFirstSubviewCollapsed())
        keepSourceListWidth();
    if (didResizeSubviews)
        didResizeSubviews();
}

void LIWindowSplitView::keepSourceListWidth()
{
    if (count() < 2 || !storedSourceListWidth)
        return;
    const liwindow::SourceListSplit split =
        liwindow::resizeCategoriesFromItems(width(), handleWidth(), storedSourceListWidth());
    // A width stored by hand beyond the divider's limit is held to it.
    const double highest = liwindow::constrainMaxCoordinate(m_kind, 0, width(), handleWidth());
    // For example, a width of 800, a handle of 1 and a list of 250.6 under the limit give 251 and
    // 548.
    const int list = int(std::lround(std::min(split.sourceList, highest)));
    setSizes({list, std::max(0, width() - handleWidth() - list)});
}
