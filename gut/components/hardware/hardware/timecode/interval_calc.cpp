#include "hardware/hardware/timecode/interval_calc.h"

#include <cmath>

namespace Hardware::Timecode {

IntervalCalc::IntervalCalc(Interval interval, Os::MillisecondSource const& clock) : m_interval(interval), m_clock(clock)
{}

void IntervalCalc::SetInterval(Interval interval)
{
    m_interval = interval;
    m_total = 0;
    m_previousTime = 0;
    m_previousResult = 0;
    m_hasPrevious = false;
}

std::int32_t IntervalCalc::GetMillisecs()
{
    double const interval = m_interval.Value();
    m_total += interval;
    double const fraction = m_total - std::floor(m_total);
    // A sum that lands a hair below a whole number is that number.
    std::int32_t const carry = fraction > 0.9999999 ? 0 : static_cast<std::int32_t>(std::floor(fraction + 0.5));

    std::uint32_t const now = m_clock.Stamp();
    std::int32_t lateness = 0;
    if (m_hasPrevious) {
        lateness = static_cast<std::int32_t>(now - m_previousTime - static_cast<std::uint32_t>(m_previousResult));
        if (lateness > interval)
            lateness = 0;
    }
    m_previousTime = now;
    m_hasPrevious = true;

    // An interval no wait can express (a rate of 0 gives the largest double)
    // saturates rather than overflowing.
    double const whole = std::isfinite(interval) ? std::trunc(interval) : 0;
    std::int64_t result = whole >= 2147483647.0    ? 2147483647
                          : whole <= -2147483647.0 ? -2147483647
                                                   : static_cast<std::int64_t>(whole);
    result += carry - lateness;
    if (result > 2147483647)
        result = 2147483647;
    m_previousResult = static_cast<std::int32_t>(result);
    return m_previousResult;
}

} // namespace Hardware::Timecode
