/*
 * Runs the tabbed details view: it builds one pane per tab, decides which tab the selection calls
 * for, and keeps header, footer switcher and edit button in step. A selection change enters
 * through observeSelection, goes through the forced-tab rule and ends in the setter of the
 * selected index, which may refuse while an edit does not validate. Each pane reads from a
 * controller of its own that holds the inspected items only while its tab is shown. State is
 * announced through observable keys, so a change to a member needs its will/did pair. The widget
 * owns the view object and drops its observations before the panes go, because the handlers hold a
 * plain pointer to the view.
 */
#include "details/LIDetailsView.h"

#include "details/LIDetailFieldsHoldingView.h"
#include "details/LIDetailsWindowController.h"
#include "details/LIShowMediaControl.h"
#include "details/VQDetailSelectionSource.h"
#include "details/VQDetailTextField.h"
#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "model/LILibrary.h"
#include "model/LILibraryInterface.h"
#include "model/LIMedia.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "views/MetalChrome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

using platform::Value;

VQ_DEFINE_CLASS(LIDetailsView)

namespace {

const QString kSelectedIndex = QStringLiteral("detailTabViewSelectedIndex");
const QString kUserRequestsEditing = QStringLiteral("userRequestsEditingDetailView");
const QString kIsEditing = QStringLiteral("isEditingDetailView");
const QString kShouldHide = QStringLiteral("shouldHideEditingButton");
const QString kLookupInProgress = QStringLiteral("lookupIsInProgressForSelection");
const QString kLookupStatus = QStringLiteral("lookupStatusString");
const QString kMajorMode = QStringLiteral("segmentedControlMajorMode");
const QString kSavedState = QStringLiteral("state");
const QString kLastUserTab = QStringLiteral("lastTabIndexTheUserActuallySelectedAndWasNotForcedInto");

// The segments' pictures, in tab order.
const char *const kSegmentImages[3] = {"itemInfo", "myInfo", "recommendations"};

// The header's title and tip for the shown tab. A failed lookup says so there: the cover's badge
// alone is easily missed, and a machine without a speech engine says nothing. A build without a
// web-service subscription identifier sends no lookup at all, and says that instead.
std::pair<QString, QString> headerTitleAndTip(int index, const std::vector<std::shared_ptr<LIMedia>> &selected)
{
    // Both special titles need exactly one selected item; with any other count the tab keeps its
    // ordinary title.
    if (index == LIDetailsView::NewItemTab && selected.size() == 1 && selected.front()->state() == 30) {
        if (LIShopSettings::current().subscriptionIdentifier.isEmpty())
            return {platform::localizedString(QStringLiteral("Lookups Are Off")),
                    platform::localizedString(QStringLiteral(
                        "This build has no web-service subscription identifier, so nothing is looked up. Enter "
                        "the item's details by hand."))};
        return {platform::localizedString(QStringLiteral("Nothing Found")),
                platform::localizedString(QStringLiteral(
                    "No shop knows this title or number, or none could be reached. Check it and try again, or "
                    "enter the item's details by hand."))};
    }
    // The table is keyed by the tab's number as text, so tab 0 is looked up as "0"; renumbering
    // the tabs means renumbering the table.
    return {platform::localizedString(QString::number(index), QStringLiteral("tabIndexToTitle")), QString()};
}

// Weak entries, so being listed here keeps no view alive. Expired ones are swept out in forOwner.
std::vector<std::weak_ptr<LIDetailsView>> &liveViews()
{
    static std::vector<std::weak_ptr<LIDetailsView>> views;
    return views;
}

// One slot per tab, shared by all views. A slot whose make function is empty counts as having no
// maker.
std::array<LIDetailPaneMaker, LIDetailsView::TabCount> &paneMakers()
{
    static std::array<LIDetailPaneMaker, LIDetailsView::TabCount> makers;
    return makers;
}

// The segment pictures are drawn here unless the resources carry them: a page with lines for
// the product data, a person for the personal data, two overlapping boxes for similar items.
QImage segmentImage(int segment)
{
    // The segment must be 0, 1 or 2, as it indexes both arrays without a check. A picture from the
    // resources wins; a drawn one is made once and then reused.
    const QString name = QString::fromLatin1(kSegmentImages[segment]);
    if (platform::Images::exists(name))
        return platform::Images::named(name);
    static QImage drawn[3];
    if (!drawn[segment].isNull())
        return drawn[segment];
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(70, 70, 70);
    p.setPen(QPen(ink, 1.2));
    switch (segment) {
    case 0:
        p.drawRect(QRectF(2.5, 1.5, 9, 11));
        // Draws four lines, at 4.5, 6.5, 8.5 and 10.5, all inside the page outline that runs from
        // 1.5 to 12.5.
        for (int y = 4; y <= 10; y += 2)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(9.5, y + 0.5));
        break;
    case 1:
        p.setBrush(ink);
        p.drawEllipse(QRectF(4.5, 1.5, 5, 5));
        // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // 180 * 16 fills the upper half of the ellipse: the shoulders.
        p.drawPie(QRectF(2, 8, 10, 10), 0, 180 * 16);
        break;
    default:
        // The white fill lets the second box cover the part of the first that lies beneath it.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 4.5, 7, 8));
        p.drawRect(QRectF(5.5, 1.5, 7, 8));
        break;
    }
    p.end();
    drawn[segment] = image;
    return image;
}

// Holds redraws of the view back while one observed change is handled, so that the dependent
// redraws appear together; the view is repainted once when they are allowed again.
class FlushGuard {
public:
    // Guards may nest. An inner one finds updates already off and forgets the widget, so only the
    // guard that switched them off switches them on again, and the repaint waits for the
    // outermost.
    explicit FlushGuard(QWidget *widget) : m_widget(widget)
    {
        if (m_widget && m_widget->updatesEnabled())
            m_widget->setUpdatesEnabled(false);
        else
            m_widget = nullptr;
    }
    ~FlushGuard()
    {
        if (m_widget)
            m_widget->setUpdatesEnabled(true);
    }
    // A copy would switch updates back on when it went, before the original guard was done.
    FlushGuard(const FlushGuard &) = delete;
    FlushGuard &operator=(const FlushGuard &) = delete;

private:
    // Becomes null if the widget is deleted while the change is handled, so the destructor does
    // not touch a dead widget.
    QPointer<QWidget> m_widget;
};

}  // namespace

