#include "platform/foundation/ConditionLock.h"
#include "platform/foundation/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::ConditionLock;

namespace {

// Spins (yielding) until cond holds on another thread; false after a generous real-time limit.
template <typename F>
bool eventually(F cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// The fetch queue's shape: 0 empty, 1 work waits. Producers and consumers hand the lock round.
TEST(ConditionLock, ProducersAndConsumersUnderContention)
{
    enum { Empty = 0, HasWork = 1 };
    constexpr int kProducers = 4, kConsumers = 3, kItems = 2000;
    ConditionLock lock(Empty);
    std::deque<int> queue;  // guarded by lock
    std::atomic<long long> consumedSum{0};
    std::atomic<int> consumedCount{0};

    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&] {
            while (lock.lockWhenCondition(HasWork)) {
                const int item = queue.front();
                queue.pop_front();
                lock.unlockWithCondition(queue.empty() ? Empty : HasWork);
                consumedSum += item;
                ++consumedCount;
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kItems; ++i) {
                if (i % 2 == 0)
                    lock.lock();
                else
                    while (!lock.tryLock())
                        std::this_thread::yield();
                queue.push_back(p * kItems + i);
                lock.unlockWithCondition(HasWork);
            }
        });
    for (auto &t : producers)
        t.join();
    EXPECT_TRUE(eventually([&] { return consumedCount.load() == kProducers * kItems; }));
    lock.stop();
    for (auto &t : consumers)
        t.join();
    const long long n = kProducers * kItems;
    EXPECT_EQ(consumedSum.load(), n * (n + 1) / 2);  // every item exactly once
    EXPECT_EQ(lock.condition(), Empty);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(ConditionLock, EveryUnlockWakesTheWaiterOfTheNewCondition)
{
    ConditionLock lock(0);
    std::atomic<int> order[4] = {};
    std::atomic<int> next{1};
    std::vector<std::thread> waiters;
    for (int c = 1; c <= 3; ++c)
        waiters.emplace_back([&, c] {
            ASSERT_TRUE(lock.lockWhenCondition(c));
            order[c] = next++;
            lock.unlockWithCondition(0);
        });
    // Hand out the conditions in the order 3, 1, 2; each unlock must reach the right waiter
    // although the others wait on the same lock.
    for (int c : {3, 1, 2}) {
        lock.lock();
        lock.unlockWithCondition(c);
        ASSERT_TRUE(eventually([&] { return order[c].load() != 0; })) << "condition " << c;
        ASSERT_TRUE(eventually([&] { return lock.condition() == 0; }));
    }
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(order[3].load(), 1);
    EXPECT_EQ(order[1].load(), 2);
    EXPECT_EQ(order[2].load(), 3);
}

TEST(ConditionLock, PlainUnlockKeepsTheConditionAndTryVariantsNeverWait)
{
    ConditionLock lock(7);
    EXPECT_FALSE(lock.tryLockWhenCondition(1));
    EXPECT_TRUE(lock.tryLockWhenCondition(7));
    EXPECT_FALSE(lock.tryLock());  // not reentrant
    lock.unlock();
    EXPECT_EQ(lock.condition(), 7);

    // Held across calls, and busy for another thread meanwhile.
    lock.lock();
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.tryLock() || lock.tryLockWhenCondition(7); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.unlockWithCondition(2);
    EXPECT_EQ(lock.condition(), 2);
}

TEST(ConditionLock, StopReleasesEveryWaiterWithFalse)
{
    ConditionLock lock(0);
    std::atomic<int> answeredFalse{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] {
            if (!lock.lockWhenCondition(i + 1))  // none of these conditions ever comes
                ++answeredFalse;
        });
    lock.stop();
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(answeredFalse.load(), 4);
    EXPECT_TRUE(lock.isStopped());
    EXPECT_FALSE(lock.lockWhenCondition(0));  // even when the condition holds
}

TEST(ConditionLock, OnlyTheLockingThreadMayUnlock)
{
    ConditionLock lock(0);
    EXPECT_THROW(lock.unlock(), platform::Exception);  // not locked at all
    lock.lockWhenCondition(0);
    QString name;
    std::thread([&] {
        try {
            lock.unlockWithCondition(1);
        } catch (const platform::Exception &e) {
            name = e.name();
        }
    }).join();
    EXPECT_EQ(name, platform::InternalInconsistencyException);
    EXPECT_EQ(lock.condition(), 0);  // untouched
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt);  // still held by this thread
    lock.unlockWithCondition(1);
    EXPECT_EQ(lock.condition(), 1);
}

TEST(ConditionLocker, LeavingTheScopeUnlocksAndKeepsTheCondition)
{
    ConditionLock lock(3);
    {
        platform::ConditionLocker locker(lock);
        EXPECT_TRUE(locker.isLocked());
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_EQ(lock.condition(), 3);
    ASSERT_TRUE(lock.tryLock());
    lock.unlock();

    // An exception thrown while held still lets go.
    try {
        platform::ConditionLocker locker(lock, 3);
        throw std::runtime_error("in the middle");
    } catch (const std::runtime_error &) {
    }
    ASSERT_TRUE(lock.tryLockWhenCondition(3));
    lock.unlock();
}

TEST(ConditionLocker, UnlockingEarlyHandsTheLockOnOnce)
{
    ConditionLock lock(0);
    std::atomic<bool> consumerHeld{false};
    std::thread consumer([&] {
        platform::ConditionLocker locker(lock, 1);
        consumerHeld = locker.isLocked();
        locker.unlockWithCondition(0);
    });
    {
        platform::ConditionLocker locker(lock);
        locker.unlockWithCondition(1);
        // Held no more: a second unlock is a programming error, and the destructor does nothing.
        EXPECT_THROW(locker.unlock(), platform::Exception);
        EXPECT_TRUE(eventually([&] { return consumerHeld.load(); }));
    }
    consumer.join();
    EXPECT_EQ(lock.condition(), 0);
    ASSERT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(ConditionLocker, AStoppedLockHoldsNothing)
{
    ConditionLock lock(0);
    lock.stop();
    {
        platform::ConditionLocker locker(lock, 1);
        EXPECT_FALSE(locker);
    }
    // The destructor did not unlock a lock it never held.
    ASSERT_TRUE(lock.tryLock());
    lock.unlock();
}
