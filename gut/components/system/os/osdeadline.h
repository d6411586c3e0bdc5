#pragma once

#include <cstdint>
#include <ctime>

// A time-out in milliseconds: Os::Infinite waits for ever, 0 only looks.
using millisecs = std::uint32_t;

namespace Os {

inline constexpr millisecs Infinite = 0xFFFFFFFF;

// The end of a wait, on the monotonic clock so that setting the system time
// neither shortens nor stretches it. A wait in several steps (a transfer of
// many parts, a retry after a signal) gives each step what is left, so the
// whole never takes longer than asked. An Infinite deadline never comes.
class Deadline {
public:
    explicit Deadline(millisecs ms);

    bool IsInfinite() const { return m_infinite; }
    // Whole milliseconds left, rounded up so that a wait of that long never
    // ends before the deadline; 0 once it has passed; Infinite for a
    // deadline that never comes.
    millisecs Remaining() const;
    // The deadline on CLOCK_MONOTONIC, for the system's absolute timed waits.
    // Only a finite deadline has one.
    timespec AsTimespec() const;

private:
    std::int64_t m_end; // nanoseconds of the monotonic clock
    bool m_infinite;
};

} // namespace Os