// What a pane binds to: the inspected items while its tab is shown, nothing while it is hidden,
// so that a selection change makes only the shown pane read its rows (select-all of thousands
// of items would otherwise be read by all eight panes).
class LIDetailPaneController : public platform::ObjectController {
public:
    // The settings go over before the objects, so whoever reacts to the new objects already finds
    // them in place. They are copied at each call and not tracked in between.
    void follow(const platform::ObjectController &inspected)
    {
        setUndoManager(inspected.undoManager());
        setEditable(inspected.isEditable());
        setAlwaysUsesMultipleValuesMarker(inspected.alwaysUsesMultipleValuesMarker());
        show(inspected.selectedObjects());
    }
    void show(const platform::ValueArray &objects)
    {
        // Going from nothing to nothing announces nothing, which spares a hidden pane pointless
        // work.
        if (objects.empty() && selectedObjects().empty())
            return;
        changeSelectedObjects(objects);
    }
};

// The widget side: owns the view object (the panes share it), lays the parts out on resizes.
class LIDetailsViewWidget : public QWidget {
public:
    // The widget's shared pointer keeps the view alive for at least as long as the widget. Others
    // may hold the view longer, which is why its methods check the widget and its parts before
    // use.
    LIDetailsViewWidget(std::shared_ptr<LIDetailsView> view, QWidget *parent) : QWidget(parent), m_view(std::move(view))
    {
    }
    // This body runs before the QWidget base destructor deletes the child panes, so the
    // observations end while every pane still exists.
    ~LIDetailsViewWidget() override
    {
        // Nothing observed may reach the view while its panes go.
        m_view->m_observations.clear();
        m_view->m_fetcherObservations.clear();
        // A view kept past its widget keeps no items alive.
        m_view->m_paneControllers = {};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_view->layoutInWidget();
    }

private:
    std::shared_ptr<LIDetailsView> m_view;
};

// --- Keys ----------------------------------------------------------------------------------------

void LIDetailsView::declareKeys(platform::KeyTable<LIDetailsView> &keys)
{
    // The manual keys are announced by their setters, which need control over it: the editing
    // request stays silent when unchanged, while the selected index is announced even for a
    // refused switch. The dependent entries carry a change of the index or of the editing request
    // on to the keys computed from them.
    keys.property(kUserRequestsEditing, &LIDetailsView::userRequestsEditingDetailView,
                  &LIDetailsView::setUserRequestsEditingDetailView)
        .manual(kUserRequestsEditing)
        .getter(kIsEditing, &LIDetailsView::isEditingDetailView)
        .dependent(kIsEditing, {kUserRequestsEditing, kSelectedIndex})
        .dependent(kShouldHide, {kSelectedIndex})
        .dependent(kLookupInProgress, {kSelectedIndex})
        .property(kSelectedIndex, &LIDetailsView::detailTabViewSelectedIndex,
                  &LIDetailsView::setDetailTabViewSelectedIndex)
        .manual(kSelectedIndex)
        .property(kLastUserTab, &LIDetailsView::lastTabIndexTheUserActuallySelectedAndWasNotForcedInto,
                  &LIDetailsView::setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto)
        .getter(kMajorMode, &LIDetailsView::segmentedControlMajorMode)
        .getter(kShouldHide, &LIDetailsView::shouldHideEditingButton)
        .getter(kLookupInProgress, &LIDetailsView::lookupIsInProgressForSelection)
        .getter(kLookupStatus, &LIDetailsView::lookupStatusString);
}

LIDetailsView::LIDetailsView() = default;

LIDetailsView::~LIDetailsView() = default;

// Only the make function is tied to the building of a view. The other two are looked up at each
// use, so replacing a maker also changes how views already built reach their panes. An index out
// of range is ignored.
void LIDetailsView::setPaneMaker(int tabIndex, LIDetailPaneMaker maker)
{
    if (tabIndex >= 0 && tabIndex < TabCount)
        paneMakers()[size_t(tabIndex)] = std::move(maker);
}

// The pointer leads into the shared table and stays valid for the life of the process, though
// setPaneMaker can replace what it points to.
const LIDetailPaneMaker *LIDetailsView::paneMaker(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= TabCount || !paneMakers()[size_t(tabIndex)].make)
        return nullptr;
    return &paneMakers()[size_t(tabIndex)];
}

// Skips a view that outlived its widget, since it has nothing left on screen, and returns the
// first match or null.
std::shared_ptr<LIDetailsView> LIDetailsView::forOwner(const platform::Object *owner)
{
    auto &views = liveViews();
    std::erase_if(views, [](const std::weak_ptr<LIDetailsView> &w) { return w.expired(); });
    for (const auto &weak : views)
        if (auto view = weak.lock(); view && view->m_widget && view->owner().get() == owner)
            return view;
    return nullptr;
}

// --- Building ------------------------------------------------------------------------------------

std::shared_ptr<LIDetailsView> LIDetailsView::create(const std::shared_ptr<platform::Object> &owner,
                                                     const std::shared_ptr<platform::ObjectController> &controller,
                                                     QWidget *parent, QAbstractButton *editButton, QSize size)
{
    // Both are needed for the selection to be followed at all, so a missing one is raised at once
    // instead of leaving a view that never updates.
    if (!owner || !controller)
        platform::raiseInternalInconsistency("LIDetailsView", __LINE__, QStringLiteral("nib hooked up wrong"));
    auto view = std::make_shared<LIDetailsView>();
    view->m_owner = owner;
    view->m_controller = controller;
    view->m_editButton = editButton;
    if (dynamic_cast<LIDetailsWindowController *>(owner.get()))
        view->m_ownerIsDetailsWindow = true;
    // Building happens here and not in the constructor because it needs shared_from_this, which
    // works only once a shared pointer owns the object. The view is listed afterwards, so forOwner
    // cannot find it half built.
    view->awakeFromNib(parent, size);
    liveViews().push_back(view);
    return view;
}

