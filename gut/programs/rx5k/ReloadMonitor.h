#pragma once

#include "system/os/osevent.h"
#include "system/os/oslog.h"
#include "system/os/osthread.h"

#include <memory>

// Asks the LAN's software repository, every period on a thread of its own,
// whether this node's software is current, and moves the node's start-up to
// the version-mismatch notice (130) or the software reload (140) when not.
// Started and stopped by the main thread only.
class ReloadMonitor {
public:
    static constexpr unsigned int CheckPeriodMs = 5000;

    // The process's monitor.
    static ReloadMonitor& Get();

    // A monitor checking at the period given: tests take a shorter one.
    explicit ReloadMonitor(unsigned int periodMs = CheckPeriodMs);
    ~ReloadMonitor();
    ReloadMonitor(ReloadMonitor const&) = delete;
    ReloadMonitor& operator=(ReloadMonitor const&) = delete;

    // False while the LAN framework is down or the reload controller does
    // not start; true at once on a visualisation platform, which never
    // reloads.
    bool Start();
    // Ends the thread, which has written its last line when this returns,
    // and stops the reload service.
    void Stop();

    bool IsRunning() const { return m_running; }

    // The thread's body; `args` is the monitor.
    static unsigned int MonitorMain(void* args);

private:
    unsigned int const m_periodMs;
    bool m_running = false;
    std::unique_ptr<Os::Thread> m_thread;
    Os::Event m_stop;
};

// "NodeSoftwareReload", every severity but Debug.
Os::Log::Context const& NodeSoftwareReloadLogContext();
