#pragma once

#include "system/os/oslock.h"
#include "system/qorlib/globals.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Os {

// The recursive, process-private lock of CriticalSection with its calls
// inline, for a lock taken on a hot path: an uncontended take and release
// cost a plain mutex's and a compare with the thread's pointer. Final, so
// that a Key or a std::lock_guard on one calls it directly.
class GUT_CAPABILITY("critical section") InlineCriticalSection final : public LockBase {
public:
    InlineCriticalSection() = default;
    InlineCriticalSection(InlineCriticalSection const&) = delete;
    InlineCriticalSection& operator=(InlineCriticalSection const&) = delete;
    ~InlineCriticalSection() = default;

    void Lock() const override GUT_ACQUIRE() GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        std::uintptr_t const self = Self();
        // Only this thread stores its own id, so a match means it holds the
        // lock already.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    // Released by a thread that does not hold it: a programming error, as a
    // critical section's failing system call is.
    void Unlock() const override GUT_RELEASE() GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        Trap( m_owner.load(std::memory_order_relaxed) != Self() );
        if (--m_depth != 0)
            return;
        m_owner.store(NoOwner, std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool TryLock() const override GUT_TRY_ACQUIRE(true) GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        std::uintptr_t const self = Self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    // BasicLockable, for the standard guards.
    void lock() const GUT_ACQUIRE() { Lock(); }
    void unlock() const GUT_RELEASE() { Unlock(); }

private:
    static constexpr std::uintptr_t NoOwner = 0;
    // The thread's own pointer, one register read: the thread's id without
    // a call.
    static std::uintptr_t Self() { return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer()); }

    mutable std::mutex m_mutex;
    mutable std::atomic<std::uintptr_t> m_owner{NoOwner};
    // Touched by the holder alone.
    mutable unsigned int m_depth = 0;
};

} // namespace Os
