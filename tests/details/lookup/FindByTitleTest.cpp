// "Find by Title" from the new-item panel through the real lookup layer and its worker threads,
// against the loopback web service of the lookup tests.

#include "LookupPaneFixture.h"
#include "WebServiceTestSupport.h"

#include "details/VQDetailButtons.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestClock.h"

#include <QTest>

using platform::Value;

namespace {

using Panel = LINewItemWizardDetailFieldsHoldingView;

// The lookup tests' shop set-up, run inside this fixture.
class Shop : public lookuptest::WebServiceFixture {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void stop() { TearDown(); }
    using WebServiceFixture::answerCountry;
    using WebServiceFixture::fixtureAnswer;
    using WebServiceFixture::serveCovers;
    using WebServiceFixture::service;
};

bool lookupsEnded(const LIMedia &item)
{
    return !LIMediaDownloadingAndLookups::deepLookupFetcher(item) &&
        !LIMediaDownloadingAndLookups::similarLookupFetcher(item);
}

}  // namespace

class FindByTitleTest : public LookupPaneFixture {
protected:
    void SetUp() override
    {
        LookupPaneFixture::SetUp();
        shop.start();
        shop.serveCovers();
    }
    void TearDown() override
    {
        for (const auto &item : library->items())
            LIMediaDownloadingAndLookups::cancelAllLookups(*item);
        shop.service->releaseHeld();
        EXPECT_TRUE(vltest::pumpUntil([] {
            return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                LIMediaDataFetcher::deliveriesInFlight() == 0;
        }));
        platform::RunLoop::main().runPending();
        shop.stop();
        LookupPaneFixture::TearDown();
    }
    // Two countries find something; every other server and the seller pages find nothing.
    void answerWithTwoMatches()
    {
        shop.answerCountry("us", shop.fixtureAnswer("game.xml"));
        shop.answerCountry("uk", shop.fixtureAnswer("book.xml"));
        shop.answerCountry("", shop.fixtureAnswer("empty-items.xml"));
        vltest::LoopbackAnswer nothing;
        nothing.contentType = "text/html";
        nothing.body = "<html>no offers</html>";
        shop.service->route(vltest::pathIs("/exec/varzea/sdp/sai-condition/"), nothing);
    }

    Shop shop;
};

TEST_F(FindByTitleTest, ReturnInTheTitleFindsTheMatchesAndListsThem)
{
    answerWithTwoMatches();
    auto item = waiting<LIUnknownMedia>(QString());
    select({item});
    Panel *panel = makeNewItemPanel();
    auto *list = panel->findByTitleResultsControl();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->plusButtonReplacesCurrentMedia());
    EXPECT_FALSE(rowShown(panel->findByTitleResultsDetailFieldDescription()));
    undo->removeAllActions();

    // A title typed and Return: the edit is stored, then the button's lookup runs.
    auto *title = qobject_cast<VQDetailTextField *>(panel->titleDetailFieldDescription()->valueView());
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(panel->titleDetailFieldDescription()->returnPressesActionButton());
    // The relayouts between keys enable the button once the field holds text.
    vltest::inPass([&] { type(title, QStringLiteral("Harbour")); });
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(panel->lookupTitleButton()->isEnabled());
    vltest::inPass([&] { QTest::keyClick(title->fieldEditor(), Qt::Key_Return); });
    EXPECT_EQ(item->valueForKey("title").toString(), "Harbour");
    vltest::inPass([] { platform::RunLoop::main().runPending(); });
    EXPECT_EQ(undo->undoActionName().left(13), "Find Item on ");

    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*item) && item->state() != 21; }));
    // Several matches: the item waits for the user's choice, and the panel lists them.
    EXPECT_EQ(item->state(), 20);
    const Value results = item->valueForKey("downloadedMedia");
    ASSERT_EQ(results.count(), 2);
    // The list asks the pane for a relayout itself.
    QCoreApplication::processEvents();
    platform::RunLoop::main().runPending();
    ASSERT_EQ(list->downloadedMedia().size(), 2u);
    EXPECT_EQ(list->downloadedMedia()[0], results.at(0).objectAs<LIMedia>());
    EXPECT_EQ(list->downloadedMedia()[1], results.at(1).objectAs<LIMedia>());
    EXPECT_TRUE(rowShown(panel->findByTitleResultsDetailFieldDescription()));
    // Section 0 grew with the list: the number field's band starts below it.
    const QWidget *separator = panel->separatorDetailFieldDescription(Panel::FindByTitle)->valueView();
    EXPECT_GT(separator->y(), list->y() + list->height());
    EXPECT_GT(panel->numericIdentifierDetailFieldDescription()->valueView()->y(), separator->y());
}

TEST_F(FindByTitleTest, FindByNumberLooksUpTheTypedCode)
{
    answerWithTwoMatches();
    auto item = waiting<LIUnknownMedia>(QString());
    select({item});
    Panel *panel = makeNewItemPanel();
    auto *number = qobject_cast<VQDetailTextField *>(panel->numericIdentifierDetailFieldDescription()->valueView());
    ASSERT_NE(number, nullptr);
    vltest::inPass([&] { type(number, QStringLiteral("0306406152")); });
    platform::RunLoop::main().runPending();
    EXPECT_EQ(panel->lookupNumericIdentifierButton()->text(), "Find by ISBN");
    vltest::inPass([&] { QTest::keyClick(number->fieldEditor(), Qt::Key_Return); });
    vltest::inPass([] { platform::RunLoop::main().runPending(); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return !shop.service->requests().empty(); }));
    // The number went to the web service.
    bool asked = false;
    for (const auto &r : shop.service->requests())
        asked = asked || r.parameters.value("ItemId").contains("0306406152");
    EXPECT_TRUE(asked);
    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*item) && item->state() != 21; }));
}
