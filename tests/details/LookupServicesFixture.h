#pragma once

// The panes over the real lookup layer: shop settings with a name per country, and a web service
// that answers nothing but records the numbers asked for (and, while held, keeps every server
// waiting so that the lookup stays in progress).

#include "PaneFixture.h"

#include "details/LIDetailLookupServices.h"
#include "details/LIDetailsView.h"
#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIMediaDataFetcher.h"

#include <condition_variable>
#include <mutex>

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
