/*
 * Looks items up on background threads and hands what is found to a delegate on the main thread. A
 * scheduled fetcher enters one process-wide queue ordered by priority; a dispatcher thread starts
 * a detached worker for the front one whenever fewer than the limit are running. The worker asks
 * the fetcher's servers one after another, switching between them on the main thread, and reports
 * completion when none is left. Queue, running count and limit share one condition lock, whose
 * condition tells the dispatcher whether to wake, so code that changes them must unlock with a
 * freshly computed condition.
 */
#include "lookup/LIMediaDataFetcher.h"

#include "model/LIMedia.h"
#include "platform/foundation/ConditionLock.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <thread>

VQ_DEFINE_CLASS(LIMediaDataFetcher)

namespace {

// The lock's condition values. The dispatcher waits for QueueWorkAndFreeSlot alone; the other two
// keep it asleep, either because nothing is queued or because the limit is reached.
enum QueueCondition { QueueEmpty = 0, QueueWorkAndFreeSlot = 1, QueueAllSlotsBusy = 2 };

// The process-wide queue. Made once and never destroyed: detached workers use it until the
// process ends. Queue, active count and limit are touched only while holding `lock`.
struct FetchQueue {
    platform::ConditionLock lock{QueueEmpty};
    std::vector<std::shared_ptr<LIMediaDataFetcher>> queue;
    unsigned active = 0;
    unsigned limit = 4;
    std::uint64_t nextSequence = 0;
    // Atomic because workers change it without holding the lock.
    std::atomic<int> deliveriesInFlight{0};

    // Call it with the lock held and after the change, as the result describes the queue at that
    // moment. With limit 4, two queued and 4 active it gives QueueAllSlotsBusy; when one worker
    // ends, active is 3 and it gives QueueWorkAndFreeSlot, which wakes the dispatcher.
    int conditionLocked() const
    {
        if (queue.empty())
            return QueueEmpty;
        return active < limit ? QueueWorkAndFreeSlot : QueueAllSlotsBusy;
    }
};

// `ActiveFetcherLimit` when set, else 4. Unsigned on purpose: a negative value lifts the limit.
unsigned readActiveFetcherLimit()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("ActiveFetcherLimit");
    if (defaults.objectForKey(key).isNil())
        return 4;
    const auto value = static_cast<int>(defaults.integerForKey(key));
    platform::log(QStringLiteral("Using %d fetchers for item lookup"), {platform::Value(value)});
    // With a 32-bit unsigned, -1 becomes 4294967295, which the active count does not reach. 0
    // stays 0, so `active < limit` is never true and queued fetchers wait until another limit is
    // loaded.
    return static_cast<unsigned>(value);
}

// The program's own exceptions carry their text in reason(), so that is preferred to what().
QString exceptionText(const std::exception &e)
{
    if (const auto *pe = dynamic_cast<const platform::Exception *>(&e))
        return pe->reason();
    return QString::fromUtf8(e.what());
}

void logCaught(const char *operation, const QString &what)
{
    platform::log(QStringLiteral("%s caught exception: %@"),
                  {platform::Value(QString::fromLatin1(operation)), platform::Value(what)});
}

void dispatcherLoop(FetchQueue *q);

FetchQueue &fetchQueue()
{
    static FetchQueue *queue = [] {
        auto *q = new FetchQueue;
        q->limit = readActiveFetcherLimit();
        // The dispatcher gets the queue itself: it must not wait for this initialiser.
        std::thread(dispatcherLoop, q).detach();
        return q;
    }();
    return *queue;
}

// Strictly less, as std::upper_bound needs: two fetchers that compare equal do not run before one
// another.
bool runsBefore(const std::shared_ptr<LIMediaDataFetcher> &a, const std::shared_ptr<LIMediaDataFetcher> &b)
{
    return a->comparePriority(*b) < 0;
}

}  // namespace

// Lets the queue's free functions reach the fetcher's worker.
struct LIFetchQueueAccess {
    // The new thread owns a reference of its own, which keeps the fetcher alive while it works
    // even if the caller drops the returned pointer. Nobody joins the thread; it reports its end
    // by giving its slot back under the lock.
    static void startWorker(std::shared_ptr<LIMediaDataFetcher> fetcher)
    {
        std::thread(&LIMediaDataFetcher::runWorker, std::move(fetcher)).detach();
    }
    static std::uint64_t sequence(const LIMediaDataFetcher &f) { return f.m_sequence; }
};

