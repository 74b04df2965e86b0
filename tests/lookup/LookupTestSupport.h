#pragma once

// Fakes for the lookup tests: a scripted shop behind the web-service seam, a recording
// delegate, fixed country sources, and a fixture that leaves the process-wide queue idle.

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIFetchSpecification.h"
#include "lookup/LIMediaDataFetcher.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace lookuptest {

// Country sources with answers the test sets (and may change later).
class FakeCountrySources : public LICountrySources {
public:
    QString systemCountryCode() const override { return get(m_territory); }
    QString addressBookDefaultCountryCode() const override { return get(m_addressBook); }
    QString timeZoneAbbreviation() const override { return get(m_timeZone); }
    QStringList preferredLanguages() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_languages;
    }
    void set(const QString &territory, const QString &addressBook, const QString &timeZone,
             const QStringList &languages)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_territory = territory;
        m_addressBook = addressBook;
        m_timeZone = timeZone;
        m_languages = languages;
    }

private:
    QString get(const QString &v) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return v;
    }
    mutable std::mutex m_mutex;
    QString m_territory, m_addressBook, m_timeZone;
    QStringList m_languages{QStringLiteral("en-US")};
};

// One request the scripted shop saw.
struct ShopCall {
    QString title;    // the lookup's "title" starting value, naming the lookup in tests
    QString country;  // the server's country code
    double at = 0;    // the run loop's monotonic time
};

// Stands in for the web service: records every server run and answers as scripted.
class ScriptedShop {
public:
    ScriptedShop();
    ~ScriptedShop();

    // The first server run of that lookup blocks until released.
    void blockFirstCall(const QString &title);
    void release(const QString &title);
    void releaseAll();
    void addResult(const QString &title, const QString &country, const platform::Dictionary &result);
    void throwIn(const QString &title, const QString &country, const QString &reason);

    std::vector<ShopCall> calls() const;
    std::vector<ShopCall> callsFor(const QString &title) const;
    // Lookups now blocked in their first run.
    int blockedCount() const;
    bool isBlocked(const QString &title) const;
    int maxConcurrent() const;

private:
    void run(LIAmazonMediaServer &server);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releasedAll = false;
    QSet<QString> m_blockOnce, m_releasedTitles, m_blockedNow, m_seen;
    QMap<QString, std::vector<std::pair<QString, platform::Dictionary>>> m_results;
    QMap<QString, QPair<QString, QString>> m_throws;
    std::vector<ShopCall> m_calls;
    int m_concurrent = 0;
    int m_maxConcurrent = 0;
};

// Records what a lookup's item hears, in order, with the lookup's title.
class RecordingDelegate : public LIMediaDataFetcherDelegate {
public:
    RecordingDelegate(QStringList *sharedLog, QString name) : m_log(sharedLog), m_name(std::move(name)) {}
    void downloadStartedForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &) override;
    void downloadReturnedMediumDictionary(const platform::Dictionary &result,
                                          const std::shared_ptr<LIFetchSpecification> &) override;
    void downloadCompleteForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &) override;

    QStringList events;  // "start", "result <asin>", "complete"
    bool offMainThread = false;
    bool completed() const { return events.contains(QStringLiteral("complete")); }

private:
    void note(const QString &event);
    QStringList *m_log;
    QString m_name;
};

std::shared_ptr<LIFetchSpecification> makeSpec(const QString &title, int fetchType,
                                               const platform::Dictionary &more = {});

class LookupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Schedules a lookup named title with a recording delegate.
    std::shared_ptr<LIMediaDataFetcher> schedule(const QString &title, int fetchType,
                                                 const platform::Dictionary &more = {});
    RecordingDelegate &delegate(const QString &title) { return *m_delegates.at(title); }
    void setLimit(int limit);
    // Releases and stops everything, restores the default limit, and waits until the queue
    // is idle again.
    void drain();
    static bool idle();

    std::unique_ptr<ScriptedShop> shop;
    std::shared_ptr<FakeCountrySources> sources;
    QStringList startOrder;  // every delegate's events as "title event", in arrival order
    std::map<QString, std::shared_ptr<RecordingDelegate>> m_delegates;
    std::vector<std::shared_ptr<LIMediaDataFetcher>> fetchers;
};

}  // namespace lookuptest
