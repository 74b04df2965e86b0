#pragma once

// The tabbed detail pane: a header strip naming the pane shown, eight panes in a stack without
// visible tabs, and a footer with the three-segment switcher for the panes the user may choose
// freely (product data, personal data, similar items). The pane shown follows the selection and
// each item's lookup state; the edit mode and the derived keys are observable. Main thread only.
//
// The view is an object shared by its panes (they observe its keys) and a widget tree built in
// code by create(): the widget holds the object, the object only points at its widget, so an
// object outliving its widget (a pane's queued action) finds no widget rather than a freed one.
//
// Tabs 2, 4, 5 and 6 hold the recommendations and the lookup panes; they come in through
// setPaneMaker() (vl::installDetailPanes registers them). A tab with no maker shows an empty
// white page.

#include "details/LILookupPaneHost.h"
#include "platform/foundation/Object.h"
#include "views/MetalChrome.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QWidget>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

class LIMedia;
class LILibraryInterface;
class LIDetailFieldsHoldingView;
class LIShowMediaControl;
namespace platform {
class Document;
class ObjectController;
class UndoManager;
}  // namespace platform

// The shop and lookup operations the panes start; the lookup layer installs the real ones. With
// none installed the links and lookups do nothing.
class LIDetailItemServices {
public:
    virtual ~LIDetailItemServices() = default;
    // The shop pages; an invalid URL opens nothing.
    virtual QUrl viewURL(const LIMedia &item) = 0;
    virtual QUrl buyURL(const LIMedia &item) = 0;
    virtual QUrl viewUsingASINURL(const LIMedia &item) = 0;
    // creatorKey is "author", "artist", "director" or "developer".
    virtual QUrl creatorSearchURL(const LIMedia &item, const QString &creatorKey, const QString &name) = 0;
    virtual QUrl sellURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl usedItemsURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl otherEditionsURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl seriesURL(const LIMedia &item, const QString &quotedSeries) = 0;
    // The shop's name for the items ("%@" of the menu titles).
    virtual QString displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &items) = 0;
    virtual void downloadNewDetailsUsingASIN(LIMedia &item) = 0;
    virtual void downloadNewDetailsUsingEAN(LIMedia &item) = 0;
    // Names the lookups' undo step on undoManager.
    virtual void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                               platform::UndoManager &undoManager) = 0;

    static LIDetailItemServices *shared() { return slot(); }
    static void setShared(LIDetailItemServices *services) { slot() = services; }

private:
    static LIDetailItemServices *&slot()
    {
        static LIDetailItemServices *s = nullptr;
        return s;
    }
};

// What the forced-tab rule knows of one selected item.
struct LIDetailTabItemFacts {
    int state = 0;
    bool isLoading = false;
    bool isAtSomeStageInLookupProcess = false;
    bool hasFetchSpecification = false;
    int fetchType = 0;    // of the lookup's fetch request, when there is one
    int savedState = -1;  // the state the fetch request kept when the lookup began; -1 none
};

// How a hosted pane is made and what the view asks of it. Every function but make may be empty.
struct LIDetailPaneMaker {
    std::function<LIDetailFieldsHoldingView *()> make;
    // Starts editing the pane's title (the new-item panel).
    std::function<void(LIDetailFieldsHoldingView &)> editTitleField;
    // The pane's media list, or null: the view reads and resets its country and gives it the
    // library document.
    std::function<LIShowMediaControl *(LIDetailFieldsHoldingView &)> mediaList;
};

class LIDetailsView : public platform::Object, public LILookupPaneHost {
    VQ_OBJECT(LIDetailsView, platform::Object, platform::ClassDescriptor)
public:
    enum Tab {
        IntrinsicsTab = 0,
        PersonalTab = 1,
        SimilarItemsTab = 2,
        CheckoutTab = 3,
        NewItemTab = 4,
        ChooseMatchTab = 5,
        FetchInProgressTab = 6,
        EmptyTab = 7,
        TabCount = 8
    };
    static constexpr int NoTab = INT_MAX;
    static constexpr int HeaderHeight = 16;
    static constexpr int FooterHeight = 23;

    // A bare view: the keys the panes read, no widgets (panes shown on their own).
    LIDetailsView();
    ~LIDetailsView() override;

