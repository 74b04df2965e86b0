// The details view: the forced tab on a table, then a real view in a window with its switcher,
// edit switch, refused tab switches, title editing and the fetchers' server changes; and the
// separate details window for one item.

#include "PaneFixture.h"

#include "details/LIDetailsView.h"
#include "details/LIDetailsWindowController.h"
#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIFetchSpecification.h"
#include "platform/foundation/Exception.h"
#include "platform/appkit/ObjectController.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <atomic>
#include <thread>

using platform::Value;
using Facts = LIDetailTabItemFacts;

namespace {

// Default facts describe an item in no lookup, for which the user's tab counts.
Facts atRest()
{
    return Facts{};
}
// The facts of an item that is not loading. The flag is on by default because the waiting states
// used below, 20, 30 and -1, all belong to the lookup process.
Facts inState(int state, bool atSomeStage = true)
{
    Facts f;
    f.state = state;
    f.isAtSomeStageInLookupProcess = atSomeStage;
    return f;
}
// Loading (state 21); fetchType -1: no specification.
Facts loading(int fetchType, int savedState = -1)
{
    Facts f = inState(21);
    f.isLoading = true;
    // A negative type means no specification, and the type is then raised to 0. So loading(-1) and
    // loading(0) differ in this flag alone, and the type has a meaning only while the flag is set.
    f.hasFetchSpecification = fetchType >= 0;
    f.fetchType = std::max(0, fetchType);
    // The state the item had before the lookup. With 99, entered by hand, a fuzzy lookup shows tab
    // 6 where it would otherwise show 4.
    f.savedState = savedState;
    return f;
}

// Feeds plain facts to the rule that picks the tab, with no view or window. A shown borrower comes
// before everything else, then the empty selection, then the items, and the user's tab counts
// last.
TEST(ForcedTab, FirstRuleThatAppliesDecides)
{
    struct Row {
        const char *what;
        bool borrower;
        // In the order of the selection, which matters as soon as there are several.
        std::vector<Facts> items;
        // The tab the user chose last; outside 0 to 2 it counts as 0.
        int userTab;
        int tab;
    };
    // Tabs 0 to 2 are the user's own, 3 is the loan tab, 4 the new-item panel, 6 the lookup in
    // progress and 7 the empty tab. For one item the kind of lookup decides between 4 and 6. With
    // two, the first that is not at rest decides: waiting gives 7, loading gives 6.
    const Row rows[] = {
        {"a borrower shown, whatever the items", true, {loading(0)}, 1, 3},
        {"a borrower shown, nothing selected", true, {}, 1, 3},
        {"nothing selected", false, {}, 1, 7},
        {"state 20", false, {inState(20)}, 1, 4},
        {"state 30", false, {inState(30)}, 1, 4},
        {"waiting at some stage, not loading", false, {inState(-1)}, 1, 4},
        {"loading with an exact specification", false, {loading(LIFetchSpecification::Exact)}, 1, 6},
        {"loading with a fuzzy specification", false, {loading(LIFetchSpecification::Fuzzy)}, 1, 4},
        {"loading similar items", false, {loading(LIFetchSpecification::Similar)}, 1, 4},
        {"loading without a specification", false, {loading(-1)}, 1, 4},
        {"entered by hand, then looked up by title", false, {loading(LIFetchSpecification::Fuzzy, 99)}, 1, 6},
        {"at rest: the user's tab", false, {atRest()}, 2, 2},
        {"a user tab above 2 becomes 0", false, {atRest()}, 5, 0},
        {"a negative user tab becomes 0", false, {atRest()}, -1, 0},
        {"two items, the second loading", false, {atRest(), loading(0)}, 1, 6},
        {"two items, the first waiting decides", false, {inState(-1), loading(0)}, 1, 7},
        {"two items, the first loading decides", false, {loading(1), inState(-1)}, 1, 6},
        {"two items at rest: the user's tab", false, {atRest(), atRest()}, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(LIDetailsView::forcedTabIndex(row.borrower, row.items, row.userTab), row.tab);
    }
}

// Eight points of the width are clipped and the rest is shared in whole points, with the surplus
// on the later segments: 100 leaves 92 = 30 + 31 + 31, and 102 leaves 94 = 31 + 31 + 32. Widths of
// 8 and 0 give zeros, not negative segments.
TEST(ForcedTab, SegmentWidthsShareTheUnclippedPart)
{
    struct Row {
        double width;
        std::array<int, 3> widths;
    };
    const Row rows[] = {{100, {30, 31, 31}}, {101, {31, 31, 31}}, {102, {31, 31, 32}},
                        {9, {0, 0, 1}},      {8, {0, 0, 0}},      {0, {0, 0, 0}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(LIDetailsView::segmentWidths(row.width), row.widths);
    }
}

// A real view in a window, with an edit switch and an owner publishing isShowingBorrower.
class DetailsViewFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        controller->setUndoManager(undo.get());
        owner = std::make_shared<platform::DynamicObject>();
        window = std::make_unique<QWidget>();
        window->resize(360, 520);
        // The window is its parent and deletes it, so this pointer must not be used once the
        // window is reset.
        editButton = new QPushButton(QStringLiteral("Edit"), window.get());
        editButton->setGeometry(0, 0, 10, 10);
    }
    // The view is released while the window it was built into still exists, and the base goes last
    // because the view uses its controller and library.
    void TearDown() override
    {
        view.reset();
        window.reset();
        PaneFixture::TearDown();
    }
    // The width goes to the view alone; the window stays 360 wide. A test selects its items before
    // this call, so the view opens on their tab.
    void build(int width = 360)
    {
        view = LIDetailsView::create(owner, controller, window.get(), editButton, QSize(width, 520));
        view->setLibrary(library.get());
        window->show();
        settle();
    }
    // Events and pending work may change the tab, so the pane is fetched after them. Call this
    // after a change and before reading tabs, titles or fields.
    void settle()
    {
        QCoreApplication::processEvents();
        platform::RunLoop::main().runPending();
        if (auto *pane = view ? view->paneForTab(view->tabView()->currentIndex()) : nullptr)
            pane->relayoutOrderedDetailFields();
    }
    // Writes the stored value between the two change calls, so that a view already watching the
    // item hears of it. The first call has to come before the write and the second after it.
    static void store(LIMedia &item, const QString &key, const Value &value)
    {
        item.willChangeValueForKey(key);
        item.takeStoredValueForKey(value, key);
        item.didChangeValueForKey(key);
    }
    // Puts an item into the loading state without asking any server. The specification is stored
    // before state 21, because loading without a specification is a case of its own that shows tab
    // 4.
    static void startLookup(LIMedia &item, int fetchType)
    {
        auto spec = std::make_shared<LIFetchSpecification>();
        spec->setFetchType(fetchType);
        // Reads the item's state while it is still the one from before the lookup; after the last
        // line it would be 21.
        spec->setOriginalValue(Value(item.state()), QStringLiteral("state"));
        store(item, QStringLiteral("deepLookupFetchSpecification"), Value(spec));
        store(item, QStringLiteral("state"), Value(21));
    }
    // The footer is null when there is no switcher. The comparison comes first, so isVisible() is
    // not called on a null footer.
    bool switcherShown() const
    {
        return view->footerView() == view->segmentedControlClippingView() && view->footerView()->isVisible();
    }
    int shownTab() const { return view->tabView()->currentIndex(); }
    // Gives a field of the product pane by its short key: "title" becomes "selection.title". The
    // tests assert the result before they use it, since the field may not be there.
    VQDetailTextField *productField(const QString &key) const
    {
        return field(view->paneForTab(LIDetailsView::IntrinsicsTab), QStringLiteral("selection.") + key);
    }

    std::shared_ptr<platform::DynamicObject> owner;
    std::unique_ptr<QWidget> window;
    QPushButton *editButton = nullptr;
    std::shared_ptr<LIDetailsView> view;
};

// Walks one book through the user's tabs, the empty selection and back, checking that the
// switcher, the edit switch and the remembered tab agree with the tab shown.
TEST_F(DetailsViewFixture, TheSwitcherAndEditSwitchFollowTheTab)
{
    auto book = item(QStringLiteral("Book"));
    select({book});
    build();
    ASSERT_EQ(view->widget()->parentWidget(), window.get());
    EXPECT_EQ(view->detailTabViewSelectedIndex(), 0);
    EXPECT_EQ(shownTab(), 0);
    EXPECT_TRUE(switcherShown());
    EXPECT_FALSE(editButton->isHidden());
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("Item Info"));
    EXPECT_EQ(view->segmentedControl()->selectedSegment(), 0);
    // With the footer shown the panes end at the footer's top edge; without it 1 point above
    // the view's bottom.
    EXPECT_EQ(view->tabView()->geometry(), QRect(0, 16, 360, 520 - 16 - 23));
    if (qEnvironmentVariableIsSet("VL_DETAIL_SCREENSHOTS"))
        window->grab().save(QStringLiteral("/tmp/details-view.png"));