void LIDetailsView::awakeFromNib(QWidget *parent, QSize size)
{
    auto self = std::static_pointer_cast<LIDetailsView>(shared_from_this());
    auto controllerRef = controller();
    auto *widget = new LIDetailsViewWidget(self, parent);
    widget->resize(size);
    m_widget = widget;
    const int w = size.width(), h = size.height();
    // The height is held at zero for a size smaller than the header.
    const QRect body(0, HeaderHeight, w, std::max(0, h - HeaderHeight));

    m_headerView = new LIHeaderMetalView(widget);
    m_headerView->setGeometry(0, 0, w, HeaderHeight);

    // The footer clips the switcher's rounded ends: the switcher reaches 4 points past each side
    // and 2 below the footer's bottom edge (1 above its top).
    m_clippingView = new QWidget(widget);
    m_clippingView->setGeometry(0, h - FooterHeight, w, FooterHeight);
    m_clippingView->hide();
    m_segmentedControl = new LIDetailsModeSwitcher(m_clippingView);
    m_segmentedControl->setGeometry(-4, FooterHeight + 2 - 26, body.width() + 8, 26);
    QFont small = QApplication::font();
    small.setPixelSize(11);
    m_segmentedControl->setFont(small);
    // Weak, so the switcher's action does not keep the view alive; a click after the view is gone
    // does nothing.
    std::weak_ptr<LIDetailsView> weak = self;
    m_segmentedControl->action = [weak](int segment) {
        if (auto v = weak.lock())
            v->takeDetailTabIndexFrom(segment);
    };

    m_tabView = new QStackedWidget(widget);
    m_tabView->setGeometry(body.x(), body.y(), body.width(), std::max(0, body.height() - 1));

    // Pages are added in tab order, so a tab's index is also its page index in the stacked widget.
    // The setter, scrollViewForTab and followInspectedItems all count on that.
    for (int index = 0; index < TabCount; ++index) {
        LIDetailFieldsHoldingView *pane = nullptr;
        switch (index) {
        case IntrinsicsTab:
            pane = new LIIntrinsicsDetailFieldsHoldingView;
            break;
        case PersonalTab:
            pane = new LIPersonalDetailFieldsHoldingView;
            break;
        case CheckoutTab:
            pane = new LICheckoutDetailFieldsHoldingView;
            break;
        default:
            if (const LIDetailPaneMaker *maker = paneMaker(index))
                pane = maker->make();
            break;
        }
        // The empty tab, and any hosted pane nobody provides yet: a pane without rows.
        if (!pane)
            pane = new LIDetailFieldsHoldingView;
        // The pane has its size, its view and its controller before awakeFromNib runs. The
        // controller is still empty at that point; the items arrive when followInspectedItems is
        // called for the tab.
        pane->resize(body.size());
        pane->setDetailsView(self);
        auto paneController = std::make_shared<LIDetailPaneController>();
        m_paneControllers[size_t(index)] = paneController;
        pane->setController(paneController);
        pane->awakeFromNib();
        m_panes[size_t(index)] = pane;

        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // The pane keeps the size it gives itself and the area scrolls over it, rather than
        // stretching it to the viewport.
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QPalette white = scroll->palette();
        white.setColor(QPalette::Window, Qt::white);
        scroll->setPalette(white);
        scroll->setAutoFillBackground(true);
        scroll->viewport()->setPalette(white);
        scroll->viewport()->setAutoFillBackground(true);
        // The scroll area takes ownership of the pane and the stacked widget takes ownership of
        // the scroll area, so all of them go with the outer widget.
        scroll->setWidget(pane);
        m_tabView->addWidget(scroll);
    }

    // The edit switch shows only where editing means something.
    m_observations.push_back(
        platform::observe(self, kShouldHide, platform::ObservingOption::Initial, [this](const platform::Change &) {
            if (m_editButton)
                m_editButton->setHidden(shouldHideEditingButton());
        }));

    // Neither mode has the value NoTab, so the first call to set the major mode is not taken for a
    // repeat and fills in the switcher's segments.
    m_lastUserTab = 0;
    m_majorMode = NoTab;
    m_selectedIndex = NoTab;
    // The stacked widget made page 0 current when it was added, so the setter sees no page change
    // and only announces the index. Following the items and finishing the selection of the tab
    // must therefore be done by hand in the next two calls.
    setValueForKey(Value(0), kSelectedIndex);
    followInspectedItems(0);
    tabViewDidSelect(0);

    observeNewItemCountry();
    _updateMediaListsDocument();

    m_observations.push_back(platform::observe(self, kShouldHide, {},
                                               [this](const platform::Change &) { _updateHeaderViewEditingStatus(); }));
    m_observations.push_back(platform::observe(self, kUserRequestsEditing, {},
                                               [this](const platform::Change &) { _updateHeaderViewEditingStatus(); }));
    observeSelection();
    // The observers report only later changes, so the selection that already existed is put
    // through the rule once here.
    _switchToNewItemTabOrPreviousUserTabDependingOnSelection();
}

void LIDetailsView::observeSelection()
{
    // The order of registration matters. On a new selection the first observer picks the tab and
    // raises m_selectionBeingReplaced, the source then re-reads its keys while their handlers
    // return early, and the last observer lowers the flag and follows the new item's fetchers.
    // Moving one of them would let the key handlers repeat the whole work for the same change.
    auto controllerRef = controller();
    if (!controllerRef)
        return;
    // Registered before the source below, whose re-reading of a new selection then finds the
    // tab chosen and the shown pane following.
    m_observations.push_back(
        platform::observe(controllerRef, QStringLiteral("selectedObjects"), {}, [this](const platform::Change &) {
            // The same items at other indexes (a search or a sort moved them) change nothing
            // the pane shows; the source below reads nothing again for them either.
            if (!noteInspectedObjects())
                return;
            FlushGuard hold(m_widget);
            // Makes the generation noted for each tab out of date, so that the next
            // followInspectedItems reads the new items.
            ++m_selectionGeneration;
            // A details window's document may have opened or closed since.
            _updateMediaListsDocument();
            // Announced whatever the number of items: going from one item to several can end a
            // lookup status that was showing.
            announceLookupKeys(false);
            _resetCountryPickerSelection();
            _switchToNewItemTabOrPreviousUserTabDependingOnSelection();
            _updateHeaderTitle();
            // Needed when the tab stayed the same. If the rule switched tabs, the setter has
            // already brought the new pane along and this call finds the generation up to date.
            if (m_tabView)
                followInspectedItems(m_tabView->currentIndex());
            // The source below re-reads the whole selection next: nothing more to do for it.
            m_selectionBeingReplaced = true;
        }));
    // The selection's keys through one class-wide listener filtered by the selected set, rather
    // than an observer on every selected item (select-all of thousands of items).
    m_selectionSource = VQDetailSelectionSource::make(controllerRef);
    auto source = std::static_pointer_cast<platform::Object>(m_selectionSource);
    // These are the values the tab rule and the header title depend on, so a lookup that starts,
    // ends or fails can move the view to another tab without a new selection.
    for (const char *key :
         {"selection.isLoading", "selection.state", "selection.deepLookupFetcher", "selection.similarLookupFetcher"})
        m_observations.push_back(
            platform::observe(source, QString::fromLatin1(key), {}, [this](const platform::Change &) {
                if (m_selectionBeingReplaced)
                    return;
                FlushGuard hold(m_widget);
                announceLookupKeys(true);
                _switchToNewItemTabOrPreviousUserTabDependingOnSelection();
                _updateHeaderTitle();
            }));
    // A fetcher's server only matters for exactly one item; its observers sit on that item alone.
    followSingleItemFetchers();
    m_observations.push_back(
        platform::observe(controllerRef, QStringLiteral("selectedObjects"), {}, [this](const platform::Change &) {
            // Also reached when the first observer returned early for unchanged items; the flag is
            // then already down.
            m_selectionBeingReplaced = false;
            followSingleItemFetchers();
        }));
    // A replaced fetcher changes which server is to be watched, so the observers on the item are
    // set up anew.
    for (const char *key : {"deepLookupFetcher", "similarLookupFetcher"})
        m_observations.push_back(platform::observe(source, QStringLiteral("selection.") + QString::fromLatin1(key), {},
                                                   [this](const platform::Change &) { followSingleItemFetchers(); }));
    if (auto ownerRef = owner())
        m_observations.push_back(
            platform::observe(ownerRef, QStringLiteral("isShowingBorrower"), {}, [this](const platform::Change &) {
                FlushGuard hold(m_widget);
                _switchToNewItemTabOrPreviousUserTabDependingOnSelection();
            }));
}