namespace {

void dispatcherLoop(FetchQueue *q)
{
    for (;;) {
        // Sleeps until there is work and a free slot, then holds the lock until the end of the
        // pass. The queue is therefore not empty when front() is taken below.
        platform::ConditionLocker locker(q->lock, QueueWorkAndFreeSlot);
        if (!locker)
            return;
        std::shared_ptr<LIMediaDataFetcher> fetcher = std::move(q->queue.front());
        q->queue.erase(q->queue.begin());
        ++q->active;
        try {
            // Passed as a copy, so that `fetcher` is still valid in the handler below if the
            // thread cannot be made.
            LIFetchQueueAccess::startWorker(fetcher);
        } catch (const std::exception &e) {
            // No thread for it: the lookup is dropped, its slot given back.
            --q->active;
            logCaught("LIMediaDataFetcher dispatcher", exceptionText(e));
            // Dropping the last reference may destroy the item as well, so this is left to the
            // main thread, as at the end of runWorker.
            platform::RunLoop::runOnMain([f = std::move(fetcher)]() mutable { f.reset(); });
        }
        locker.unlockWithCondition(q->conditionLocked());
    }
}

}  // namespace

LIMediaDataFetcherDelegate::~LIMediaDataFetcherDelegate() = default;

LIMediaDataFetcher::LIMediaDataFetcher() = default;
LIMediaDataFetcher::~LIMediaDataFetcher() = default;

// switchToNextServer sets the current server by this key, so the key must match the string used
// there.
void LIMediaDataFetcher::declareKeys(platform::KeyTable<LIMediaDataFetcher> &keys)
{
    keys.property(QStringLiteral("currentMediaServer"), &LIMediaDataFetcher::currentMediaServer,
                  &LIMediaDataFetcher::setCurrentMediaServer);
}

// Returns nullptr without a specification or a delegate. The fetcher is filled in completely
// before it enters the queue, because a worker may start on it as soon as the lock is released.
std::shared_ptr<LIMediaDataFetcher>
LIMediaDataFetcher::scheduleLookupForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &specification,
                                                        const std::shared_ptr<LIMediaDataFetcherDelegate> &withDelegate)
{
    if (!specification || !withDelegate)
        return nullptr;
    auto fetcher = std::make_shared<LIMediaDataFetcher>();
    fetcher->m_delegate = withDelegate;
    fetcher->m_fetchSpecification = specification;
    fetcher->m_scheduledDate = platform::RunLoop::main().now();
    // Lower numbers run first: fuzzy lookups at 50, then exact ones at 100, then similar-items
    // lookups at 200.
    switch (specification->fetchType()) {
    case LIFetchSpecification::Fuzzy:
        fetcher->m_priority = 50;
        break;
    case LIFetchSpecification::Similar:
        fetcher->m_priority = 200;
        break;
    default:
        fetcher->m_priority = 100;
        break;
    }
    // Each fetcher gets server objects of its own. A class that throws or returns nothing is left
    // out, and the lookup goes on with the others.
    for (const LIMediaServerClass *cls : LIMediaServer::mediaServerClasses()) {
        std::shared_ptr<LIMediaServer> server;
        try {
            server = cls->makeServer();
        } catch (const std::exception &) {
            server.reset();
        }
        if (server)
            fetcher->m_mediaServers.push_back(std::move(server));
    }
    fetcher->sortMediaServers();

    FetchQueue &q = fetchQueue();
    platform::ConditionLocker locker(q.lock);
    try {
        fetcher->m_sequence = q.nextSequence++;
        // The queue stays ordered: insert after every fetcher that runs before or with it.
        auto at = std::upper_bound(q.queue.begin(), q.queue.end(), fetcher, runsBefore);
        // With priorities 50, 100, 200 waiting, a new 100 goes between the old 100 and the 200, so
        // equal fetchers run in the order they were scheduled.
        q.queue.insert(at, fetcher);
    } catch (const std::exception &e) {
        logCaught("LIMediaDataFetcher::scheduleLookupForFetchSpecification", exceptionText(e));
    }
    locker.unlockWithCondition(q.conditionLocked());
    return fetcher;
}

