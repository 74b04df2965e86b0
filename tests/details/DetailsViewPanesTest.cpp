// The details view with all its panes over the real lookup layer: an item awaiting
// identification on the new-item panel, a lookup in progress on its own pane, the matches as a
// media list whose plus button makes one the current item, and the recommendations.

#include "LookupServicesFixture.h"

#include "details/LIDetailsInstallation.h"
#include "details/LIDetailsWindowController.h"
#include "details/LILookupPaneLookups.h"
#include "details/LINewItemPanel.h"
#include "details/LIShowMediaLookups.h"
#include "details/LISimilarItemsDetailFieldsHoldingView.h"
#include "details/VQDetailButtons.h"
#include "model/LIUnknownMedia.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using platform::Value;

namespace {

// Puts a real details view into a window over the lookup services. A test prepares and selects its
// items, calls build(), and calls settle() after a change before it reads the tab or the fields.
// The window controller's test at the end makes its own view instead and leaves the one here null.
class DetailsViewPanes : public LookupServicesFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the undo manager, controller and library used below come from it.
        LookupServicesFixture::SetUp();
        vl::installDetailPanes();
        LILookupPaneLookups::install();
        LIShowMediaLookups::install();
        // The shop country of the user's choice, whatever the machine's locale says.
        platform::UserDefaults::standard().setObject(Value(QStringLiteral("us")), QStringLiteral("ImportCountryCode"));
        controller->setUndoManager(undo.get());
        owner = std::make_shared<platform::DynamicObject>();
        window = std::make_unique<QWidget>();
        window->resize(360, 620);
        // As the library document does: an item replaced by another kind is selected instead.
        classChange = platform::NotificationCenter::defaultCenter().addObserver(
            LIMediaDownloadingAndLookups::DidChangeClassNotification, nullptr, [this](const platform::Notification &n) {
                // The notification gives a bare sender address, while select() takes shared
                // pointers, so the item is looked up in the library. A sender that is not in the
                // library changes nothing.
                for (const auto &m : library->items())
                    if (m.get() == n.sender)
                        select({m});
            });
    }
    void TearDown() override
    {
        // The observer's handler captures this and uses the library, so it is removed before
        // anything it needs is gone. The view then goes before the window that it was built into.
        classChange.remove();
        view.reset();
        window.reset();
        // These services are shared by the whole process; cleared here, they do not reach the
        // tests that follow.
        LIShowMediaServices::setShared(nullptr);
        LILookupPaneServices::setShared(nullptr);
        LookupServicesFixture::TearDown();
    }
    // Passes no edit button. With withLibrary false the view starts without a library, so that a
    // test can hand it over later and watch the lists change.
    void build(bool withLibrary = true)
    {
        view = LIDetailsView::create(owner, controller, window.get(), nullptr, QSize(360, 620));
        if (withLibrary)
            view->setLibrary(library.get());
        window->show();
        settle();
    }
    // Qt's posted events run first, then the run loop's pending work. Both can switch the tab, so
    // the current pane is looked up after them and its fields laid out last. Without a view the
    // work stops there.
    void settle()
    {
        QCoreApplication::processEvents();
        platform::RunLoop::main().runPending();
        if (auto *pane = view ? view->paneForTab(view->tabView()->currentIndex()) : nullptr)
            pane->relayoutOrderedDetailFields();
    }
    int shownTab() const { return view->tabView()->currentIndex(); }
    // A downloaded result of parent: not in the library, known by its shop number and country.
    static std::shared_ptr<LIBook> result(LIMedia &parent, const char *title, const char *asin, const char *country)
    {
        auto m = std::make_shared<LIBook>();
        m->takeStoredValueForKey(Value(QString::fromLatin1(title)), QStringLiteral("title"));
        m->takeStoredValueForKey(Value(QString::fromLatin1(asin)), QStringLiteral("asin"));
        m->takeStoredValueForKey(Value(QString::fromLatin1(country)), QStringLiteral("countryCode"));
        m->setParentMedium(&parent);
        return m;
    }
    // Gives the form stored under "downloadedMedia" and "similarProducts": an array of platform
    // objects in the order of items. An empty vector gives an empty array.
    static Value listOf(const std::vector<std::shared_ptr<LIBook>> &items)
    {
        platform::ValueArray list;
        for (const auto &m : items)
            list.push_back(Value(std::static_pointer_cast<platform::Object>(m)));
        return Value(list);
    }

    std::shared_ptr<platform::DynamicObject> owner;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<LIDetailsView> view;
    // Kept so that TearDown can end the observation, whose handler points at this fixture.
    platform::NotificationCenter::Observation classChange;
};