// Tells whether the selection really changed, and remembers it. Items are compared by address and
// in order: A, B followed by A, B is no change, but B, A is. An empty selection is always reported
// as a change. The stored pointers serve only for comparison and are never followed.
bool LIDetailsView::noteInspectedObjects()
{
    const auto controllerRef = controller();
    const platform::ValueArray empty;
    const platform::ValueArray &objects = controllerRef ? controllerRef->selectedObjects() : empty;
    const bool same = m_inspectedNoted && !objects.empty() && objects.size() == m_inspected.size() &&
        std::equal(objects.begin(), objects.end(), m_inspected.begin(),
                   [](const platform::Value &v, const platform::Object *o) { return v.objectPointer() == o; });
    if (same)
        return false;
    m_inspected.clear();
    for (const platform::Value &v : objects)
        m_inspected.push_back(v.objectPointer());
    m_inspectedNoted = true;
    return true;
}

void LIDetailsView::followSingleItemFetchers()
{
    // Cleared before the count is checked, so that observers on the previous item go even when
    // nothing or several items are selected now.
    m_fetcherObservations.clear();
    const auto items = selectedItems();
    if (items.size() != 1)
        return;
    for (const char *path : {"deepLookupFetcher.currentMediaServer", "similarLookupFetcher.currentMediaServer"})
        m_fetcherObservations.push_back(
            platform::observe(std::static_pointer_cast<platform::Object>(items.front()), QString::fromLatin1(path), {},
                              [this](const platform::Change &) { _lookupMediaServerDidChange(); }));
}

void LIDetailsView::layoutInWidget()
{
    if (!m_widget)
        return;
    const int w = m_widget->width(), h = m_widget->height();
    if (m_headerView)
        m_headerView->setGeometry(0, 0, w, HeaderHeight);
    if (m_clippingView)
        m_clippingView->setGeometry(0, h - FooterHeight, w, FooterHeight);
    // The switcher follows the width here (a view built in code gets its size from its layout
    // only after it was made), with the segments measured again.
    if (m_segmentedControl && m_segmentedControl->width() != w + 8) {
        m_segmentedControl->setGeometry(-4, FooterHeight + 2 - 26, w + 8, 26);
        if (m_segmentedControl->segmentCount() == 3) {
            const auto widths = segmentWidths(m_segmentedControl->width());
            for (int i = 0; i < 3; ++i)
                m_segmentedControl->setSegmentWidth(widths[size_t(i)], i);
        }
    }
    if (m_tabView) {
        const int bottom = m_footerView ? h - FooterHeight : h - 1;
        m_tabView->setGeometry(0, HeaderHeight, w, std::max(0, bottom - HeaderHeight));
    }
}

QScrollArea *LIDetailsView::scrollViewForTab(int index) const
{
    if (!m_tabView || index < 0 || index >= m_tabView->count())
        return nullptr;
    return qobject_cast<QScrollArea *>(m_tabView->widget(index));
}

LIDetailFieldsHoldingView *LIDetailsView::paneForTab(int index) const
{
    return index >= 0 && index < TabCount ? m_panes[size_t(index)].data() : nullptr;
}

// --- Edit mode -----------------------------------------------------------------------------------

void LIDetailsView::setUserRequestsEditingDetailView(bool editing)
{
    // An unchanged request is not announced. A changed one also reaches isEditingDetailView and
    // the header through the declared dependency and the observers.
    if (editing == m_userRequestsEditing)
        return;
    willChangeValueForKey(kUserRequestsEditing);
    m_userRequestsEditing = editing;
    didChangeValueForKey(kUserRequestsEditing);
}

// The user's request counts only on the first two tabs and before a tab is chosen; other tabs are
// fixed. The request itself is kept: with editing on, the similar-items tab answers false, and
// returning to the product data answers true again.
bool LIDetailsView::isEditingDetailView() const
{
    switch (m_selectedIndex) {
    case IntrinsicsTab:
    case PersonalTab:
    case NoTab:
        return m_userRequestsEditing;
    case CheckoutTab:
    case NewItemTab:
    case ChooseMatchTab:
        return true;
    default:
        return false;
    }
}

bool LIDetailsView::shouldHideEditingButton() const
{
    return m_selectedIndex != IntrinsicsTab && m_selectedIndex != PersonalTab;
}

// Follows the edit button and not isEditingDetailView: on the checkout tab fields can be edited,
// yet the header shows no edit mode.
void LIDetailsView::_updateHeaderViewEditingStatus()
{
    if (m_headerView)
        m_headerView->setIsEditing(m_userRequestsEditing && !shouldHideEditingButton());
}

// --- Tabs ----------------------------------------------------------------------------------------

