// The panes' shop links and lookups through the lookup layer: a link opens the shop page of the
// item's country, and "Reload Details" starts a real lookup, named on the library's undo manager.

#include "PaneFixture.h"

#include "details/LIDetailLookupServices.h"
#include "details/LIDetailsView.h"
#include "platform/appkit/ObjectController.h"
#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIMediaDataFetcher.h"

#include <QPushButton>

#include <condition_variable>
#include <mutex>

using platform::Value;

namespace {

class LookupServicesFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        LIShopSettings s;
        for (const QString &cc : LIMediaServer::countryCodes())
            s.countries[cc] = LIShopCountrySettings{"tag-" + cc, "Shop " + cc.toUpper(), "view." + cc + ".test",
                                                    "sell." + cc + ".test", "ws." + cc + ".test"};
        LIShopSettings::setOverride(s);
        LIAmazonMediaServer::setRequestSpacingInterval(0);
        // The web service answers nothing; the test only sees what was asked.
        LIAmazonMediaServer::setWebServiceHandler([this](LIAmazonMediaServer &server) {
            QString asin;
            if (auto spec = server.fetchSpecification())
                spec->getASIN(&asin, nullptr);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_asked << asin;
            m_released.wait(lock, [this] { return !m_holding; });
        });
        LIDetailLookupServices::install();
    }
    void TearDown() override
    {
        release();
        EXPECT_TRUE(vltest::pumpUntil([] {
            return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                LIMediaDataFetcher::deliveriesInFlight() == 0;
        }));
        platform::RunLoop::main().runPending();
        LIAmazonMediaServer::setWebServiceHandler({});
        LIAmazonMediaServer::resetRequestSpacing();
        LIShopSettings::setOverride(std::nullopt);
        PaneFixture::TearDown();
    }
    QStringList asked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

    // While held, every server the web service is asked of waits (its lookup stays in progress).
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = false;
        }
        m_released.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    QStringList m_asked;
};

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
    EXPECT_TRUE(book->isLoading());
    EXPECT_TRUE(LIMediaDownloadingAndLookups::deepLookupFetcher(*book));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop DE"));
    EXPECT_TRUE(vltest::pumpUntil([&] { return asked().contains(QStringLiteral("B000LINK01")); }));
    LIMediaDownloadingAndLookups::cancelAllLookups(*book);
}

TEST_F(LookupServicesFixture, ATitleSearchIsInProgressForTheCountryPickedInTheNewItemPanel)
{
    // A stand-in new-item panel whose media list has a country picked.
    QString picked = QStringLiteral("de");
    LIDetailsView::setPaneMaker(LIDetailsView::NewItemTab,
                                {[] { return new LIDetailFieldsHoldingView; },
                                 {},
                                 [&picked](LIDetailFieldsHoldingView &) { return picked; },
                                 {}});
    auto book = item(QStringLiteral("Searched For"));
    select({book});
    auto owner = std::make_shared<platform::DynamicObject>();
    QWidget window;
    auto view = LIDetailsView::create(owner, controller, &window, nullptr, QSize(360, 520));
    window.show();
    int announced = 0;
    auto watch = platform::observe(view, QStringLiteral("lookupIsInProgressForSelection"), {},
                                   [&](const platform::Change &) { ++announced; });
    EXPECT_EQ(view->detailTabViewSelectedIndex(), 0);
    EXPECT_FALSE(view->lookupIsInProgressForSelection());

    hold();
    vltest::inPass([&] { LIMediaDownloadingAndLookups::downloadNewDetailsUsingTitle(*book); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return !asked().isEmpty(); }));
    // A title search shows the new-item panel while it runs, in progress for the picked country.
    EXPECT_EQ(view->detailTabViewSelectedIndex(), int(LIDetailsView::NewItemTab));
    EXPECT_TRUE(view->lookupIsInProgressForSelection());
    EXPECT_EQ(view->lookupStatusString(), QStringLiteral("Gathering results..."));
    announced = 0;
    picked = QStringLiteral("xx");
    view->selectedCountryCodeDidChange();
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(view->lookupIsInProgressForSelection());
    picked = QStringLiteral("de");

    release();
    EXPECT_TRUE(vltest::pumpUntil([&] { return !book->isLoading(); }));
    EXPECT_FALSE(view->lookupIsInProgressForSelection());
    LIDetailsView::setPaneMaker(LIDetailsView::NewItemTab, {});
}

}  // namespace
