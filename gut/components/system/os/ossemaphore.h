#pragma once

#include "system/os/osdeadline.h"
#include "system/os/oslock.h"

#include <cstdint>
#include <memory>

namespace Os {

// A counting semaphore, private to the process or, given a name, shared
// between processes (created for the owner only when missing; the name stays
// in the system). Any thread may Put, any thread may Get. A failing system
// call writes one line to standard error and aborts.
class Semaphore : public LockBase {
public:
    explicit Semaphore(std::uint32_t count = 0, char const* name = nullptr);
    virtual ~Semaphore();
    Semaphore(Semaphore const&) = delete;
    Semaphore& operator=(Semaphore const&) = delete;

    // Takes one unit, waiting at most `ms` milliseconds (Infinite: no limit,
    // 0: only when one is free); true when a unit was taken.
    bool Get(unsigned int ms) const;
    // Gives one unit back, waking one waiter.
    void Put() const;
    // Takes units without waiting until none is left.
    void Reset() const;

    void Lock() const override { Get(Infinite); }
    void Unlock() const override { Put(); }
    bool TryLock() const override { return Get(0); }

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace Os
