/*
 * A lock that carries an integer, so threads can wait for a given state as well as for their turn.
 * Ownership is the m_locked flag plus the owner's thread id; m_mutex guards these fields only for
 * the length of each call, not while the lock is held. Both unlock calls go through release(),
 * which wakes the waiters to test their predicates again.
 */
#include "platform/foundation/ConditionLock.h"

#include "platform/foundation/Exception.h"

namespace platform {

ConditionLock::ConditionLock(int condition) : m_condition(condition) {}

ConditionLock::~ConditionLock() = default;

void ConditionLock::lock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Ignores the condition and stop(). Not recursive: a holder calling again waits for itself.
    m_changed.wait(guard, [&] { return !m_locked; });
    m_locked = true;
    m_owner = std::this_thread::get_id();
}

bool ConditionLock::tryLock()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_locked)
        return false;
    m_locked = true;
    m_owner = std::this_thread::get_id();
    return true;
}

bool ConditionLock::lockWhenCondition(int c)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Stop wins even when the lock is free and the condition matches. False means nothing was
    // acquired, so the caller must not unlock.
    m_changed.wait(guard, [&] { return m_stopped || (!m_locked && m_condition == c); });
    if (m_stopped)
        return false;
    m_locked = true;
    m_owner = std::this_thread::get_id();
    return true;
}

bool ConditionLock::tryLockWhenCondition(int c)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_locked || m_condition != c)
        return false;
    m_locked = true;
    m_owner = std::this_thread::get_id();
    return true;
}

void ConditionLock::release(bool setCondition, int c)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_locked)
            raiseInternalInconsistency(__FILE__, __LINE__,
                                       QStringLiteral("unlock of a condition lock that is not locked"));
        if (m_owner != std::this_thread::get_id())
            raiseInternalInconsistency(
                __FILE__, __LINE__, QStringLiteral("unlock of a condition lock from a thread that does not hold it"));
        m_locked = false;
        m_owner = std::thread::id();
        if (setCondition)
            m_condition = c;
    }
    // Waiters may want different conditions, so all are woken: after unlockWithCondition(2), a
    // waiter for 1 sleeps on while one for 2 can proceed.
    m_changed.notify_all();
}

void ConditionLock::unlock()
{
    release(false, 0);
}

void ConditionLock::unlockWithCondition(int c)
{
    release(true, c);
}

int ConditionLock::condition() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_condition;
}

void ConditionLock::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopped = true;
    }
    // Wakes lockWhenCondition() waiters even while another thread holds the lock; that holder
    // still unlocks as usual.
    m_changed.notify_all();
}

bool ConditionLock::isStopped() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stopped;
}

void ConditionLocker::checkHeld() const
{
    if (!m_locked)
        raiseInternalInconsistency(__FILE__, __LINE__,
                                   QStringLiteral("unlock of a condition locker that holds nothing"));
}

}  // namespace platform
