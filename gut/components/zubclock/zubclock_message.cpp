/*
 * Converts the clock's requests and replies to fixed-size datagrams and back. Both encoders write
 * the common header through PutHeader, then the command and times at offsets counted from the
 * start of the datagram. Decode checks the type, takes the sender from the header and leaves the
 * rest to DecodeBody, whose offsets count from the command byte and which can be called directly
 * when the header has been read already.
 */
#include "zubclock/zubclock_message.h"

#include "system/qorlib/byte_order.h"

namespace ZubClock::Message {

namespace {

constexpr std::size_t CommandOffset = BodyOffset;
// With the command at byte 16, the times take bytes 17 to 20 and 21 to 24, which gives the sizes
// 21 and 25.
constexpr std::size_t SyncTimeOffset = 17;
constexpr std::size_t ServerTimeOffset = 21;

// The guid's 14-byte form: node type and index as big-endian words, then the
// device id's six bytes.
void PutHeader(std::span<std::uint8_t> bytes, Gut::Guid const& sender)
{
    qor::put_be16(bytes, 0, Type);
    qor::put_be32(bytes, 2, sender.GetNodeType());
    qor::put_be32(bytes, 6, sender.GetNodeIndex());
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        bytes[10 + i] = sender.GetDeviceId()[i];
}

Gut::Guid GetSender(std::span<std::uint8_t const> bytes)
{
    Gut::Guid guid;
    guid.SetNodeType(qor::get_be32(bytes, 2));
    guid.SetNodeIndex(qor::get_be32(bytes, 6));
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        guid.GetDeviceId()[i] = bytes[10 + i];
    return guid;
}

} // namespace

SyncBytes EncodeSync(Gut::Guid const& requester, std::uint32_t syncTime)
{
    SyncBytes bytes{};
    PutHeader(bytes, requester);
    bytes[CommandOffset] = CommandSync;
    qor::put_be32(bytes, SyncTimeOffset, syncTime);
    return bytes;
}

SyncReplyBytes EncodeSyncReply(Gut::Guid const& server, std::uint32_t syncTime, std::uint32_t serverTime)
{
    SyncReplyBytes bytes{};
    PutHeader(bytes, server);
    bytes[CommandOffset] = CommandSyncReply;
    qor::put_be32(bytes, SyncTimeOffset, syncTime);
    qor::put_be32(bytes, ServerTimeOffset, serverTime);
    return bytes;
}

Result Decode(std::uint8_t const* data, std::size_t size)
{
    Result result;
    // Guards the header reads below; the result still holds its default error, Short.
    if (size < CommandOffset + 1)
        return result;
    std::span<std::uint8_t const> const bytes(data, size);
    if (qor::get_be16(bytes, 0) != Type) {
        result.error = Error::WrongType;
        return result;
    }
    return DecodeBody(GetSender(bytes), data + BodyOffset, size - BodyOffset);
}

Result DecodeBody(Gut::Guid const& sender, std::uint8_t const* body, std::size_t size)
{
    Result result;
    if (size < 1)
        return result;
    result.command = body[0];
    // Zero doubles as the mark of an unknown command.
    std::size_t const needed = result.command == CommandSync        ? SyncSize
                               : result.command == CommandSyncReply ? SyncReplySize
                                                                    : 0;
    if (needed == 0) {
        result.error = Error::BadCommand;
        return result;
    }
    // The sizes include the header and the body does not, so a request needs 5 bytes here and a
    // reply 9.
    if (size < needed - BodyOffset) {
        result.error = Error::Malformed;
        return result;
    }
    Decoded message;
    message.sender = sender;
    message.command = result.command;
    std::span<std::uint8_t const> const bytes(body, size);
    message.syncTime = qor::get_be32(bytes, SyncTimeOffset - BodyOffset);
    if (result.command == CommandSyncReply)
        message.serverTime = qor::get_be32(bytes, ServerTimeOffset - BodyOffset);
    // Set only on success, where error still holds its default Short: callers must test message
    // before error.
    result.message = message;
    return result;
}

} // namespace ZubClock::Message
