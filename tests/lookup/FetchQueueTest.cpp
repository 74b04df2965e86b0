/*
 * These tests drive LIMediaDataFetcher from scheduling to completion: which lookup leaves the
 * queue next, how many run at once, what stopping suppresses, which servers are asked in what
 * order, and how far apart requests to one server class are. Workers call a scripted shop that can
 * hold a call, which freezes a lookup so its state can be inspected. Results and completion are
 * delivered on the main thread, so a test has to pump the run loop to receive them. Where a
 * delivery must stay pending, the test spins instead of pumping.
 */
#include "LookupTestSupport.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace lookuptest;
using platform::Dictionary;
using platform::RunLoop;
using platform::Value;

namespace {

constexpr int Exact = LIFetchSpecification::Exact;
constexpr int Fuzzy = LIFetchSpecification::Fuzzy;
constexpr int Similar = LIFetchSpecification::Similar;

// Waits for another thread without running the main thread's queued calls (which would
// deliver what the test wants to catch in flight). Bounded so that a fault fails, not hangs.
bool spinUntil(const std::function<bool()> &cond)
{
    // This is real time. The run loop's own clock moves when a test advances it, so it could not
    // bound this wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Reduces servers to their country codes in list order, so an expected order can be written as
// plain strings.
QStringList countries(const std::vector<std::shared_ptr<LIMediaServer>> &servers)
{
    QStringList out;
    for (const auto &s : servers)
        out << s->classObject().countryCode();
    return out;
}

// Picks the start events out of the log and keeps the name in front: "exact1 start" becomes
// "exact1". The name is cut at the first space, so lookup names compared this way must not contain
// one.
QStringList starts(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log)
        if (line.endsWith(QLatin1String(" start")))
            out << line.section(QLatin1Char(' '), 0, 0);
    return out;
}

class FetchQueueTest : public LookupFixture {};

TEST_F(FetchQueueTest, SchedulingWithoutSpecificationOrDelegateQueuesNothing)
{
    auto d = std::make_shared<RecordingDelegate>(nullptr, QStringLiteral("x"));
    EXPECT_EQ(LIMediaDataFetcher::scheduleLookupForFetchSpecification(nullptr, d), nullptr);
    EXPECT_EQ(LIMediaDataFetcher::scheduleLookupForFetchSpecification(makeSpec("x", Exact), nullptr), nullptr);
    EXPECT_EQ(LIMediaDataFetcher::queuedCount(), 0u);
}

TEST_F(FetchQueueTest, QueuedLookupsStartByPriorityThenAge)
{
    // One slot, taken by "busy", makes the other four pile up. Otherwise each could start as soon
    // as it was scheduled, and no choice among them would be visible.
    setLimit(1);
    // The block has to be set before scheduling, or the worker could get past the call first.
    shop->blockFirstCall("busy");
    schedule("busy", Exact);
    ASSERT_TRUE(vltest::pumpUntil([&] { return shop->isBlocked("busy"); }));

    schedule("similar", Similar);
    schedule("exact1", Exact);
    schedule("fuzzy", Fuzzy);
    schedule("exact2", Exact);
    EXPECT_EQ(LIMediaDataFetcher::queuedCount(), 4u);
    // Condition 2 means lookups are queued but none may start; an empty queue shows 0.
    EXPECT_EQ(LIMediaDataFetcher::queueCondition(), 2);

    shop->release("busy");
    // "similar" has the lowest priority, so once it completes the others have run too.
    ASSERT_TRUE(vltest::pumpUntil([&] { return delegate("similar").completed(); }));
    // Fuzzy goes ahead of exact, and exact ahead of similar. The two exact lookups keep the order
    // in which they were scheduled, and "similar" comes last although it was queued first.
    EXPECT_EQ(starts(startOrder), (QStringList{"busy", "fuzzy", "exact1", "exact2", "similar"}));
    EXPECT_EQ(shop->maxConcurrent(), 1);
    EXPECT_TRUE(fetchers[1]->description().endsWith(QLatin1String("(fetchType=Similar)")));
}

TEST_F(FetchQueueTest, FiveLookupsAtTheDefaultLimitRunFourAtOnce)
{
    EXPECT_EQ(LIMediaDataFetcher::activeFetcherLimit(), 4u);
    const QStringList names{"a", "b", "c", "d", "e"};
    for (const QString &n : names) {
        shop->blockFirstCall(n);
        schedule(n, Exact);
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return shop->blockedCount() == 4; }));
    // The fifth is held by the queue, not merely slow: the dispatcher only takes under condition 1.
    EXPECT_EQ(LIMediaDataFetcher::activeCount(), 4u);
    EXPECT_EQ(LIMediaDataFetcher::queuedCount(), 1u);
    EXPECT_EQ(LIMediaDataFetcher::queueCondition(), 2);
    EXPECT_FALSE(shop->isBlocked("e"));

    // Releasing one lookup frees one slot. The queue fills it with "e", so the active count
    // returns to 4 instead of dropping to 3.
    shop->release("a");
    ASSERT_TRUE(vltest::pumpUntil([&] { return shop->isBlocked("e"); }));
    EXPECT_TRUE(delegate("a").completed());
    EXPECT_EQ(LIMediaDataFetcher::activeCount(), 4u);

    shop->releaseAll();
    ASSERT_TRUE(vltest::pumpUntil([&] {
        for (const QString &n : names)
            if (!delegate(n).completed())
                return false;
        return true;
    }));
    EXPECT_LE(shop->maxConcurrent(), 4);
}

