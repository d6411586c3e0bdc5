#pragma once

#include "system/os/osclock.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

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
        m_monotonic.value.fetch_add(ms);
        m_wall.value.fetch_add(ms);
    }
    // Time passes until the monotonic source reads `ms`, which is not behind it.
    void AdvanceTo(Os::ClockMs ms) { Advance(ms - m_monotonic.Now()); }
    // Time passes, by less than 2^32 ms, until the monotonic source's stamp
    // reads `stamp`: a test of 32-bit stamps names the times it reaches.
    void AdvanceToStamp(std::uint32_t stamp) { Advance(static_cast<std::uint32_t>(stamp - m_monotonic.Stamp())); }
    // The system time is set: the wall source jumps, backwards too.
    void SetWall(Os::ClockMs ms) { m_wall.value.store(ms); }

private:
    class Source final : public Os::MillisecondSource {
    public:
        explicit Source(Os::ClockMs start) : value(start) {}
        Os::ClockMs Now() const override { return value.load(); }
        std::atomic<Os::ClockMs> value;
    };

    Source m_monotonic;
    Source m_wall;
};

} // namespace testsupport
