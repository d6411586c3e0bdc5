#pragma once

// Header-only: include from tests that link libzubnet.

#include "system/net/address.h"
#include "system/net/socket.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RawTcpPeer.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A node that exists only as sockets of the test: it announces itself from
// its own loopback address to the session's base group, which validates its
// guid from there with the node under test, and speaks from that address.
class FakePeer {
public:
    FakePeer(Gut::Guid const& guid, Net::HostIp ip, std::uint16_t sessionPort, std::uint16_t tcpPort = 0)
        : m_guid(guid), m_ip(ip), m_sessionPort(sessionPort), m_tcpPort(tcpPort), m_socket(Net::Socket::Udp)
    {
        EXPECT_TRUE(m_socket.Bind(Net::Address(ip, Net::HostPort(0))));
    }

    Gut::Guid const& GetGuid() const { return m_guid; }
    Net::HostIp GetIp() const { return m_ip; }

    // One announcement of this node's own version, so that streams by guid find it.
    void Announce() { Announce(ZubNet::GetVersion()); }
    // One announcement of another software version, which versioned lookups pass over.
    void Announce(software_id const& version)
    {
        ZubNet::Node::Attributes attrs;
        attrs.m_version = version;
        attrs.m_guid = m_guid;
        attrs.m_runState = Gut::Running;
        attrs.m_udpPort = m_socket.GetAddress().GetHostPort();
        attrs.m_tcpPort = m_tcpPort;
        ByteStream out;
        ZubNet::Node::WriteAnnouncement(out, attrs, false);
        SendTo(out.Bytes(), Net::Address(ZubNet::Framework::MulticastBase(m_sessionPort), m_sessionPort));
    }

    void SendTo(std::vector<std::uint8_t> const& bytes, Net::Address const& to)
    {
        EXPECT_EQ(m_socket.SendTo(bytes.data(), bytes.size(), to, 1000), static_cast<int>(bytes.size()));
    }

    // The next datagram to the peer's own socket, or nothing within the time.
    std::optional<std::vector<std::uint8_t>> Receive(unsigned int ms = 2000)
    {
        std::vector<std::uint8_t> bytes(2048);
        Net::Address from;
        int const n = m_socket.ReceiveFrom(bytes.data(), bytes.size(), from, ms);
        if (n <= 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
    }

    // A TCP connection from the peer's own address, as its requests arrive.
    Net::Socket Connect(Net::Address const& to, unsigned int ms = 2000) const
    {
        Net::Socket socket(Net::Socket::Tcp);
        EXPECT_TRUE(socket.Bind(Net::Address(m_ip, Net::HostPort(0))));
        EXPECT_TRUE(socket.Connect(to, ms));
        return socket;
    }

    // One LAN message of the type in a frame on a new connection from the
    // peer's own address, its header naming the sender given (by default
    // the peer itself); the connection, for the reply.
    Net::Socket SendMessage(Net::Address const& to, std::uint16_t type, std::vector<std::uint8_t> const& body) const
    {
        return SendMessage(to, type, body, m_guid);
    }
    Net::Socket SendMessage(Net::Address const& to, std::uint16_t type, std::vector<std::uint8_t> const& body,
                            Gut::Guid const& sender) const
    {
        Net::Socket connection = Connect(to);
        ByteStream header;
        ZubNet::Message::operator<<(header, ZubNet::Message::Header(type, sender));
        EXPECT_TRUE(RawTcpPeer::SendFrame(connection, Concat({header.Bytes(), body})));
        return connection;
    }

private:
    Gut::Guid m_guid;
    Net::HostIp m_ip;
    std::uint16_t m_sessionPort;
    std::uint16_t m_tcpPort;
    Net::Socket m_socket;
};

// Announces the peer until the node has it in its table and routes its
// messages: the server validates a sender only once the table has taken
// its announcement, so a request sent between the two would be dropped.
inline bool MakeKnown(ZubNet::Framework& lan, FakePeer& peer)
{
    return Eventually(
        [&] {
            peer.Announce();
            return lan.GetAttributesManager().GetAttributes(peer.GetGuid(), false).GetGuid().IsValid() &&
                   lan.GetServer().IsValidated(peer.GetGuid());
        },
        10000, 20);
}

// The node's own TCP address, once it announced itself.
inline Net::Address OwnTcpAddress(ZubNet::Framework& lan)
{
    ZubNet::Node::Attributes self;
    Eventually(
        [&] {
            self = lan.GetAttributesManager().GetAttributes(ZubNet::GetGuid(), false);
            return self.GetGuid().IsValid();
        },
        3000, 20);
    return self.GetTcpAddress();
}

} // namespace testsupport
