#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Acn::E131 {

// The header fields of an E1.31 data packet, the root, framing and DMP
// layers with their fixed vectors and addressing left out: those the codec
// writes and checks itself.
struct FrameHeader {
    // The source's component id.
    std::array<std::uint8_t, 16> cid{};
    // Zero-padded; the last byte stays zero in a packet that is read.
    std::array<std::uint8_t, 64> sourceName{};
    std::uint8_t priority = 100;
    std::uint16_t syncAddress = 0;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = 0;
    std::uint8_t startCode = 0;

    bool operator==(FrameHeader const&) const = default;
};

// The data packet as bytes: a 126-byte header, then the slots.
namespace Frame {

inline constexpr std::size_t HeaderSize = 126;
inline constexpr std::size_t MaxSlots = 512;
inline constexpr std::size_t MaxSize = HeaderSize + MaxSlots;
inline constexpr std::uint8_t MaxPriority = 200;
inline constexpr std::uint16_t MaxUniverse = 63999;
inline constexpr std::uint8_t PreviewOption = 0x80;
inline constexpr std::uint8_t TerminatedOption = 0x40;

// Writes every header field but the lengths into the first HeaderSize bytes
// of the frame.
void WriteHeader(FrameHeader const& header, std::span<std::uint8_t> frame);
// The three layers' flags and lengths and the property value count, for a
// frame of frame.size() bytes (HeaderSize to MaxSize).
void WriteLengths(std::span<std::uint8_t> frame);
// The one header byte that changes with every packet.
void WriteSequence(std::span<std::uint8_t> frame, std::uint8_t sequence);

// Why a datagram is no data packet, in the order the checks are made.
enum class Error : std::uint8_t {
    None,
    Short,         // shorter than the header
    Long,          // more than 512 slots
    Preamble,      // preamble or post-amble size
    Identifier,    // not "ASC-E1.17"
    RootLength,    // root flags, or a length other than the datagram's
    Truncated,     // the root layer is longer than the datagram
    RootVector,    // not the E1.31 data vector
    FramingLength, // framing flags or length
    FramingVector, // not a data packet (a synchronisation or discovery packet)
    Priority,      // above 200
    Universe,      // 0, or above 63999
    DmpLength,     // DMP flags or length
    DmpVector,     // not a set-property message
    Addressing,    // address and data type, first address or increment
    ValueCount,    // not the start code and the slots
};

struct Decoded {
    Error error = Error::None;
    FrameHeader header;
    // Inside the bytes read; empty on an error.
    std::span<std::uint8_t const> slotValues;
};

// A received datagram read as a data packet.
Decoded Read(std::span<std::uint8_t const> frame);

} // namespace Frame

} // namespace Acn::E131
