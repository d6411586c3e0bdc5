/*
 * Ties the relay to an application timer: Begin starts it at 1000 ms and keeps its id, FilterTimer
 * polls the relay once, and End kills the timer by that id.
 */
#include "programs/rx5k/Syslogger.h"

#include "system/application/gutapplication.h"

Syslogger& Syslogger::Get()
{
    static Syslogger instance;
    return instance;
}

void Syslogger::Begin()
{
    Syslogger& self = Get();
    self.m_timerId = GutApplication::Get()->StartTimer(1000);
    OS_LOG(SysloggerLogContext(), Os::Log::Information, "Syslogger started " << self.m_timerId);
}

void Syslogger::End()
{
    Syslogger& self = Get();
    OS_LOG(SysloggerLogContext(), Os::Log::Information, "Syslogger ended" << self.m_timerId);
    GutApplication::Get()->KillTimer(self.m_timerId);
}

void Syslogger::FilterTimer()
{
    m_relay.Poll();
}
