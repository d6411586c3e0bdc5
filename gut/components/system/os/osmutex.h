#pragma once

#include "system/os/osdeadline.h"
#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Os {

// A lock that is recursive for its owning thread and can be waited for with a
// limit. Given a name it is shared between processes, and it survives the
// death of a holder: the next locker takes it over. Owner and depth are kept
// per process. An uncontended take and release are inline calls of the
// system's mutex; final, so that a caller holding the Mutex itself, or
// shared memory built on it, reaches them without a virtual call.
class Mutex : public TimedLockBase {
public:
    explicit Mutex(char const* name = nullptr);
    virtual ~Mutex();
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void Lock() const final { Lock(Infinite); }
    // Within `ms` milliseconds (Infinite: no limit, 0: no waiting); false on time-out.
    bool Lock(unsigned int ms) const final GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        ThreadId const self = Self();
        // Only this thread stores its own id, so a match means it holds the
        // lock already.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        int const result = ms == Infinite ? pthread_mutex_lock(m_mutex) : Wait(ms);
        if (result != 0 && !TakenOver(result))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void Unlock() const final GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        Trap( m_owner.load( std::memory_order_relaxed ) != Self( ) );
        if (--m_depth > 0)
            return;
        m_owner.store(0, std::memory_order_relaxed);
        Trap( pthread_mutex_unlock( m_mutex ) != 0 );
    }
    bool TryLock() const final { return Lock(0); }

    // Whether the calling thread holds the lock.
    bool IsOwner() const { return m_owner.load(std::memory_order_relaxed) == Self(); }
    // The holder's levels; read only by the thread that holds the lock.
    std::uint32_t Depth() const { return m_depth; }

    // Removes a named mutex from the system; processes that have it open keep it.
    static void Unlink(char const* name);
    // The same for every named mutex whose name starts with `prefix`; an
    // empty prefix removes nothing.
    static void UnlinkStartingWith(char const* prefix);

    struct Impl;

private:
    // Shared memory takes its lock in one layer with its header's checks.
    friend class SharedMemory;

    // The thread's own pointer, one register read: unique among the
    // process's live threads, as its id is, without a call.
    static ThreadId Self() { return reinterpret_cast<ThreadId>(__builtin_thread_pointer()); }
    // The system's answer to a lock that waits for `ms` (not Infinite).
    int Wait(unsigned int ms) const;
    // Whether a lock that answered `result` (not 0) holds the mutex now:
    // after a holder died, or false after a time-out.
    bool TakenOver(int result) const;

    std::unique_ptr<Impl> m_pImpl;
    // The mutex itself, in Impl or in the shared object Impl maps.
    pthread_mutex_t* m_mutex = nullptr;
    mutable std::atomic<ThreadId> m_owner{0};
    mutable std::uint32_t m_depth = 0;
};

} // namespace Os
