#pragma once

#include "programs/rx5k/SyslogRelay.h"

// Relays the system log into the node's own log once a second, on the
// application's timer: the application hands each tick of m_timerId to
// FilterTimer.
class Syslogger {
public:
    static Syslogger& Get();

    static void Begin();
    static void End();
    // One poll.
    void FilterTimer();

    unsigned int m_timerId = 0;

private:
    Syslogger() = default;

    SyslogRelay m_relay;
};
