#pragma once

#include "system/ids/gutdeviceid.h"
#include "zubnet/server/zubnet_message.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ZubClock::Message {

// The clock's LAN message: the LAN header (type, sender guid), a command byte,
// then big-endian 32-bit times.
inline constexpr std::uint16_t Type = 0x9800;
inline constexpr std::uint8_t CommandSync = 0;
inline constexpr std::uint8_t CommandSyncReply = 1;
inline constexpr std::size_t SyncSize = 21;
inline constexpr std::size_t SyncReplySize = 25;

using SyncBytes = std::array<std::uint8_t, SyncSize>;
using SyncReplyBytes = std::array<std::uint8_t, SyncReplySize>;

// A request carries the requester's local clock when sent; the reply copies it
// back beside the server's network time.
SyncBytes EncodeSync(Gut::Guid const& requester, std::uint32_t syncTime);
SyncReplyBytes EncodeSyncReply(Gut::Guid const& server, std::uint32_t syncTime, std::uint32_t serverTime);

struct Decoded {
    Gut::Guid sender;
    std::uint8_t command = 0;
    std::uint32_t syncTime = 0;
    std::uint32_t serverTime = 0; // replies only
};

enum class Error {
    Short,      // shorter than the header and command
    WrongType,  // not the clock's message type
    BadCommand, // a command byte other than 0 and 1
    Malformed,  // a request or reply cut short
};

struct Result {
    std::optional<Decoded> message;
    Error error = Error::Short;
    std::uint8_t command = 0; // the command byte read, for BadCommand
};

// Reads one datagram; bytes past the command's fields are ignored, as a
// newer peer may append some.
Result Decode(std::uint8_t const* data, std::size_t size);

// What follows the LAN header, which the message server has read already:
// the command byte and the times.
inline constexpr std::size_t BodyOffset = ZubNet::Message::HeaderSize;
inline constexpr std::size_t MaxBodySize = SyncReplySize - BodyOffset;
Result DecodeBody(Gut::Guid const& sender, std::uint8_t const* body, std::size_t size);

} // namespace ZubClock::Message