// Follows one unidentified item from the new-item panel to a movie entered by hand. The movie is
// another object than the unknown item, so the selection has to move to it through the observer
// set up in SetUp.
TEST_F(DetailsViewPanes, AnItemOfUnknownKindIsIdentifiedOnTheNewItemPanel)
{
    auto unknown = std::make_shared<LIUnknownMedia>();
    // State -1 on an item that is not loading stands for one still to be identified, which forces
    // the new-item tab.
    unknown->takeStoredValueForKey(Value(-1), QStringLiteral("state"));
    vltest::inPass([&] { library->addItemsFromArray({unknown}); });
    select({unknown});
    build();

    EXPECT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("New Item"));
    auto *panel = qobject_cast<LINewItemWizardDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::NewItemTab));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // The panel holds the view as a LILookupPaneHost, so the view's address is converted to that
    // base before the two are compared.
    EXPECT_EQ(panel->lookupPaneHost(), static_cast<LILookupPaneHost *>(view.get()));
    // Edit mode is on here although the test has not asked for it: this tab brings it along.
    EXPECT_TRUE(view->isEditingDetailView());
    EXPECT_TRUE(isShown(panel, QStringLiteral("selection.title")));
    EXPECT_TRUE(panel->byHandUnknownMediumMatrix()->isVisible());

    // The view's title editing reaches the panel on its tab.
    vltest::inPass([&] { view->editTitleField(); });
    ASSERT_TRUE(field(panel, QStringLiteral("selection.title")));
    EXPECT_TRUE(field(panel, QStringLiteral("selection.title"))->isEditing());
    // Ends the title's edit, so that the click below starts with no field open.
    vltest::inPass([&] { EXPECT_TRUE(VQEndEditing(window.get())); });

    // "Add blank movie." with the user last on the similar items: a movie in state 99, shown on
    // the product data with its title being edited.
    view->setValueForKey(Value(2), QStringLiteral("lastTabIndexTheUserActuallySelectedAndWasNotForcedInto"));
    vltest::inPass([&] { panel->byHandUnknownMediumMatrix()->cell(1)->click(); });
    // Runs what the click left for the run loop, in a pass of its own, before the selection is
    // read.
    vltest::inPass([] { platform::RunLoop::main().runPending(); });
    settle();
    // The size is asserted first because front() on an empty selection is undefined.
    ASSERT_EQ(controller->selectedObjects().size(), 1u);
    auto movie = controller->selectedObjects().front().objectAs<LIMovie>();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->state(), 99);
    // Tab 2 was the remembered one, so landing on the product data shows that state 99 overrides
    // the user's last choice.
    EXPECT_EQ(shownTab(), int(LIDetailsView::IntrinsicsTab));
    EXPECT_TRUE(view->userRequestsEditingDetailView());
    VQDetailTextField *title = field(view->paneForTab(LIDetailsView::IntrinsicsTab), QStringLiteral("selection.title"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isEditing());
    vltest::inPass([&] { VQEndEditing(window.get()); });
}

