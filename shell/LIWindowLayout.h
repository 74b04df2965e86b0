#pragma once

// The library window's geometry rules as plain functions: the bottom bar's packing of the
// camera, Bluetooth and action buttons and the search field, the split views' limits and the
// source list's width rule, type-to-select's key test and prefix, and a stored frame brought
// back onto a screen. The window applies them; tests call them directly.

#include "platform/foundation/IndexSet.h"

#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace liwindow {

// ---- Bottom bar -------------------------------------------------------------------------------

struct BottomBarFlags {
    bool sequenceGrabberIsAvailable = false;
    bool bluetoothScannerIsPaired = false;
    bool bluetoothIsAvailable = false;
};

struct BottomBarInput {
    BottomBarFlags flags;
    // The add, camera, Bluetooth and action buttons' frames as the window placed them.
    std::array<QRect, 4> slotFrames;
    // The search field's container as it stands, and the cover-size slider container's left edge.
    QRect searchContainer;
    int sliderContainerLeft = 0;
};

struct BottomBarLayout {
    // Where the camera and Bluetooth buttons go; none when they get no slot (they are hidden).
    std::optional<QPoint> videoOrigin;
    std::optional<QPoint> bluetoothOrigin;
    QPoint actionOrigin;
    // Same vertical position and height; from the action button's right edge to the slider.
    QRect searchContainer;
    bool videoVisible = false;
    bool bluetoothVisible = false;
};

// The present buttons fill the slots from slot 1 on, left to right; slot 0 stays the add button's.
BottomBarLayout layoutBottomBar(const BottomBarInput &input);

// ---- Split views ------------------------------------------------------------------------------

// The source list beside the items, or any other split (the categories over the borrowers).
enum class SplitKind { CategoriesFromItems, CategoriesFromUsers };

constexpr double SourceListMinimum = 100;
constexpr double SourceListMaximum = 230;
constexpr double ItemsAreaMinimum = 435;
constexpr double OtherPaneMinimum = 120;

bool canCollapseSubview(SplitKind kind, int subviewIndex);
double constrainMinCoordinate(SplitKind kind, int dividerIndex);
// length: the split view's width (side by side) or height (stacked).
double constrainMaxCoordinate(SplitKind kind, int dividerIndex, double length, double thickness);
// The source list's width when the split view is resized while the list is not collapsed: the
// stored width less the shortfall under the items area's minimum. The items area takes the rest.
struct SourceListSplit {
    double sourceList = 0;
    double itemsArea = 0;
};
SourceListSplit resizeCategoriesFromItems(double width, double thickness, double storedWidth);
// The window's minimum width: the narrowest source list, the divider and the items area's
// minimum, so the shortfall rule never asks for a negative width.
int minimumWindowWidth(int handleWidth);

// ---- Type-to-select ---------------------------------------------------------------------------

// Whether the shelf or the list hands the key to type-to-select. key is Qt's key code, text the
// key's characters.
bool wantsKeyDown(int key, Qt::KeyboardModifiers modifiers, const QString &text);
bool isHomeOrEnd(int key);

// The typed prefix: discarded after a pause of more than a second.
class TypeToSelectPrefix {
public:
    static constexpr double ResetInterval = 1.0;
    // Appends text typed at now (monotonic seconds) and answers the prefix in force.
    const QString &type(const QString &text, double now);
    const QString &prefix() const { return m_prefix; }

private:
    QString m_prefix;
    std::optional<double> m_last;
};

// The indexes whose non-empty value begins with prefix, ignoring case; values that are none are
// skipped.
platform::IndexSet indexesMatchingPrefix(const std::vector<std::optional<QString>> &values, const QString &prefix);

// ---- Window frame -----------------------------------------------------------------------------

// The frame moved (and shrunk where needed) onto the screen it meets most, else the first; a
// frame that meets a screen enough to be grabbed stays as it is.
QRect frameOnScreens(const QRect &frame, const QList<QRect> &screens);

}  // namespace liwindow
