#pragma once

#include "system/qorlib/thread_safety.h"

namespace Os {

// The lock interface shared by critical sections, semaphores, mutexes,
// reader/writer locks (for writing) and shared memory.
class GUT_CAPABILITY("lock") LockBase {
public:
    virtual void Lock() const GUT_ACQUIRE() = 0;
    virtual void Unlock() const GUT_RELEASE() = 0;
    virtual bool TryLock() const GUT_TRY_ACQUIRE(true) = 0;

protected:
    ~LockBase() = default;
};

// A lock that can also be waited for with a limit in milliseconds
// (Infinite: no limit, 0: no waiting).
class TimedLockBase : public LockBase {
public:
    using LockBase::Lock;
    virtual bool Lock(unsigned int ms) const GUT_TRY_ACQUIRE(true) = 0;

protected:
    ~TimedLockBase() = default;
};

// Holds a lock for a scope: locks at once, unlocks when it goes, also when an
// exception passes.
class GUT_SCOPED_CAPABILITY Key {
public:
    explicit Key(LockBase const& lock) GUT_ACQUIRE(lock) : m_lock(lock) { lock.Lock(); }
    virtual ~Key() GUT_RELEASE() { m_lock.Unlock(); }
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;

private:
    LockBase const& m_lock;
};

} // namespace Os