    // The switcher: segment 2 shows the similar items and hides the edit switch.
    view->segmentedControl()->action(2);
    settle();
    EXPECT_EQ(shownTab(), 2);
    // The switcher's action counts as the user's choice and is remembered, which the return to the
    // book at the end relies on.
    EXPECT_EQ(view->lastTabIndexTheUserActuallySelectedAndWasNotForcedInto(), 2);
    EXPECT_TRUE(switcherShown());
    EXPECT_TRUE(editButton->isHidden());
    EXPECT_FALSE(view->isEditingDetailView());

    // Nothing selected: the empty tab, no switcher; the switcher's action is then ignored.
    select({});
    settle();
    EXPECT_EQ(shownTab(), 7);
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("No Selection"));
    // The switcher is taken out of the footer and hidden, but it still exists and comes back with
    // the next selection.
    EXPECT_EQ(view->footerView(), nullptr);
    EXPECT_FALSE(view->segmentedControlClippingView()->isVisible());
    EXPECT_TRUE(editButton->isHidden());
    // The panes are now 503 points high, against 481 while the footer was there.
    EXPECT_EQ(view->tabView()->geometry(), QRect(0, 16, 360, 520 - 16 - 1));
    // Without a switcher the call changes neither the tab nor the remembered 2. Had it stored 1,
    // the book would come back on the wrong tab.
    view->takeDetailTabIndexFrom(1);
    EXPECT_EQ(shownTab(), 7);
    EXPECT_EQ(view->lastTabIndexTheUserActuallySelectedAndWasNotForcedInto(), 2);

    // Selected again: back on the user's tab.
    select({book});
    settle();
    EXPECT_EQ(shownTab(), 2);
    EXPECT_TRUE(switcherShown());
}

