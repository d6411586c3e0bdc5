#pragma once

#include "system/os/osclock.h"
#include "system/os/ostime.h"

namespace pb {

// Where the engine reads its two clocks and sleeps: the local millisecond
// clock of deadlines and step timing, the network clock that stamps a
// frame's "now", and the idle sleep to the deadline. Tests hand it clocks of
// their own and a sleep that moves them, so that frames run at full speed.
struct EngineClock {
    Os::MillisecondSource const* local;
    // Null: the process's network clock, taken when first read.
    Os::MillisecondSource const* network;
    void (*sleep)(unsigned int ms);
};

// The monotonic clock, the network clock and a thread sleep.
EngineClock DefaultEngineClock();
// Set while no frame runs.
void SetEngineClock(EngineClock const& clock);

Os::TimeMs EngineLocalMs();
Os::TimeMs EngineNetworkMs();
void EngineSleep(unsigned int ms);

} // namespace pb
