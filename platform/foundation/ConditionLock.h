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

// Holds a ConditionLock for a scope, as QMutexLocker holds a mutex: leaving the scope with the lock
// still held, by return or by exception, unlocks it with its condition unchanged. Unlocking early
// (with or without a new condition) hands it on; the destructor then does nothing.
class ConditionLocker {
public:
    // Waits for the lock, whatever the condition.
    explicit ConditionLocker(ConditionLock &lock) : m_lock(&lock)
    {
        lock.lock();
        m_locked = true;
    }
    // Waits for the lock and the condition; holds nothing once the lock was stopped.
    ConditionLocker(ConditionLock &lock, int whenCondition) : m_lock(&lock)
    {
        m_locked = lock.lockWhenCondition(whenCondition);
    }
    ~ConditionLocker()
    {
        if (m_locked)
            m_lock->unlock();
    }
    ConditionLocker(const ConditionLocker &) = delete;
    ConditionLocker &operator=(const ConditionLocker &) = delete;

    bool isLocked() const { return m_locked; }
    explicit operator bool() const { return m_locked; }
    // Both raise an internal inconsistency when the lock is no longer held.
    void unlock()
    {
        checkHeld();
        m_locked = false;
        m_lock->unlock();
    }
    void unlockWithCondition(int c)
    {
        checkHeld();
        m_locked = false;
        m_lock->unlockWithCondition(c);
    }

private:
    void checkHeld() const;

    ConditionLock *m_lock;
    bool m_locked = false;
};

}  // namespace platform
