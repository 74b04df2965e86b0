// The library window: the window resource "LibraryDocument" (the views in two split views, the
// item views over the document's controllers, the bottom bar, the menus), the document's set-up
// of the loaded window, the bottom bar's packing, the split views' stored sizes, the stored
// frame, type-to-select and the window delegate.

#include "shell/LibraryDocument.h"
#include "shell/LIDragAndDrop.h"
#include "shell/LIGearActions.h"
#include "shell/LIListColumns.h"
#include "shell/LISortVocabulary.h"

#include "shell/LIApplication.h"
#include "shell/LIWindowParts.h"

#include "details/LIDetailFieldsHoldingView.h"
#include "details/LIDetailsView.h"
#include "details/VQDetailTextField.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverView.h"
#include "views/LICoversHeaderMetalView.h"
#include "views/MetalChrome.h"
#include "views/SmallControls.h"
#include "views/Tables.h"
#include "views/ValueTransformers.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using platform::Value;
using platform::ValueArray;

// Split sizes are kept as doubles. storeSplitSizes writes the source list's width under this key
// and the borrowers pane's height under the next. The width is read back through the split view's
// storedSourceListWidth callback, the height by restoreUsersTableHeight.
const QString LibraryDocument::LICategoriesColumnWidthPreference = QStringLiteral("LICategoriesColumnWidthPreference");
const QString LibraryDocument::LIUsersTableHeightPreference = QStringLiteral("LIUsersTableHeightPreference");
// The frame is stored as text, four integers parted by spaces: x, y, width, height.
// storeWindowFrame writes it and parseFrame reads it, so a change of the format has to be made in
// both.
const QString LibraryDocument::WindowFrameKey = QStringLiteral("Window Frame Document");

LIWindowParts::LIWindowParts() = default;
LIWindowParts::~LIWindowParts() = default;

namespace {

const QString kResource = QStringLiteral("LibraryDocument");
// A boolean setting. SourceIconSizeBinding observes it and refits both source lists when it
// changes, with no reload of the window.
const QString kSmallSourceIcons = QStringLiteral("LISourceIconIsSmallPreference");
// The list mode goes by two names. This one is the user-defaults key, which keyDown reads
// directly; itemsUseListMode below is the document's own key, which the set-up observes to switch
// between shelf and list.
const QString kListMode = QStringLiteral("LIItemsUseListModePreference");
const QString kCoverHeight = QStringLiteral("LICoverImageMaximumHeightInPixelsPreference");
const QString kItemsUseListMode = QStringLiteral("itemsUseListMode");
// Keys observed on the application object by observeApplicationFlags. They are the same three
// flags that the bottom bar's packing reads as members, so a flag added to one place needs adding
// to the other, or the bar will not repack when it changes.
const QStringList kApplicationFlags = {QStringLiteral("sequenceGrabberIsAvailable"),
                                       QStringLiteral("bluetoothScannerIsPaired"),
                                       QStringLiteral("bluetoothIsAvailable")};

// Every outlet the window must connect, in the order the set-up checks them.
const QStringList &requiredOutlets()
{
    // The names have to match those buildLibraryWindow sets in the outlet table. Three outlets set
    // there are left out here: itemsStack, bottomBar and userRequestsEditingButton. The set-up
    // therefore tests those for null before using them. The list is built on the first call and
    // lives until the program ends, so the returned reference stays valid.
    static const QStringList names = {
        QStringLiteral("openPanelAccessoryView"),
        QStringLiteral("categoriesFromItemsSplitView"),
        QStringLiteral("categoriesArrayController"),
        QStringLiteral("categoryHeaderView"),
        QStringLiteral("categoryTable"),
        QStringLiteral("categoriesFromUsersSplitView"),
        QStringLiteral("usersArrayController"),
        QStringLiteral("userHeaderView"),
        QStringLiteral("userTable"),
        QStringLiteral("modeMatrixForTableView"),
        QStringLiteral("modeMatrixForCoverView"),
        QStringLiteral("coverView"),
        QStringLiteral("itemCoversHeaderView"),
        QStringLiteral("categoryItemsArrayController"),
        QStringLiteral("itemsSearchingArrayController"),
        QStringLiteral("itemTableViewScrollView"),
        QStringLiteral("itemTable"),
        QStringLiteral("plusButton"),
        QStringLiteral("videoButton"),
        QStringLiteral("bluetoothButton"),
        QStringLiteral("actionPopUpButton"),
        QStringLiteral("filterFieldContainingView"),
        QStringLiteral("filterField"),
        QStringLiteral("sizeSliderContainingView"),
        QStringLiteral("sizeSlider"),
        QStringLiteral("detailsView"),
    };
    return names;
}

// The literals are read as UTF-8 because some hold characters outside ASCII, such as the ellipsis
// in "Print…". That text is also the key looked up in the string table.
QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// The bottom bar as the window places it: the four buttons in their slots, the search field
// from the action button to the slider, which keeps to the right edge.
constexpr int kBarHeight = 30;
// With these values the slots start at 8, 44, 80 and 116: a left margin of 8, then 32 of button
// and 4 of gap for each slot before. A button ends at 4 + 22 = 26, inside the bar's height of 30.
constexpr int kSlotY = 4;
constexpr int kSlotWidth = 32;
constexpr int kSlotHeight = 22;
constexpr int kSlotGap = 4;
constexpr int kSliderWidth = 130;

// The bar places its children by hand instead of through a layout, because the document moves and
// hides the buttons itself. On a resize the bar first fixes the slider and the search field, then
// calls didResize so the document can repack from those new positions. The document sets that
// callback in its set-up and clears it in detachWindowViews.
class BottomBar : public QWidget {
public:
    using QWidget::QWidget;
    // Both are null until buildLibraryWindow has created the boxes, and resizeEvent does without
    // them until then. They are children of the bar, which owns them.
    QWidget *slider = nullptr;
    QWidget *search = nullptr;
    std::function<void()> didResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A bar 1000 wide puts the slider's box at 1000 - 130 - 8 = 862. The slider has to move
        // before the search field is sized, since the field ends where the slider begins.
        if (slider)
            slider->move(width() - kSliderWidth - 8, slider->y());
        // In a very narrow bar the slider's left edge can pass the field's; the width then stops
        // at 0 instead of going negative.
        if (search && slider)
            search->setGeometry(search->x(), search->y(), std::max(0, slider->x() - search->x()), search->height());
        if (didResize)
            didResize();
    }
};

// Slots count from 0, so slot 2 starts at 8 + 2 * 36 = 80. The bar becomes the button's parent and
// owns it. The fourth slot is filled separately in buildLibraryWindow, as the action button is of
// another class.
QAbstractButton *makeBarButton(QWidget *bar, int slot, const QString &text, const char *tip)
{
    auto *button = new QToolButton(bar);
    button->setText(text);
    button->setToolTip(tr(tip));
    button->setAutoRaise(true);
    button->setGeometry(8 + slot * (kSlotWidth + kSlotGap), kSlotY, kSlotWidth, kSlotHeight);
    return button;
}

// A pane under a metal header bar.
QWidget *headedPane(QWidget *parent, QWidget *header, QWidget *body)
{
    // The header and the body are handed over to the pane, which deletes them with itself. The
    // header keeps a fixed height of 22 and the body, with the only stretch factor, takes the
    // rest.
    auto *pane = new QWidget(parent);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header->setParent(pane);
    header->setFixedHeight(22);
    body->setParent(pane);
    layout->addWidget(header);
    layout->addWidget(body, 1);
    return pane;
}

