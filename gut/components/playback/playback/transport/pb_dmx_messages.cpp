/*
 * Writes and reads the requests and replies of the DMX state message on any stream, without
 * touching a connection. Both requests share one writer for header, command and target, and a set
 * adds its universe. The request readers start after the command byte and the reply reader after
 * the result byte, so the caller must have taken that byte first.
 */
#include "playback/playback/transport/pb_dmx_messages.h"

#include "system/qorlib/stream.h"
#include "zubnet/server/zubnet_message.h"

namespace pb::Dmx {

namespace {

// Exactly `size` bytes left, where the stream can tell.
bool Left(qor::istream& stream, std::uint32_t size)
{
    // Negative means the stream cannot tell; the check then passes and the reads themselves have
    // to fail on a short message. It is tested before the cast, which would turn -1 into
    // 4,294,967,295.
    std::int32_t const left = stream.isize();
    return left < 0 || static_cast<std::uint32_t>(left) == size;
}

void WriteRequest(qor::ostream& stream, Gut::Guid const& sender, Command command, std::uint32_t node,
                  VirtualDevice::Index output)
{
    stream << ZubNet::Message::Header(MessageType, sender) << static_cast<std::uint8_t>(command) << node << output;
}

} // namespace

void WriteGetRequest(qor::ostream& stream, Gut::Guid const& sender, std::uint32_t node, VirtualDevice::Index output)
{
    WriteRequest(stream, sender, CommandGet, node, output);
}

void WriteSetRequest(qor::ostream& stream, Gut::Guid const& sender, std::uint32_t node, VirtualDevice::Index output,
                     Universe const& state)
{
    WriteRequest(stream, sender, CommandSet, node, output);
    stream << state;
}

bool ReadGetRequest(qor::istream& stream, std::uint32_t& node, VirtualDevice::Index& output)
{
    if (!Left(stream, TargetSize))
        return false;
    stream >> node >> output;
    return stream.igood();
}

bool ReadSetRequest(qor::istream& stream, std::uint32_t& node, VirtualDevice::Index& output, Universe& state)
{
    if (!Left(stream, TargetSize + Universe::BinarySize))
        return false;
    // Node and output may already be set when the universe fails, for example on a count of 513,
    // so they count only when this returns true.
    stream >> node >> output >> state;
    return stream.igood();
}

void WriteReply(qor::ostream& stream, bool result, Universe const* state)
{
    stream << static_cast<std::uint8_t>(result ? 1 : 0);
    // A universe follows only a true result, so a refused get and any reply to a set are one byte
    // long.
    if (result && state)
        stream << *state;
}

bool ReadReplyState(qor::istream& stream, Universe& state)
{
    // The result byte is already gone from a reply of 5,125 bytes, which leaves exactly the
    // universe's 5,124.
    if (!Left(stream, Universe::BinarySize))
        return false;
    stream >> state;
    return stream.igood();
}

} // namespace pb::Dmx