// Each pane has a controller of its own, and the view fills the one of the pane shown. A hidden
// pane holds an empty selection and so does no work for items nobody sees.
TEST_F(DetailsViewFixture, OnlyTheShownPaneFollowsTheSelection)
{
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B"));
    select({a});
    build();
    // Counts the items that the pane on the given tab has been handed.
    auto shownBy = [&](int tab) { return view->paneForTab(tab)->controller()->selectedObjects().size(); };
    EXPECT_EQ(shownBy(0), 1u);
    EXPECT_EQ(shownBy(1), 0u);
    // The selection changes after the switch, so pane 1 must take up the new item while pane 0 is
    // emptied of the old one.
    view->takeDetailTabIndexFrom(1);
    select({b});
    settle();
    ASSERT_EQ(shownBy(1), 1u);
    EXPECT_EQ(view->paneForTab(1)->controller()->selectedObjects()[0].object().get(), b.get());
    EXPECT_EQ(shownBy(0), 0u);
    // An edit through the shown pane reaches the inspected item, in the inspected items' undo.
    view->paneForTab(1)->controller()->selection()->setValueForKey(Value(QStringLiteral("Shelf 2")),
                                                                   QStringLiteral("location"));
    EXPECT_EQ(b->valueForKey("location").toString(), QStringLiteral("Shelf 2"));
    EXPECT_TRUE(undo->canUndo());
}