// The source lists' rows and icon column follow the icon-size setting (through the two
// source-list transformers), so the icons are drawn whole at either size.
class SourceIconSizeBinding : public QObject {
public:
    // The tables must have their models before this runs, because fitLabelColumn skips a table
    // without a second column. The first apply sets the sizes at once; later ones come from the
    // observed setting, and width changes arrive through the filter on the viewports.
    SourceIconSizeBinding(std::initializer_list<OAGradientTableView *> tables, QObject *parent)
        : QObject(parent), m_tables(tables.begin(), tables.end())
    {
        apply();
        m_observation =
            platform::UserDefaults::standard().observe(kSmallSourceIcons, [this](const QString &) { apply(); });
        for (OAGradientTableView *table : tables)
            table->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The viewport is watched rather than the table, since the columns have to fill the
        // viewport's width, which also changes when a vertical scroll bar comes or goes. The
        // resize event arrives after the new size is in force, so the width read in fitLabelColumn
        // is current.
        if (event->type() == QEvent::Resize)
            for (const QPointer<OAGradientTableView> &table : m_tables)
                if (table && table->viewport() == watched)
                    fitLabelColumn(*table);
        // The event is merely watched: false lets the table handle its own resize.
        return false;
    }

private:
    // Two transformers turn the one boolean into a row height and an icon column width, so both
    // lists stay in step. Tables already deleted are skipped.
    void apply()
    {
        const Value small(platform::UserDefaults::standard().boolForKey(kSmallSourceIcons));
        const int height = int(SourceListRowHeightValueTransformer().transformedValue(small).toInt());
        const int width = int(SourceListIconColumnWidthValueTransformer().transformedValue(small).toInt());
        for (const QPointer<OAGradientTableView> &table : m_tables)
            if (table) {
                table->setUniformRowHeight(height);
                // The style's minimum is wider than the small icons' column.
                table->horizontalHeader()->setMinimumSectionSize(1);
                // This has to follow the lowering of the minimum section size, or the header would
                // widen a narrow icon column to the style's minimum.
                table->setColumnWidth(0, width);
                // The label column comes last because its width is what column 0 leaves.
                fitLabelColumn(*table);
            }
    }

    // The label column takes the width the icons leave. The header is hidden, and a hidden
    // header never stretches its last section, so it is done here: no horizontal scroll bar.
    static void fitLabelColumn(OAGradientTableView &table)
    {
        // For a viewport 200 wide and an icon column of 40 the label gets 160. The lower bound of
        // 1 keeps the width positive when the pane is narrower than the icons.
        if (table.model() && table.model()->columnCount() > 1)
            table.setColumnWidth(1, std::max(1, table.viewport()->width() - table.columnWidth(0)));
    }

    // Guarded pointers, because this object is owned by one of the tables while the others can be
    // deleted at another time.
    std::vector<QPointer<OAGradientTableView>> m_tables;
    platform::UserDefaults::Observation m_observation;
};

