#include "zubclock/zubclock_message.h"

namespace ZubClock::Message {

namespace {

constexpr std::size_t CommandOffset = BodyOffset;
constexpr std::size_t SyncTimeOffset = 17;
constexpr std::size_t ServerTimeOffset = 21;

void Put32(std::uint8_t* at, std::uint32_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t Get32(std::uint8_t const* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

// The guid's 14-byte form: node type and index as big-endian words, then the
// device id's six bytes.
void PutHeader(std::uint8_t* at, Gut::Guid const& sender)
{
    at[0] = static_cast<std::uint8_t>(Type >> 8);
    at[1] = static_cast<std::uint8_t>(Type);
    Put32(at + 2, sender.GetNodeType());
    Put32(at + 6, sender.GetNodeIndex());
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        at[10 + i] = sender.GetDeviceId()[i];
}

Gut::Guid GetSender(std::uint8_t const* at)
{
    Gut::Guid guid;
    guid.SetNodeType(Get32(at + 2));
    guid.SetNodeIndex(Get32(at + 6));
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        guid.GetDeviceId()[i] = at[10 + i];
    return guid;
}

} // namespace

SyncBytes EncodeSync(Gut::Guid const& requester, std::uint32_t syncTime)
{
    SyncBytes bytes{};
    PutHeader(bytes.data(), requester);
    bytes[CommandOffset] = CommandSync;
    Put32(bytes.data() + SyncTimeOffset, syncTime);
    return bytes;
}

SyncReplyBytes EncodeSyncReply(Gut::Guid const& server, std::uint32_t syncTime, std::uint32_t serverTime)
{
    SyncReplyBytes bytes{};
    PutHeader(bytes.data(), server);
    bytes[CommandOffset] = CommandSyncReply;
    Put32(bytes.data() + SyncTimeOffset, syncTime);
    Put32(bytes.data() + ServerTimeOffset, serverTime);
    return bytes;
}

Result Decode(std::uint8_t const* data, std::size_t size)
{
    Result result;
    if (size < CommandOffset + 1)
        return result;
    if (((data[0] << 8) | data[1]) != Type) {
        result.error = Error::WrongType;
        return result;
    }
    return DecodeBody(GetSender(data), data + BodyOffset, size - BodyOffset);
}

Result DecodeBody(Gut::Guid const& sender, std::uint8_t const* body, std::size_t size)
{
    Result result;
    if (size < 1)
        return result;
    result.command = body[0];
    std::size_t const needed = result.command == CommandSync        ? SyncSize
                               : result.command == CommandSyncReply ? SyncReplySize
                                                                    : 0;
    if (needed == 0) {
        result.error = Error::BadCommand;
        return result;
    }
    if (size < needed - BodyOffset) {
        result.error = Error::Malformed;
        return result;
    }
    Decoded message;
    message.sender = sender;
    message.command = result.command;
    message.syncTime = Get32(body + SyncTimeOffset - BodyOffset);
    if (result.command == CommandSyncReply)
        message.serverTime = Get32(body + ServerTimeOffset - BodyOffset);
    result.message = message;
    return result;
}

} // namespace ZubClock::Message
