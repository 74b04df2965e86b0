/*
 * Puts a scripted shop in place of the web service and lets tests watch how the fetch queue treats
 * it. A scheduled lookup reaches the shop's handler on a worker, which logs the call, may block
 * there until the test releases it, and then hands over the results scripted for its title and
 * country. One mutex guards the script and the counters, since test and workers use them at the
 * same time. Delegates note the events that come back. The fixture has to drain the queue before
 * the shop is destroyed, because the handler refers to it.
 */
#include "LookupTestSupport.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestClock.h"

namespace lookuptest {

using platform::Dictionary;
using platform::Value;

ScriptedShop::ScriptedShop()
{
    LIAmazonMediaServer::setWebServiceHandler([this](LIAmazonMediaServer &server) { run(server); });
}

// The handler goes first, so that no new call enters, and then blocked calls are woken. The
// destructor does not wait for them to finish, so the queue must have been drained before.
ScriptedShop::~ScriptedShop()
{
    LIAmazonMediaServer::setWebServiceHandler({});
    releaseAll();
}

// Must be set before the title's first call, as later calls for it do not block.
void ScriptedShop::blockFirstCall(const QString &title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockOnce.insert(title);
}

// The title is remembered, so a release that comes before the call blocks is not lost.
void ScriptedShop::release(const QString &title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_releasedTitles.insert(title);
    m_released.notify_all();
}

void ScriptedShop::releaseAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is not reset: from here on no call blocks, whatever its title.
    m_releasedAll = true;
    m_released.notify_all();
}

void ScriptedShop::addResult(const QString &title, const QString &country, const Dictionary &result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results[title].emplace_back(country, result);
}

void ScriptedShop::throwIn(const QString &title, const QString &country, const QString &reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One exception per title: a second call for the same title replaces the first.
    m_throws[title] = {country, reason};
}

std::vector<ShopCall> ScriptedShop::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Takes no lock itself. calls() already locks and returns a copy, and locking the same std::mutex
// twice on one thread is undefined.
std::vector<ShopCall> ScriptedShop::callsFor(const QString &title) const
{
    std::vector<ShopCall> out;
    for (const ShopCall &c : calls())
        if (c.title == title)
            out.push_back(c);
    return out;
}

int ScriptedShop::blockedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_blockedNow.size());
}

bool ScriptedShop::isBlocked(const QString &title) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blockedNow.contains(title);
}

int ScriptedShop::maxConcurrent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxConcurrent;
}

void ScriptedShop::run(LIAmazonMediaServer &server)
{
    const QString title = server.fetchSpecification()->originalValueForKey(QStringLiteral("title")).toString();
    const QString country = server.classObject().countryCode();
    std::vector<Dictionary> answers;
    QString throwReason;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back({title, country, platform::RunLoop::main().monotonic()});
        // Blocked calls count as running: with two blocked, a third call brings the maximum to 3.
        m_maxConcurrent = std::max(m_maxConcurrent, ++m_concurrent);
        // Has to be read before the insert below, after which no call would look like the first.
        const bool first = !m_seen.contains(title);
        m_seen.insert(title);
        if (first && m_blockOnce.contains(title)) {
            m_blockedNow.insert(title);
            // Waiting gives up the mutex, so other workers can enter and the test can release this
            // one.
            m_released.wait(lock, [&] { return m_releasedAll || m_releasedTitles.contains(title); });
            m_blockedNow.remove(title);
        }
        for (const auto &[c, result] : m_results.value(title))
            if (c == country)
                answers.push_back(result);
        if (m_throws.contains(title) && m_throws[title].first == country)
            throwReason = m_throws[title].second;
    }
    // Results are handed over without the mutex, so code reached from here may call the shop again
    // without a deadlock.
    for (const Dictionary &d : answers)
        server.hasResult(d);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted down before the throw below, which would otherwise leave the call counted as
        // running.
        --m_concurrent;
    }
    if (!throwReason.isEmpty())
        throw platform::Exception(platform::GenericException, throwReason);
}

void RecordingDelegate::note(const QString &event)
{
    // The flag is set but not cleared here, so one event on a worker thread stays visible to the
    // end of the test.
    if (!platform::RunLoop::isMainThread())
        offMainThread = true;
    events << event;
    // Delegates can share one log, where the name shows whose event it was, as in "a start".
    if (m_log)
        *m_log << m_name + QLatin1Char(' ') + event;
}

void RecordingDelegate::downloadStartedForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &)
{
    note(QStringLiteral("start"));
}

void RecordingDelegate::downloadReturnedMediumDictionary(const Dictionary &result,
                                                         const std::shared_ptr<LIFetchSpecification> &)
{
    note(QStringLiteral("result ") + result.value(QStringLiteral("asin")).toString());
}

void RecordingDelegate::downloadCompleteForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &)
{
    note(QStringLiteral("complete"));
}

std::shared_ptr<LIFetchSpecification> makeSpec(const QString &title, int fetchType, const Dictionary &more)
{
    Dictionary values = more;
    // The title argument wins over a title contained in the other values.
    values.set(QStringLiteral("title"), Value(title));
    auto spec = LIFetchSpecification::initWithDictionary(values);
    spec->setFetchType(fetchType);
    return spec;
}

void LookupFixture::SetUp()
{
    platform::UserDefaults::standard().setObject(Value("us"), QStringLiteral("ImportCountryCode"));
    sources = std::make_shared<FakeCountrySources>();
    LIMediaServer::setCountrySources(sources);
    LIAmazonMediaServer::resetRequestSpacing();
    // Most tests are about the queue: spacing gets its own test.
    LIAmazonMediaServer::setRequestSpacingInterval(0);
    LIMediaDataFetcher::reloadActiveFetcherLimit();
    shop = std::make_unique<ScriptedShop>();
}

void LookupFixture::TearDown()
{
    // Workers may be inside the shop's handler, so the queue is emptied before the shop goes.
    drain();
    shop.reset();
    fetchers.clear();
    m_delegates.clear();
    LIMediaServer::setCountrySources(nullptr);
    LIAmazonMediaServer::resetRequestSpacing();
}

std::shared_ptr<LIMediaDataFetcher> LookupFixture::schedule(const QString &title, int fetchType, const Dictionary &more)
{
    auto d = std::make_shared<RecordingDelegate>(&startOrder, title);
    // Delegates are kept by title, so scheduling the same title again replaces the earlier one
    // here.
    m_delegates[title] = d;
    auto f = LIMediaDataFetcher::scheduleLookupForFetchSpecification(makeSpec(title, fetchType, more), d);
    fetchers.push_back(f);
    return f;
}

void LookupFixture::setLimit(int limit)
{
    platform::UserDefaults::standard().setInteger(limit, QStringLiteral("ActiveFetcherLimit"));
    LIMediaDataFetcher::reloadActiveFetcherLimit();
}

bool LookupFixture::idle()
{
    return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
        LIMediaDataFetcher::deliveriesInFlight() == 0;
}

// Stops every fetcher before releasing the shop, so that woken workers find their lookup already
// stopped. The default limit returns before the wait, in case a test's own limit would hold up the
// queue.
void LookupFixture::drain()
{
    for (auto &f : fetchers)
        if (f)
            f->stop();
    if (shop)
        shop->releaseAll();
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("ActiveFetcherLimit"));
    LIMediaDataFetcher::reloadActiveFetcherLimit();
    EXPECT_TRUE(vltest::pumpUntil(idle));
    // The workers' last references are let go on the main thread.
    platform::RunLoop::main().runPending();
}

}  // namespace lookuptest
