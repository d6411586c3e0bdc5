#pragma once

// The one byte order of every wire and disk form: numbers are stored most
// significant byte first. Codecs put and get their fields through these,
// so that no layout spells the shifts out again.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "system/qorlib/globals.h"

namespace qor {

// A number with its bytes in wire order, as a store of it puts them in
// memory; applied again it gives the number back.
constexpr uint8_t wire_order(uint8_t v)
{
    return v;
}
constexpr uint16_t wire_order(uint16_t v)
{
    return std::endian::native == std::endian::big ? v : __builtin_bswap16(v);
}
constexpr uint32_t wire_order(uint32_t v)
{
    return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
}
constexpr uint64_t wire_order(uint64_t v)
{
    return std::endian::native == std::endian::big ? v : __builtin_bswap64(v);
}

namespace detail {

// Whether a field of `width` bytes at `at` reaches past the buffer, which
// traps: a codec's offsets are its own, and the lengths it reads are checked
// before they are used. Nothing is touched after a trap that returns.
inline bool field_outside(std::size_t size, std::size_t at, std::size_t width)
{
    bool const outside = size < width || at > size - width;
    Trap(outside);
    return outside;
}

} // namespace detail

// A field of 16 or 32 bits at byte `at` of a buffer.
inline void put_be16(std::span<unsigned char> bytes, std::size_t at, uint16_t v)
{
    if (detail::field_outside(bytes.size(), at, 2))
        return;
    uint16_t const wire = wire_order(v);
    std::memcpy(bytes.data() + at, &wire, sizeof wire);
}

inline void put_be32(std::span<unsigned char> bytes, std::size_t at, uint32_t v)
{
    if (detail::field_outside(bytes.size(), at, 4))
        return;
    uint32_t const wire = wire_order(v);
    std::memcpy(bytes.data() + at, &wire, sizeof wire);
}

inline uint16_t get_be16(std::span<unsigned char const> bytes, std::size_t at)
{
    if (detail::field_outside(bytes.size(), at, 2))
        return 0;
    uint16_t wire;
    std::memcpy(&wire, bytes.data() + at, sizeof wire);
    return wire_order(wire);
}

inline uint32_t get_be32(std::span<unsigned char const> bytes, std::size_t at)
{
    if (detail::field_outside(bytes.size(), at, 4))
        return 0;
    uint32_t wire;
    std::memcpy(&wire, bytes.data() + at, sizeof wire);
    return wire_order(wire);
}

// Numbers of 1 to 8 bytes, for the streams whose widths vary per value;
// the caller has made room for them.
inline void store_big_endian(unsigned char* p, uint64_t v, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}

inline uint64_t load_big_endian(unsigned char const* p, unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace qor