    // The whole view, built at once inside parent: owner is the library document or the details
    // window controller (observable `isShowingBorrower`), controller presents the inspected
    // items, editButton (may be null) is the owner's edit switch. A missing owner or controller
    // raises the internal-inconsistency assertion "nib hooked up wrong".
    static std::shared_ptr<LIDetailsView> create(const std::shared_ptr<platform::Object> &owner,
                                                 const std::shared_ptr<platform::ObjectController> &controller,
                                                 QWidget *parent = nullptr, QAbstractButton *editButton = nullptr,
                                                 QSize size = QSize(360, 520));
    // The live view whose owner is owner (the document's tab commands reach it so).
    static std::shared_ptr<LIDetailsView> forOwner(const platform::Object *owner);

    // Fills a hosted tab (2, 4, 5, 6) for every view built afterwards; an empty maker clears it.
    static void setPaneMaker(int tabIndex, LIDetailPaneMaker maker);
    static const LIDetailPaneMaker *paneMaker(int tabIndex);

    // --- The parts -------------------------------------------------------------------------
    QWidget *widget() const { return m_widget; }
    LIHeaderMetalView *headerView() const { return m_headerView; }
    QStackedWidget *tabView() const { return m_tabView; }
    QScrollArea *scrollViewForTab(int index) const;
    LIDetailFieldsHoldingView *paneForTab(int index) const;
    LIDetailFieldsHoldingView *intrinsicsDetailFieldsHoldingView() const { return paneForTab(IntrinsicsTab); }
    LIDetailFieldsHoldingView *similarItemsDetailFieldsHoldingView() const { return paneForTab(SimilarItemsTab); }
    LIDetailFieldsHoldingView *newItemWizardDetailFieldsHoldingView() const { return paneForTab(NewItemTab); }
    class LIDetailsModeSwitcher *segmentedControl() const { return m_segmentedControl; }
    QWidget *segmentedControlClippingView() const { return m_clippingView; }
    // The footer now shown: the clipping view, or none.
    QWidget *footerView() const { return m_footerView; }
    QAbstractButton *editButton() const { return m_editButton; }
    std::shared_ptr<platform::ObjectController> controller() const { return m_controller.lock(); }
    std::shared_ptr<platform::Object> owner() const { return m_owner.lock(); }

    // --- Edit mode -------------------------------------------------------------------------
    bool userRequestsEditingDetailView() const { return m_userRequestsEditing; }
    // Also announces isEditingDetailView; the value already held announces nothing.
    void setUserRequestsEditingDetailView(bool editing);
    // On tabs 0 and 1 (and before any tab is shown) the user's request; YES on 3 to 5; NO else.
    bool isEditingDetailView() const;
    // The same as setUserRequestsEditingDetailView (the panes' own tests set it so).
    void setIsEditingDetailView(bool editing) { setUserRequestsEditingDetailView(editing); }

    // --- Tabs --------------------------------------------------------------------------------
    int detailTabViewSelectedIndex() const { return m_selectedIndex; }
    // Shows the tab. Refused, keeping the pane shown and announcing the index it keeps, when an
    // edit in the shown pane does not validate, and for an index outside 0 to 7.
    void setDetailTabViewSelectedIndex(int index);
    int lastTabIndexTheUserActuallySelectedAndWasNotForcedInto() const { return m_lastUserTab; }
    void setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto(int index) override { m_lastUserTab = index; }
    int segmentedControlMajorMode() const { return m_majorMode; }
    // The switcher's action: ignored while the switcher is hidden.
    void takeDetailTabIndexFrom(int segment);
    // Product or new-item pane starts editing its title; only for exactly one selected item.
    void editTitleField() override;

    // The tab the rule picks for the selection (isShowingBorrower of the owner first); userTab
    // above 2, read unsigned, counts as 0.
    static int forcedTabIndex(bool showingBorrower, const std::vector<LIDetailTabItemFacts> &items, int userTab);
    static LIDetailTabItemFacts factsForItem(const LIMedia &item);
    // Applies the rule to the current selection.
    void _switchToNewItemTabOrPreviousUserTabDependingOnSelection();

    // --- Derived keys ------------------------------------------------------------------------
    bool shouldHideEditingButton() const;
    bool lookupIsInProgressForSelection() const;
    QString lookupStatusString() const;
    // The new-item panel's media list picked another country: announces
    // lookupIsInProgressForSelection for one selected item.
    void selectedCountryCodeDidChange();
    // The media list of a hosted tab (2, 4 or 5), or null.
    LIShowMediaControl *mediaListOfTab(int tab) const;
    // A fetcher's server changed: announces lookupIsInProgressForSelection on the main thread.
    // Safe on any thread: elsewhere the call is handed to the main thread and waits for it.
    void _lookupMediaServerDidChange();