TEST_F(FetchQueueTest, ActiveFetcherLimitSetsHowManyRun)
{
    struct Row {
        int limit;
        int lookups;
        int running;
    };
    // A limit of -1 means no limit, so all 6 run; 0 starts nothing and leaves both lookups queued.
    // With limit 1 and 3 lookups, 1 runs and 2 wait.
    const Row rows[] = {{1, 3, 1}, {-1, 6, 6}, {0, 2, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.limit);
        // The old shop must be gone before the new one is built. Plain assignment would construct
        // the new one first and destroy the old one after it, and destroying a shop leaves no web
        // service handler installed.
        shop.reset();
        shop = std::make_unique<ScriptedShop>();
        // Setting the limit writes the log line checked below, so the log is emptied just before.
        vltest::clearCapturedLog();
        setLimit(row.limit);
        EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Using %1 fetchers for item lookup").arg(row.limit)));
        for (int i = 0; i < row.lookups; ++i) {
            const QString name = QStringLiteral("L%1_%2").arg(row.limit).arg(i);
            shop->blockFirstCall(name);
            schedule(name, Exact);
        }
        // For limit 0 this is true at once. The peak read after drain() is what would reveal a
        // lookup that started later.
        ASSERT_TRUE(vltest::pumpUntil([&] { return shop->blockedCount() == row.running; }));
        EXPECT_EQ(LIMediaDataFetcher::activeCount(), unsigned(row.running));
        EXPECT_EQ(LIMediaDataFetcher::queuedCount(), std::size_t(row.lookups - row.running));
        // Condition 2 is expected when something is left over, as with 3 lookups and 1 running,
        // and 0 when all 6 of 6 run and the queue is empty.
        EXPECT_EQ(LIMediaDataFetcher::queueCondition(), row.lookups > row.running ? 2 : 0);
        drain();
        EXPECT_EQ(shop->maxConcurrent(), row.running);
    }
}

TEST_F(FetchQueueTest, LookupStoppedWhileQueuedTellsItsItemNothing)
{
    setLimit(1);
    shop->blockFirstCall("busy");
    schedule("busy", Exact);
    ASSERT_TRUE(vltest::pumpUntil([&] { return shop->isBlocked("busy"); }));
    auto stopped = schedule("stopped", Exact);
    // The scripted result gives the lookup something to report, so an empty event list means that
    // it did not run.
    shop->addResult("stopped", "us", Dictionary{{"asin", Value("B000000001")}});
    stopped->stop();

    shop->release("busy");
    // Completion of "busy" alone would be too early to judge: the stopped lookup may still be in
    // the queue. Waiting for idle covers its removal.
    ASSERT_TRUE(vltest::pumpUntil([&] { return delegate("busy").completed() && idle(); }));
    EXPECT_TRUE(delegate("stopped").events.isEmpty());
    EXPECT_TRUE(shop->callsFor("stopped").empty());
}

