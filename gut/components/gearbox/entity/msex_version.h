#pragma once

#include <cstdint>

namespace GearBox {

// An MSEX version as the records carry it: 256 times the major version plus
// the minor one (MSEX 1.2 is 0x0102).
inline unsigned int MsexMajor(std::uint32_t version)
{
    return static_cast<std::uint8_t>(version >> 8);
}

inline unsigned int MsexMinor(std::uint32_t version)
{
    return static_cast<std::uint8_t>(version);
}

} // namespace GearBox
