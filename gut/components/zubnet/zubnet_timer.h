#pragma once

#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/os/ostime.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ZubNet {

class TimerManager;

// A periodic callback of the LAN framework. Every running timer of a manager
// is served by that manager's one thread, "ZubNetTimer", so an Expiry should
// be short: a long one delays all the others.
class Timer {
public:
    // A timer of the process's manager.
    Timer();
    explicit Timer(TimerManager& manager);
    // Stops the timer; see Stop. A derived timer whose Expiry uses its own
    // members stops it in its own destructor, before they go.
    virtual ~Timer();
    Timer(Timer const&) = delete;
    Timer& operator=(Timer const&) = delete;

    // Runs the timer every `period` ms, the first time one period from now.
    // A running timer keeps its period; a period of 0 is refused with an
    // Error line, as such a timer would keep the thread from ever sleeping.
    void Start(unsigned int period);
    // Takes the timer out. Once Stop has returned, Expiry is not running on
    // the timer thread and is not called again until the next Start, so an
    // owner may destroy the timer; it must therefore not be called holding a
    // lock that Expiry takes. From inside Expiry it returns at once.
    void Stop();

    bool IsRunning() const { return m_running.load(); }
    unsigned int GetPeriod() const { return m_period.load(); }

protected:
    // Called on the timer thread when the timer is due, with the wall-clock
    // time of that pass. A nonzero result is the period from now on.
    virtual unsigned int Expiry(Os::TimeMs now) = 0;

private:
    friend class TimerManager;

    TimerManager& m_manager;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_period{0};
    // On the manager's monotonic clock: a change of the system time neither
    // stalls nor hurries the timers.
    std::atomic<std::uint64_t> m_expiry{0};
};

// Keeps the running timers in slots and runs them from its thread, which it
// starts with the first running timer and ends when the last one stops. The
// thread reports to the hardware watchdog and never sleeps longer than 1 s, or
// than the watchdog's time-out less 750 ms while the watchdog is enabled.
class TimerManager {
public:
    // Where the thread takes its times and sleeps; tests give a fake.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Never goes back: when timers are due.
        virtual Os::MillisecondSource const& Monotonic() const = 0;
        // The stamps handed to Expiry.
        virtual Os::MillisecondSource const& Wall() const = 0;
        virtual void Sleep(unsigned int ms) = 0;
        // Ends the sleep in progress, or the next one, at once.
        virtual void Wake() = 0;
    };

    // The process's manager, built on first use, destroyed at exit.
    static TimerManager& Get();

    // A manager of its own; null stands for the real clocks. The manager does
    // not own the clock.
    explicit TimerManager(Clock* clock = nullptr);
    TimerManager(TimerManager const&) = delete;
    TimerManager& operator=(TimerManager const&) = delete;
    // Ends the thread, then stops every timer still running.
    virtual ~TimerManager();

    // The manager's halves of Start and Stop.
    void AddTimer(Timer& timer);
    void RemoveTimer(Timer& timer);

    // The slots, stopped timers' left empty: a new timer takes the first
    // empty one. For diagnostics and tests.
    std::vector<Timer const*> GetSlots() const;
    // Whether the thread runs (or is about to end after its pass).
    bool HasThread() const;

    // The entry of the thread; its argument is the record of its run.
    static unsigned int TimerMain(void* run);

private:
    friend class Timer;
    struct Run;

    // Brings the thread in line with the slots: started while any timer is
    // in one, told to end when none is. Joins a thread it ended outside
    // every lock, unless it is the caller.
    void UpdateThread();
    bool HasTimers() const;
    void Pass(Run& run);
    void AwaitExpiry(Timer const& timer);
    std::uint64_t Now() const;

    Clock* m_clock;
    std::unique_ptr<Clock> m_ownClock;

    // Guards the thread's run; taken before the list lock, never inside it.
    Os::CriticalSection m_threadLock GUT_ACQUIRED_BEFORE(m_listLock);
    std::unique_ptr<Run> m_run GUT_GUARDED_BY(m_threadLock);
    // Set by the destructor: no thread starts any more.
    std::atomic<bool> m_ending{false};

    // Taken before the call lock.
    Os::CriticalSection m_listLock;
    std::vector<Timer*> m_slots GUT_GUARDED_BY(m_listLock);

    // The Expiry calls under way, by thread: a Stop waits for the timer's.
    // A leaf.
    qor::checked_mutex m_callLock;
    std::condition_variable m_callEnded;
    std::vector<std::pair<Timer const*, std::uint64_t>> m_calls GUT_GUARDED_BY(m_callLock);
};

} // namespace ZubNet