TEST_F(FetchQueueTest, ResultAlreadyHandedToTheMainThreadIsDroppedAfterStop)
{
    // Holding the first call lets the test see "start" delivered before any result exists.
    shop->blockFirstCall("late");
    shop->addResult("late", "us", Dictionary{{"asin", Value("B000000002")}});
    auto f = schedule("late", Exact);
    ASSERT_TRUE(vltest::pumpUntil([&] { return shop->isBlocked("late"); }));
    ASSERT_EQ(delegate("late").events, QStringList{"start"});

    shop->release("late");
    // The worker posts the result and waits; the main thread has not run it yet.
    ASSERT_TRUE(spinUntil([] { return LIMediaDataFetcher::deliveriesInFlight() == 1; }));
    // The stop happens on the main thread, ahead of the pending delivery. When that delivery
    // finally runs, it must notice the stop and leave the delegate alone.
    f->stop();
    ASSERT_TRUE(vltest::pumpUntil(idle));
    EXPECT_EQ(delegate("late").events, QStringList{"start"});
    // Stopping also ends the round of servers: one call was made and the other five were not
    // asked.
    EXPECT_EQ(shop->callsFor("late").size(), 1u);
}

TEST_F(FetchQueueTest, CompletionAlreadyHandedToTheMainThreadIsDroppedAfterStop)
{
    auto f = schedule("done", Exact);
    // When the last server is switched off, the worker goes on to post the completion. A call
    // queued here, ahead of it, waits for that and stops the fetcher before it is delivered.
    bool sawCompletionInFlight = false;
    platform::Observation watch = platform::observe(f, "currentMediaServer", {}, [&](const platform::Change &) {
        // Changes to another server are ignored; a null current server means the last one is
        // finished.
        if (f->currentMediaServer())
            return;
        RunLoop::runOnMain([&] {
            sawCompletionInFlight = spinUntil([] { return LIMediaDataFetcher::deliveriesInFlight() == 1; });
            f->stop();
        });
    });
    // The queued call writes to a local variable, so the test must not return before it has run.
    // wasStopped shows that it has, and idle that the dropped completion is gone as well.
    ASSERT_TRUE(vltest::pumpUntil([&] { return f->wasStopped() && idle(); }));
    EXPECT_TRUE(sawCompletionInFlight);
    EXPECT_EQ(delegate("done").events, QStringList{"start"});
    // All six servers were asked, so the stop suppressed just the completion, not part of the
    // lookup.
    EXPECT_EQ(shop->callsFor("done").size(), 6u);
}

TEST_F(FetchQueueTest, LookupAsksEveryServerInOrderAndSurvivesAServerException)
{
    platform::UserDefaults::standard().setObject(Value("uk"), "ImportCountryCode");
    shop->addResult("full", "uk", Dictionary{{"asin", Value("B0000000UK")}});
    shop->addResult("full", "ca", Dictionary{{"asin", Value("B0000000CA")}});
    shop->throwIn("full", "de", "the server broke");
    auto f = schedule("full", Fuzzy);
    // The order is fixed when the lookup is scheduled, so it can be read before any server is
    // asked. The stored import country comes first.
    EXPECT_EQ(countries(f->remainingMediaServers()), (QStringList{"uk", "us", "ca", "de", "jp", "fr"}));

    QStringList seen;
    QList<int> remaining;
    platform::Observation watch = platform::observe(f, "currentMediaServer", {}, [&](const platform::Change &) {
        auto s = f->currentMediaServer();
        seen << (s ? s->classObject().countryCode() : QStringLiteral("none"));
        // The server being asked still counts as remaining: 6 while "uk" is current, 1 for the
        // last. The list is empty by the time the current server becomes null.
        remaining << int(f->remainingMediaServers().size());
    });
    ASSERT_TRUE(vltest::pumpUntil([&] { return delegate("full").completed(); }));
    EXPECT_EQ(seen, (QStringList{"uk", "us", "ca", "de", "jp", "fr", "none"}));
    EXPECT_EQ(remaining, (QList<int>{6, 5, 4, 3, 2, 1, 0}));
    // The failing server costs only its own results. "de" throws after "uk" and "ca" have
    // delivered, "jp" and "fr" are still asked, and the lookup completes normally.
    EXPECT_EQ(delegate("full").events, (QStringList{"start", "result B0000000UK", "result B0000000CA", "complete"}));
    EXPECT_FALSE(delegate("full").offMainThread);
    EXPECT_EQ(shop->callsFor("full").size(), 6u);
    EXPECT_TRUE(vltest::capturedLogContains("LIMediaDataFetcher::runWorker caught exception: the server broke"));
}

