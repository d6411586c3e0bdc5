#pragma once

// Header-only: include from tests that link libcomm and libzubnet.

#include "system/comm/database/comm_database_manager.h"
#include "system/comm/service/comm_service.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RawTcpPeer.h"
#include "zubnet/server/zubnet_message.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// The route down to a service of this node, after the LAN header.
inline std::vector<std::uint8_t> ServiceRoute(Comm::Service const& service)
{
    ByteStream out;
    service.Header(out);
    return std::vector<std::uint8_t>(out.Bytes().begin() + ZubNet::Message::HeaderSize, out.Bytes().end());
}

// A database request as a peer sends it: the LAN header naming the peer,
// the route down to the service, then the command's bytes.
inline std::vector<std::uint8_t> ServiceRequest(Gut::Guid const& sender, Comm::Service const& service,
                                                std::vector<std::uint8_t> const& command)
{
    ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, sender));
    return Concat({out.Bytes(), ServiceRoute(service), command});
}

// The peer's request to the service on a connection from its own address,
// and this node's reply; empty without one within `ms`.
inline std::vector<std::uint8_t> AskAsPeer(FakePeer const& peer, Comm::Service const& service,
                                           std::vector<std::uint8_t> const& command, unsigned int ms = 5000)
{
    Net::Socket connection = peer.Connect(OwnTcpAddress(*ZubNet::Get()));
    if (!RawTcpPeer::SendFrame(connection, ServiceRequest(peer.GetGuid(), service, command)))
        return {};
    return RawTcpPeer::ReadFrame(connection, ms).value_or(std::vector<std::uint8_t>{});
}

} // namespace testsupport