TEST_F(DetailsViewPanes, ALookupByNumberShowsTheLookupInProgressPaneWhileItRuns)
{
    auto book = item(QStringLiteral("Looked Up"));
    book->takeStoredValueForKey(Value(QStringLiteral("B000WAIT01")), QStringLiteral("asin"));
    select({book});
    build();
    EXPECT_EQ(shownTab(), int(LIDetailsView::IntrinsicsTab));

    // From here to release() the lookup stays unanswered, which gives the test time to look at the
    // loading state.
    hold();
    vltest::inPass([&] { LIMediaDownloadingAndLookups::downloadNewDetailsUsingASIN(*book); });
    // The lookup runs on after the call returns, so the test waits until the number has been asked
    // for before it reads the tab.
    ASSERT_TRUE(vltest::pumpUntil([&] { return asked().contains(QStringLiteral("B000WAIT01")); }));
    settle();
    EXPECT_EQ(shownTab(), int(LIDetailsView::FetchInProgressTab));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("Looking Up"));
    auto *pane =
        qobject_cast<LIFetchInProgressDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::FetchInProgressTab));
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->progressIndicator()->isVisible());
    EXPECT_TRUE(isShown(pane, QStringLiteral("selection.bestAvailableTitleDuringLoading")));

    // The lookup ends: its pane goes, and its spinner with it.
    release();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !book->isLoading(); }));
    settle();
    // Checks that the progress pane is left, not which tab comes next.
    EXPECT_NE(shownTab(), int(LIDetailsView::FetchInProgressTab));
    // The pane is used after its tab was left: the view keeps its panes across a switch, and a
    // hidden pane must not leave its spinner showing.
    EXPECT_FALSE(pane->progressIndicator()->isVisible());
}

// Takes a choice among matches through its full course: the list filtered by country, the click,
// the lookup that the click starts, and one undo.
TEST_F(DetailsViewPanes, ThePlusButtonOfAMatchMakesItTheCurrentItemInOneUndoStep)
{
    auto book = item(QStringLiteral("Harbour"));
    // Two matches carry "us", the country stored in SetUp, and one carries "de". The list
    // therefore shows 2 of the 3, and the second country gives the picker something to choose.
    const std::vector<std::shared_ptr<LIBook>> matches = {result(*book, "Harbour Lights", "B000MATCH1", "us"),
                                                          result(*book, "Harbour Days", "B000MATCH2", "us"),
                                                          result(*book, "Hafen", "B000MATCH3", "de")};
    book->takeStoredValueForKey(listOf(matches), QStringLiteral("downloadedMedia"));
    // State 20 is the one with matches to choose from; it forces the new-item tab even though
    // nothing is loading.
    book->takeStoredValueForKey(Value(20), QStringLiteral("state"));
    select({book});
    build();

    ASSERT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
    auto *panel = qobject_cast<LINewItemWizardDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::NewItemTab));
    ASSERT_TRUE(panel);
    LIShowMediaControl *list = panel->findByTitleResultsControl();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->plusButtonReplacesCurrentMedia());
    EXPECT_EQ(list->library(), library.get());
    // The shop country's matches, with a picker for the two countries found.
    EXPECT_EQ(list->selectedCountryCode(), QStringLiteral("us"));
    ASSERT_EQ(list->displayedMedia().size(), 2u);
    EXPECT_TRUE(list->countryPickerShouldBeEnabled());
    // Guards the index 1 used on the next line.
    ASSERT_GE(list->addButtons().size(), 2u);
    QAbstractButton *plus = list->addButtons()[1];
    EXPECT_TRUE(plus->isVisible());
    // Buttons follow the order of the displayed media: the filter drops only the last match, so
    // button 1 still belongs to matches[1], B000MATCH2.
    EXPECT_EQ(list->itemOfButton(plus), matches[1]);

    // Drops the steps left from the set-up, so that the count of 1 below comes from the click
    // alone.
    undo->removeAllActions();
    vltest::inPass([&] { plus->click(); });
    vltest::inPass([] { platform::RunLoop::main().runPending(); });
    // The book that was selected takes over the match's number; the match does not take its place
    // as an object.
    EXPECT_EQ(book->valueForKey(QStringLiteral("asin")).toString(), QStringLiteral("B000MATCH2"));
    EXPECT_EQ(undo->undoCount(), 1);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop US"));
    // The choice also starts a lookup by the new number. The test waits for the request and then
    // for its end, so that the undo does not run in the middle of loading.
    ASSERT_TRUE(vltest::pumpUntil([&] { return asked().contains(QStringLiteral("B000MATCH2")); }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return !book->isLoading(); }));
    platform::RunLoop::main().runPending();

    // One undo takes the choice back.
    undo->undo();
    EXPECT_NE(book->valueForKey(QStringLiteral("asin")).toString(), QStringLiteral("B000MATCH2"));
}

