/*
 * Writes and reads the bodies of the two timecode messages, and their headers on writing. Each
 * reader takes the fields in its writer's order and reports through the stream's state whether
 * they were all there.
 */
#include "playback/playback/transport/pb_timecode_messages.h"

#include "system/qorlib/stream.h"
#include "zubnet/server/zubnet_message.h"

namespace pb::Timecode {

void WriteFrameMessage(qor::ostream& stream, Gut::Guid const& sender, Id const& id, Frame const& frame)
{
    stream << ZubNet::Message::Header(DataMessageType, sender) << id << frame;
}

bool ReadFrameBody(qor::istream& stream, Id& id, Frame& frame)
{
    stream >> id >> frame;
    return stream.igood();
}

void WriteControlMessage(qor::ostream& stream, Gut::Guid const& sender, std::uint16_t command, Id const& id,
                         Hardware::Timecode::Frame const& jump)
{
    stream << ZubNet::Message::Header(ControlMessageType, sender) << command << id;
    if (command == CommandJump)
        stream << jump;
}

bool ReadControlBody(qor::istream& stream, ControlBody& body)
{
    stream >> body.command >> body.id;
    // Tested only once command and id were read, since the command decides whether a frame
    // follows. After CommandStop nothing more is read and the frame keeps its default.
    if (stream.igood() && body.command == CommandJump)
        stream >> body.frame;
    return stream.igood();
}

} // namespace pb::Timecode
