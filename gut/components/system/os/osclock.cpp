#include "system/os/osclock.h"

#include <sys/time.h>

#include <ctime>

namespace Os {

namespace {

class MonotonicSource final : public MillisecondSource {
public:
    ClockMs Now() const override
    {
        timespec now;
        clock_reader.load(std::memory_order_relaxed)(CLOCK_MONOTONIC, &now);
        return static_cast<ClockMs>(now.tv_sec) * 1000 + static_cast<ClockMs>(now.tv_nsec) / 1000000;
    }
};

class WallSource final : public MillisecondSource {
public:
    ClockMs Now() const override
    {
        timeval now;
        gettimeofday(&now, nullptr);
        return static_cast<ClockMs>(now.tv_sec) * 1000 + static_cast<ClockMs>(now.tv_usec) / 1000;
    }
};

class CoarseWallSource final : public MillisecondSource {
public:
    ClockMs Now() const override { return CoarseWallMs(); }
};

// Constant-initialised and never destroyed, so that objects built and torn
// down by other static initialisers and exit handlers can read them.
constinit MonotonicSource const monotonic_source;
constinit WallSource const wall_source;
constinit CoarseWallSource const coarse_wall_source;

} // namespace

MillisecondSource const& MonotonicClock()
{
    return monotonic_source;
}

MillisecondSource const& WallClock()
{
    return wall_source;
}

MillisecondSource const& CoarseWallClock()
{
    return coarse_wall_source;
}

} // namespace Os