// Opens the separate list of matches and leaves it by its back button, which must undo the state
// of the search and not just switch the tab.
TEST_F(DetailsViewPanes, TheChoiceAmongMatchesGoesBackToTheNewItemPanel)
{
    auto book = item(QStringLiteral("Harbour"));
    const std::vector<std::shared_ptr<LIBook>> matches = {result(*book, "Harbour Lights", "B000MATCH1", "us"),
                                                          result(*book, "Harbour Days", "B000MATCH2", "us")};
    book->takeStoredValueForKey(listOf(matches), QStringLiteral("downloadedMedia"));
    book->takeStoredValueForKey(Value(20), QStringLiteral("state"));
    select({book});
    build();
    // Shown only when asked for by index.
    view->setValueForKey(Value(int(LIDetailsView::ChooseMatchTab)), QStringLiteral("detailTabViewSelectedIndex"));
    settle();
    ASSERT_EQ(shownTab(), int(LIDetailsView::ChooseMatchTab));
    auto *pane =
        qobject_cast<LIChooseMatchingMediumDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::ChooseMatchTab));
    ASSERT_TRUE(pane);
    EXPECT_TRUE(view->isEditingDetailView());
    LIShowMediaControl *list = pane->showMediaControl();
    // The view's lookup by tab and the pane's own accessor must lead to the same control, since
    // other code may use either.
    ASSERT_EQ(view->mediaListOfTab(LIDetailsView::ChooseMatchTab), list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->plusButtonReplacesCurrentMedia());
    EXPECT_EQ(list->library(), library.get());
    EXPECT_EQ(list->displayedMedia().size(), 2u);

    vltest::inPass([&] { pane->goBackButton()->click(); });
    vltest::inPass([] { platform::RunLoop::main().runPending(); });
    settle();
    // Going back turns state 20 into -1 and drops the stored matches, so the item counts as
    // unidentified again and the new-item tab is forced.
    EXPECT_EQ(book->state(), -1);
    EXPECT_TRUE(book->valueForKey(QStringLiteral("downloadedMedia")).isNilOrNull());
    EXPECT_EQ(shownTab(), int(LIDetailsView::NewItemTab));
}

