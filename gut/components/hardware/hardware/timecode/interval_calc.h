#pragma once

#include "hardware/hardware/timecode/timecode.h"

#include "system/os/osclock.h"

#include <cstdint>

namespace Hardware::Timecode {

// Paces a thread frame by frame in whole milliseconds: called once per frame,
// after the frame's work and before the wait, it answers how long to wait so
// that the waits add up to the frames' intervals (33, 34, 33 at 30 frames per
// second), shortened by how late the thread came back from the previous wait.
// Lateness of more than one interval is dropped, not caught up. Owned by the
// one thread it paces; not locked.
class IntervalCalc {
public:
    // Lateness is measured on a clock that never goes back, in its stamps.
    explicit IntervalCalc(Interval interval, Os::MillisecondSource const& clock = Os::MonotonicClock());

    // Sets the interval and starts over: the next call applies no correction.
    void SetInterval(Interval interval);
    Interval GetInterval() const { return m_interval; }

    // Milliseconds to wait before the next frame.
    std::int32_t GetMillisecs();

private:
    Interval m_interval;
    Os::MillisecondSource const& m_clock;
    double m_total = 0;
    std::uint32_t m_previousTime = 0;
    std::int32_t m_previousResult = 0;
    bool m_hasPrevious = false;
};

} // namespace Hardware::Timecode
