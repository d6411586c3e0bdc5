#pragma once

#include "playback/playback/transport/pb_timecode.h"

#include "system/ids/gutdeviceid.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

// The two LAN messages of timecode, apart from the sockets that carry them.
// Each starts with the LAN header (type, sender guid); a reader takes the
// body after it.
namespace pb::Timecode {

// Frames, by multicast to the session's base + 5.
inline constexpr std::uint16_t DataMessageType = 0xA005;
inline constexpr unsigned int DataGroupOffset = 5;
// Control, by multicast to base + 13, enable by TCP to one node.
inline constexpr std::uint16_t ControlMessageType = 0xA00D;
inline constexpr unsigned int ControlGroupOffset = 13;

enum Command : std::uint16_t {
    CommandQuery = 0,
    CommandEnable = 1,
    CommandEnabled = 2,
    CommandStart = 3,
    CommandDisable = 4,
    CommandDisabled = 5,
    CommandStop = 6,
    CommandJump = 7,
};

// 64 bytes: header, id, frame.
void WriteFrameMessage(qor::ostream& stream, Gut::Guid const& sender, Id const& id, Frame const& frame);
// False when the body ends before the frame does.
bool ReadFrameBody(qor::istream& stream, Id& id, Frame& frame);

// A control body as read: the jump's frame is zero for every other command.
struct ControlBody {
    std::uint16_t command = 0;
    Id id;
    Hardware::Timecode::Frame frame;
};

// 28 bytes, 45 for a jump, which alone carries `jump`.
void WriteControlMessage(qor::ostream& stream, Gut::Guid const& sender, std::uint16_t command, Id const& id,
                         Hardware::Timecode::Frame const& jump = {});
// False when the body ends inside the command or the id, or inside a jump's
// frame: a jump to a position never read would move the show to zero.
bool ReadControlBody(qor::istream& stream, ControlBody& body);

} // namespace pb::Timecode