TEST_F(FetchQueueTest, ExactMatchSkipsTheRemainingServersOfAnExactLookupOnly)
{
    struct Row {
        const char *name;
        int fetchType;
        const char *resultASIN;
        std::size_t calls;
    };
    // The match comes from "us", which is asked first, so an exact hit leaves five servers unasked
    // and makes 1 call. "B000000043" differs from the wanted ASIN, so that lookup makes all 6, as
    // do fuzzy and similar ones even when the ASIN matches.
    const Row rows[] = {
        {"exactHit", Exact, "b000000042", 1},  // letter case does not matter
        {"exactMiss", Exact, "B000000043", 6},
        {"fuzzyHit", Fuzzy, "B000000042", 6},
        {"similarHit", Similar, "B000000042", 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the request times of the previous row. Otherwise the UK time stamped by a row
        // with 6 calls would still be there for a later row's check.
        LIAmazonMediaServer::resetRequestSpacing();
        LIAmazonMediaServer::setRequestSpacingInterval(0);
        shop->addResult(row.name, "us", Dictionary{{"asin", Value(row.resultASIN)}});
        schedule(row.name, row.fetchType, Dictionary{{"asin", Value("B000000042")}});
        ASSERT_TRUE(vltest::pumpUntil([&] { return delegate(row.name).completed(); }));
        EXPECT_EQ(shop->callsFor(row.name).size(), row.calls);
        // A skipped server neither waits nor stamps.
        EXPECT_EQ(LIAmazonMediaServer::lastRequestTimeForClass("LIAmazonMediaXMLServer_UK").has_value(),
                  row.calls == 6);
    }
}

TEST_F(FetchQueueTest, RequestsToOneServerClassAreOneSecondApart)
{
    LIAmazonMediaServer::setRequestSpacingInterval(1.0);
    auto &loop = RunLoop::main();
    // Times here come from the run loop's clock, which the test moves by hand, so start times can
    // be compared exactly.
    const double t0 = loop.monotonic();
    schedule("first", Exact);
    ASSERT_TRUE(vltest::pumpUntil([&] { return delegate("first").completed(); }));
    schedule("second", Exact);
    schedule("third", Exact);
    // Both wait for the US class, which the first lookup used a moment ago.
    ASSERT_TRUE(vltest::pumpUntil([] { return LIAmazonMediaServer::requestSpacingWaiters() == 2; }));
    EXPECT_TRUE(shop->callsFor("second").empty());
    EXPECT_TRUE(shop->callsFor("third").empty());

    // Exactly the interval: a request is due once the full second has passed, not after it. Which
    // of the two waiting lookups goes first is not fixed, so the wait accepts either.
    loop.advance(1.0);
    // One of the two may go now (and runs its whole lookup at this moment); the other waits
    // another second.
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return (delegate("second").completed() || delegate("third").completed()) &&
            LIAmazonMediaServer::requestSpacingWaiters() == 1;
    }));
    loop.advance(1.0);
    ASSERT_TRUE(vltest::pumpUntil([&] { return delegate("second").completed() && delegate("third").completed(); }));

    // Different classes did not wait for each other: the first lookup ran all six at once.
    for (const ShopCall &c : shop->callsFor("first"))
        EXPECT_DOUBLE_EQ(c.at, t0) << c.country.toStdString();
    // The three US requests are expected at 0, 1 and 2 seconds. The third is measured from the
    // second, not from the first.
    std::vector<double> usStarts;
    for (const ShopCall &c : shop->calls())
        if (c.country == QLatin1String("us"))
            usStarts.push_back(c.at - t0);
    ASSERT_EQ(usStarts.size(), 3u);
    EXPECT_DOUBLE_EQ(usStarts[0], 0.0);
    EXPECT_DOUBLE_EQ(usStarts[1], 1.0);
    EXPECT_DOUBLE_EQ(usStarts[2], 2.0);
    // Every class: consecutive requests at least the interval apart.
    std::map<QString, double> last;
    for (const ShopCall &c : shop->calls()) {
        if (last.count(c.country)) {
            EXPECT_GE(c.at - last[c.country], 1.0) << c.country.toStdString();
        }
        // Each call is compared with the one before it in the same country, so the time has to be
        // updated after the check.
        last[c.country] = c.at;
    }
}

