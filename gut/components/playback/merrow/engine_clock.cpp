/*
 * Sends the engine's time reads and sleeps through one process-wide set of clocks, so a replaced
 * set takes effect at the next call.
 */
#include "playback/merrow/engine_clock.h"

#include "system/os/osthread.h"
#include "zubclock/zubclock_clock.h"

namespace pb {

namespace {

EngineClock& Current()
{
    static EngineClock clock = DefaultEngineClock();
    return clock;
}

} // namespace

EngineClock DefaultEngineClock()
{
    return EngineClock{&Os::MonotonicClock(), nullptr, &Os::Thread::Sleep};
}

void SetEngineClock(EngineClock const& clock)
{
    Current() = clock;
}

Os::TimeMs EngineLocalMs()
{
    return Current().local->Stamp();
}

Os::TimeMs EngineNetworkMs()
{
    Os::MillisecondSource const* const network = Current().network;
    // Resolved at each read rather than in the defaults, so building the default set does not
    // touch ZubClock.
    return network ? network->Stamp() : ZubClock::Get().GetTime();
}

void EngineSleep(unsigned int ms)
{
    Current().sleep(ms);
}

} // namespace pb
