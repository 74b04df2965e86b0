#pragma once

// One lookup carried out: who asks, in which order, and who is told. Fetchers wait in one
// process-wide queue ordered by priority, then age; one dispatcher thread starts a worker per
// fetcher while fewer than the limit run. Every message to the delegate arrives on the main
// thread, and none after stop() returned there.

#include "lookup/LIFetchSpecification.h"
#include "lookup/LIMediaServer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// What the item that scheduled a lookup hears, on the main thread.
class LIMediaDataFetcherDelegate {
public:
    virtual ~LIMediaDataFetcherDelegate();
    virtual void downloadStartedForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &specification) = 0;
    virtual void
    downloadReturnedMediumDictionary(const platform::Dictionary &result,
                                     const std::shared_ptr<LIFetchSpecification> &forFetchSpecification) = 0;
    virtual void downloadCompleteForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &specification) = 0;
};

class LIMediaDataFetcher : public platform::Object {
    VQ_OBJECT(LIMediaDataFetcher, platform::Object, platform::ClassDescriptor)
public:
    LIMediaDataFetcher();
    ~LIMediaDataFetcher() override;

    // A new fetcher, already queued; nullptr when either argument is missing. Main thread.
    static std::shared_ptr<LIMediaDataFetcher>
    scheduleLookupForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &specification,
                                        const std::shared_ptr<LIMediaDataFetcherDelegate> &withDelegate);

    // Stops the current server and marks the fetcher stopped. Main thread.
    void stop();
    bool wasStopped() const { return m_wasStopped.load(); }

    // Observable under "currentMediaServer"; changed on the main thread only.
    std::shared_ptr<LIMediaServer> currentMediaServer() const;
    void setCurrentMediaServer(std::shared_ptr<LIMediaServer> server);
    // The servers not yet finished, the running one first.
    std::vector<std::shared_ptr<LIMediaServer>> remainingMediaServers() const;

    std::shared_ptr<LIFetchSpecification> fetchSpecification() const { return m_fetchSpecification; }
    std::shared_ptr<LIMediaDataFetcherDelegate> delegate() const { return m_delegate; }
    // Wall-clock seconds since 2001 when the fetcher was made.
    double scheduledDate() const { return m_scheduledDate; }

    // Fuzzy 50, exact 100, similar items 200; lower runs first.
    int priority() const;
    // Negative when the receiver runs before other: priority, then age.
    int comparePriority(const LIMediaDataFetcher &other) const;

    QString description() const override;

    // ---- the queue, for diagnostics, tests and benchmarks ----
    static std::size_t queuedCount();
    static unsigned activeCount();
    // The queue lock's condition: 0 empty, 1 work and a free slot, 2 every slot busy.
    static int queueCondition();
    static unsigned activeFetcherLimit();
    // Reads `ActiveFetcherLimit` again (it is otherwise read once per process).
    static void reloadActiveFetcherLimit();
    // Results and completions handed to the main thread and not yet delivered there.
    static int deliveriesInFlight();

    static void declareKeys(platform::KeyTable<LIMediaDataFetcher> &keys);

private:
    friend struct LIFetchQueueAccess;
    static void runWorker(std::shared_ptr<LIMediaDataFetcher> fetcher);
    // Main thread: drops the finished server and makes the next one current.
    void switchToNextServer();
    void sortMediaServers();

    std::shared_ptr<LIMediaDataFetcherDelegate> m_delegate;
    std::shared_ptr<LIFetchSpecification> m_fetchSpecification;
    double m_scheduledDate = 0;
    std::uint64_t m_sequence = 0;
    int m_priority = 100;

    mutable std::mutex m_serversMutex;
    std::vector<std::shared_ptr<LIMediaServer>> m_mediaServers;
    std::shared_ptr<LIMediaServer> m_currentMediaServer;

    std::atomic<bool> m_wasStopped{false};
};