void LIDetailsView::setDetailTabViewSelectedIndex(int index)
{
    // All tab changes come through here, whether from a click, the forced-tab rule or title
    // editing. The page already on screen is accepted without asking tabViewShouldSelect, so
    // setting it again does not end an edit in progress.
    const bool valid = index >= 0 && index < TabCount;
    if (m_tabView && (!valid || (index != m_tabView->currentIndex() && !tabViewShouldSelect(index)))) {
        // Refused: the index keeps naming the pane on screen, and says so to whoever set it.
        willChangeValueForKey(kSelectedIndex);
        m_selectedIndex = m_tabView->currentIndex();
        didChangeValueForKey(kSelectedIndex);
        return;
    }
    // Before the tab view exists, only a real tab or NoTab may be stored.
    if (!m_tabView && !valid && index != NoTab)
        return;
    willChangeValueForKey(kSelectedIndex);
    m_selectedIndex = index;
    didChangeValueForKey(kSelectedIndex);
    if (m_tabView && index != m_tabView->currentIndex()) {
        const int hidden = m_tabView->currentIndex();
        // The new pane gets its items before its page is shown, so it does not appear with old or
        // missing rows. The old pane is emptied only after its page has gone from view.
        followInspectedItems(index);
        m_tabView->setCurrentIndex(index);
        if (auto &was = m_paneControllers[size_t(hidden)]) {
            was->show({});
            // An emptied pane must read again when the user returns, even within the same
            // selection. With the generation at 5, leaving tab 0 sets its mark to -1, so coming
            // back finds -1 instead of 5 and fetches the items.
            m_followedGeneration[size_t(hidden)] = -1;
        }
        tabViewDidSelect(index);
    }
}

void LIDetailsView::followInspectedItems(int tab)
{
    auto inspected = controller();
    if (tab < 0 || tab >= TabCount || !m_paneControllers[size_t(tab)])
        return;
    // Once per selection: a tab switch inside a selection change already brought the pane along.
    if (m_followedGeneration[size_t(tab)] == m_selectionGeneration)
        return;
    m_followedGeneration[size_t(tab)] = m_selectionGeneration;
    if (inspected)
        m_paneControllers[size_t(tab)]->follow(*inspected);
    else
        m_paneControllers[size_t(tab)]->show({});
}

// More than a question: it ends an edit in the shown pane and answers false if that fails, in
// which case the tab must stay. The index asked for plays no part.
bool LIDetailsView::tabViewShouldSelect(int) const
{
    if (!m_tabView)
        return true;
    QWidget *shown = m_tabView->currentWidget();
    if (!shown)
        return true;
    QWidget *window = shown->window();
    // An edit in progress inside the shown pane must validate before the pane goes.
    if (auto *editor = window->findChild<VQDetailTextView *>(QStringLiteral("VQDetailTextView"));
        editor && editor->field() && shown->isAncestorOf(editor->field()))
        return VQEndEditing(window);
    // Any other control with the focus inside the shown pane must give up its edit too; a focus
    // elsewhere does not hold up the switch.
    QWidget *focus = QApplication::focusWidget();
    if (focus && shown->isAncestorOf(focus))
        return platform::endEditing(window);
    return true;
}

// Brings the header and footer into line with a tab already shown. It does not change the page, so
// the setter calls it last.
void LIDetailsView::tabViewDidSelect(int index)
{
    if (m_headerView) {
        const auto [title, tip] = headerTitleAndTip(index, selectedItems());
        m_headerView->setTitle(title);
        m_headerView->setToolTip(tip);
    }
    // The computed keys are opened before the mode changes and closed in reverse order afterwards,
    // so that the will/did pairs nest properly.
    const QString derived[] = {kShouldHide, kIsEditing, kLookupInProgress, kLookupStatus};
    for (const QString &key : derived)
        willChangeValueForKey(key);
    // The first three tabs share the footer with the switcher. All others hide the footer, as they
    // are forced by the selection and not chosen by the user.
    if (index >= 0 && index <= SimilarItemsTab) {
        _setModeSwitcherMajorMode(0);
        if (m_segmentedControl)
            m_segmentedControl->setSelectedSegment(index);
    } else {
        _setModeSwitcherMajorMode(1);
    }
    for (auto it = std::rbegin(derived); it != std::rend(derived); ++it)
        didChangeValueForKey(*it);
}

// For a title that changes while the tab stays, as when a lookup on the new-item tab comes back
// without a result. The title is set only if it differs, the tip each time.
void LIDetailsView::_updateHeaderTitle()
{
    if (!m_headerView || !m_tabView)
        return;
    const auto [title, tip] = headerTitleAndTip(m_tabView->currentIndex(), selectedItems());
    if (m_headerView->title() != title)
        m_headerView->setTitle(title);
    m_headerView->setToolTip(tip);
}

// Mode 0 shows the three-part switcher in the footer and mode 1 shows no footer. A repeated mode
// does nothing, so the segments are filled in only on entering mode 0.
void LIDetailsView::_setModeSwitcherMajorMode(int mode)
{
    if (mode == m_majorMode)
        return;
    willChangeValueForKey(kMajorMode);
    m_majorMode = mode;
    didChangeValueForKey(kMajorMode);
    if (mode == 0) {
        if (m_segmentedControl) {
            // The count comes first because the setters for picture, label and width ignore a
            // segment that does not exist yet.
            m_segmentedControl->setSegmentCount(3);
            for (int segment = 2; segment >= 0; --segment) {
                m_segmentedControl->setImage(segmentImage(segment), segment);
                m_segmentedControl->setLabel(
                    platform::localizedString(QString::number(segment), QStringLiteral("tabIndexToTabLabel")), segment);
            }
            const auto widths = segmentWidths(m_segmentedControl->width());
            for (int i = 0; i < 3; ++i)
                m_segmentedControl->setSegmentWidth(widths[size_t(i)], i);
        }
        _setFooterView(m_clippingView);
    } else {
        _setFooterView(nullptr);
    }
}

void LIDetailsView::_setFooterView(QWidget *footer)
{
    if (footer == m_footerView)
        return;
    if (m_footerView)
        m_footerView->hide();
    m_footerView = footer;
    if (m_footerView)
        m_footerView->show();
    // The tab view's top stays; its bottom is 1 point above the view's bottom, or the footer's
    // height less 1 higher than that while a footer shows.
    layoutInWidget();
}

// Splits the width, less the 4 points clipped at each end, into whole points and gives what is
// left over to the last segments. A switcher of 308 gives 100, 100, 100; one of 309 gives 100,
// 100, 101; one of 310 gives 100, 101, 101. A width of 8 or less gives zeros.
std::array<int, 3> LIDetailsView::segmentWidths(double switcherWidth)
{
    const double available = switcherWidth - 8;
    const int w = available > 0 ? int(std::floor(available / 3)) : 0;
    const int rest = available > 0 ? int(std::floor(available - 3.0 * w)) : 0;
    return {w, w + (rest > 1 ? 1 : 0), w + (rest > 0 ? 1 : 0)};
}

