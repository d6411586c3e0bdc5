/*
 * Turns a wheel's raw delta into the value the program acts on. Handle turns away zero deltas and
 * unknown wheels, lets the wheel's own WheelState decide in ProcessDelta how much passes, scales
 * that for the product and posts it to the focus. State persists between calls, so movements of
 * one wheel must arrive in order.
 */
#include "system/keyinput/wheelmapper.h"

#include "system/application/gutapplication.h"
#include "system/os/osplatform.h"

#include <cstdlib>

namespace WheelMapper {

int WheelNoiseFilter::WheelState::ProcessDelta(int delta, Os::TimeMs now)
{
    if (threshold == 0)
        return delta;
    // Unsigned subtraction stays right across the clock's wrap: 4 - 0xFFFFFFF0 is 20.
    std::uint32_t const elapsed = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(lastMovement);
    std::int32_t gathered = 0;
    std::int32_t decay = 0;
    if (!resting) {
        if (elapsed < RestAfterMs) {
            // Each passed movement renews the two seconds, so only an unbroken pause brings the
            // wheel to rest.
            lastMovement = now;
            return delta;
        }
        resting = true;
        accumulator = 0;
    } else {
        gathered = accumulator;
        // The gathered counts fall by the threshold every two seconds, never
        // past 0. The product is taken in 64 bits: after some sixteen days of
        // rest a 32-bit one would wrap and leave old counts standing.
        std::uint64_t const fall = std::uint64_t{elapsed} * static_cast<std::uint32_t>(threshold) / RestAfterMs;
        std::uint64_t const magnitude = static_cast<std::uint32_t>(std::abs(gathered));
        decay = static_cast<std::int32_t>(fall > magnitude ? magnitude : fall);
        if (gathered < 0)
            decay = -decay;
    }
    // With 2 gathered, threshold 3 and 1400 ms gone, a delta of 1 gives 1 + 2 - 2 = 1, which is
    // held.
    std::int32_t const total = delta + gathered - decay;
    accumulator = total;
    lastMovement = now;
    if (std::abs(total) < threshold)
        return 0;
    resting = false;
    accumulator = 0;
    // The threshold comes off towards 0: 5 passes as 2, -5 as -2.
    return total > 0 ? total - threshold : total + threshold;
}

WheelNoiseFilter::WheelNoiseFilter(Os::MillisecondSource const& clock) : m_clock(clock), m_wheels(WheelCount)
{
    m_wheels[IntensityWheel].threshold = 4;
    m_wheels[RateWheel].threshold = 4;
    m_wheels[JogWheel].threshold = 0;
    m_wheels[11].threshold = 0;
}

WheelNoiseFilter& WheelNoiseFilter::Instance()
{
    static WheelNoiseFilter filter;
    return filter;
}

int WheelNoiseFilter::Handle(WheelId wheel, int delta)
{
    if (delta == 0)
        return 0;
    if (wheel >= WheelCount)
        return delta;
    int passed = m_wheels[wheel].ProcessDelta(delta, m_clock.Stamp());
    if (passed == 0)
        return 0;
    Os::Platform const platform;
    switch (wheel) {
    case IntensityWheel:
        passed = platform.GetModifiedIntensityWheelDelta(passed);
        break;
    case PanWheel:
    case TiltWheel:
        passed = platform.GetModifiedPanTiltDelta(passed);
        break;
    case TrackRing:
        passed = platform.GetModifiedTrackRingDelta(passed);
        break;
    case RateWheel:
        // Returns before the post below.
        return platform.GetModifiedRateWheelDelta(passed);
    default:
        break;
    }
    Os::Post(Gut::MID_WHEEL_MOVE, wheel, static_cast<std::uint32_t>(passed), Focus_Window);
    return passed;
}

} // namespace WheelMapper
