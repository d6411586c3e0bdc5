#pragma once

// Header-only: include from tests and benchmarks that write play messages
// by hand beside the system's writer.

#include "playback/ferrel/playmessage.h"
#include "system/xtti/archive.h"
#include "testsupport/system/ByteStream.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

// A play message's bytes as the LAN carries them, after its header.
inline std::vector<std::uint8_t> PlayMessageDatagram(PlayMessage const& message)
{
    ByteStream out;
    out << ZubNet::Message::Header(PlayMessage::MessageType);
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// The play message of a datagram or TCP frame, after its LAN header; null
// when nothing follows the header.
inline std::unique_ptr<PlayMessage> DecodePlayMessage(std::vector<std::uint8_t> const& bytes)
{
    ByteStream header;
    header << ZubNet::Message::Header(PlayMessage::MessageType);
    std::size_t const skip = header.Bytes().size();
    if (bytes.size() <= skip)
        return nullptr;
    ByteStream in(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()));
    return std::unique_ptr<PlayMessage>(static_cast<PlayMessage*>(xtti::load_object(in, PlayMessage::TypeCode)));
}

// Where two encodings first differ: the offset of a field found by
// changing it alone.
inline std::size_t FirstDifference(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

inline void PutBigEndian32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// A plain UDP socket that sends to the play group of the session's port on
// loopback, as a hand-written sender of play messages would; the caller
// closes it.
inline int PlayGroupSocket(std::uint16_t sessionPort, sockaddr_in& to)
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    to = sockaddr_in{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sessionPort);
    to.sin_addr.s_addr = htonl(ZubNet::Framework::MulticastBase(sessionPort) + PlayMessage::GroupOffset);
    return fd;
}

} // namespace testsupport