void LIDetailsView::takeDetailTabIndexFrom(int segment)
{
    if (m_majorMode != 0 || segment < 0 || segment > SimilarItemsTab)
        return;
    // The user's choice is recorded before the switch is tried, so the forced-tab rule can come
    // back to it later. Tabs forced by the selection do not pass through here and leave the record
    // alone.
    setValueForKey(Value(segment), kLastUserTab);
    setValueForKey(Value(segment), kSelectedIndex);
    // A refused switch leaves the switcher on the pane still shown.
    if (m_segmentedControl && m_selectedIndex <= SimilarItemsTab)
        m_segmentedControl->setSelectedSegment(m_selectedIndex);
}

// Works for exactly one item. From the personal data it first moves to the product data, where the
// title is; on the new-item tab the pane's maker knows how to do it. On other tabs nothing
// happens.
void LIDetailsView::editTitleField()
{
    if (selectedItems().size() != 1)
        return;
    if (m_selectedIndex == IntrinsicsTab || m_selectedIndex == PersonalTab) {
        setUserRequestsEditingDetailView(true);
        setValueForKey(Value(int(IntrinsicsTab)), kSelectedIndex);
        // The switch may have been refused because an edit did not validate; the title is then
        // left alone, as its pane is not on screen.
        if (m_selectedIndex != IntrinsicsTab)
            return;
        if (auto *pane = qobject_cast<LIIntrinsicsDetailFieldsHoldingView *>(paneForTab(IntrinsicsTab)))
            pane->editTitleField();
    } else if (m_selectedIndex == NewItemTab) {
        const LIDetailPaneMaker *maker = paneMaker(NewItemTab);
        if (maker && maker->editTitleField && paneForTab(NewItemTab))
            maker->editTitleField(*paneForTab(NewItemTab));
    }
}

// --- The forced-tab rule -------------------------------------------------------------------------

namespace {

// The first rule that applies wins: a shown borrower, then an empty selection, then the lookup
// state of the items, and last the user's own tab. Facts are fetched one item at a time, so a
// large selection is read only until an item settles the matter.
int forcedTab(bool showingBorrower, size_t count, const std::function<LIDetailTabItemFacts(size_t)> &factsAt,
              int userTab)
{
    // Read unsigned: a negative tab is above 2 as well.
    if (unsigned(userTab) > 2u)
        userTab = 0;
    if (showingBorrower)
        return LIDetailsView::CheckoutTab;
    if (count == 0)
        return LIDetailsView::EmptyTab;
    if (count == 1) {
        // The order of the tests matters. An item in state 20 that is loading with a saved state
        // of 99 gets the progress tab, because that is tested before state 20 would send it to the
        // new-item tab.
        const LIDetailTabItemFacts f = factsAt(0);
        if (f.isLoading && f.savedState == 99)
            return LIDetailsView::FetchInProgressTab;
        if (f.state == 20 || f.state == 30)
            return LIDetailsView::NewItemTab;
        if (f.isAtSomeStageInLookupProcess && !f.isLoading)
            return LIDetailsView::NewItemTab;
        // Of the loading items left, only those with a fetch specification of type 0 show
        // progress; one without a specification goes to the new-item tab.
        if (f.isLoading)
            return f.hasFetchSpecification && f.fetchType == 0 ? LIDetailsView::FetchInProgressTab
                                                               : LIDetailsView::NewItemTab;
        return userTab;
    }
    // The first item that is loading or waiting decides, and the rest are not read. If none is,
    // the user's tab stays.
    for (size_t i = 0; i < count; ++i) {
        const LIDetailTabItemFacts f = factsAt(i);
        if (f.isLoading)
            return LIDetailsView::FetchInProgressTab;
        if (f.isAtSomeStageInLookupProcess)
            return LIDetailsView::EmptyTab;
    }
    return userTab;
}

}  // namespace

// Applies the same rule to facts already gathered, without needing a view or a selection. A user
// tab outside 0 to 2 counts as 0, so 5 and -1 both lead to the product data.
int LIDetailsView::forcedTabIndex(bool showingBorrower, const std::vector<LIDetailTabItemFacts> &items, int userTab)
{
    return forcedTab(
        showingBorrower, items.size(), [&items](size_t i) { return items[i]; }, userTab);
}

// Collects what the rule needs for a single item. A missing saved state becomes -1, which cannot
// be mistaken for the 99 the rule looks for.
LIDetailTabItemFacts LIDetailsView::factsForItem(const LIMedia &item)
{
    LIDetailTabItemFacts f;
    f.state = item.state();
    f.isLoading = item.isLoading();
    f.isAtSomeStageInLookupProcess = item.isAtSomeStageInLookupProcess();
    if (auto spec = LIMediaDownloadingAndLookups::deepLookupFetchSpecification(item)) {
        f.hasFetchSpecification = true;
        f.fetchType = spec->fetchType();
        const Value saved = spec->originalValueForKey(kSavedState);
        f.savedState = saved.isNilOrNull() ? -1 : int(saved.toInt());
    }
    return f;
}

// Gathers the owner's and the selection's state, applies the rule and hands the result to the
// index setter. The setter may still refuse, so callers must not assume that the wanted tab is
// shown afterwards.
void LIDetailsView::_switchToNewItemTabOrPreviousUserTabDependingOnSelection()
{
    auto controllerRef = controller();
    if (!controllerRef)
        return;
    const platform::ValueArray &selected = controllerRef->selectedObjects();
    auto ownerRef = owner();
    const bool borrower = ownerRef && ownerRef->valueForKey(QStringLiteral("isShowingBorrower")).toBool();
    // An item leaving the new-item panel or the choice among matches for state 99 (its kind
    // chosen, or entered by hand) opens on the product data, where its title is edited next.
    const bool leftLookupPanes = m_selectedIndex == NewItemTab || m_selectedIndex == ChooseMatchTab;
    if (leftLookupPanes && selected.size() == 1) {
        auto *item = dynamic_cast<const LIMedia *>(selected.front().object().get());
        if (item && item->state() == 99 && !item->isLoading())
            setValueForKey(Value(0), kLastUserTab);
    }
    // The rule would treat such a value as 0 anyway; correcting the stored one keeps the
    // observable key in agreement with the tab chosen.
    if (unsigned(m_lastUserTab) > 2u)
        setValueForKey(Value(0), kLastUserTab);
    const int tab = forcedTab(
        borrower, selected.size(),
        [&selected](size_t i) {
            // Objects that are not items take part as items at rest. With several items only
            // loading and waiting count, which need no look at the fetch specification.
            auto *item = dynamic_cast<const LIMedia *>(selected[i].object().get());
            if (!item)
                return LIDetailTabItemFacts{};
            if (selected.size() == 1)
                return factsForItem(*item);
            LIDetailTabItemFacts f;
            f.isLoading = item->isLoading();
            // The rule looks at loading first, so the waiting state is asked for only when the
            // item is not loading.
            f.isAtSomeStageInLookupProcess = !f.isLoading && item->isAtSomeStageInLookupProcess();
            return f;
        },
        m_lastUserTab);
    setValueForKey(Value(tab), kSelectedIndex);
}

