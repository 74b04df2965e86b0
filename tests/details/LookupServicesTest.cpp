// The panes' shop links and lookups through the lookup layer: a link opens the shop page of the
// item's country, and "Reload Details" starts a real lookup, named on the library's undo manager.

#include "LookupServicesFixture.h"

#include "details/LIDetailsInstallation.h"
#include "details/LINewItemPanel.h"
#include "platform/appkit/ObjectController.h"

using platform::Value;

namespace {

TEST_F(LookupServicesFixture, ALinkAndALookupGoThroughTheLookupLayer)
{
    auto book = item(QStringLiteral("Linked"));
    book->takeStoredValueForKey(Value(QStringLiteral("B000LINK01")), QStringLiteral("asin"));
    book->takeStoredValueForKey(Value(QStringLiteral("de")), QStringLiteral("countryCode"));
    select({book});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();

    // The item's own country's shop: its host and the item's number.
    pane->openBrowserOnPageForSelectedItems();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0].host(), QStringLiteral("view.de.test"));
    EXPECT_TRUE(workspace.opened[0].toString().contains(QStringLiteral("B000LINK01")));

    const auto menu = pane->popUpMenuForKeyPath(QStringLiteral("selection.asin"));
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back().title, QStringLiteral("Reload Details from Shop DE"));

    undo->removeAllActions();
    vltest::inPass([&] { menu.back().run(); });
    platform::RunLoop::main().runPending();
    // Started: still loading, or (on a quick loopback answer taken by the same queued calls)
    // already asked of the service.
    const bool loading = book->isLoading() && LIMediaDownloadingAndLookups::deepLookupFetcher(*book);
    EXPECT_TRUE(loading || asked().contains(QStringLiteral("B000LINK01")));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop DE"));
    EXPECT_TRUE(vltest::pumpUntil([&] { return asked().contains(QStringLiteral("B000LINK01")); }));
    LIMediaDownloadingAndLookups::cancelAllLookups(*book);
}

TEST_F(LookupServicesFixture, ATitleSearchIsInProgressForTheCountryPickedInTheNewItemPanel)
{
    vl::installDetailPanes();
    auto book = item(QStringLiteral("Searched For"));
    select({book});
    auto owner = std::make_shared<platform::DynamicObject>();
    QWidget window;
    auto view = LIDetailsView::create(owner, controller, &window, nullptr, QSize(360, 520));
    window.show();
    auto *panel = qobject_cast<LINewItemWizardDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::NewItemTab));
    ASSERT_TRUE(panel);
    LIShowMediaControl *results = panel->findByTitleResultsControl();
    ASSERT_EQ(view->mediaListOfTab(LIDetailsView::NewItemTab), results);
    int announced = 0;
    auto watch = platform::observe(view, QStringLiteral("lookupIsInProgressForSelection"), {},
                                   [&](const platform::Change &) { ++announced; });
    EXPECT_EQ(view->detailTabViewSelectedIndex(), 0);
    EXPECT_FALSE(view->lookupIsInProgressForSelection());

    hold();
    vltest::inPass([&] { LIMediaDownloadingAndLookups::downloadNewDetailsUsingTitle(*book); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return !asked().isEmpty(); }));
    // A title search shows the new-item panel while it runs, in progress for the country its
    // results list picked.
    EXPECT_EQ(view->detailTabViewSelectedIndex(), int(LIDetailsView::NewItemTab));
    EXPECT_EQ(results->selectedCountryCode(), QStringLiteral("us"));
    EXPECT_EQ(view->lookupStatusString(), QStringLiteral("Gathering results..."));
    // Picking a country in the list reaches the view, which announces the change.
    announced = 0;
    results->setSelectedCountryCode(QStringLiteral("de"));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(view->lookupIsInProgressForSelection());
    results->setSelectedCountryCode(QStringLiteral("xx"));
    EXPECT_EQ(announced, 2);
    EXPECT_FALSE(view->lookupIsInProgressForSelection());
    // A new selection puts the picker back to the default country.
    select({});
    EXPECT_EQ(results->selectedCountryCode(), QStringLiteral("us"));
    select({book});

    release();
    EXPECT_TRUE(vltest::pumpUntil([&] { return !book->isLoading(); }));
    EXPECT_FALSE(view->lookupIsInProgressForSelection());
}

}  // namespace
