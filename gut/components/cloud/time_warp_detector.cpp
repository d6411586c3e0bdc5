/*
 * Keeps one direct Qt connection to at most one clock and passes each warp to the owner.
 */
#include "cloud/time_warp_detector.h"

#include "cloud/cloud_object.h"
#include "zubclock/zubclock_clock.h"

#include "system/qorlib/globals.h"

namespace cloud {

TimeWarpDetector::~TimeWarpDetector()
{
    Unsubscribe();
}

void TimeWarpDetector::Subscribe(ZubClock::Clock& clock)
{
    // Dropping the earlier connection first keeps a second call for the same clock from delivering
    // each warp twice.
    Unsubscribe();
    Verify(connect(&clock, &ZubClock::Clock::timeWarped, this, &TimeWarpDetector::Detected, Qt::DirectConnection));
    m_clock = &clock;
}

void TimeWarpDetector::Unsubscribe()
{
    if (!m_clock)
        return;
    Verify(disconnect(m_clock, &ZubClock::Clock::timeWarped, this, &TimeWarpDetector::Detected));
    m_clock = nullptr;
}

void TimeWarpDetector::Detected(Os::TimeMs const& time)
{
    m_owner.OnTimeWarped(time);
}

} // namespace cloud
