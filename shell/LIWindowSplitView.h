#pragma once

// The library window's two split views: the source list beside the items, and the categories
// over the borrowers. The limits of their dividers come from the window's rules
// (LIWindowLayout.h) as the panes' minimum and maximum sizes, so a dragged divider stops where
// the rules say; resizing the source-list split keeps the source list at its stored width less
// the shortfall under the items area's minimum. After every change of the panes' sizes the
// split reports it (the window stores the sizes).

#include "shell/LIWindowLayout.h"

#include <QSplitter>

#include <functional>

class LIWindowSplitView : public QSplitter {
    Q_OBJECT
public:
    LIWindowSplitView(liwindow::SplitKind kind, QWidget *parent = nullptr);

    liwindow::SplitKind kind() const { return m_kind; }
    // Sets the panes' limits and collapsing; call once both panes are in.
    void applyLimits();

    // The source list's stored width (source-list split only).
    std::function<double()> storedSourceListWidth;
    // After the panes' sizes changed (a resize or a dragged divider).
    std::function<void()> didResizeSubviews;

    // Moves the first divider as a drag would (the limits apply).
    void moveDivider(int position);
    // The first pane collapsed to nothing.
    bool isFirstSubviewCollapsed() const;
    double dividerThickness() const { return handleWidth(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepSourceListWidth();
    void constrainDivider(int position, int index);

    liwindow::SplitKind m_kind;
};
