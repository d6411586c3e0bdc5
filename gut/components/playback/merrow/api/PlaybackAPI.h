#pragma once

#include "system/os/ostime.h"

#include <cstdint>

// The playback engine's entry points for the host program: once per output
// frame, on the output thread, MainRefresh and then DoIdleTime.
namespace PlaybackAPI {

// The frame's output work: the pixel sources, the engine, the video
// routers. `now` is the frame's network-clock time, `deadline` the local
// millisecond time at which the frame ends. Nothing thrown leaves it.
void MainRefresh(Os::TimeMs const& now, Os::TimeMs const& deadline);
// The frame's idle work, then a sleep to the deadline when it lies ahead.
void DoIdleTime(Os::TimeMs const& deadline);

// Makes the playback library's waits for its show state and console, and
// the engine's blocked waits, return: each wait that began before the call
// ends at once.
void Interrupt();
// Raised by one at every Interrupt; a wait notes it when it begins.
std::uint32_t InterruptCount();
// Waits up to `ms` milliseconds; false when an Interrupt came after the
// wait noted `since`, before or during the wait.
bool WaitUnlessInterrupted(std::uint32_t since, unsigned int ms);

} // namespace PlaybackAPI
