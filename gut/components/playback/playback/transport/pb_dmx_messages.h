#pragma once

#include "playback/playback/transport/pb_dmx.h"

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/ids/gutdeviceid.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

// LAN message 0xA004, TCP only: a request (LAN header, command, node,
// output, and for a set the universe) and its reply on the same connection
// (result, and the universe of a get that succeeded), apart from the
// sockets. The readers check what is left before they read, so that a cut
// or padded message is refused whole.
namespace pb::Dmx {

inline constexpr std::uint16_t MessageType = 0xA004;

enum Command : std::uint8_t {
    CommandGet = 0,
    CommandSet = 1,
};

// Of a request after its command: node and output.
inline constexpr std::uint32_t TargetSize = 4 + 2;

// 23 bytes for a get, 5,147 for a set, each behind the TCP length.
void WriteGetRequest(qor::ostream& stream, Gut::Guid const& sender, std::uint32_t node, VirtualDevice::Index output);
void WriteSetRequest(qor::ostream& stream, Gut::Guid const& sender, std::uint32_t node, VirtualDevice::Index output,
                     Universe const& state);
// After the command byte; false unless exactly the request's bytes are left.
bool ReadGetRequest(qor::istream& stream, std::uint32_t& node, VirtualDevice::Index& output);
bool ReadSetRequest(qor::istream& stream, std::uint32_t& node, VirtualDevice::Index& output, Universe& state);

// 1 byte, or 5,125 with the state of a get that succeeded.
void WriteReply(qor::ostream& stream, bool result, Universe const* state);
// A universe of exactly its 5,124 bytes after the result byte.
bool ReadReplyState(qor::istream& stream, Universe& state);

} // namespace pb::Dmx