// Builds the menus from small tables of title, action name and shortcut. The commands hold no
// handlers of their own: the dispatcher makes them from the action's name, which is also how the
// bottom bar's buttons send the same actions.
void addMenus(QMenuBar *bar)
{
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    // One call makes one menu, in the order of the calls. An entry with an empty text becomes a
    // separator and its other two fields are ignored; an empty shortcut leaves the command without
    // a key.
    auto menu = [&](const char *title,
                    std::initializer_list<std::tuple<const char *, const char *, QKeySequence>> items) {
        // The title's first letter with Alt opens the menu from the keyboard.
        QMenu *m = bar->addMenu(u'&' + tr(title));
        for (const auto &[text, action, shortcut] : items) {
            if (!*text) {
                m->addSeparator();
                continue;
            }
            // The menu is passed as the command's parent, so the commands are deleted with their
            // menu. The text is translated, but the action name is not, since it is what commands
            // are looked up by.
            m->addAction(dispatcher.makeCommand(tr(text), QString::fromLatin1(action), shortcut, m));
        }
        dispatcher.attachMenu(m);
    };
    menu("File",
         {{"New Item", "addNewItem:", QKeySequence::New},
          {"New Shelf", "addNewCategory:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
          {"New Borrower…", "addNewUser:", {}},
          {"", "", {}},
          {"Import Text…", "importText:", {}},
          {"Export Text…", "exportText:", {}},
          {"Import from Other Applications…", "importFromOtherApplications:", {}},
          {"", "", {}},
          {"Print…", "printDocument:", QKeySequence::Print},
          {"Close", "performClose:", QKeySequence::Close},
          {"Quit Vellowick Library", "terminate:", QKeySequence::Quit}});
    menu("Edit",
         {{"Undo", "undo:", QKeySequence::Undo},
          {"Redo", "redo:", QKeySequence::Redo},
          {"", "", {}},
          {"Delete", "delete:", QKeySequence::Delete},
          {"Duplicate", "duplicate:", QKeySequence(Qt::CTRL | Qt::Key_D)},
          {"Select All", "selectAllMedia:", QKeySequence::SelectAll},
          {"", "", {}},
          {"Find", "selectSearchField:", QKeySequence::Find},
          // Where Linux desktops keep the settings and the About box that a Mac keeps in the
          // application menu.
          {"", "", {}},
          {"Preferences…", "showPreferencesPanelCentered:", QKeySequence(Qt::CTRL | Qt::Key_Comma)}});
    menu("Item",
         {{"Show Details", "showDetailsWindowForCurrentlySelectedItem:", QKeySequence(Qt::CTRL | Qt::Key_I)},
          {"Check In", "checkInSelectedMedia:", {}},
          {"", "", {}},
          {"Rename Shelf", "renameSelectedShelf:", {}},
          {"Duplicate Shelf", "duplicateSelectedShelves:", {}},
          {"", "", {}},
          {"Show as List", "toggleViewAsCovers:", QKeySequence(Qt::CTRL | Qt::Key_L)},
          {"", "", {}},
          {"Scan with the Camera", "toggleVideoBarcodeScanner:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
          {"Pair with Bluetooth Scanner…", "pairWithBluetoothScanner:", {}},
          {"Connect to Bluetooth Scanner", "toggleConnectionToBluetoothScanner:", {}}});
    // The camera's entry is validated by its tag, as the scanner window's menu item is.
    for (QAction *menuAction : bar->actions())
        if (QMenu *m = menuAction->menu())
            for (QAction *item : m->actions())
                if (platform::actionName(item) == u"toggleVideoBarcodeScanner:")
                    platform::setTag(item, LIApplication::CameraMenuItemTag);
    menu("Help",
         {{"Vellowick Library Help", "showHelp:", QKeySequence::HelpContents},
          {"Check for Updates…", "checkForSoftwareUpdates:", {}},
          {"", "", {}},
          {"About Vellowick Library", "orderFrontStandardAboutPanel:", {}}});
}

// Builds the tree of widgets for the resource and publishes it by name in the context's outlet
// table; windowControllerDidLoadNib later picks the widgets up by those names and wires them to
// the document. The document must already exist with its controllers, as the models are made over
// them here. An owner of another class yields null, and no window is made.
QWidget *buildLibraryWindow(platform::WindowResourceContext &context)
{
    auto *document = dynamic_cast<LibraryDocument *>(context.owner);
    if (!document)
        return nullptr;
    platform::OutletTable &outlets = context.outlets;
    auto *window = new QWidget;
    window->setObjectName(kResource);
    window->resize(1000, 640);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QMenuBar(window);
    layout->setMenuBar(bar);
    addMenus(bar);

    // The source list beside the items.
    auto *mainSplit = new LIWindowSplitView(liwindow::SplitKind::CategoriesFromItems, window);
    mainSplit->setObjectName(QStringLiteral("categoriesFromItemsSplitView"));
    // The minimum takes the splitter's handle into account, so the panes at their smallest still
    // fit beside it.
    window->setMinimumWidth(liwindow::minimumWindowWidth(mainSplit->handleWidth()));
    // Leaves room for the two stacked source panes at their minimum height, plus a further 120.
    window->setMinimumHeight(2 * int(liwindow::OtherPaneMinimum) + 120);
    layout->addWidget(mainSplit, 1);

    auto *sourceSplit = new LIWindowSplitView(liwindow::SplitKind::CategoriesFromUsers, mainSplit);
    sourceSplit->setObjectName(QStringLiteral("categoriesFromUsersSplitView"));
    auto *categoryHeader = new LIHeaderMetalView;
    categoryHeader->setObjectName(QStringLiteral("categoryHeaderView"));
    auto *categories = new LICategoryTableView;
    categories->setObjectName(QStringLiteral("categoryTable"));
    auto *categoryModel =
        new LIWindowSourceListModel(document->categoriesArrayController(), tr("Collections"), categories);
    categories->setModel(categoryModel);
    // Setting a model gives the view a new selection model, so the selection has to be bound after
    // setModel. Bound earlier, it would follow the discarded one.
    categoryModel->bindSelection(categories->selectionModel());
    categories->setItemDelegateForColumn(0, new CatIconCell(categories));
    categories->setItemDelegateForColumn(1, new VQLabelAndCountTextFieldCell(categories));
    // The first pane of this splitter is the collections, the second the borrowers.
    // storeSplitSizes and restoreUsersTableHeight rely on that order when they treat the size at
    // index 1 as the borrowers' height.
    sourceSplit->addWidget(headedPane(sourceSplit, categoryHeader, categories));

    auto *userHeader = new LIHeaderMetalView;
    userHeader->setObjectName(QStringLiteral("userHeaderView"));
    auto *users = new OAGradientTableView;
    users->setObjectName(QStringLiteral("userTable"));
    auto *userModel = new LIWindowSourceListModel(document->usersArrayController(), tr("Borrowers"), users);
    users->setModel(userModel);
    userModel->bindSelection(users->selectionModel());
    users->setItemDelegateForColumn(0, new CatIconCell(users));
    users->setItemDelegateForColumn(1, new VQLabelAndCountTextFieldCell(users));
    sourceSplit->addWidget(headedPane(sourceSplit, userHeader, users));
    // The casts give the list one element type, as the two tables are of different classes.
    for (QTableView *table : {static_cast<QTableView *>(categories), static_cast<QTableView *>(users)}) {
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setShowGrid(false);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setFrameShape(QFrame::NoFrame);
    }
    // Nothing keeps a pointer to this object: the collections table is its parent and deletes it.
    // It comes after both models are set, so the first fit already finds the label column.
    new SourceIconSizeBinding({categories, users}, categories);
    // Shelves can be renamed in place by a double click or the edit key; borrowers, on the next
    // line, cannot be edited in the list.
    categories->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The source lists go in before the items, so index 0 of the splitter's sizes is the source
    // list's width, which is what storeSplitSizes saves.
    mainSplit->addWidget(sourceSplit);

    // The items (shelf or list) with the details area beside them.
    auto *itemsAndDetails = new QSplitter(Qt::Horizontal, mainSplit);
    // Neither the items nor the details can be dragged shut; both hold their minimum width of 220.
    itemsAndDetails->setChildrenCollapsible(false);
    auto *stack = new QStackedWidget(itemsAndDetails);
    stack->setObjectName(QStringLiteral("itemsStack"));
    stack->setMinimumWidth(220);

    auto *coversHeader = new LICoversHeaderMetalView;
    coversHeader->setObjectName(QStringLiteral("itemCoversHeaderView"));
    auto *coverMatrix = new LIModeMatrix(*document, coversHeader);
    coverMatrix->setObjectName(QStringLiteral("modeMatrixForCoverView"));
    coverMatrix->move(2, 2);
    auto *shelf = new CoverView;
    shelf->setObjectName(QStringLiteral("coverView"));
    // The shelf's page is added first and the list's page second, so they have the indexes 0 and
    // 1. The set-up's showMode picks the page by those numbers.
    stack->addWidget(headedPane(stack, coversHeader, shelf));

    auto *listScroll = new QWidget(stack);
    listScroll->setObjectName(QStringLiteral("itemTableViewScrollView"));
    auto *listLayout = new QVBoxLayout(listScroll);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto *list = new LITableView(listScroll);
    list->setObjectName(QStringLiteral("itemTable"));
    list->setFrameShape(QFrame::NoFrame);
    listLayout->addWidget(list);
    // Made without a parent, unlike the shelf's switch, because the header that will carry it does
    // not exist yet. Step 7 of the set-up passes it to the list's new metal header.
    auto *listMatrix = new LIModeMatrix(*document);
    listMatrix->setObjectName(QStringLiteral("modeMatrixForTableView"));
    stack->addWidget(listScroll);
    itemsAndDetails->addWidget(stack);

    // Besides returning the view, this call stores the details object and its two key names in the
    // document, where step 11 of the set-up finds them.
    LIDetailsArea details = document->makeDetailsArea(itemsAndDetails);
    details.view->setObjectName(QStringLiteral("detailsView"));
    itemsAndDetails->addWidget(details.view);
    // When the window widens, the items take the extra width and the details keep theirs.
    itemsAndDetails->setStretchFactor(0, 1);
    itemsAndDetails->setStretchFactor(1, 0);
    itemsAndDetails->setSizes({560, 300});
    mainSplit->addWidget(itemsAndDetails);
    mainSplit->applyLimits();
    sourceSplit->applyLimits();

    // The bottom bar.
    auto *bottom = new BottomBar(window);
    bottom->setObjectName(QStringLiteral("bottomBar"));
    bottom->setFixedHeight(kBarHeight);
    // The layout has not run yet, so the bar is given the window's width by hand; the slider and
    // the search box below are placed from it. At 1000 the slider's box lands at 862.
    bottom->resize(window->width(), kBarHeight);
    QAbstractButton *plus = makeBarButton(bottom, 0, QStringLiteral("+"), "New Item");
    plus->setObjectName(QStringLiteral("plusButton"));
    QAbstractButton *video = makeBarButton(bottom, 1, QStringLiteral("\u25C9"), "Scan with the Camera");
    video->setObjectName(QStringLiteral("videoButton"));
    QAbstractButton *bluetooth = makeBarButton(bottom, 2, QStringLiteral("B"), "Bluetooth Scanner");
    bluetooth->setObjectName(QStringLiteral("bluetoothButton"));
    auto *action = new MenuButton(bottom);
    action->setObjectName(QStringLiteral("actionPopUpButton"));
    // The fourth slot, at 8 + 3 * 36 = 116, spelled out here because makeBarButton makes plain
    // tool buttons.
    action->setGeometry(8 + 3 * (kSlotWidth + kSlotGap), kSlotY, kSlotWidth, kSlotHeight);
    action->setMenu(new QMenu(action));
    auto *sliderBox = new QWidget(bottom);
    sliderBox->setObjectName(QStringLiteral("sizeSliderContainingView"));
    sliderBox->setGeometry(bottom->width() - kSliderWidth - 8, kSlotY, kSliderWidth, kSlotHeight);
    auto *slider = new LICoverSizeSlider(sliderBox);
    slider->setObjectName(QStringLiteral("sizeSlider"));
    slider->setGeometry(4, 0, kSliderWidth - 8, kSlotHeight);
    // The range is set before the slider is bound to the stored cover height, so that the stored
    // value meets the document's limits and not the ones the slider was created with.
    slider->setRange(document->coverSizeSliderMinimum(), document->coverSizeSliderMaximum());
    slider->bindToDefault(kCoverHeight);
    auto *searchBox = new QWidget(bottom);
    searchBox->setObjectName(QStringLiteral("filterFieldContainingView"));
    // QRect's right() is the last pixel inside, left + width - 1, hence the added 1: the action
    // button covers 116 to 147 and the search box starts at 148. With the slider at 862 the box is
    // 714 wide.
    const int searchLeft = action->geometry().right() + 1;
    searchBox->setGeometry(searchLeft, kSlotY - 1, std::max(0, sliderBox->x() - searchLeft), kSlotHeight + 2);
    auto *searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(8, 0, 8, 0);
    auto *filter = new LISearchField(searchBox);
    filter->setObjectName(QStringLiteral("filterField"));
    filter->setPlaceholderText(tr("Search"));
    filter->setClearButtonEnabled(true);
    searchLayout->addWidget(filter);
    // Tab goes through the bar from left to right: the search before the slider made before it.
    QWidget::setTabOrder(filter, slider);
    // From here on the bar's resizeEvent moves these two boxes itself.
    bottom->slider = sliderBox;
    bottom->search = searchBox;
    layout->addWidget(bottom);

    // The bindings of the window: the search field's text is the controller's editing value,
    // and each edit refines the shown items.
    const auto &searching = document->itemsSearchingArrayController();
    platform::BindingOptions continuous;
    continuous.continuouslyUpdatesValue = true;
    platform::bind(filter, QStringLiteral("value"), searching, QStringLiteral("searchFieldEditingValue"), continuous);
    // textEdited is emitted for the user's typing and not when the binding sets the text, so a
    // change coming from the controller does not refine again. The value is set here before
    // refineChoices, which therefore sees the latest text whatever the binding has done. The weak
    // pointer keeps the field from holding the controller alive.
    QObject::connect(filter, &QLineEdit::textEdited, filter, [s = std::weak_ptr(searching), filter] {
        if (auto c = s.lock()) {
            c->setSearchFieldEditingValue(filter->text());
            c->refineChoices();
        }
    });
    // Escape empties the search as its clear button does, for those who search by keyboard.
    auto *clearSearch = new QAction(filter);
    clearSearch->setShortcut(Qt::Key_Escape);
    // Limits Escape to the time the search field itself has the focus, so the key keeps its
    // meaning in the other views.
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    filter->addAction(clearSearch);
    // clear() emits textChanged but not textEdited, so the latter is emitted by hand; without it
    // the field would be empty and the items still filtered. With an empty field Escape does
    // nothing.
    QObject::connect(clearSearch, &QAction::triggered, filter, [filter] {
        if (!filter->text().isEmpty()) {
            filter->clear();
            emit filter->textEdited(QString());
        }
    });
    // Sent through the dispatcher like the menu's New Item, so both ways lead to the same action.
    QObject::connect(plus, &QAbstractButton::clicked, plus,
                     [] { platform::Dispatcher::shared().send(QStringLiteral("addNewItem:"), nullptr); });
    // The camera button shows and hides the scanner window; the Bluetooth button connects and
    // disconnects the paired scanner.
    QObject::connect(video, &QAbstractButton::clicked, video, [] {
        platform::Dispatcher::shared().send(QStringLiteral("toggleVideoBarcodeScanner:"), nullptr);
    });
    QObject::connect(bluetooth, &QAbstractButton::clicked, bluetooth, [] {
        platform::Dispatcher::shared().send(QStringLiteral("toggleConnectionToBluetoothScanner:"), nullptr);
    });
    // The add button is there only for categories that take new items.
    platform::bind(plus, QStringLiteral("enabled"), document->shared_from_this(),
                   QStringLiteral("canInsertNewItemInCurrentCategory"));

    // An empty, hidden widget. It is needed here because its name is among the required outlets.
    auto *accessory = new QWidget(window);
    accessory->setObjectName(QStringLiteral("openPanelAccessoryView"));
    accessory->hide();

    // From here on the widgets are known by name. A name left out or spelled differently than in
    // requiredOutlets shows up in the set-up's first step, not here.
    outlets.set(QStringLiteral("openPanelAccessoryView"), accessory);
    outlets.set(QStringLiteral("categoriesFromItemsSplitView"), mainSplit);
    outlets.set(QStringLiteral("categoriesArrayController"), document->categoriesArrayController());
    outlets.set(QStringLiteral("categoryHeaderView"), categoryHeader);
    outlets.set(QStringLiteral("categoryTable"), categories);
    outlets.set(QStringLiteral("categoriesFromUsersSplitView"), sourceSplit);
    outlets.set(QStringLiteral("usersArrayController"), document->usersArrayController());
    outlets.set(QStringLiteral("userHeaderView"), userHeader);
    outlets.set(QStringLiteral("userTable"), users);
    outlets.set(QStringLiteral("modeMatrixForTableView"), listMatrix);
    outlets.set(QStringLiteral("modeMatrixForCoverView"), coverMatrix);
    outlets.set(QStringLiteral("coverView"), shelf);
    outlets.set(QStringLiteral("itemCoversHeaderView"), coversHeader);
    outlets.set(QStringLiteral("categoryItemsArrayController"), document->categoryItemsArrayController());
    outlets.set(QStringLiteral("itemsSearchingArrayController"), searching);
    outlets.set(QStringLiteral("itemTableViewScrollView"), listScroll);
    outlets.set(QStringLiteral("itemTable"), list);
    outlets.set(QStringLiteral("plusButton"), plus);
    outlets.set(QStringLiteral("videoButton"), video);
    outlets.set(QStringLiteral("bluetoothButton"), bluetooth);
    outlets.set(QStringLiteral("actionPopUpButton"), action);
    outlets.set(QStringLiteral("filterFieldContainingView"), searchBox);
    outlets.set(QStringLiteral("filterField"), filter);
    outlets.set(QStringLiteral("sizeSliderContainingView"), sliderBox);
    outlets.set(QStringLiteral("sizeSlider"), slider);
    outlets.set(QStringLiteral("detailsView"), details.view);
    outlets.set(QStringLiteral("itemsStack"), stack);
    outlets.set(QStringLiteral("bottomBar"), bottom);
    // An optional outlet: without the button, the set-up skips the binding of the edit switch.
    if (details.userRequestsEditingButton)
        outlets.set(QStringLiteral("userRequestsEditingButton"), details.userRequestsEditingButton);
    return window;
}

// Saves the frame when the window moves or resizes, once the stored one is shown.
class FrameWatcher : public QObject {
public:
    // The watcher is made a child of the window, so it can still receive events after the document
    // has let go. The callback captures the document, which is why detachWindowViews calls disarm
    // instead of deleting the watcher.
    FrameWatcher(std::function<void()> store, QObject *parent) : QObject(parent), m_store(std::move(store)) {}
    // The document is going: the window may outlive it by a little.
    void disarm() { m_store = nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Moves and resizes come with the new geometry already in place, so the callback can
        // simply read the window's frame.
        if (m_store &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Close))
            m_store();
        // The base class returns false, so the window still gets the event.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_store;
};

// "100 80 1000 640" gives a frame at 100, 80 of 1000 by 640. Empty text, a missing or extra
// number, or a part that is not an integer gives nullopt, and the window then stays centred.
// Repeated spaces do no harm, as empty parts are dropped.
std::optional<QRect> parseFrame(const QString &text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        // Far beyond any screen: a damaged value, not a place.
        if (!ok || std::abs(v[i]) > 1000000)
            return std::nullopt;
    }
    // A negative x or y is accepted, since a screen to the left of or above the main one has such
    // coordinates; a size has to be positive.
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

}  // namespace

// Has to run before a window of this resource is loaded. The test lets it be called more than
// once: a later call leaves the first builder in place.
void registerLibraryDocumentWindow()
{
    if (!platform::WindowResources::contains(kResource))
        platform::WindowResources::registerBuilder(kResource, buildLibraryWindow);
}

// ---- The details area ---------------------------------------------------------------------------

LIDetailsArea LibraryDocument::makeDetailsArea(QWidget *parent)
{
    // The details view of the shown items, with the window's edit switch at the left of its
    // header strip.
    LIDetailsArea area;
    // Called while the window is being built, before the set-up runs. The box belongs to the given
    // parent; the details object is shared between the returned area and the document.
    auto *box = new QWidget(parent);
    box->setMinimumWidth(220);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *edit = new LISwitchingButton(box);
    edit->setObjectName(QStringLiteral("userRequestsEditingButton"));
    edit->setText(tr("Edit"));
    edit->setCheckable(true);
    // shared_from_this needs the document to be held by a shared pointer already, so this cannot
    // be called from its constructor.
    area.detailsView = LIDetailsView::create(shared_from_this(), m_searching, box, edit);
    layout->addWidget(area.detailsView->widget(), 1);
    // With a header view the button moves into its strip, at a fixed place; without one it stays a
    // child of the box.
    if (QWidget *header = area.detailsView->headerView()) {
        edit->setParent(header);
        edit->setGeometry(2, 1, 44, LIDetailsView::HeaderHeight - 2);
        // Changing a widget's parent hides it, so the button has to be shown again.
        edit->show();
    }
    area.userRequestsEditingButton = edit;
    area.editingKey = QStringLiteral("userRequestsEditingDetailView");
    area.hidesEditingButtonKey = QStringLiteral("shouldHideEditingButton");
    // The document keeps these for later: step 11 binds the edit switch through them, and
    // editTitleFieldInDetailsArea reaches the details view this way.
    m_detailsView = area.detailsView;
    m_detailsEditingKey = area.editingKey;
    m_detailsHidesEditingButtonKey = area.hidesEditingButtonKey;
    area.view = box;
    return area;
}

void LibraryDocument::editTitleFieldInDetailsArea()
{
    if (m_detailsView)
        m_detailsView->editTitleField();
}

// ---- The list's columns -------------------------------------------------------------------------

void LibraryDocument::attachItemTableColumns(LITableView &table)
{
    // Column 0 lies under the covers/list switch. The list's column vocabulary (columns per
    // category, widths, cells) replaces this set when it is attached here.
    auto *model = new LIWindowItemListModel(m_searching,
                                            {{QStringLiteral("title"), QString(), nullptr, false},
                                             {QStringLiteral("title"), tr("Title"), nullptr, false},
                                             {QStringLiteral("creator"), tr("Creator"), nullptr, false},
                                             {QStringLiteral("price"), tr("Price"), nullptr, false}},
                                            &table);
    // The old model is deleted only if it was the table's own child, and after setModel, when the
    // table no longer uses it. A model owned elsewhere is left alone.
    QAbstractItemModel *old = table.model();
    table.setModel(model);
    if (old && old->parent() == &table)
        old->deleteLater();
    // Has to follow setModel, which gives the table a new selection model.
    model->bindSelection(table.selectionModel());
    // As wide as the two buttons of the switch that lies over it. The column is fixed below, so
    // the user cannot drag it out of line with the switch.
    table.setColumnWidth(0, 2 * LIModeMatrix::ButtonWidth);
    table.setColumnWidth(1, 220);
    table.setColumnWidth(2, 160);
    // Step 7 of the set-up has to have installed the metal header by now; with another header this
    // block is skipped. The keys run parallel to the model's columns, and the first is empty
    // because no sort belongs to the column under the switch.
    if (auto *header = qobject_cast<VQMetalTableHeaderView *>(table.horizontalHeader())) {
        header->setColumnKeys({QString(), QStringLiteral("title"), QStringLiteral("creator"), QStringLiteral("price")});
        header->setSortDescriptors(m_searching->sortDescriptors());
        header->setStretchLastSection(true);
        header->setSectionResizeMode(0, QHeaderView::Fixed);
    }
    // The user's column set per category replaces these once a category is selected.
    auto *columns = new LIListColumns(&table);
    // The helper is the table's child and is deleted with it. The menu provider below captures its
    // bare pointer, which relies on that lifetime.
    columns->attach(&table, m_searching, this);
    if (auto *header = qobject_cast<VQMetalTableHeaderView *>(table.horizontalHeader()))
        header->setColumnMenuProvider([columns] { return columns->popUpMenuForConfiguringTableColumns(); });
}

// Can be called before or after the window is loaded. Without a window the pointer is just kept,
// and step 10 passes it to the shelf and its header; with one, both views are told at once. The
// vocabulary is not owned, so it has to outlive its use by the document and the views.
void LibraryDocument::setSortVocabulary(const SortVocabulary *vocabulary)
{
    m_sortVocabulary = vocabulary;
    if (!m_window)
        return;
    if (m_window->coverView)
        m_window->coverView->setSortVocabulary(vocabulary);
    if (m_window->itemCoversHeaderView) {
        m_window->itemCoversHeaderView->setSortVocabulary(vocabulary);
        m_window->itemCoversHeaderView->update();
    }
}

// ---- The set-up of the loaded window ------------------------------------------------------------

QWidget *LibraryDocument::categoryTable() const
{
    // Like the three getters below, this gives null before the window's set-up and again after
    // detachWindowViews.
    return m_window ? m_window->categoryTable.data() : nullptr;
}

QWidget *LibraryDocument::userTable() const
{
    return m_window ? m_window->userTable.data() : nullptr;
}

QWidget *LibraryDocument::itemTable() const
{
    return m_window ? m_window->itemTable.data() : nullptr;
}

QWidget *LibraryDocument::coverView() const
{
    return m_window ? m_window->coverView.data() : nullptr;
}

std::array<QRect, 4> LibraryDocument::middleButtonFrames() const
{
    // These are the slots as recorded in step 15, in the order plus, video, Bluetooth, action.
    // They do not follow the buttons when the bar is packed. Without a window the four rectangles
    // are null.
    return m_window ? m_window->middleButtonFrames : std::array<QRect, 4>{};
}

// Turns the freshly built widgets into a working window, in numbered steps whose order matters.
// The widgets are collected in step 1, the list's header (7) must exist before its columns (9),
// the stored frame is restored before it is watched (13), the slots are recorded before the first
// packing (15), and sizes are stored only once the window is shown (16).
void LibraryDocument::windowControllerDidLoadNib(platform::WindowController &controller)
{
    // An optional hook called with the step's number as each step begins, which lets a caller
    // follow the order.
    const auto trace = [this](int step) {
        if (windowSetupTrace)
            windowSetupTrace(step);
    };
    const platform::OutletTable &outlets = controller.outlets();

    // 1. Every connection of the window, checked. A window loaded before lets go first.
    trace(1);
    outlets.checkConnected(requiredOutlets(), kResource, QStringLiteral("nib hooked up wrong"));
    detachWindowViews();
    // A new, empty set of parts for this window: the flags that allow packing and storing start
    // again and are switched on further down as the window gets ready.
    m_window = std::make_unique<LIWindowParts>();
    LIWindowParts &w = *m_window;
    w.categoriesFromItemsSplitView = outlets.widget<LIWindowSplitView>(QStringLiteral("categoriesFromItemsSplitView"));
    w.categoriesFromUsersSplitView = outlets.widget<LIWindowSplitView>(QStringLiteral("categoriesFromUsersSplitView"));
    w.categoryHeaderView = outlets.widget<LIHeaderMetalView>(QStringLiteral("categoryHeaderView"));
    w.userHeaderView = outlets.widget<LIHeaderMetalView>(QStringLiteral("userHeaderView"));
    w.categoryTable = outlets.widget<LICategoryTableView>(QStringLiteral("categoryTable"));
    w.userTable = outlets.widget<OAGradientTableView>(QStringLiteral("userTable"));
    w.modeMatrixForTableView = outlets.widget<LIModeMatrix>(QStringLiteral("modeMatrixForTableView"));
    w.modeMatrixForCoverView = outlets.widget<LIModeMatrix>(QStringLiteral("modeMatrixForCoverView"));
    w.coverView = outlets.widget<CoverView>(QStringLiteral("coverView"));
    w.itemCoversHeaderView = outlets.widget<LICoversHeaderMetalView>(QStringLiteral("itemCoversHeaderView"));
    w.itemTableViewScrollView = outlets.widget<QWidget>(QStringLiteral("itemTableViewScrollView"));
    w.itemTable = outlets.widget<LITableView>(QStringLiteral("itemTable"));
    // One of the optional outlets: it may be null, and the later steps test for that.
    w.itemsStack = outlets.widget<QStackedWidget>(QStringLiteral("itemsStack"));
    w.plusButton = outlets.widget<QAbstractButton>(QStringLiteral("plusButton"));
    w.videoButton = outlets.widget<QAbstractButton>(QStringLiteral("videoButton"));
    w.bluetoothButton = outlets.widget<QAbstractButton>(QStringLiteral("bluetoothButton"));
    w.actionPopUpButton = outlets.widget<MenuButton>(QStringLiteral("actionPopUpButton"));
    w.filterFieldContainingView = outlets.widget<QWidget>(QStringLiteral("filterFieldContainingView"));
    w.filterField = outlets.widget<QLineEdit>(QStringLiteral("filterField"));
    w.sizeSliderContainingView = outlets.widget<QWidget>(QStringLiteral("sizeSliderContainingView"));
    w.sizeSlider = outlets.widget<LICoverSizeSlider>(QStringLiteral("sizeSlider"));
    w.detailsView = outlets.widget<QWidget>(QStringLiteral("detailsView"));
    w.userRequestsEditingButton = outlets.widget<QAbstractButton>(QStringLiteral("userRequestsEditingButton"));
    // The adapter stands between the views and the document as delegate and as the views'
    // document. The parts own it and the views get a bare pointer, so detachWindowViews has to
    // take it back from them before the parts go.
    w.adapter = std::make_unique<LIWindowViewsAdapter>(*this);
    m_searching->searchField = w.filterField;

    // 2. The library window.
    trace(2);
    w.window = controller.window();
    // Comes before the later steps, so the document knows its list before the columns and the
    // selection are set up.
    setItemListView(w.itemTable);
    // Closing the library window ends the program (after the closing save).
    controller.setShouldCloseDocument(true);

    // 3. The source lists' headers, and drops of items onto both tables.
    trace(3);
    if (w.categoryHeaderView)
        w.categoryHeaderView->setTitle(tr("Collections"));
    if (w.userHeaderView)
        w.userHeaderView->setTitle(tr("Borrowers"));
    for (QWidget *table : {static_cast<QWidget *>(w.categoryTable), static_cast<QWidget *>(w.userTable)})
        if (table) {
            // The tables accept drops and carry the pasteboard type as a property; the handling
            // itself is installed below through LIDragAndDrop.
            table->setAcceptDrops(true);
            table->setProperty("registeredDraggedTypes", QStringList{platform::MediaIdentifierPasteboardType});
        }
    LIDragAndDrop::installSourceListDrops(w.categoryTable, *this, LIDragAndDrop::SourceList::Categories);
    LIDragAndDrop::installSourceListDrops(w.userTable, *this, LIDragAndDrop::SourceList::Borrowers);
    LIDragAndDrop::installLibraryWindowDrops(w.window, *this);

    // 4. The controllers' selections and shown items are observed from the document's
    // creation on (the controllers live as long as the document).
    trace(4);

    // 5. The action button's menu is rebuilt as it opens.
    trace(5);
    if (w.actionPopUpButton) {
        // The callback uses the document's bare pointer, so it first asks the weak one whether the
        // document is still there. Naming the button as the sender keeps notifications from other
        // pop-up buttons out.
        std::weak_ptr<Object> weak = weak_from_this();
        w.actionPopUp = platform::NotificationCenter::defaultCenter().addObserver(
            LIPopUpButtonWillPopUpNotification, w.actionPopUpButton.data(),
            [this, weak](const platform::Notification &) {
                if (weak.lock())
                    updateActionPopUp();
            });
    }

    // 6. One empty menu for the tables and the shelf; their context menus show the action menu.
    trace(6);
    // The menu stays empty and belongs to the window. The views carry it as a property, while the
    // menu that appears is built anew by actionMenu at each request.
    w.itemViewsMenu = new QMenu(QString(), w.window);
    for (QWidget *view : {static_cast<QWidget *>(w.categoryTable), static_cast<QWidget *>(w.userTable),
                          static_cast<QWidget *>(w.coverView), static_cast<QWidget *>(w.itemTable)}) {
        if (!view)
            continue;
        view->setProperty("itemViewsMenu", QVariant::fromValue<QObject *>(w.itemViewsMenu.data()));
        if (view == w.coverView)
            continue;  // the shelf asks for the action menu itself
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(view, &QWidget::customContextMenuRequested, view, [this, view](const QPoint &pos) {
            // exec returns when the menu has closed. The menu was made for this one request, so it
            // is then let go; deleteLater waits until its pending events are handled.
            if (QMenu *menu = actionMenu()) {
                menu->exec(view->mapToGlobal(pos));
                menu->deleteLater();
            }
        });
    }
    if (LICategoryTableView *table = w.categoryTable) {
        table->setDelegate(w.adapter.get());
        table->reloadSeparators();
        // A first shelf, or one fewer, moves the gaps.
        w.observations.push_back(platform::observe(*m_categories, QStringLiteral("arrangedObjects"), {},
                                                   [table](const platform::Change &) { table->reloadSeparators(); }));
    }
    // The borrowers share the adapter with the collections but have no separators to reload.
    if (w.userTable)
        w.userTable->setDelegate(w.adapter.get());

    // 7. The list: rows of 17, the column corner and the metal header carrying the switch,
    // drags by vertical motion, the details window on a double click.
    trace(7);
    if (LITableView *list = w.itemTable) {
        list->verticalHeader()->setDefaultSectionSize(kTableRowHeight);
        list->verticalHeader()->hide();
        list->setShowGrid(false);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setDragEnabled(true);
        list->setDocument(w.adapter.get());
        // The header takes over the switch that was built without a parent. It has to be in place
        // before step 9, where attachItemTableColumns looks for a header of this class to give it
        // keys, sort order and column menu.
        auto *header = new VQMetalTableHeaderView(w.modeMatrixForTableView, list);
        header->setGeometry(0, 0, 1, 18);
        header->setFixedHeight(18);
        list->setHorizontalHeader(header);
        // The corner above the scroller, beside the header (a corner widget would sit between
        // the scroll bars at the bottom, where the column menu is not looked for).
        auto *corner = new LIColumnSelectingCornerView(header, list);
        // The same 18 as the header, so the two read as one strip.
        corner->setFixedHeight(header->height());
        list->addScrollBarWidget(corner, Qt::AlignTop);
        QObject::connect(list, &QTableView::doubleClicked, list,
                         [this] { showDetailsWindowForCurrentlySelectedItem(); });
        // A heading click reverses the first sort key, or puts its column's key first.
        QObject::connect(header, &QHeaderView::sectionClicked, list, [this, list](int section) {
            // The model is looked up at the click, since the list's columns can be replaced after
            // this connection is made. Section 0, under the switch, does not sort, and a section
            // beyond the model's columns is ignored.
            auto *model = qobject_cast<platform::ArrayControllerTableModel *>(list->model());
            if (section <= 0 || !model || size_t(section) >= model->columns().size())
                return;
            const QString key = model->columns()[size_t(section)].key;
            const auto &sort = m_searching->sortDescriptors();
            // Sorted by title ascending, a click on Title gives title descending, and a click on
            // Creator gives creator ascending. The new list holds just the chosen descriptor;
            // earlier keys are not kept behind it.
            platform::SortDescriptor chosen(key, true);
            if (!sort.empty() && sort.front().key() == key)
                chosen = platform::SortDescriptor(key, !sort.front().ascending());
            m_searching->setSortDescriptors({chosen});
        });
        // The sort order can also change away from the header, so the header follows the
        // controller instead of its own clicks.
        w.observations.push_back(platform::observe(
            *m_searching, QStringLiteral("sortDescriptors"), {},
            [header, this](const platform::Change &) { header->setSortDescriptors(m_searching->sortDescriptors()); }));
    }

    // 8. Both switches ignore multiple clicks.
    trace(8);
    for (LIModeMatrix *matrix : {w.modeMatrixForTableView.data(), w.modeMatrixForCoverView.data()})
        if (matrix)
            matrix->setIgnoresMultiClick(true);

    // 9. The list's columns.
    trace(9);
    if (w.itemTable)
        attachItemTableColumns(*w.itemTable);

    // 10. The shelf follows the shown items; its selection is the controller's.
    trace(10);
    // A vocabulary given earlier through setSortVocabulary is kept; the shared one is the
    // fallback.
    if (!m_sortVocabulary)
        m_sortVocabulary = &LISortVocabulary::shared();
    if (CoverView *shelf = w.coverView) {
        shelf->setDocument(w.adapter.get());
        shelf->setSortVocabulary(m_sortVocabulary);
        shelf->setController(m_searching);
        // The command target asks for the adapter each time it needs it, and gets null once the
        // window's parts are gone. The parts own the target, so detachWindowViews clears it from
        // the shelf first.
        w.coverViewCommands = std::make_unique<TableCommandTarget>(
            shelf, [this] { return m_window ? static_cast<TableViewDelegate *>(m_window->adapter.get()) : nullptr; });
        platform::setActionTarget(shelf, w.coverViewCommands.get());
    }
    if (LICoversHeaderMetalView *header = w.itemCoversHeaderView) {
        header->setDocument(w.adapter.get());
        header->setSortVocabulary(m_sortVocabulary);
        header->setControllers(m_categories, m_users, m_searching);
        // A shelf renamed in the source list retitles the header over its items.
        QPointer<LICoversHeaderMetalView> guard(header);
        // Observes the class instead of one object, so renaming a shelf added later is noticed
        // too. Changes to other keys are passed over, and the guarded pointer covers a header
        // deleted before the observation ends.
        w.observations.push_back(
            LIUserCategory::staticClassObject().observeInstances([guard](const platform::Change &change) {
                if (guard && change.keyPath == QLatin1String("name"))
                    guard->updateTitleFromSelection();
            }));
    }

    // 11. The details' edit switch follows the details.
    trace(11);
    // The details view was made while the window was being built, so it is already there. An empty
    // key for hiding means the switch simply stays visible.
    if (w.userRequestsEditingButton && m_detailsView) {
        platform::bind(w.userRequestsEditingButton, QStringLiteral("value"), m_detailsView, m_detailsEditingKey);
        if (!m_detailsHidesEditingButtonKey.isEmpty())
            platform::bind(w.userRequestsEditingButton, QStringLiteral("hidden"), m_detailsView,
                           m_detailsHidesEditingButtonKey);
    }

    // 12. The showing flags, and the selection an iPod entry allows.
    trace(12);
    updateShowingFlags();
    restrictSelection();
    // The shelf or the list, as the mode says.
    if (w.itemsStack) {
        // Page 1 is the list and page 0 the shelf, in the order buildLibraryWindow added them. The
        // window and the stack are tested on each run, because the observation below calls this
        // long after the set-up. It is called once by hand, as a change has yet to happen.
        auto showMode = [this] {
            if (m_window && m_window->itemsStack)
                m_window->itemsStack->setCurrentIndex(itemsUseListMode() ? 1 : 0);
        };
        showMode();
        w.observations.push_back(
            platform::observe(*this, kItemsUseListMode, {}, [showMode](const platform::Change &) { showMode(); }));
    }

    // 13. Centred, then the frame stored under "Document".
    trace(13);
    restoreWindowFrame(*w.window);
    // Made after the frame is restored, so the centring and the restoring are not taken for the
    // user's own moves.
    w.frameWatcher = new FrameWatcher([this] { storeWindowFrame(); }, w.window);
    w.window->installEventFilter(w.frameWatcher);

    // 14. With items shown, the first is selected.
    trace(14);
    // Leaves an existing selection alone, and selects nothing when the first item may not be
    // selected.
    if (!m_searching->arrangedObjects().empty() && canSelectItemAtIndex(0) && m_searching->selectionIndexes().isEmpty())
        m_searching->setSelectionIndex(0);

    // 15. The bottom bar's slots, as the window placed the four buttons; then the packing.
    trace(15);
    // The buttons must be recorded before the first packing moves them; recorded later, a packed
    // position would be taken for a slot. Until slotsRecorded is set, the packing returns at once.
    if (w.plusButton && w.videoButton && w.bluetoothButton && w.actionPopUpButton) {
        w.middleButtonFrames = {w.plusButton->geometry(), w.videoButton->geometry(), w.bluetoothButton->geometry(),
                                w.actionPopUpButton->geometry()};
        w.slotsRecorded = true;
    }
    w.bottomBar = outlets.widget<QWidget>(QStringLiteral("bottomBar"));
    // BottomBar has no Q_OBJECT macro, so the class is tested with dynamic_cast instead of
    // qobject_cast.
    if (auto *bottom = dynamic_cast<BottomBar *>(w.bottomBar.data()))
        bottom->didResize = [this] { _layoutVideoButtonBluetoothButtonAndSearchField(); };
    _layoutVideoButtonBluetoothButtonAndSearchField();

    // 16. Key and in front; from now on the sizes the user gives are stored.
    trace(16);
    for (LIWindowSplitView *split : {w.categoriesFromItemsSplitView.data(), w.categoriesFromUsersSplitView.data()}) {
        if (!split)
            continue;
        // Both splitters get the same callbacks; storeSplitSizes tells them apart by their kind.
        // The second one captures the splitter itself and is cleared in detachWindowViews.
        split->storedSourceListWidth = [] {
            return platform::UserDefaults::standard().doubleForKey(LICategoriesColumnWidthPreference);
        };
        split->didResizeSubviews = [this, split] { storeSplitSizes(*split); };
    }
    w.window->show();
    w.window->raise();
    w.window->activateWindow();
    // Forces the layout now. restoreUsersTableHeight works from the splitter's real height, which
    // would otherwise still be the one from before the window was laid out.
    if (QLayout *layout = w.window->layout())
        layout->activate();
    restoreUsersTableHeight();
    // Set last, so the sizes that showing, laying out and restoring produce are not saved over the
    // ones the user chose.
    w.storesSizes = true;

    // 17. An empty library offers the previous version's items, or the start-library sheet.
    trace(17);
    if (library() && library()->items().empty())
        startNewLibrary();
}

// Cuts the ties between the views and the document in both directions. The widgets can outlive the
// parts, and they hold bare pointers to the adapter and callbacks that capture the document, so
// these are taken back before the parts are freed. A view already gone is skipped, and a second
// call finds no window and returns.
void LibraryDocument::detachWindowViews()
{
    if (!m_window)
        return;
    LIWindowParts &w = *m_window;
    if (w.coverView) {
        platform::setActionTarget(w.coverView, nullptr);
        w.coverView->setDocument(nullptr);
    }
    if (w.itemTable)
        w.itemTable->setDocument(nullptr);
    if (w.categoryTable)
        w.categoryTable->setDelegate(nullptr);
    if (w.userTable)
        w.userTable->setDelegate(nullptr);
    if (w.itemCoversHeaderView)
        w.itemCoversHeaderView->setDocument(nullptr);
    for (LIWindowSplitView *split : {w.categoriesFromItemsSplitView.data(), w.categoriesFromUsersSplitView.data()})
        if (split) {
            // Afterwards a last resize of the splitter reaches no document. The bottom bar and the
            // frame watcher are treated likewise below.
            split->didResizeSubviews = nullptr;
            split->storedSourceListWidth = nullptr;
        }
    if (auto *bottom = dynamic_cast<BottomBar *>(w.bottomBar.data()))
        bottom->didResize = nullptr;
    if (auto *watcher = dynamic_cast<FrameWatcher *>(w.frameWatcher.data()))
        watcher->disarm();
    // Frees the adapter, the shelf's command target and the kept observations, so it has to come
    // last.
    m_window.reset();
}

// ---- The bottom bar -----------------------------------------------------------------------------

void LibraryDocument::observeApplicationFlags()
{
    // Old observations go first, so calling this again does not make the bar repack twice for one
    // change. Without an application object nothing is observed.
    m_applicationFlags.clear();
    LIApplication *application = LIApplication::shared();
    if (!application)
        return;
    for (const QString &key : kApplicationFlags)
        m_applicationFlags.push_back(platform::observe(*application, key, {}, [this](const platform::Change &) {
            _layoutVideoButtonBluetoothButtonAndSearchField();
        }));
}

// Packs the bar from the application's flags, the recorded slots and the space up to the slider.
// It runs at the end of step 15, after a resize of the bar and when one of the observed flags
// changes. The arithmetic is in layoutBottomBar; this method gathers its input and applies the
// result.
void LibraryDocument::_layoutVideoButtonBluetoothButtonAndSearchField()
{
    if (!m_window || !m_window->slotsRecorded)
        return;
    LIWindowParts &w = *m_window;
    if (!w.videoButton || !w.bluetoothButton || !w.actionPopUpButton || !w.filterFieldContainingView ||
        !w.sizeSliderContainingView)
        return;
    liwindow::BottomBarInput input;
    if (LIApplication *application = LIApplication::shared())
        input.flags = {application->sequenceGrabberIsAvailable, application->bluetoothScannerIsPaired,
                       application->bluetoothIsAvailable};
    // The recorded slots are used, not the buttons' present places. The packing thus starts from
    // the same point each time, and a button that comes back can return to its slot.
    input.slotFrames = w.middleButtonFrames;
    input.searchContainer = w.filterFieldContainingView->geometry();
    input.sliderContainerLeft = w.sizeSliderContainingView->x();
    const liwindow::BottomBarLayout layout = liwindow::layoutBottomBar(input);

    // Only what moved is moved (and redrawn).
    const auto place = [](QWidget *view, const QPoint &origin) {
        if (view->pos() != origin)
            view->move(origin);
    };
    // A missing origin leaves the button where it is; its visibility is set separately at the end.
    if (layout.videoOrigin)
        place(w.videoButton, *layout.videoOrigin);
    if (layout.bluetoothOrigin)
        place(w.bluetoothButton, *layout.bluetoothOrigin);
    place(w.actionPopUpButton, layout.actionOrigin);
    if (w.filterFieldContainingView->geometry() != layout.searchContainer)
        w.filterFieldContainingView->setGeometry(layout.searchContainer);
    w.videoButton->setVisible(layout.videoVisible);
    w.bluetoothButton->setVisible(layout.bluetoothVisible);
}

// ---- Split sizes and the frame ------------------------------------------------------------------

void LibraryDocument::storeSplitSizes(const LIWindowSplitView &split)
{
    // Sizes are stored only after the set-up has finished showing the window, and only for a
    // splitter with both panes, since both indexes are read below.
    if (!m_window || !m_window->storesSizes || split.count() != 2)
        return;
    const QList<int> sizes = split.sizes();
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    if (split.kind() == liwindow::SplitKind::CategoriesFromItems) {
        // With sizes 220 and 780 the main splitter stores 220. An unchanged value is not written
        // again, so dragging the window's edge does not touch the settings while the source list
        // keeps its width.
        if (defaults.doubleForKey(LICategoriesColumnWidthPreference) != double(sizes[0]))
            defaults.setDouble(double(sizes[0]), LICategoriesColumnWidthPreference);
    } else if (defaults.doubleForKey(LIUsersTableHeightPreference) != double(sizes[1])) {
        defaults.setDouble(double(sizes[1]), LIUsersTableHeightPreference);
    }
}

void LibraryDocument::restoreUsersTableHeight()
{
    LIWindowSplitView *split = m_window ? m_window->categoriesFromUsersSplitView.data() : nullptr;
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Without a height the user has set, the splitter keeps the sizes it has.
    if (!split || split->count() != 2 || !defaults.hasUserValue(LIUsersTableHeightPreference))
        return;
    // The sizes given to a splitter share the height without the handle.
    const int total = split->height() - split->handleWidth();
    const double lowest = liwindow::OtherPaneMinimum;
    const double highest = liwindow::constrainMaxCoordinate(split->kind(), 0, split->height(), split->handleWidth());
    // In a splitter too low for the limits nothing is restored. The test also guards the clamp
    // below, whose lower bound may not exceed the upper.
    if (total <= 0 || highest < lowest)
        return;
    const double stored = defaults.doubleForKey(LIUsersTableHeightPreference);
    // A stored infinity or not-a-number cannot be turned into a pane height, so it is ignored.
    if (!std::isfinite(stored))
        return;
    // For a splitter 600 high with a handle of 1 the total is 599; a stored 200 that lies within
    // the limits gives the collections 399 and the borrowers 200.
    const int users = int(std::clamp(stored, lowest, highest));
    split->setSizes({total - users, users});
}

void LibraryDocument::restoreWindowFrame(QWidget &window)
{
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    if (QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A window larger than the screen's usable area is first cut to it. On an area of 1920 by
        // 1080 at 0, 0 the centre is 959, 539, so a window of 1000 by 640 goes to 459, 219. This
        // place stands if no usable frame is stored.
        const QSize size = window.size().boundedTo(area.size());
        window.setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    if (const auto stored = parseFrame(platform::UserDefaults::standard().stringForKey(WindowFrameKey))) {
        // A frame left on a screen that is gone comes back onto one that is there.
        const QRect frame = liwindow::frameOnScreens(*stored, screens);
        // A stored size below the window's present minimum is raised to it; the top left corner
        // stays as found.
        window.setGeometry(QRect(frame.topLeft(), frame.size().expandedTo(window.minimumSize())));
    }
    // From now on storeWindowFrame may write, since the frame in place is the one to keep.
    if (m_window)
        m_window->storesFrame = true;
}

void LibraryDocument::storeWindowFrame()
{
    if (!m_window || !m_window->storesFrame || !m_window->window)
        return;
    // geometry() leaves out the window manager's border, as does setGeometry in
    // restoreWindowFrame. Mixing in the outer frame would shift the window a little from one start
    // to the next.
    const QRect frame = m_window->window->geometry();
    const QString text =
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // A drag sends many move events; the setting is written only when the text differs.
    if (defaults.stringForKey(WindowFrameKey) != text)
        defaults.setObject(Value(text), WindowFrameKey);
}

// ---- Type-to-select -----------------------------------------------------------------------------

bool LibraryDocument::wantsKeyDown(const QKeyEvent &event) const
{
    return liwindow::wantsKeyDown(event.key(), event.modifiers(), event.text());
}

// Home and End scroll the visible view; other keys with text add to a typed prefix and select the
// shown items that match it. The prefix is compared with the first sort key, so what is searched
// follows the current sorting.
void LibraryDocument::keyDown(QKeyEvent &event)
{
    const bool home = event.key() == Qt::Key_Home;
    const bool end = event.key() == Qt::Key_End;
    // Home and End usually carry no text, so they are let through this test by their key codes.
    if (event.text().isEmpty() && !home && !end)
        return;
    const bool list = platform::UserDefaults::standard().boolForKey(kListMode);
    if (home || end) {
        // Scrolls only; the selection stays.
        if (list) {
            if (LITableView *table = m_window ? m_window->itemTable.data() : nullptr)
                home ? table->scrollToTop() : table->scrollToBottom();
        } else if (CoverView *shelf = m_window ? m_window->coverView.data() : nullptr) {
            shelf->scrollToY(home ? 0 : shelf->verticalScrollBar()->maximum());
        }
        // Leaves before the typed prefix is touched, so scrolling does not add to it.
        return;
    }
    // The buffer gets the time along with the text, taken from a clock that does not jump when the
    // system time is set. The returned prefix includes the text just typed.
    const QString &prefix = m_typeToSelect.type(event.text(), platform::RunLoop::main().monotonic());
    const auto &sort = m_searching->sortDescriptors();
    if (sort.empty())
        return;
    // Sorted by creator, the values compared are those under creatorForSorting.
    const QString key = sort.front().key() + QStringLiteral("ForSorting");
    const ValueArray &shown = m_searching->arrangedObjects();
    std::vector<std::optional<QString>> values;
    // One entry for each shown item, even when it has no usable text: the matches are indexes into
    // this list and are used as indexes of the shown items.
    values.reserve(shown.size());
    for (const Value &v : shown) {
        std::optional<QString> text;
        if (v.isObject()) {
            // Strings are taken as they are and other plain values, such as numbers, as their
            // text. Null values, objects and arrays leave the entry empty.
            const Value sorting = v.object()->valueForKey(key);
            if (sorting.isString())
                text = sorting.string();
            else if (!sorting.isNilOrNull() && !sorting.isObject() && !sorting.isArray())
                text = sorting.toString();
        }
        values.push_back(std::move(text));
    }
    const platform::IndexSet matches = liwindow::indexesMatchingPrefix(values, prefix);
    // When nothing matches, the selection stays as it was.
    if (!matches.isEmpty())
        m_searching->setSelectionIndexes(matches);
}

// ---- Window delegate ----------------------------------------------------------------------------

void LibraryDocument::windowWillClose(QWidget *window)
{
    // Forgets the details windows that belong to the closing window. The controller is first asked
    // whether its window is loaded, so one without a window is passed over.
    std::erase_if(m_detailWindows, [window](const DetailsWindow &d) {
        return d.controller && d.controller->isWindowLoaded() && d.controller->window() == window;
    });
}

QWidget *LibraryDocument::windowWillReturnFieldEditor(QWidget *window, QObject *object)
{
    // The search field keeps the platform's own editor.
    if (!window || !qobject_cast<VQDetailTextField *>(object))
        return nullptr;
    // Reached for detail text fields alone. The null returned above leaves other fields with the
    // editor they already have.
    return VQDetailTextView::forWindow(window);
}

// ---- The action menu ----------------------------------------------------------------------------

QMenu *LibraryDocument::actionMenu()
{
    // The commands that apply to the selection, validated as the menu is built.
    QMenu *menu = LIGearActions::actionMenu(*this);
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    // Validation starts from the library window, or from null when there is none.
    QWidget *start = m_window ? m_window->window.data() : nullptr;
    // Separators carry no action to validate.
    for (QAction *command : menu->actions())
        if (!command->isSeparator())
            dispatcher.validate(command, start);
    dispatcher.attachMenu(menu);
    // The caller takes charge of the menu: the context menus delete it after use, and
    // updateActionPopUp hands it to the button.
    return menu;
}

// Runs on the notification that the button is about to open its menu, so the commands shown fit
// the selection of that moment.
void LibraryDocument::updateActionPopUp()
{
    MenuButton *button = m_window ? m_window->actionPopUpButton.data() : nullptr;
    if (!button)
        return;
    QMenu *fresh = actionMenu();
    // The flags are passed along because setParent without them would drop the menu's window flags
    // and make it an ordinary child inside the button.
    fresh->setParent(button, fresh->windowFlags());
    // Fetched before setMenu replaces it. The first time, this is the empty menu made with the
    // window. It is deleted later rather than at once, since the button is in the middle of
    // opening its menu.
    QMenu *old = button->menu();
    button->setMenu(fresh);
    if (old)
        old->deleteLater();
}