TEST_F(FetchQueueTest, WithLookupsOffNothingWaitsForTheRequestSpacing)
{
    // No web service and no subscription identifier: nothing is sent, so nothing is spaced, and
    // a long import's lookups fail at once rather than one a second.
    shop.reset();
    // These two conditions make up "lookups off" and are asserted first, because with either one
    // broken the rest of the test would prove nothing.
    ASSERT_FALSE(LIAmazonMediaServer::hasWebServiceHandler());
    ASSERT_TRUE(LIShopSettings::current().subscriptionIdentifier.isEmpty());
    LIAmazonMediaServer::setRequestSpacingInterval(1.0);
    const QStringList names{"a", "b", "c"};
    for (const QString &n : names)
        schedule(n, Exact);
    // The clock is not advanced here, so a lookup that waited for the spacing would not finish and
    // this wait would fail.
    EXPECT_TRUE(vltest::pumpUntil(
        [&] {
            return std::all_of(names.begin(), names.end(), [&](const QString &n) { return delegate(n).completed(); });
        },
        5.0));
    EXPECT_EQ(LIAmazonMediaServer::requestSpacingWaiters(), 0);
    // An unsent request leaves no time stamp, so it cannot delay a later one either.
    EXPECT_FALSE(LIAmazonMediaServer::lastRequestTimeForClass("LIAmazonMediaXMLServer_US").has_value());
}

TEST_F(FetchQueueTest, ServersAreOrderedByDefaultCountryItemCountryAndLanguage)
{
    struct Row {
        const char *importCountry;
        const char *language;
        Dictionary values;
        QStringList order;
    };
    // In the first row "de" leads as the default country, the EAN prefix 49 brings "jp" next, and
    // the language brings "fr". The rest follow in registry order: "us", "uk", "ca". In the last
    // row English moves "uk" and "ca" ahead of "de".
    const Row rows[] = {
        // Japanese EAN prefix, French as the language.
        {"de", "fr-FR", Dictionary{{"ean", Value("4901234567894")}}, {"de", "jp", "fr", "us", "uk", "ca"}},
        // The item's own country wins over its EAN's.
        {"de",
         "fr-FR",
         Dictionary{{"ean", Value("4901234567894")}, {"countryCode", Value("ca")}},
         {"de", "ca", "fr", "us", "uk", "jp"}},
        // Neither: only the default country and the language.
        {"uk", "de-AT", Dictionary{}, {"uk", "de", "us", "jp", "ca", "fr"}},
        {"us", "en-US", Dictionary{}, {"us", "uk", "ca", "de", "jp", "fr"}},
    };
    // With a limit of 0 the lookups stay queued, so no server has been removed from the list when
    // it is read.
    setLimit(0);
    int i = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.importCountry);
        platform::UserDefaults::standard().setObject(Value(row.importCountry), "ImportCountryCode");
        sources->set({}, {}, {}, {row.language});
        // The language is cached, so the new one needs this reset; the stored import country would
        // take effect without it.
        LIMediaServer::resetCountryCaches();
        auto f = schedule(QStringLiteral("order%1").arg(i++), Exact, row.values);
        EXPECT_EQ(countries(f->remainingMediaServers()), row.order);
    }
}

}  // namespace
