/*
 * Computes where the library window's parts go and how its keys select, from plain values and
 * without touching a widget. The split functions share the minimum widths declared in the header,
 * so divider limits, resizing and the window's minimum width agree with each other. For
 * type-to-select, wantsKeyDown filters a key, TypeToSelectPrefix gathers the accepted text and
 * indexesMatchingPrefix finds the matching values. Only the prefix keeps state between calls.
 */
#include "shell/LIWindowLayout.h"

#include <algorithm>

namespace liwindow {

BottomBarLayout layoutBottomBar(const BottomBarInput &input)
{
    BottomBarLayout out;
    // Next free slot. With camera and scanner the action button lands in slot 3; with the scanner
    // alone, Bluetooth takes slot 1 and the action button slot 2.
    std::size_t next = 1;
    if (input.flags.sequenceGrabberIsAvailable) {
        out.videoOrigin = input.slotFrames[1].topLeft();
        out.videoVisible = true;
        next = 2;
    }
    // A paired scanner while Bluetooth is off gets no slot.
    if (input.flags.bluetoothScannerIsPaired && input.flags.bluetoothIsAvailable) {
        out.bluetoothOrigin = input.slotFrames[next].topLeft();
        out.bluetoothVisible = true;
        ++next;
    }
    out.actionOrigin = input.slotFrames[next].topLeft();
    // Slot 3 is the action button's own frame, so its width counts even when the button sits in an
    // earlier slot.
    const int left = out.actionOrigin.x() + input.slotFrames[3].width();
    out.searchContainer = QRect(left, input.searchContainer.y(), std::max(0, input.sliderContainerLeft - left),
                                input.searchContainer.height());
    return out;
}

bool canCollapseSubview(SplitKind kind, int subviewIndex)
{
    return kind != SplitKind::CategoriesFromItems || subviewIndex == 0;
}

double constrainMinCoordinate(SplitKind kind, int dividerIndex)
{
    if (kind == SplitKind::CategoriesFromItems)
        return dividerIndex == 0 ? SourceListMinimum : ItemsAreaMinimum;
    return OtherPaneMinimum;
}

double constrainMaxCoordinate(SplitKind kind, int dividerIndex, double length, double thickness)
{
    if (kind == SplitKind::CategoriesFromItems) {
        // The outer max lets the source list's minimum win when both panes cannot fit. With
        // thickness 1, a length of 600 gives min(230, 164) = 164, while 500 gives 64, raised to
        // 100.
        if (dividerIndex == 0)
            return std::max(SourceListMinimum, std::min(SourceListMaximum, length - thickness - ItemsAreaMinimum));
        return length - thickness - SourceListMinimum;
    }
    return length - thickness - OtherPaneMinimum;
}

SourceListSplit resizeCategoriesFromItems(double width, double thickness, double storedWidth)
{
    // A stored width of zero or less counts as none. Example: width 600, thickness 1, stored 200
    // leaves 399 for the items, 36 short of 435, so the source list gets 164 and the items 435.
    const double stored = storedWidth > 0 ? storedWidth : 0;
    const double remaining = width - thickness - stored;
    const double shortfall = remaining < ItemsAreaMinimum ? ItemsAreaMinimum - remaining : 0;
    SourceListSplit out;
    // A window narrower than its minimum would otherwise give a negative width.
    out.sourceList = std::max(0.0, stored - shortfall);
    out.itemsArea = std::max(0.0, width - thickness - out.sourceList);
    return out;
}

int minimumWindowWidth(int handleWidth)
{
    return int(SourceListMinimum) + handleWidth + int(ItemsAreaMinimum);
}

bool isHomeOrEnd(int key)
{
    return key == Qt::Key_Home || key == Qt::Key_End;
}

bool wantsKeyDown(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Tested before Home and End, so Control+Home is refused as well.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    // Their text is empty here: they are asked about before the text is.
    if (isHomeOrEnd(key))
        return true;
    if (text.isEmpty())
        return false;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return false;
    default:
        break;
    }
    // Tab, back-tab, backspace (0x08 here, 0x7f on other keyboards) by their characters too.
    const ushort first = text.front().unicode();
    return first != 0x09 && first != 0x19 && first != 0x08 && first != 0x7f;
}

const QString &TypeToSelectPrefix::type(const QString &text, double now)
{
    // The pause is measured from the previous call, not from the first letter: text at 0, 0.9 and
    // 1.8 seconds builds one prefix. A pause of exactly one second still keeps it.
    if (!m_last || now - *m_last > ResetInterval)
        m_prefix.clear();
    m_last = now;
    m_prefix += text;
    return m_prefix;
}

platform::IndexSet indexesMatchingPrefix(const std::vector<std::optional<QString>> &values, const QString &prefix)
{
    platform::IndexSet out;
    // Every string starts with the empty string, so without this an empty prefix would select
    // every non-empty value.
    if (prefix.isEmpty())
        return out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto &value = values[i];
        if (value && !value->isEmpty() && value->startsWith(prefix, Qt::CaseInsensitive))
            out.add(i);
    }
    return out;
}

QRect frameOnScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty() || frame.isEmpty())
        return frame;
    // Grabbable: a piece of the title strip lies on some screen.
    const QRect titleStrip(frame.x(), frame.y(), frame.width(), std::min(frame.height(), 24));
    for (const QRect &screen : screens) {
        const QRect shared = titleStrip.intersected(screen);
        // A frame too small to reach 40 by 8 fails here even when fully visible; the clamping
        // below then leaves it in place if it fits the screen.
        if (shared.width() >= 40 && shared.height() >= 8)
            return frame;
    }
    // The screen it meets most, else the one whose centre is nearest.
    const QRect *best = nullptr;
    long long bestArea = 0;
    for (const QRect &screen : screens) {
        const QRect shared = frame.intersected(screen);
        const long long area = shared.isEmpty() ? 0 : (long long)shared.width() * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    // No screen overlaps the frame. The first pass always sets best, because nearest starts
    // negative, so best is not null below.
    if (!best) {
        long long nearest = -1;
        for (const QRect &screen : screens) {
            const QPoint d = screen.center() - frame.center();
            const long long distance = (long long)d.x() * d.x() + (long long)d.y() * d.y();
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                best = &screen;
            }
        }
    }
    // Shrinking comes first: std::clamp needs its lower bound not above its upper one, which holds
    // only once the frame fits the screen. On a screen from 0 with width 1920, a frame 800 wide at
    // x 1900 moves to 1120.
    QRect out(frame.topLeft(), frame.size().boundedTo(best->size()));
    out.moveLeft(std::clamp(out.x(), best->left(), best->left() + best->width() - out.width()));
    out.moveTop(std::clamp(out.y(), best->top(), best->top() + best->height() - out.height()));
    return out;
}

}  // namespace liwindow
