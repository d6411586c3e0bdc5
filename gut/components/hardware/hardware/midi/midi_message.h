#pragma once

#include <cstdint>

namespace Hardware::Midi {

// Bytes of a channel message by the high nibble of its status byte; 0 for a
// data byte and for the system statuses.
inline constexpr unsigned char noteMessageLength[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, 0};
// Bytes of a system message by the low nibble of its status byte 0xF0-0xFF.
// 128 for 0xF0 is no length: it starts a system-exclusive message.
inline constexpr std::uint32_t systemMessageLength[16] = {128, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

inline constexpr unsigned char SysExStart = 0xF0;
inline constexpr unsigned char SysExEnd = 0xF7;
// Real-time statuses (the clock 0xF8, active sensing 0xFE, ...) are one byte
// and may come anywhere, even inside another message.
inline constexpr unsigned char FirstRealTime = 0xF8;

// The wire bytes of a packed short message (status in bits 0-7, then the data
// bytes): `count` bytes from `bytes + offset`. With running status on and the
// channel status equal to the last one sent, the status byte is left out
// (offset 1). A count of 0 means the value is not a short message: no status
// byte, or the start of a system-exclusive message, which needs more bytes
// than a packed value holds.
struct EncodedShortMessage {
    unsigned char bytes[3];
    unsigned int offset;
    unsigned int count;
};
EncodedShortMessage EncodeShortMessage(std::uint32_t message, bool runningStatus, unsigned char lastStatus);

} // namespace Hardware::Midi