// Shows the same two recommendations first without a library and then with one, where the order
// and the button depend on what is already owned.
TEST_F(DetailsViewPanes, TheRecommendationsTabListsTheSimilarItemsAndFollowsTheLibrary)
{
    auto owned = item(QStringLiteral("Owned"));
    // The owned item gets the number of similar[0]. The two are separate objects, so the shop
    // number is what tells the list that the recommendation is already in the library.
    vltest::inPass([&] { owned->setValueForKey(Value(QStringLiteral("B000OWNED1")), QStringLiteral("asin")); });
    auto book = item(QStringLiteral("Liked"));
    const std::vector<std::shared_ptr<LIBook>> similar = {result(*book, "Also owned", "B000OWNED1", "us"),
                                                          result(*book, "Not yet", "B000NEWON1", "us")};
    book->takeStoredValueForKey(listOf(similar), QStringLiteral("similarProducts"));
    select({book});
    // No library at first: nothing counts as in it.
    build(false);
    // Goes the way of a user's choice, so the tab is also remembered as the user's and settle()
    // does not fall back to another.
    view->takeDetailTabIndexFrom(LIDetailsView::SimilarItemsTab);
    settle();

    ASSERT_EQ(shownTab(), int(LIDetailsView::SimilarItemsTab));
    auto *pane =
        qobject_cast<LISimilarItemsDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::SimilarItemsTab));
    ASSERT_TRUE(pane);
    LIShowMediaControl *list = pane->similarItemsControl();
    ASSERT_EQ(view->mediaListOfTab(LIDetailsView::SimilarItemsTab), list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->headerText().startsWith(QStringLiteral("Here are some other items you might like.")));
    ASSERT_EQ(list->displayedMedia().size(), 2u);
    // Without a library the list keeps the stored order, so similar[0] comes first.
    EXPECT_EQ(list->displayedMedia()[0], similar[0]);

    // Given the library, the item already in it goes last with the find-in-library button.
    view->setLibrary(library.get());
    settle();
    EXPECT_EQ(list->library(), library.get());
    ASSERT_EQ(list->displayedMedia().size(), 2u);
    // The library turns the order round: "Not yet" moves to the front and "Also owned" to the end,
    // so button 1 below belongs to the owned item.
    EXPECT_EQ(list->displayedMedia()[0], similar[1]);
    EXPECT_EQ(list->displayedMedia()[1], similar[0]);
    ASSERT_GE(list->addButtons().size(), 2u);
    EXPECT_EQ(list->addButtons()[1]->kind(), VQDetailLinkToWebButton::Kind::FindInLibrary);
}

// A document with a library, as the library document publishes it.
class PanesLibraryDocument : public platform::Document {
    VQ_OBJECT(PanesLibraryDocument, platform::Document, platform::ClassDescriptor)
public:
    static void declareKeys(platform::KeyTable<PanesLibraryDocument> &keys)
    {
        // Makes the member readable by its key. The program's code does not know this test class,
        // so the key is its way to the document's library.
        keys.field("library", &PanesLibraryDocument::library);
    }
    std::shared_ptr<platform::Object> library;
};
VQ_DEFINE_CLASS(PanesLibraryDocument)

TEST_F(DetailsViewPanes, ADetailsWindowsMediaListsKnowTheOpenDocumentAndForgetItOnceClosed)
{
    auto documents = std::make_shared<platform::DocumentController>();
    // The shared controller belongs to the whole process; the former one is kept here and put back
    // at the end.
    auto previous = platform::DocumentController::setShared(documents);
    auto document = std::make_shared<PanesLibraryDocument>();
    document->library = library;
    documents->addDocument(document);
    auto book = item(QStringLiteral("Windowed"));
    // The window's controller builds its own details view, so build() and settle(), which work on
    // the fixture's view, are not used in this test.
    auto details = LIDetailsWindowController::create(book, library);
    details->window()->show();
    QCoreApplication::processEvents();
    auto windowView = details->detailsView();
    ASSERT_TRUE(windowView);
    for (int tab :
         {int(LIDetailsView::SimilarItemsTab), int(LIDetailsView::NewItemTab), int(LIDetailsView::ChooseMatchTab)}) {
        SCOPED_TRACE(tab);
        LIShowMediaControl *list = windowView->mediaListOfTab(tab);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->libraryDocument(), document.get());
        EXPECT_EQ(list->library(), library.get());
    }

    // Closed and gone: the lists hold no document.
    documents->removeDocument(document.get());
    // The document is taken off the controller first, while its address is still at hand, and then
    // the test lets go of it. A list that kept the bare pointer would now point at a dead object.
    document.reset();
    for (int tab : {int(LIDetailsView::SimilarItemsTab), int(LIDetailsView::NewItemTab)})
        EXPECT_EQ(windowView->mediaListOfTab(tab)->libraryDocument(), nullptr);
    platform::DocumentController::setShared(previous);
    details.reset();
}

}  // namespace