// --- Lookups in progress -------------------------------------------------------------------------

std::vector<std::shared_ptr<LIMedia>> LIDetailsView::selectedItems() const
{
    // Objects that are not items are left out, so this list can be shorter than the controller's
    // selection, and a count of one here does not mean one selected object.
    std::vector<std::shared_ptr<LIMedia>> out;
    if (auto controllerRef = controller())
        for (const Value &v : controllerRef->selectedObjects())
            if (auto item = v.objectAs<LIMedia>())
                out.push_back(std::move(item));
    return out;
}

// Null when the tab has no maker, its maker offers no list, or the pane is missing; callers treat
// all three alike.
LIShowMediaControl *LIDetailsView::mediaListOfTab(int tab) const
{
    const LIDetailPaneMaker *maker = paneMaker(tab);
    LIDetailFieldsHoldingView *pane = paneForTab(tab);
    return maker && maker->mediaList && pane ? maker->mediaList(*pane) : nullptr;
}

// Without a list the code is empty, and fetcherHoldsServerOfCountry answers false for an empty
// country.
QString LIDetailsView::countryCodeOfPane(int tab) const
{
    LIShowMediaControl *list = mediaListOfTab(tab);
    return list ? list->selectedCountryCode() : QString();
}

// Needs the new-item pane to exist, so it is called only after the panes are built.
void LIDetailsView::observeNewItemCountry()
{
    LIShowMediaControl *list = mediaListOfTab(NewItemTab);
    if (!list)
        return;
    m_observations.push_back(platform::observe(std::static_pointer_cast<platform::Object>(list->observableKeys()),
                                               QStringLiteral("selectedCountryCode"), {},
                                               [this](const platform::Change &) { selectedCountryCodeDidChange(); }));
}

// Runs on every selection change, so a list is touched only if its document or library differs. A
// library that is not an LILibrary reaches the lists as null.
void LIDetailsView::_updateMediaListsDocument()
{
    platform::Document *document = libraryDocument();
    auto *lib = dynamic_cast<LILibrary *>(library());
    for (int tab : {int(SimilarItemsTab), int(NewItemTab), int(ChooseMatchTab)})
        if (LIShowMediaControl *list = mediaListOfTab(tab);
            list && (list->libraryDocument() != document || list->library() != lib))
            list->setLibraryDocument(document, lib);
}

// A document set here takes precedence over the one found through the owner; setting null returns
// to the owner's.
void LIDetailsView::setLibraryDocument(platform::Document *document)
{
    m_document = document;
    _updateMediaListsDocument();
}

void LIDetailsView::setLibrary(LILibraryInterface *library)
{
    m_library = library;
    _updateMediaListsDocument();
}

namespace {

// A lookup counts as running for a country as long as one of the servers still to be asked belongs
// to it. The exception is caught inside the loop, so one server without a country does not end the
// search.
bool fetcherHoldsServerOfCountry(const std::shared_ptr<LIMediaDataFetcher> &fetcher, const QString &country)
{
    if (!fetcher || country.isEmpty())
        return false;
    for (const auto &server : fetcher->remainingMediaServers()) {
        try {
            if (server && server->classObject().countryCode() == country)
                return true;
        } catch (const platform::Exception &) {
            // An abstract server class has no country.
        }
    }
    return false;
}

}  // namespace

// Goes by the country picked in the new-item pane, whichever tab is shown; the caller limits the
// tabs.
bool LIDetailsView::_deepLookupIsInProgressForSelection() const
{
    const auto items = selectedItems();
    return items.size() == 1 &&
        fetcherHoldsServerOfCountry(LIMediaDownloadingAndLookups::deepLookupFetcher(*items.front()),
                                    countryCodeOfPane(NewItemTab));
}

bool LIDetailsView::_similarLookupIsInProgressForSelection() const
{
    if (m_selectedIndex != SimilarItemsTab)
        return false;
    const auto items = selectedItems();
    return items.size() == 1 &&
        fetcherHoldsServerOfCountry(LIMediaDownloadingAndLookups::similarLookupFetcher(*items.front()),
                                    countryCodeOfPane(SimilarItemsTab));
}

// The two tabs differ: the new-item tab reports only the deep lookup, while the similar-items tab
// reports either one, each measured against the country of its own pane.
bool LIDetailsView::lookupIsInProgressForSelection() const
{
    if (m_selectedIndex != SimilarItemsTab && m_selectedIndex != NewItemTab)
        return false;
    return _deepLookupIsInProgressForSelection() || _similarLookupIsInProgressForSelection();
}

QString LIDetailsView::lookupStatusString() const
{
    return platform::localizedString(QStringLiteral("Gathering results..."));
}

// With onlyForOneItem set, the progress key is announced only for a single selected object, as
// progress is never reported for several items. The status key is announced in both cases.
void LIDetailsView::announceLookupKeys(bool onlyForOneItem)
{
    auto controllerRef = controller();
    if (!onlyForOneItem || (controllerRef && controllerRef->selectedObjects().size() == 1)) {
        willChangeValueForKey(kLookupInProgress);
        didChangeValueForKey(kLookupInProgress);
    }
    willChangeValueForKey(kLookupStatus);
    didChangeValueForKey(kLookupStatus);
}

void LIDetailsView::_resetCountryPickerSelection()
{
    for (int tab : {int(NewItemTab), int(SimilarItemsTab)})
        if (LIShowMediaControl *list = mediaListOfTab(tab))
            list->resetCountryPicker();
}

void LIDetailsView::selectedCountryCodeDidChange()
{
    // Another country changes the answer of fetcherHoldsServerOfCountry although no lookup started
    // or stopped, hence the announcement.
    auto controllerRef = controller();
    if (!controllerRef || controllerRef->selectedObjects().size() != 1)
        return;
    willChangeValueForKey(kLookupInProgress);
    didChangeValueForKey(kLookupInProgress);
}

void LIDetailsView::_lookupMediaServerDidChange()
{
    if (!platform::RunLoop::isMainThread()) {
        // Nothing is read here: the main thread does all of it while this thread waits (and
        // holds no lock the main thread could want).
        std::weak_ptr<platform::Object> weak = weak_from_this();
        // The weak pointer is resolved on the main thread, so a view that has gone by then is
        // simply skipped.
        platform::RunLoop::runOnMainAndWait([weak] {
            if (auto view = std::static_pointer_cast<LIDetailsView>(weak.lock()))
                view->_lookupMediaServerDidChange();
        });
        return;
    }
    auto controllerRef = controller();
    if (!controllerRef || controllerRef->selectedObjects().size() != 1)
        return;
    FlushGuard hold(m_widget);
    willChangeValueForKey(kLookupInProgress);
    didChangeValueForKey(kLookupInProgress);
}