// Orders the servers by the user's default country, then the item's country, then the language. It
// takes no mutex, so it must run before the fetcher is queued and other threads can see it.
void LIMediaDataFetcher::sortMediaServers()
{
    const QString defaultCountry = LIMediaServer::defaultCountryCode();
    QString itemCountry = m_fetchSpecification->originalValueForKey(QStringLiteral("countryCode")).toString();
    // Without a stored country, the item's is derived from its EAN; if that is missing too, it
    // stays empty.
    if (itemCountry.isEmpty()) {
        QString ean;
        m_fetchSpecification->getASIN(nullptr, &ean);
        if (!ean.isEmpty())
            itemCountry = LIMedia::countryCodeForEANOrUPCString(ean);
    }
    const QString language = LIMediaServer::defaultLanguage();
    // Each step ranks the servers that answer YES first; equal ones keep the registry's order.
    auto rank = [&](const std::shared_ptr<LIMediaServer> &s) {
        const LIMediaServerClass &cls = s->classObject();
        // Negated because false sorts before true, and arrays compare from the first element on. A
        // server good only for the default country, {false, true, true}, thus comes before one
        // good for the item's country and language but not the default, {true, false, false}.
        return std::array<bool, 3>{!cls.providesGoodResultsForCountryCode(defaultCountry),
                                   !cls.providesGoodResultsForCountryCode(itemCountry),
                                   !cls.providesGoodResultsForLanguage(language)};
    };
    std::vector<std::pair<std::array<bool, 3>, std::shared_ptr<LIMediaServer>>> ranked;
    for (auto &s : m_mediaServers)
        ranked.emplace_back(rank(s), s);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        m_mediaServers[i] = std::move(ranked[i].second);
}

// The mark is set before the server is told, so that a worker whose fetch returns early finds it
// and asks no further server. A fetcher still waiting is not taken out of the queue; its worker
// starts later, skips the fetching and gives the slot back.
void LIMediaDataFetcher::stop()
{
    m_wasStopped.store(true);
    if (std::shared_ptr<LIMediaServer> server = currentMediaServer())
        server->stopFetching();
}

std::shared_ptr<LIMediaServer> LIMediaDataFetcher::currentMediaServer() const
{
    // The worker reads this while the main thread may switch servers. The returned copy keeps the
    // server alive after the lock is released.
    std::lock_guard<std::mutex> lock(m_serversMutex);
    return m_currentMediaServer;
}

void LIMediaDataFetcher::setCurrentMediaServer(std::shared_ptr<LIMediaServer> server)
{
    std::lock_guard<std::mutex> lock(m_serversMutex);
    m_currentMediaServer = std::move(server);
}

// Includes the server now in use, which stays at the front until the next switch.
std::vector<std::shared_ptr<LIMediaServer>> LIMediaDataFetcher::remainingMediaServers() const
{
    std::lock_guard<std::mutex> lock(m_serversMutex);
    return m_mediaServers;
}

void LIMediaDataFetcher::switchToNextServer()
{
    std::shared_ptr<LIMediaServer> next;
    {
        std::lock_guard<std::mutex> lock(m_serversMutex);
        if (m_mediaServers.empty())
            return;
        // On the first call there is no current server, so the front one is taken without removing
        // anything. Later calls remove the finished one first. After the last, `next` stays null,
        // and the null current server tells the worker that the lookup is complete.
        if (m_currentMediaServer)
            m_mediaServers.erase(m_mediaServers.begin());
        if (!m_mediaServers.empty())
            next = m_mediaServers.front();
    }
    // Through key-value coding, so that observers hear of it.
    setValueForKey(platform::Value(next), QStringLiteral("currentMediaServer"));
}

int LIMediaDataFetcher::priority() const
{
    return m_priority;
}

// Negative when this fetcher runs first: by priority number, then by the earlier scheduling date.
int LIMediaDataFetcher::comparePriority(const LIMediaDataFetcher &other) const
{
    if (m_priority != other.m_priority)
        return m_priority < other.m_priority ? -1 : 1;
    if (m_scheduledDate != other.m_scheduledDate)
        return m_scheduledDate < other.m_scheduledDate ? -1 : 1;
    return 0;
}

QString LIMediaDataFetcher::description() const
{
    QString type;
    switch (m_fetchSpecification ? m_fetchSpecification->fetchType() : 0) {
    case LIFetchSpecification::Fuzzy:
        type = QStringLiteral("Fuzzy");
        break;
    case LIFetchSpecification::Similar:
        type = QStringLiteral("Similar");
        break;
    default:
        type = QStringLiteral("Exact");
        break;
    }
    return platform::format(QStringLiteral("%@ (fetchType=%@)"),
                            {platform::Value(Object::description()), platform::Value(type)});
}

