#pragma once

// The library window's views as the document keeps them once the window set-up has checked
// the window's outlets, and the state of the window's behaviour (bottom-bar slots, stored
// sizes, the item views' adapter).

#include "shell/LIWindowSplitView.h"
#include "shell/LIWindowViews.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>

#include <array>
#include <memory>
#include <vector>

class CoverView;
class LICategoryTableView;
class LICoverSizeSlider;
class LICoversHeaderMetalView;
class LIDetailsView;
class LIHeaderMetalView;
class LITableView;
class MenuButton;
class OAGradientTableView;
class TableCommandTarget;

struct LIWindowParts {
    LIWindowParts();
    ~LIWindowParts();

    QPointer<QWidget> window;
    QPointer<LIWindowSplitView> categoriesFromItemsSplitView;
    QPointer<LIWindowSplitView> categoriesFromUsersSplitView;
    QPointer<LIHeaderMetalView> categoryHeaderView;
    QPointer<LIHeaderMetalView> userHeaderView;
    QPointer<LICategoryTableView> categoryTable;
    QPointer<OAGradientTableView> userTable;
    QPointer<LIModeMatrix> modeMatrixForTableView;
    QPointer<LIModeMatrix> modeMatrixForCoverView;
    QPointer<CoverView> coverView;
    QPointer<LICoversHeaderMetalView> itemCoversHeaderView;
    QPointer<QWidget> itemTableViewScrollView;
    QPointer<LITableView> itemTable;
    QPointer<QStackedWidget> itemsStack;
    QPointer<QAbstractButton> plusButton;
    QPointer<QAbstractButton> videoButton;
    QPointer<QAbstractButton> bluetoothButton;
    QPointer<MenuButton> actionPopUpButton;
    QPointer<QWidget> filterFieldContainingView;
    QPointer<QLineEdit> filterField;
    QPointer<QWidget> sizeSliderContainingView;
    QPointer<LICoverSizeSlider> sizeSlider;
    QPointer<QWidget> detailsView;
    QPointer<QAbstractButton> userRequestsEditingButton;
    // The empty menu the tables and the shelf carry (the document is its delegate).
    QPointer<QMenu> itemViewsMenu;
    QPointer<QWidget> bottomBar;
    QPointer<QObject> frameWatcher;

    std::unique_ptr<LIWindowViewsAdapter> adapter;
    std::unique_ptr<TableCommandTarget> coverViewCommands;
    std::vector<platform::Observation> observations;
    platform::NotificationCenter::Observation actionPopUp;

    // The four bottom-bar slots, recorded by the set-up (step 15).
    std::array<QRect, 4> middleButtonFrames;
    bool slotsRecorded = false;
    // The split sizes and the frame are stored only once the window shows what was stored.
    bool storesSizes = false;
    bool storesFrame = false;
};
