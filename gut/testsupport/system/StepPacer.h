#pragma once

#include "system/qorlib/thread_safety.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// A stand-in for the sleep between the steps of a periodic thread, so that a
// test moves the thread on one step at a time instead of waiting in real time.
// The thread calls Pause; the test calls Advance.
class StepPacer {
public:
    // Called by the thread in place of its sleep: returns when the test lets
    // it, or when woken.
    void Pause(unsigned int ms)
    {
        qor::checked_lock hold(m_lock);
        m_lastMs = ms;
        unsigned long const ticket = ++m_entered;
        m_changed.notify_all();
        m_changed.wait(hold.native(), [&] { return m_released || m_granted >= ticket || m_woken; });
        // A pause ended early counts as granted.
        m_granted = std::max(m_granted, ticket);
        m_woken = false;
    }

    // Ends the current pause early, or the next one at once, as the code's
    // own wake of its sleep does.
    void Wake()
    {
        qor::checked_lock hold(m_lock);
        m_woken = true;
        m_changed.notify_all();
    }

    // Waits until the thread is in a pause, then lets `count` pauses end, each
    // time waiting until the thread has done its next step and paused again.
    // False when the thread did not come back within 5 s.
    bool Advance(unsigned int count = 1)
    {
        qor::checked_lock hold(m_lock);
        for (unsigned int i = 0; i < count; ++i) {
            if (!WaitForPause(hold))
                return false;
            ++m_granted;
            m_changed.notify_all();
            if (!WaitForPause(hold))
                return false;
        }
        return true;
    }

    // Waits until the thread is in a pause (it has done its first step).
    bool WaitUntilPaused()
    {
        qor::checked_lock hold(m_lock);
        return WaitForPause(hold);
    }

    // Every pause from now on returns at once (before stopping the thread).
    void Release()
    {
        qor::checked_lock hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

    unsigned int LastPauseMs() const
    {
        qor::checked_lock hold(m_lock);
        return m_lastMs;
    }

    // The pauses the thread has entered so far.
    unsigned long Pauses() const
    {
        qor::checked_lock hold(m_lock);
        return m_entered;
    }

private:
    bool WaitForPause(qor::checked_lock& hold)
    {
        return m_changed.wait_for(hold.native(), std::chrono::seconds(5), [&] { return m_entered > m_granted; });
    }

    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    unsigned long m_entered = 0;
    unsigned long m_granted = 0;
    unsigned int m_lastMs = 0;
    bool m_released = false;
    bool m_woken = false;
};

} // namespace testsupport
