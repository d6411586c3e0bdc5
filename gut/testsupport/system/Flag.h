#pragma once

#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// A flag one thread raises and others wait for, with a time limit. Give it
// a life longer than every thread that may still touch it.
class Flag {
public:
    // Told under the lock: a waiter that sees the flag may destroy it at once.
    void Set()
    {
        qor::checked_lock hold(m_lock);
        m_set = true;
        m_changed.notify_all();
    }

    bool IsSet() const
    {
        qor::checked_lock hold(m_lock);
        return m_set;
    }

    // True once set; false when the time passed first.
    bool Wait(unsigned int ms) const
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::milliseconds(ms), [&] { return m_set; });
    }

private:
    mutable qor::checked_mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_set = false;
};

} // namespace testsupport
