/*
 * Sends one announcement through real loopback sockets, once as a datagram and once over a TCP
 * connection, and reads it back with the function pair WriteAnnouncement and ReadAnnouncement. On
 * both ways the reader takes the type and the sender's guid off the stream first, since
 * ReadAnnouncement starts at the record. The two transports differ in the framing: TCP puts a
 * length in front, UDP does not.
 */
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/messaging/message_types.h"
#include "system/net/tests/Loopback.h"
#include "system/net/udpstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ZubNet::Node::Attributes;
using Bytes = std::vector<std::uint8_t>;

// The IP is left unset, so the addresses the tests compare can only be right if the reader took
// the IP from the transport.
Attributes Announced()
{
    Attributes a;
    a.m_version = software_id(3, 7, 1, 1546);
    a.m_guid = Gut::Guid(Desktop, 2, Gut::DeviceId({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    a.m_runState = Gut::Idle;
    a.m_udpPort = 6600;
    a.m_tcpPort = 6601;
    a.m_userProperties[1] = 2;
    return a;
}

// The header as the message server reads it before the handler runs.
void ExpectHeader(Net::Stream& stream, Gut::Guid const& sender)
{
    std::uint16_t type = 0;
    Gut::Guid guid;
    stream >> type >> guid;
    EXPECT_EQ(type, ZubNet::Node::AttributesMessageType);
    EXPECT_EQ(guid, sender);
}

TEST(AnnouncementTransportTest, OneDatagramOfEightyThreeBytesGivesTheSenderItsSourceIp)
{
    Net::Address receiverAt;
    Net::Socket receiver = nettest::BoundUdp(receiverAt);
    Net::Address senderAt;
    Net::Socket sender = nettest::BoundUdp(senderAt);

    Net::UdpStream out;
    out.SetSocket(sender);
    out.SetAddress(receiverAt);
    out.BeginMessage();
    ZubNet::Node::WriteAnnouncement(out, Announced(), true);
    out.EndMessage();
    ASSERT_TRUE(out.Send());

    Net::UdpStream in;
    in.SetTimeout(2000);
    ASSERT_TRUE(in.Receive(receiver, 0));
    ASSERT_EQ(in.isize(), static_cast<std::int32_t>(ZubNet::Node::AnnouncementSize));
    ExpectHeader(in, Announced().GetGuid());
    Attributes got;
    // Starts as the opposite of what was sent, so the check below proves that the flag was read.
    bool reply = false;
    ASSERT_TRUE(ZubNet::Node::ReadAnnouncement(in, got, reply));
    EXPECT_TRUE(reply);
    EXPECT_EQ(got.GetGuid(), Announced().GetGuid());
    EXPECT_EQ(got.m_userProperties[1], 2u);
    EXPECT_EQ(got.GetUdpAddress(), Net::Address(nettest::Loopback, 6600));
    // Nothing is left over: header, record and reply byte make up the whole datagram.
    EXPECT_EQ(in.isize(), 0);
}

TEST(AnnouncementTransportTest, OverTcpTheMessageFollowsItsLength)
{
    ZubNet::Framework framework;
    nettest::TcpPair pair;
    ZubNet::TcpStream out(framework);
    out.SetSocket(pair.client);
    out.BeginMessage();
    ZubNet::Node::WriteAnnouncement(out, Announced(), false);
    out.EndMessage();
    // The length counts what follows it and not itself: 83 in a message of 87 bytes, and then the
    // type 0x9501.
    ASSERT_EQ(out.osize(), 4 + static_cast<std::int32_t>(ZubNet::Node::AnnouncementSize));
    EXPECT_EQ((Bytes{out.At(0), out.At(1), out.At(2), out.At(3), out.At(4), out.At(5)}),
              (Bytes{0, 0, 0, 83, 0x95, 0x01}));
    ASSERT_TRUE(out.Send());

    ZubNet::TcpStream in(framework);
    in.SetSocket(pair.server);
    ASSERT_TRUE(in.ifetch(0));
    // The fetch has taken the four length bytes off, so the size is the same as over UDP.
    ASSERT_EQ(in.isize(), static_cast<std::int32_t>(ZubNet::Node::AnnouncementSize));
    ExpectHeader(in, Announced().GetGuid());
    Attributes got;
    bool reply = true;
    ASSERT_TRUE(ZubNet::Node::ReadAnnouncement(in, got, reply));
    EXPECT_FALSE(reply);
    EXPECT_EQ(got.m_runState, Gut::Idle);
    EXPECT_EQ(got.GetTcpAddress(), Net::Address(nettest::Loopback, 6601));
}

} // namespace