TEST_F(DetailsViewFixture, AViewWithoutItsOwnerOrControllerIsNotBuilt)
{
    // The first pass leaves out the owner and the second the controller, so each is shown to be
    // required by itself.
    for (bool withOwner : {false, true}) {
        SCOPED_TRACE(withOwner);
        try {
            LIDetailsView::create(withOwner ? owner : nullptr, withOwner ? nullptr : controller, window.get());
            // Reached only when create() returns without throwing, so a view built by mistake
            // fails the test.
            ADD_FAILURE() << "built without its outlets";
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
            EXPECT_TRUE(e.reason().contains(QStringLiteral("LIDetailsView")));
            EXPECT_TRUE(e.reason().contains(QStringLiteral("nib hooked up wrong")));
        }
    }
    // Neither failed attempt may leave a half-built tab view behind in the window.
    EXPECT_TRUE(window->findChildren<QStackedWidget *>().isEmpty());
}

TEST_F(DetailsViewFixture, AHundredPointSwitcherHasSegmentsOf30And31And31)
{
    select({item(QStringLiteral("Book"))});
    // The switcher is 8 points wider than the view. At 92 it runs from -4 to 96, so 4 points are
    // cut off at each side and the 92 between them are shared.
    build(92);
    auto *switcher = view->segmentedControl();
    EXPECT_EQ(switcher->geometry(), QRect(-4, -1, 100, 26));
    EXPECT_EQ(switcher->segmentWidth(0), 30);
    EXPECT_EQ(switcher->segmentWidth(1), 31);
    EXPECT_EQ(switcher->segmentWidth(2), 31);
    // Positions count from the switcher's own left edge, with its 4 clipped points in front.
    // Segment 0 ends before 34, segment 1 covers 34 to 64, and 4 + 61 = 65 is the first point of
    // segment 2.
    EXPECT_EQ(switcher->segmentAt(4 + 29), 0);
    EXPECT_EQ(switcher->segmentAt(4 + 30), 1);
    EXPECT_EQ(switcher->segmentAt(4 + 61), 2);
    EXPECT_EQ(switcher->label(2), QStringLiteral("Similar"));
}

TEST_F(DetailsViewFixture, LookupStatesForceTheirPanesAndTheUserTabComesBack)
{
    auto book = item(QStringLiteral("Book"));
    select({book});
    build();
    // This is the tab to come back to: the forced tabs 6 and 3 below must not overwrite it.
    view->takeDetailTabIndexFrom(1);
    EXPECT_EQ(shownTab(), 1);

    startLookup(*book, LIFetchSpecification::Exact);
    settle();
    EXPECT_EQ(shownTab(), 6);
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("Looking Up"));
    EXPECT_FALSE(switcherShown());
    EXPECT_TRUE(editButton->isHidden());

    // The lookup ends: the user's tab again.
    store(*book, QStringLiteral("deepLookupFetchSpecification"), Value());
    // The item leaves the loading state, and with the specification already cleared nothing forces
    // a tab any more.
    store(*book, QStringLiteral("state"), Value(0));
    settle();
    EXPECT_EQ(shownTab(), 1);

    // A borrower shown: the loan tab, in edit mode whatever the user asked for.
    owner->setValueForKey(Value(true), QStringLiteral("isShowingBorrower"));
    settle();
    EXPECT_EQ(shownTab(), 3);
    EXPECT_TRUE(view->isEditingDetailView());
    owner->setValueForKey(Value(false), QStringLiteral("isShowingBorrower"));
    settle();
    EXPECT_EQ(shownTab(), 1);
}

