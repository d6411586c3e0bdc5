#pragma once

#include <cstddef>
#include <cstdint>

namespace Net::IcmpPacket {

// Marks our own echo requests and the replies to them: the identifier and the
// data word carry it, least significant byte first. Its two bytes differ, so a
// reply with them exchanged is not taken for ours.
inline constexpr std::uint16_t EchoMark = 0x51A7;
inline constexpr std::size_t RequestSize = 12;
inline constexpr std::uint8_t TypeEchoReply = 0;
inline constexpr std::uint8_t TypeEchoRequest = 8;

// The Internet checksum (RFC 1071) of the bytes, as it is stored: big-endian.
std::uint16_t Checksum(std::uint8_t const* data, std::size_t length);

// Type 8, code 0, checksum, identifier = mark, sequence 0, data = mark.
void BuildEchoRequest(std::uint8_t (&packet)[RequestSize]);

// A received datagram (IP header in front) that is an echo reply to one of our
// requests. Code and sequence number are not checked.
bool IsEchoReply(std::uint8_t const* datagram, std::size_t length);

} // namespace Net::IcmpPacket
