#pragma once

#include <bit>
#include <cstdint>

namespace Net {

// Host to network (big-endian) order and back; each returns a value of its argument's width.
constexpr unsigned short ToNet(unsigned short v)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned short>(__builtin_bswap16(v));
    else
        return v;
}

constexpr unsigned int ToNet(unsigned int v)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(v);
    else
        return v;
}

constexpr unsigned short ToHost(unsigned short v) { return ToNet(v); }
constexpr unsigned int ToHost(unsigned int v) { return ToNet(v); }

} // namespace Net