// Tabs and titles can change apart from each other: the new-item tab stays while its header goes
// from a new item to a failed lookup. What the header says of the failure also depends on the shop
// settings.
TEST_F(DetailsViewFixture, AFailedLookupSaysSoInTheHeaderAndWhyWhenLookupsAreOff)
{
    auto book = item(QStringLiteral("Book"));
    auto other = item(QStringLiteral("Other"));
    select({book});
    build();
    ASSERT_TRUE(LIShopSettings::current().subscriptionIdentifier.isEmpty());  // the tests' build sets none
    startLookup(*book, LIFetchSpecification::Fuzzy);
    settle();
    EXPECT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("New Item"));

    // It fails while its pane stays: the header follows the state.
    store(*book, QStringLiteral("deepLookupFetchSpecification"), Value());
    store(*book, QStringLiteral("state"), Value(30));
    settle();
    EXPECT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("Lookups Are Off"));
    EXPECT_TRUE(view->headerView()->toolTip().contains(QStringLiteral("subscription identifier")));

    // With lookups on it says nothing was found; another item on the same pane reads as new.
    LIShopSettings on = LIShopSettings::current();
    on.subscriptionIdentifier = QStringLiteral("VLTESTSUBSCRIPTION01");
    LIShopSettings::setOverride(on);
    // Selecting another item and then the book again makes the view work out the header afresh
    // under the new settings.
    select({other});
    settle();
    select({book});
    settle();
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("Nothing Found"));
    store(*other, QStringLiteral("state"), Value(-1));
    select({other});
    settle();
    EXPECT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("New Item"));
    // The explanation belongs to the switched-off lookups and must not stay behind on another
    // item.
    EXPECT_TRUE(view->headerView()->toolTip().isEmpty());
    // The override holds for the whole process. Left in place, it would break the empty identifier
    // that this test asserts at its start.
    LIShopSettings::setOverride(std::nullopt);
}

// A tab switch first has to end the edit in the pane shown. Text that is no date cannot be stored,
// so the edit stays open and the switch is turned down.
TEST_F(DetailsViewFixture, ARefusedSwitchKeepsThePaneAndSetsTheIndexBack)
{
    auto book = item(QStringLiteral("Dated"));
    select({book});
    build();
    view->setUserRequestsEditingDetailView(true);
    settle();
    VQDetailTextField *date = productField(QStringLiteral("publishDate"));
    ASSERT_TRUE(date);
    std::vector<int> announced;
    // The handler writes into announced by reference. The watch is declared after it and so is
    // destroyed first.
    auto watch =
        platform::observe(view, QStringLiteral("detailTabViewSelectedIndex"), {},
                          [&](const platform::Change &) { announced.push_back(view->detailTabViewSelectedIndex()); });

    vltest::inPass([&] {
        type(date, QStringLiteral("not a date at all"));
        view->setValueForKey(Value(1), QStringLiteral("detailTabViewSelectedIndex"));
    });
    EXPECT_EQ(shownTab(), 0);
    EXPECT_EQ(view->detailTabViewSelectedIndex(), 0);
    // There is one announcement, and the index already reads 0 when it arrives, so a listener does
    // not see the refused 1.
    EXPECT_EQ(announced, std::vector<int>{0});
    EXPECT_TRUE(date->isEditing());
    EXPECT_TRUE(book->valueForKey("publishDate").isNilOrNull());
    // The switcher's click is refused too, and the switcher stays on the pane shown.
    vltest::inPass([&] { view->segmentedControl()->action(1); });
    EXPECT_EQ(shownTab(), 0);
    // The switcher is put back as well; otherwise it would mark segment 1 above pane 0.
    EXPECT_EQ(view->segmentedControl()->selectedSegment(), 0);

    // A valid edit lets the switch through, storing the edit first.
    vltest::inPass([&] {
        // With the bad text selected, the insertion replaces it instead of adding to it.
        date->fieldEditor()->selectAll();
        date->fieldEditor()->insertPlainText(QStringLiteral(""));
        view->setValueForKey(Value(1), QStringLiteral("detailTabViewSelectedIndex"));
    });
    EXPECT_EQ(shownTab(), 1);
    EXPECT_FALSE(date->isEditing());
}

