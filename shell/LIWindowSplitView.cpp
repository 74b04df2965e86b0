#include "shell/LIWindowSplitView.h"

#include <QResizeEvent>

#include <cmath>

using liwindow::SplitKind;

LIWindowSplitView::LIWindowSplitView(SplitKind kind, QWidget *parent)
    : QSplitter(kind == SplitKind::CategoriesFromItems ? Qt::Horizontal : Qt::Vertical, parent), m_kind(kind)
{
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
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
        setStretchFactor(0, 0);
        setStretchFactor(1, 1);
    } else {
        for (int i = 0; i < count(); ++i)
            widget(i)->setMinimumHeight(int(liwindow::OtherPaneMinimum));
    }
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
    const int list = int(std::lround(split.sourceList));
    setSizes({list, std::max(0, width() - handleWidth() - list)});
}
