#pragma once

#include <cstdint>

namespace Hardware {

// A CD position or length: a signed count of CD frames, 75 a second. The
// getters split its magnitude; the sign shows only through IsNegative.
class CdTime {
public:
    static constexpr std::int32_t FramesPerSecond = 75;
    static constexpr std::int32_t FramesPerMinute = 60 * FramesPerSecond;
    static constexpr std::int32_t FramesPerHour = 60 * FramesPerMinute;

    CdTime() = default;

    void Set(signed char hours, signed char minutes, signed char seconds, signed char frames);
    bool IsNegative() const { return m_frames < 0; }
    std::int32_t GetHour() const;
    std::int32_t GetMinute() const;
    std::int32_t GetSecond() const;
    std::int32_t GetFrame() const;
    void Add(CdTime const& other);
    void Subtract(CdTime const& other);
    std::int32_t GetRawFrameCount() const { return m_frames; }
    void SetRawFrameCount(std::int32_t frames) { m_frames = frames; }

private:
    // As 64 bits: the magnitude of the most negative count is not a 32-bit number.
    std::int64_t Magnitude() const { return m_frames < 0 ? -std::int64_t(m_frames) : m_frames; }

    std::int32_t m_frames = 0;
};

} // namespace Hardware
