#pragma once

#include <cstdint>
#include <string>

namespace webZub {

// A browser's view of a master's fader: a position of 0 to 255 or a
// percentage of 0 to 100, where the playback state holds 0 to FullFader.
struct FaderScale {
    static constexpr std::uint32_t FullFader = 0x10000;
    static constexpr unsigned int FullPosition = 255;
    static constexpr unsigned int FullPercentage = 100;

    // 255 is full; below it p × 255, so that position 254 stays under full.
    static std::uint32_t FaderOfPosition(unsigned int position);
    // The percentage × 655.36, truncated, never above full.
    static std::uint32_t FaderOfPercentage(double percentage);
    // Full is 255; below it v / 255, at most 255, so that a fader just under
    // full reads 255 as well.
    static unsigned int PositionOfFader(std::uint32_t value);
    static unsigned int PercentageOfPosition(unsigned int position);
    // The whole per cent of full a value is, as the log lines tell it.
    static unsigned int PercentOfFader(std::uint32_t value);

    // Reads a decimal number of 0 to `highest`, all digits: text that is no
    // number is refused, never read as 0, since a fader at 0 is a blackout.
    static bool ReadWhole(std::string const& text, unsigned int highest, unsigned int& value);
};

} // namespace webZub