// The same call has three outcomes: nothing on the similar items, a move to the product data from
// tab 1, and nothing for two items.
TEST_F(DetailsViewFixture, EditTitleFieldOnTheUserTabs)
{
    auto book = item(QStringLiteral("Book"));
    select({book});
    build();

    // Tab 2: nothing happens.
    view->takeDetailTabIndexFrom(2);
    view->editTitleField();
    settle();
    EXPECT_EQ(shownTab(), 2);
    EXPECT_FALSE(view->userRequestsEditingDetailView());

    // Tab 1: edit mode on, the product pane with its title being edited.
    view->takeDetailTabIndexFrom(1);
    vltest::inPass([&] { view->editTitleField(); });
    EXPECT_EQ(shownTab(), 0);
    EXPECT_TRUE(view->userRequestsEditingDetailView());
    EXPECT_TRUE(view->isEditingDetailView());
    EXPECT_TRUE(view->headerView()->isEditing());
    VQDetailTextField *title = productField(QStringLiteral("title"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isEditing());
    // Closes the title's edit before the next part, since an open edit can hold up a tab switch.
    vltest::inPass([&] { EXPECT_TRUE(VQEndEditing(window.get())); });

    // Two items: nothing.
    view->setUserRequestsEditingDetailView(false);
    // From tab 1 a single item has just moved to tab 0, so staying on 1 below is due to the second
    // item.
    view->takeDetailTabIndexFrom(1);
    select({book, item(QStringLiteral("Other"))});
    settle();
    view->editTitleField();
    EXPECT_EQ(shownTab(), 1);
    EXPECT_FALSE(view->userRequestsEditingDetailView());
}

// An item entered by hand must not open on the similar items, even if that was the user's last
// tab, because its title is to be typed next.
TEST_F(DetailsViewFixture, AnItemEnteredByHandOpensOnTheProductDataEditingItsTitle)
{
    auto unknown = item(QStringLiteral("Unknown"));
    store(*unknown, QStringLiteral("state"), Value(30));
    select({unknown});
    build();
    EXPECT_EQ(shownTab(), 4);
    view->setValueForKey(Value(2), QStringLiteral("lastTabIndexTheUserActuallySelectedAndWasNotForcedInto"));

    // The new-item panel's hand entry puts the item in state 99, then asks for the title.
    store(*unknown, QStringLiteral("state"), Value(99));
    settle();
    // State 99 shows the product data and also overwrites the remembered 2 with 0. This has to
    // happen before editTitleField(), which does nothing on tab 2.
    EXPECT_EQ(shownTab(), 0);
    EXPECT_EQ(view->lastTabIndexTheUserActuallySelectedAndWasNotForcedInto(), 0);
    vltest::inPass([&] { view->editTitleField(); });
    ASSERT_TRUE(productField(QStringLiteral("title")));
    EXPECT_TRUE(productField(QStringLiteral("title"))->isEditing());
    vltest::inPass([&] { VQEndEditing(window.get()); });
}

// Calls the view from a worker thread and records on which thread its observers run.
TEST_F(DetailsViewFixture, AServerChangeReportedOnAnotherThreadIsAnnouncedOnTheMainThread)
{
    select({item(QStringLiteral("Book"))});
    build();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> heardOn;
    auto watch = platform::observe(view, QStringLiteral("lookupIsInProgressForSelection"), {},
                                   [&](const platform::Change &) { heardOn.push_back(std::this_thread::get_id()); });
    // Atomic because the worker sets it while the main thread polls it.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        view->_lookupMediaServerDidChange();
        returned = true;
    });
    // The main thread has to keep running its loop here: the worker waits for it, so joining at
    // once would leave both waiting for each other.
    EXPECT_TRUE(vltest::pumpUntil([&] { return returned.load(); }, 10));
    worker.join();
    // The worker waited for the main thread: the announcement was made before it returned.
    ASSERT_EQ(heardOn.size(), 1u);
    EXPECT_EQ(heardOn[0], mainThread);
}

// A document with a library, as the library document publishes it.
class LibraryHoldingDocument : public platform::Document {
    VQ_OBJECT(LibraryHoldingDocument, platform::Document, platform::ClassDescriptor)
public:
    static void declareKeys(platform::KeyTable<LibraryHoldingDocument> &keys)
    {
        // Published by key, since the code that searches the open documents for a library cannot
        // know this class.
        keys.field("library", &LibraryHoldingDocument::library);
    }
    std::shared_ptr<platform::Object> library;
};
VQ_DEFINE_CLASS(LibraryHoldingDocument)