// Body of the worker thread. It takes its own reference to the fetcher, and every path out of the
// loop reaches the block that gives back the slot; without that, the limit would shrink by one for
// good.
void LIMediaDataFetcher::runWorker(std::shared_ptr<LIMediaDataFetcher> self)
{
    using platform::RunLoop;
    FetchQueue &q = fetchQueue();
    const std::shared_ptr<LIFetchSpecification> spec = self->m_fetchSpecification;

    // Each hand-over checks the stop mark again on the main thread: nothing reaches the
    // delegate once stop() returned there, even what was already on its way.
    if (!self->wasStopped())
        RunLoop::runOnMain([self] {
            if (!self->wasStopped())
                self->m_delegate->downloadStartedForFetchSpecification(self->m_fetchSpecification);
        });
    // false: the main thread no longer runs calls (the program is ending).
    bool mainRuns = RunLoop::runOnMainAndWait([self] { self->switchToNextServer(); });

    // One list for the whole lookup: each server in turn is given the same one.
    auto results = std::make_shared<LIResultsList>();
    while (mainRuns && !self->wasStopped()) {
        std::shared_ptr<LIMediaServer> server = self->currentMediaServer();
        if (!server) {
            if (!self->wasStopped()) {
                q.deliveriesInFlight.fetch_add(1);
                RunLoop::runOnMainAndWait([self] {
                    if (!self->wasStopped())
                        self->m_delegate->downloadCompleteForFetchSpecification(self->m_fetchSpecification);
                });
                q.deliveriesInFlight.fetch_sub(1);
            }
            break;
        }
        // Only this server's results reach this fetcher.
        LIMediaDataFetcher *raw = self.get();
        // Captures a plain pointer, as a shared one would make a cycle: the fetcher owns the
        // server, which would own the fetcher. `self` outlives the fetch, and the handler is
        // removed right after it. The caller waits until the delegate has dealt with the result.
        server->setResultHandler([raw, &q](const platform::Dictionary &result) {
            q.deliveriesInFlight.fetch_add(1);
            RunLoop::runOnMainAndWait([raw, result] {
                if (!raw->wasStopped())
                    raw->m_delegate->downloadReturnedMediumDictionary(result, raw->m_fetchSpecification);
            });
            q.deliveriesInFlight.fetch_sub(1);
        });
        try {
            server->fetch(spec, results);
        } catch (const std::exception &e) {
            // A failing server only ends its own turn and the next one is asked. An exception
            // leaving a thread's function would end the process.
            logCaught("LIMediaDataFetcher::runWorker", exceptionText(e));
        } catch (...) {
            logCaught("LIMediaDataFetcher::runWorker", QStringLiteral("unknown exception"));
        }
        server->setResultHandler({});
        server.reset();
        mainRuns = RunLoop::runOnMainAndWait([self] { self->switchToNextServer(); });
    }

    {
        platform::ConditionLocker locker(q.lock);
        --q.active;
        // With fetchers waiting, the freed slot turns the condition to QueueWorkAndFreeSlot and
        // the dispatcher starts the next.
        locker.unlockWithCondition(q.conditionLocked());
    }
    // The fetcher may hold the last reference to its item: let it go on the main thread.
    RunLoop::runOnMain([f = std::move(self)]() mutable { f.reset(); });
}

// ---- diagnostics ----

std::size_t LIMediaDataFetcher::queuedCount()
{
    FetchQueue &q = fetchQueue();
    platform::ConditionLocker locker(q.lock);
    return q.queue.size();
}

unsigned LIMediaDataFetcher::activeCount()
{
    FetchQueue &q = fetchQueue();
    platform::ConditionLocker locker(q.lock);
    return q.active;
}

int LIMediaDataFetcher::queueCondition()
{
    return fetchQueue().lock.condition();
}

unsigned LIMediaDataFetcher::activeFetcherLimit()
{
    FetchQueue &q = fetchQueue();
    platform::ConditionLocker locker(q.lock);
    return q.limit;
}

// Applies a changed setting to the running queue. A higher limit wakes the dispatcher if work is
// waiting. A lower one stops no worker: going from 4 to 2 with 4 active, nothing new starts until
// active has fallen to 1.
void LIMediaDataFetcher::reloadActiveFetcherLimit()
{
    FetchQueue &q = fetchQueue();
    const unsigned limit = readActiveFetcherLimit();
    platform::ConditionLocker locker(q.lock);
    q.limit = limit;
    locker.unlockWithCondition(q.conditionLocked());
}

// Counts results and completion messages being handed to the main thread, over all fetchers; the
// message that a download started is not counted.
int LIMediaDataFetcher::deliveriesInFlight()
{
    return fetchQueue().deliveriesInFlight.load();
}
