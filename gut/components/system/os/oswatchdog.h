#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/osthread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>

namespace Os {

// The registration record of one supervised thread: its bit in the check-in
// mask. At most 32 threads are registered at once.
class WatchdogThreadData {
public:
    WatchdogThreadData();
    // Gives the bit back.
    virtual ~WatchdogThreadData();
    WatchdogThreadData(WatchdogThreadData const&) = delete;
    WatchdogThreadData& operator=(WatchdogThreadData const&) = delete;

    std::uint32_t GetMask() const { return m_mask; }

    // The bits still free; all set while no thread is registered.
    static std::atomic<std::uint32_t> M_threadMaskPool;
    // Bit to the id of the thread holding it.
    static std::map<std::uint32_t, ThreadId> M_threadMaskMap;
    static CriticalSection M_watchdogThreadDataLock;

private:
    std::uint32_t m_mask;
};

// Keeps the machine's hardware watchdog fed while the threads that matter
// keep working: a feeding thread writes to the device once a second; with
// supervision enabled, once the registered threads have not all checked in
// for a whole time-out the feeding stops and the hardware resets the machine.
// The device is "/dev/rx5wdt" under the root prefix.
class Watchdog {
public:
    // The wait between two feeding steps, given the milliseconds. Replace it
    // only while no feeding thread runs; a replacement must return by itself
    // for Shutdown to finish. Empty restores the default, a sleep that
    // Shutdown cuts short.
    using Pause = std::function<void(unsigned int ms)>;

    static void Initialize();
    // Stops the feeding thread, disarms and closes the device ("V" written
    // before the close); a thread still registered then can only unregister,
    // which frees its record.
    static void Shutdown();

    static void Enable(unsigned int seconds);
    static void Disable();
    static bool IsEnabled();
    static unsigned int GetTimeout();

    // The calling thread's record, the existing one when registered already;
    // null before Initialize.
    static WatchdogThreadData* RegisterThread();
    static void UnregisterThread();
    // The calling registered thread checks in: no allocation, no lock.
    static void Update();

    // Supervision on and half the time-out passed without a complete cycle.
    static bool IsInJeopardy();
    // When in jeopardy, the registered threads that have not checked in
    // during this cycle, lowest bit first.
    static std::list<ThreadId> GetJeopardyList();

    // One step of the feeding thread.
    static void OnWatchdogUpdate();
    static void SetPause(Pause pause);
};

} // namespace Os