TEST_F(PaneFixture, TheDetailsWindowShowsOneItemAndFindsItsDocumentWhileItIsOpen)
{
    auto book = item(QStringLiteral("Windowed"));
    book->takeStoredValueForKey(Value(QStringLiteral("B000WIN")), QStringLiteral("asin"));
    // The window's controller makes the window, the view and the edit switch itself, so this test
    // needs none of the view fixture's parts.
    auto details = LIDetailsWindowController::create(book, library);
    QWidget *window = details->window();
    ASSERT_TRUE(window);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), book->bestKnownTitleWithMediumType());
    vltest::inPass([&] { book->setValueForKey(Value(QStringLiteral("Renamed")), QStringLiteral("title")); });
    // The title was compared before and after the change, so it follows the item and is not just
    // set once.
    EXPECT_EQ(window->windowTitle(), book->bestKnownTitleWithMediumType());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Renamed")));
    ASSERT_TRUE(details->imageHeaderMetalView());
    EXPECT_EQ(details->imageHeaderMetalView()->title(), QStringLiteral("Image"));

    auto view = details->detailsView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->owner().get(), details.get());
    // The controller is the view's owner and answers this key with false, so the loan tab for a
    // borrower is not forced here.
    EXPECT_FALSE(details->valueForKey(QStringLiteral("isShowingBorrower")).toBool());
    EXPECT_TRUE(view->ownerIsDetailsWindow());
    ASSERT_EQ(view->controller()->selectedObjects().size(), 1u);
    EXPECT_EQ(view->controller()->selectedObjects()[0].object().get(), book.get());
    EXPECT_EQ(view->detailTabViewSelectedIndex(), 0);
    auto *pane = qobject_cast<LIIntrinsicsDetailFieldsHoldingView *>(view->paneForTab(0));
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->leftInset(), 12);
    if (qEnvironmentVariableIsSet("VL_DETAIL_SCREENSHOTS"))
        window->grab().save(QStringLiteral("/tmp/details-window.png"));
    // The edit switch of the window turns edit mode on.
    auto *edit = qobject_cast<QPushButton *>(details->outlets().qobject(QStringLiteral("editButton")));
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->isHidden());
    edit->setChecked(true);
    EXPECT_TRUE(view->isEditingDetailView());
    // The binding works both ways: the switch has just set the view's mode, and now the view's
    // mode must set the switch.
    view->setUserRequestsEditingDetailView(false);
    EXPECT_FALSE(edit->isChecked());

    // No document controller: no document, the window's library still serves the panes.
    EXPECT_EQ(view->libraryDocument(), nullptr);
    // The view has its library from create() and does not depend on an open document for it.
    EXPECT_EQ(view->library(), library.get());

    // The library's document, found through the program's document controller while it is open.
    auto documents = std::make_shared<platform::DocumentController>();
    // Kept to be put back at the end, as the shared controller serves the whole process.
    auto previous = platform::DocumentController::setShared(documents);
    auto document = std::make_shared<LibraryHoldingDocument>();
    document->library = library;
    documents->addDocument(document);
    // The document was added after the view was made and is still found, so it is searched for
    // when asked, by the library the two have in common.
    EXPECT_EQ(view->libraryDocument(), document.get());

    // A lookup from the window is named on the library's undo manager.
    undo->removeAllActions();
    vltest::inPass([&] { pane->lookupASIN(); });
    platform::RunLoop::main().runPending();
    // The whole list is compared, so a second lookup or one by another number would fail too.
    EXPECT_EQ(services.lookedUp, QStringList{QStringLiteral("asin:B000WIN")});
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop"));

    // Closed: gone from the window's view.
    documents->removeDocument(document.get());
    // The view gives up the document as soon as the controller no longer lists it, although the
    // test still holds the object.
    EXPECT_EQ(view->libraryDocument(), nullptr);
    platform::DocumentController::setShared(previous);
    details.reset();
}

}  // namespace
