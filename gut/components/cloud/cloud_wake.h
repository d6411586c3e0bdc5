#pragma once

#include "system/os/ossemaphore.h"

#include <atomic>

namespace cloud {

// The processing thread's wake-up. The first Wake after a pass began posts;
// later ones until the next pass post nothing, since that pass takes their
// work too: a received batch costs its receiver one system call at most.
class PassWake {
public:
    // Work was queued before the call.
    void Wake() const
    {
        if (!m_woken.exchange(true, std::memory_order_acq_rel))
            m_semaphore.Put();
    }

    // Before a pass reads its queues. The drain comes first: a wake between
    // the two leaves its post for the next wait, so none is lost.
    void BeginPass() const
    {
        m_semaphore.Reset();
        m_woken.exchange(false, std::memory_order_acq_rel);
    }

    // Waits at most `ms` for a wake since BeginPass; true when one came.
    bool Wait(unsigned int ms) const { return m_semaphore.Get(ms); }

private:
    mutable std::atomic<bool> m_woken{false};
    Os::Semaphore m_semaphore;
};

} // namespace cloud
