/*
 * Converts between a browser's fader units and the 0 to 0x10000 of the playback state, all by
 * truncation, and reads the browser's numbers strictly. The functions are pure.
 */
#include "web/webZub/hardware/fader_scale.h"

#include <algorithm>
#include <cmath>

namespace webZub {

std::uint32_t FaderScale::FaderOfPosition(unsigned int position)
{
    return position >= FullPosition ? FullFader : position * 255u;
}

std::uint32_t FaderScale::FaderOfPercentage(double percentage)
{
    // 33 per cent gives 21626.88 and so 21626.
    double const value = std::trunc(percentage * 655.36);
    return value <= 0 ? 0u : static_cast<std::uint32_t>(std::min(value, static_cast<double>(FullFader)));
}

unsigned int FaderScale::PositionOfFader(std::uint32_t value)
{
    // Undoes FaderOfPosition: 254 became 64770 and reads as 254 again. 65535 / 255 is 257, hence
    // the cap.
    return value >= FullFader ? FullPosition : std::min(value / 255u, FullPosition);
}

unsigned int FaderScale::PercentageOfPosition(unsigned int position)
{
    return position * FullPercentage / FullPosition;
}

unsigned int FaderScale::PercentOfFader(std::uint32_t value)
{
    // Widened first, as the product passes 32 bits from 42949673 on.
    return static_cast<unsigned int>(static_cast<std::uint64_t>(value) * 100u / FullFader);
}

bool FaderScale::ReadWhole(std::string const& text, unsigned int highest, unsigned int& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Leading zeros add nothing; beyond them ten digits already pass any 32-bit limit.
    std::size_t const first = std::min(text.find_first_not_of('0'), text.size());
    // Nine digits fit any unsigned long, so stoul cannot throw; "0255" counts as three.
    if (text.size() - first > 9)
        return false;
    unsigned long const read = first == text.size() ? 0ul : std::stoul(text.substr(first));
    if (read > highest)
        return false;
    value = static_cast<unsigned int>(read);
    return true;
}

} // namespace webZub
