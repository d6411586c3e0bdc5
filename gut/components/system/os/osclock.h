#pragma once

#include "system/os/ostime.h"

#include <cstdint>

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

} // namespace Os
