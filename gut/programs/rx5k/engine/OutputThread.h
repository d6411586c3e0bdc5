#pragma once

// The node's output thread "PlaybackEngine": one engine refresh and its idle
// work a frame, the frames laid on a grid of the network clock so that every
// node of the LAN refreshes on the same beats, under the hardware watchdog.

#include "system/os/oslog.h"
#include "system/os/ostime.h"

#include <cstdint>

// One frame on the grid: the network time it is stamped with, how long it
// lasts and by how much its start moved to the grid (negative: back to the
// point just passed).
struct FrameSlot {
    Os::TimeMs frameTime;
    std::uint32_t length;
    std::int32_t adjustMs;

    bool operator==(FrameSlot const&) const = default;
};

// The frame that starts at network time `now` with period `period` (0 is
// taken as 1): on the grid it lasts a period; less than half a period past
// a grid point it counts from that point and ends on the next; otherwise it
// counts from the next point and ends on the one after, so a frame is never
// shorter than half a period.
FrameSlot AlignFrame(Os::TimeMs now, std::uint32_t period);

// The frame period becomes 1000 / rate. A rate of 0 or above 1000 Hz is
// refused with one Warning on the context and the previous period kept;
// false then.
bool SetOutputRefreshRate(unsigned int rate, Os::Log::Context const& context);

// The work of one frame; tests hand it recorders.
struct OutputFrameWork {
    void (*refresh)(Os::TimeMs const& frameTime, Os::TimeMs const& deadline);
    void (*idle)(Os::TimeMs const& deadline);
};
// The playback engine's MainRefresh and DoIdleTime.
OutputFrameWork DefaultOutputFrameWork();
// Set while the thread is not running.
void SetOutputFrameWork(OutputFrameWork const& work);

// One frame on the engine's clocks: aligned, run, the watchdog told.
FrameSlot RunOutputFrame();

// The thread's start and stop, on the main thread only. Start clears the stop
// flag and replaces any previous thread; Stop sets the flag and waits for
// the frame under way to end.
void StartOutputThread();
void StopOutputThread();
bool IsOutputThreadRunning();

// The thread's body; the argument is not used. It asks for the engine's
// frame scheduling first (pb::RequestFrameScheduling).
unsigned int PlaybackEngineMain(void* argument);
