#pragma once

// A lock with an integer condition, held across calls and handed between threads by condition
// (the producer unlocks with "work waits", the consumer locks when that condition holds).
// Only the thread that locked it may unlock it. Every unlock wakes every waiter, which then
// re-check their condition. stop() ends the waiting for good: lockWhenCondition answers false.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class ConditionLock {
public:
    explicit ConditionLock(int condition = 0);
    ~ConditionLock();
    ConditionLock(const ConditionLock &) = delete;
    ConditionLock &operator=(const ConditionLock &) = delete;

    // Waits until the lock is free (whatever the condition).
    void lock();
    bool tryLock();
    // Waits until the lock is free and the condition is c. Answers false, without the lock,
    // once stop() was called.
    bool lockWhenCondition(int c);
    bool tryLockWhenCondition(int c);
    // Both raise an internal inconsistency when the calling thread does not hold the lock.
    void unlock();  // the condition stays as it is
    void unlockWithCondition(int c);

    int condition() const;
    // Wakes every waiter; lockWhenCondition answers false from now on.
    void stop();
    bool isStopped() const;

private:
    void release(bool setCondition, int c);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;
    std::thread::id m_owner;
    int m_condition;
    bool m_stopped = false;
};

}  // namespace platform