    // The switcher's segment widths for a switcher bounds width (its 4-point ends clipped).
    static std::array<int, 3> segmentWidths(double switcherWidth);

    // --- Document and library ----------------------------------------------------------------
    // The owner when it is a document; a details window's document, reached through the program's
    // document controller (none once that document closed). setLibraryDocument overrides it.
    platform::Document *libraryDocument() const;
    void setLibraryDocument(platform::Document *document);
    // The library of libraryDocument; in a details window without one, the window's own library.
    LILibraryInterface *library() const;
    void setLibrary(LILibraryInterface *library);
    // The owner is a separate details window (not the library window).
    bool ownerIsDetailsWindow() const { return m_ownerIsDetailsWindow; }
    void setOwnerIsDetailsWindow(bool flag) { m_ownerIsDetailsWindow = flag; }
    // The undo manager the panes name their steps on: the library's, else the document's.
    platform::UndoManager *undoManager() const;

    static void declareKeys(platform::KeyTable<LIDetailsView> &keys);

private:
    friend class LIDetailsViewWidget;
    void awakeFromNib(QWidget *parent, QSize size);
    void layoutInWidget();
    bool tabViewShouldSelect(int index) const;
    void tabViewDidSelect(int index);
    void _setModeSwitcherMajorMode(int mode);
    void _setFooterView(QWidget *footer);
    void _updateHeaderViewEditingStatus();
    void _resetCountryPickerSelection();
    bool _deepLookupIsInProgressForSelection() const;
    bool _similarLookupIsInProgressForSelection() const;
    QString countryCodeOfPane(int tab) const;
    // Gives the media lists the library document and library now reached, when they changed.
    void _updateMediaListsDocument();
    void observeNewItemCountry();
    void observeSelection();
    // The pane of tab shows the inspected items (the others show none).
    void followInspectedItems(int tab);
    void followSingleItemFetchers();
    void announceLookupKeys(bool onlyForOneItem);
    std::vector<std::shared_ptr<LIMedia>> selectedItems() const;
    // The header says when the shown item's lookup failed.
    void _updateHeaderTitle();
    void storeSelectedIndex(int index) { m_selectedIndex = index; }
    void storeUserRequestsEditing(bool editing) { m_userRequestsEditing = editing; }

    QPointer<QWidget> m_widget;
    QPointer<LIHeaderMetalView> m_headerView;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QWidget> m_clippingView;
    QPointer<class LIDetailsModeSwitcher> m_segmentedControl;
    QPointer<QWidget> m_footerView;
    QPointer<QAbstractButton> m_editButton;
    std::array<QPointer<LIDetailFieldsHoldingView>, TabCount> m_panes{};
    std::array<std::shared_ptr<class LIDetailPaneController>, TabCount> m_paneControllers{};
    std::array<long, TabCount> m_followedGeneration{-1, -1, -1, -1, -1, -1, -1, -1};
    long m_selectionGeneration = 0;
    // The inspected objects as last followed (identities only; never dereferenced), so that a
    // selection announced again with the same objects is passed over.
    std::vector<const platform::Object *> m_inspected;
    bool m_inspectedNoted = false;
    bool noteInspectedObjects();
    std::weak_ptr<platform::Object> m_owner;
    std::weak_ptr<platform::ObjectController> m_controller;
    std::shared_ptr<class VQDetailSelectionSource> m_selectionSource;

    bool m_userRequestsEditing = false;
    bool m_selectionBeingReplaced = false;
    int m_majorMode = NoTab;
    int m_selectedIndex = NoTab;
    int m_lastUserTab = 0;

    platform::Document *m_document = nullptr;
    LILibraryInterface *m_library = nullptr;
    bool m_ownerIsDetailsWindow = false;
    std::vector<platform::Observation> m_observations;
    std::vector<platform::Observation> m_fetcherObservations;
};

// The switcher: three segments, each an image and a label; a click selects one and reports it.
class LIDetailsModeSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit LIDetailsModeSwitcher(QWidget *parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }
    void setSegmentCount(int count);
    void setImage(const QImage &image, int segment);
    void setLabel(const QString &label, int segment);
    QString label(int segment) const;
    void setSegmentWidth(int width, int segment);
    int segmentWidth(int segment) const;
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    // The segment under x (widget coordinates), -1 for none.
    int segmentAt(double x) const;
    std::function<void(int)> action;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Segment {
        QImage image;
        QString label;
        int width = 0;
    };
    std::vector<Segment> m_segments;
    int m_selected = -1;
};
