#include "system/os/osdeadline.h"

#include "system/qorlib/globals.h"

namespace Os {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1000000000;
constexpr std::int64_t nanoseconds_per_millisecond = 1000000;

std::int64_t MonotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
}

} // namespace

Deadline::Deadline(millisecs ms)
    : m_end(ms == Infinite ? 0 : MonotonicNow() + static_cast<std::int64_t>(ms) * nanoseconds_per_millisecond),
      m_infinite(ms == Infinite)
{}

millisecs Deadline::Remaining() const
{
    if (m_infinite)
        return Infinite;
    std::int64_t const left = m_end - MonotonicNow();
    if (left <= 0)
        return 0;
    // At most the milliseconds asked for, which are below Infinite.
    return static_cast<millisecs>((left + nanoseconds_per_millisecond - 1) / nanoseconds_per_millisecond);
}

timespec Deadline::AsTimespec() const
{
    Trap( m_infinite );
    timespec end;
    end.tv_sec = static_cast<time_t>(m_end / nanoseconds_per_second);
    end.tv_nsec = static_cast<long>(m_end % nanoseconds_per_second);
    return end;
}

} // namespace Os
