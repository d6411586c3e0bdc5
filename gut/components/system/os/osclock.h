#pragma once

#include "system/os/ostime.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace Os {

// Milliseconds as every clock source gives them.
using ClockMs = std::uint64_t;

// Where time-driven code reads the time. Each object takes its source (by
// default one of the two below) so that a test can hand it a clock it moves
// by hand. A source is read from any thread and outlives its readers.
class MillisecondSource {
public:
    virtual ClockMs Now() const = 0;
    // The low 32 bits of Now: the time stamp that messages and records carry,
    // which wraps and compares across the wrap.
    TimeMs Stamp() const { return TimeMs(static_cast<std::uint32_t>(Now())); }

protected:
    constexpr MillisecondSource() = default;
    ~MillisecondSource() = default;
};

// Milliseconds of a clock that never goes back: for time-outs, gaps, periods
// and deadlines.
MillisecondSource const& MonotonicClock();
// Milliseconds since 1970-01-01 00:00 UTC: for time stamps. Follows every
// change of the system time, backwards too.
MillisecondSource const& WallClock();
// The same time at the kernel tick's resolution (a few milliseconds), at a
// fraction of the cost: for stamps taken on a hot path whose windows are far
// longer than a tick.
MillisecondSource const& CoarseWallClock();
// How the sources read the system's clocks: the kernel's own reader in the
// vDSO once the library has found it as it loads, which costs half of the C
// library's clock_gettime around it; clock_gettime before that, or where
// there is none (under valgrind).
using ClockReader = int (*)(clockid_t, timespec*);
extern std::atomic<ClockReader> clock_reader;

// What CoarseWallClock reads, inline: for a hot path that keeps a source
// only so that a test can replace it.
inline ClockMs CoarseWallMs()
{
    timespec now;
    clock_reader.load(std::memory_order_relaxed)(CLOCK_REALTIME_COARSE, &now);
    return static_cast<ClockMs>(now.tv_sec) * 1000 + static_cast<ClockMs>(now.tv_nsec) / 1000000;
}

} // namespace Os
