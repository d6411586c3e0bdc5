#pragma once

namespace Os {

// The lock interface shared by critical sections, semaphores, mutexes,
// reader/writer locks (for writing) and shared memory.
class LockBase {
public:
    virtual void Lock() const = 0;
    virtual void Unlock() const = 0;
    virtual bool TryLock() const = 0;

protected:
    ~LockBase() = default;
};

// A lock that can also be waited for with a limit in milliseconds
// (Infinite: no limit, 0: no waiting).
class TimedLockBase : public LockBase {
public:
    using LockBase::Lock;
    virtual bool Lock(unsigned int ms) const = 0;

protected:
    ~TimedLockBase() = default;
};

// Holds a lock for a scope: locks at once, unlocks when it goes, also when an
// exception passes.
class Key {
public:
    explicit Key(LockBase const& lock) : m_lock(lock) { m_lock.Lock(); }
    virtual ~Key() { m_lock.Unlock(); }
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;

private:
    LockBase const& m_lock;
};

} // namespace Os
