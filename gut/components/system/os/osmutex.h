#pragma once

#include "system/os/osdeadline.h"
#include "system/os/oslock.h"
#include "system/os/osthread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Os {

// A lock that is recursive for its owning thread and can be waited for with a
// limit. Given a name it is shared between processes, and it survives the
// death of a holder: the next locker takes it over. Owner and depth are kept
// per process.
class Mutex : public TimedLockBase {
public:
    explicit Mutex(char const* name = nullptr);
    virtual ~Mutex();
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void Lock() const override { Lock(Infinite); }
    // Within `ms` milliseconds (Infinite: no limit, 0: no waiting); false on time-out.
    bool Lock(unsigned int ms) const override;
    void Unlock() const override;
    bool TryLock() const override { return Lock(0); }

    // Whether the calling thread holds the lock.
    bool IsOwner() const;
    // The holder's levels; read only by the thread that holds the lock.
    std::uint32_t Depth() const { return m_depth; }

    // Removes a named mutex from the system; processes that have it open keep it.
    static void Unlink(char const* name);
    // The same for every named mutex whose name starts with `prefix`; an
    // empty prefix removes nothing.
    static void UnlinkStartingWith(char const* prefix);

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
    mutable std::atomic<ThreadId> m_owner{0};
    mutable std::uint32_t m_depth = 0;
};

} // namespace Os
