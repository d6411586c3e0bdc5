#pragma once

#include "system/os/osclock.h"

#include <cstdint>
#include <vector>

namespace WheelMapper {

// A console wheel's number, shared by wheel-move and wheel-button messages.
using WheelId = std::uint32_t;

inline constexpr WheelId IntensityWheel = 0;
inline constexpr WheelId PanWheel = 1; // the trackball's axes
inline constexpr WheelId TiltWheel = 2;
inline constexpr WheelId TrackRing = 3;
inline constexpr WheelId FirstEncoder = 4; // to 8
inline constexpr WheelId RateWheel = 9;
inline constexpr WheelId JogWheel = 10;

// Swallows the jitter of resting wheels: a resting wheel must gather its
// threshold of counts (less what decays while it waits) before the excess
// passes; a moving wheel passes everything until it has been still for two
// seconds. What passes is scaled for the console model and posted to the
// program with the focus, but for the rate wheel, whose caller uses the value
// itself. One filter serves the process; a wheel is filtered by one thread
// at a time.
class WheelNoiseFilter {
public:
    static constexpr unsigned int WheelCount = 15;
    // A moving wheel rests again after this long without movement; a resting
    // one loses its threshold of gathered counts over the same time.
    static constexpr std::uint32_t RestAfterMs = 2000;

    struct WheelState {
        Os::TimeMs lastMovement = 0;
        std::int32_t accumulator = 0;
        // 0: the wheel is not filtered.
        std::int32_t threshold = 3;
        bool resting = true;

        // The delta passed on for a movement at `now`; 0 when it is swallowed.
        int ProcessDelta(int delta, Os::TimeMs now);
    };

    // Movements are timed in wall-clock stamps, across their 32-bit wrap.
    explicit WheelNoiseFilter(Os::MillisecondSource const& clock = Os::WallClock());

    // The process's filter, made on the first call.
    static WheelNoiseFilter& Instance();

    // Filters, scales and posts one movement; the delta passed on, 0 when
    // nothing passed. A wheel the filter does not know passes unchanged and
    // unposted.
    int Handle(WheelId wheel, int delta);

    WheelState const& State(WheelId wheel) const { return m_wheels.at(wheel); }

private:
    Os::MillisecondSource const& m_clock;
    std::vector<WheelState> m_wheels;
};

} // namespace WheelMapper
