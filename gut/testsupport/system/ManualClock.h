#pragma once

#include "system/os/osclock.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

// A clock source that reads what the test last set, backwards too: a fake
// transport or peer names the very stamps it needs, a wrap among them.
class ManualSource final : public Os::MillisecondSource {
public:
    explicit ManualSource(Os::ClockMs start = 0) : m_value(start) {}
    Os::ClockMs Now() const override { return m_value.load(); }
    void Set(Os::ClockMs ms) { m_value.store(ms); }
    void Advance(Os::ClockMs ms) { m_value.fetch_add(ms); }

private:
    std::atomic<Os::ClockMs> m_value;
};

// Both clock sources, standing still until the test moves them, so that a test
// of a two-second rule neither sleeps nor depends on the machine's load. Time
// passing moves both; the wall source alone jumps, as a change of the system
// time does. Read from any thread; it outlives every object given its sources.
class ManualClock {
public:
    explicit ManualClock(Os::ClockMs monotonic = 1000000, Os::ClockMs wall = 1700000000000)
        : m_monotonic(monotonic), m_wall(wall)
    {}
    ManualClock(ManualClock const&) = delete;
    ManualClock& operator=(ManualClock const&) = delete;

    Os::MillisecondSource const& Monotonic() const { return m_monotonic; }
    Os::MillisecondSource const& Wall() const { return m_wall; }

    // Time passes on both sources.
    void Advance(Os::ClockMs ms)
    {
        m_monotonic.Advance(ms);
        m_wall.Advance(ms);
    }
    // Time passes until the monotonic source reads `ms`, which is not behind it.
    void AdvanceTo(Os::ClockMs ms) { Advance(ms - m_monotonic.Now()); }
    // Time passes, by less than 2^32 ms, until the monotonic source's stamp
    // reads `stamp`: a test of 32-bit stamps names the times it reaches.
    void AdvanceToStamp(std::uint32_t stamp) { Advance(static_cast<std::uint32_t>(stamp - m_monotonic.Stamp())); }
    // The system time is set: the wall source jumps, backwards too.
    void SetWall(Os::ClockMs ms) { m_wall.Set(ms); }

private:
    ManualSource m_monotonic;
    ManualSource m_wall;
};

} // namespace testsupport