// --- Document and library ------------------------------------------------------------------------

platform::Document *LIDetailsView::libraryDocument() const
{
    // Looks in order at the document set by hand, the owner if it is itself a document, and the
    // document of an owning details window. The result may be null.
    if (m_document)
        return m_document;
    auto ownerRef = owner();
    if (auto *document = dynamic_cast<platform::Document *>(ownerRef.get()))
        return document;
    if (auto *window = dynamic_cast<LIDetailsWindowController *>(ownerRef.get()))
        return window->libraryDocument();
    return nullptr;
}

// A library set by hand wins, then the document's "library" value, then the details window's own
// library, which also serves when no document is found. The pointer is plain and does not keep the
// library alive.
LILibraryInterface *LIDetailsView::library() const
{
    if (m_library)
        return m_library;
    if (platform::Document *document = libraryDocument())
        if (auto *library =
                dynamic_cast<LILibraryInterface *>(document->valueForKey(QStringLiteral("library")).object().get()))
            return library;
    if (auto *window = dynamic_cast<LIDetailsWindowController *>(owner().get()))
        return window->library().get();
    return nullptr;
}

// The library's undo manager comes before the document's, and with neither the result is null.
platform::UndoManager *LIDetailsView::undoManager() const
{
    if (LILibraryInterface *lib = library(); lib && lib->undoManager())
        return lib->undoManager();
    platform::Document *document = libraryDocument();
    return document ? &document->undoManager() : nullptr;
}

// --- The switcher --------------------------------------------------------------------------------

LIDetailsModeSwitcher::LIDetailsModeSwitcher(QWidget *parent) : QWidget(parent)
{
    // A click on the switcher leaves the focus in the pane's field, so tabViewShouldSelect still
    // finds the edit and can validate it before the tab changes.
    setFocusPolicy(Qt::NoFocus);
}

// A negative count gives no segments. If the selected segment falls away the selection is cleared,
// while the segments that remain keep their picture, label and width.
void LIDetailsModeSwitcher::setSegmentCount(int count)
{
    m_segments.resize(size_t(std::max(0, count)));
    if (m_selected >= count)
        m_selected = -1;
    update();
}

void LIDetailsModeSwitcher::setImage(const QImage &image, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        m_segments[size_t(segment)].image = image;
    update();
}

void LIDetailsModeSwitcher::setLabel(const QString &label, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        m_segments[size_t(segment)].label = label;
    update();
}

QString LIDetailsModeSwitcher::label(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? m_segments[size_t(segment)].label : QString();
}

void LIDetailsModeSwitcher::setSegmentWidth(int width, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        m_segments[size_t(segment)].width = width;
    update();
}

int LIDetailsModeSwitcher::segmentWidth(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? m_segments[size_t(segment)].width : 0;
}

// A segment out of range clears the selection, stored as -1.
void LIDetailsModeSwitcher::setSelectedSegment(int segment)
{
    m_selected = segment >= 0 && segment < segmentCount() ? segment : -1;
    update();
}

// Each segment includes its left edge but not its right. With three widths of 100, x = 4 gives 0,
// 104 gives 1, and 304 lies past the end and gives -1.
int LIDetailsModeSwitcher::segmentAt(double x) const
{
    // The segments start after the clipped left end.
    double left = 4;
    for (int i = 0; i < segmentCount(); ++i) {
        const double right = left + m_segments[size_t(i)].width;
        if (x >= left && x < right)
            return i;
        left = right;
    }
    return -1;
}

void LIDetailsModeSwitcher::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset centres the one-point outline on whole pixels and keeps it inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0, QColor(250, 250, 250));
    fill.setColorAt(1, QColor(218, 218, 218));
    QPainterPath outline;
    outline.addRoundedRect(frame, 5, 5);
    p.fillPath(outline, fill);
    p.setPen(QColor(140, 140, 140));
    p.drawPath(outline);

    // Must start where segmentAt starts and advance by the same widths, or clicks would land on a
    // different segment from the one drawn.
    double left = 4;
    for (int i = 0; i < segmentCount(); ++i) {
        const Segment &s = m_segments[size_t(i)];
        const QRectF r(left, 0, s.width, height());
        if (i == m_selected) {
            QLinearGradient down(r.topLeft(), r.bottomLeft());
            down.setColorAt(0, QColor(170, 170, 170));
            down.setColorAt(1, QColor(200, 200, 200));
            p.fillRect(r.adjusted(0, 1, 0, -1), down);
        }
        // Each segment but the first draws the dividing line at its own left edge, so none appears
        // at the outer ends.
        if (i > 0) {
            p.setPen(QColor(140, 140, 140));
            p.drawLine(QPointF(r.left() + 0.5, 1), QPointF(r.left() + 0.5, height() - 1));
        }
        // Picture and label centred together in the part the footer shows (the top 23 points).
        const QFontMetricsF metrics(font());
        // The label gives up 24 points to the picture and margins and is shortened to fit. In a
        // segment of 100 with a 14-point picture, a label of 60 makes the pair 77 wide, starting
        // 11.5 points in; a label of 90 is cut to 76 and the pair starts 3.5 points in.
        const double textWidth = std::min(metrics.horizontalAdvance(s.label), std::max(0.0, r.width() - 24));
        const double imageWidth = s.image.isNull() ? 0 : s.image.width() + 3;
        double x = r.left() + (r.width() - imageWidth - textWidth) / 2;
        const double mid = 1 + 23 / 2.0;
        if (!s.image.isNull()) {
            p.drawImage(QPointF(x, mid - s.image.height() / 2.0), s.image);
            x += imageWidth;
        }
        p.setPen(i == m_selected ? Qt::black : QColor(40, 40, 40));
        p.drawText(QRectF(x, mid - metrics.height() / 2, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(s.label, Qt::ElideRight, textWidth));
        left += s.width;
    }
}

void LIDetailsModeSwitcher::mousePressEvent(QMouseEvent *event)
{
    const int segment = segmentAt(event->position().x());
    if (segment < 0)
        return;
    // The segment is marked at once, before the action runs. If the view refuses the switch,
    // takeDetailTabIndexFrom sets the mark back to the pane still shown.
    setSelectedSegment(segment);
    if (action)
        action(segment);
}
