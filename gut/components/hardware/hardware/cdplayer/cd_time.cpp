/*
 * Converts between clock fields and one signed frame count, which is the sole state. The getters
 * divide the magnitude, so -1 frame reads as 0:00:00 and frame 1, and Add and Subtract work on the
 * raw count.
 */
#include "hardware/hardware/cdplayer/cd_time.h"

namespace Hardware {

void CdTime::Set(signed char hours, signed char minutes, signed char seconds, signed char frames)
{
    // Fields may be negative or above 59 and simply add up: 0, 61, 0, 0 gives 274500 frames, read
    // back as 1 h 1 min.
    m_frames = hours * FramesPerHour + minutes * FramesPerMinute + seconds * FramesPerSecond + frames;
}

std::int32_t CdTime::GetHour() const
{
    return static_cast<std::int32_t>(Magnitude() / FramesPerHour);
}
std::int32_t CdTime::GetMinute() const
{
    return static_cast<std::int32_t>(Magnitude() / FramesPerMinute % 60);
}
std::int32_t CdTime::GetSecond() const
{
    return static_cast<std::int32_t>(Magnitude() / FramesPerSecond % 60);
}
std::int32_t CdTime::GetFrame() const
{
    return static_cast<std::int32_t>(Magnitude() % FramesPerSecond);
}

// Wrapping as 32-bit counts do, without the undefined overflow of signed sums.
void CdTime::Add(CdTime const& other)
{
    m_frames =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_frames) + static_cast<std::uint32_t>(other.m_frames));
}

void CdTime::Subtract(CdTime const& other)
{
    m_frames =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_frames) - static_cast<std::uint32_t>(other.m_frames));
}

} // namespace Hardware
