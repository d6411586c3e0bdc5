#pragma once

// A node's LAN framework and log service in a network namespace of the
// test's own, and a fake peer that speaks to it over sockets of its own.

#include "zublog/zublog.h"
#include "zublog/zublog_signal.h"

#include "system/net/socket.h"
#include "system/net/udpstream.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zublogtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t Port = 6650;
inline constexpr Net::HostIp Base = ZubNet::Framework::MulticastBase(Port);
inline constexpr Net::HostIp LogGroup = Base + ZubLog::LogLineGroupOffset;
inline constexpr Net::HostIp NodeIp = 0x7F000001;  // the node, on the namespace's loopback
inline constexpr Net::HostIp PeerIp = 0x7F000002;  // where the fake peer announces itself
inline constexpr Net::HostIp OtherIp = 0x7F000003; // a host that claims the peer's guid

#define ZUBLOG_IN_NAMESPACE(...)                                                       \
    do {                                                                               \
        if (::geteuid() != 0)                                                          \
            GTEST_SKIP() << "needs root to create network namespaces";                \
        std::string const error = testsupport::RunInNetNamespace(__VA_ARGS__);        \
        if (!error.empty())                                                            \
            GTEST_SKIP() << "no network namespace: " << error;                        \
    } while (false)

// Hears a multicast group on the session port beside the node's own socket.
class GroupReceiver {
public:
    explicit GroupReceiver(Net::HostIp group) : m_socket(Net::Socket::Udp)
    {
        EXPECT_TRUE(m_socket.SetAddressReuse(true));
        // Only this group, not the announcements that the node's socket joins.
        EXPECT_TRUE(m_socket.SetMulticastAll(false));
        EXPECT_TRUE(m_socket.Bind(Net::Address(Net::HostIp(0), Port)));
        EXPECT_TRUE(m_socket.JoinMulticastGroup(group, NodeIp));
    }

    // The next datagram of the type that passes the filter, or none within the time.
    std::optional<Bytes> Next(std::uint16_t type, unsigned int ms,
                              std::function<bool(Bytes const&)> const& wanted = nullptr)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (unsigned int round = 0; round < 10000; ++round) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            Bytes bytes(2048);
            Net::Address from;
            int const n = m_socket.ReceiveFrom(bytes.data(), bytes.size(), from, static_cast<millisecs>(left.count()));
            if (n <= 0)
                break;
            bytes.resize(static_cast<std::size_t>(n));
            if (n >= 2 && (bytes[0] << 8 | bytes[1]) == type && (!wanted || wanted(bytes)))
                return bytes;
        }
        return std::nullopt;
    }

private:
    Net::Socket m_socket;
};

// What a value writes, as bytes.
inline Bytes Encode(auto const& value)
{
    testsupport::ByteStream out;
    out << value;
    return out.Bytes();
}

// The line a datagram carries, read as a receiver would; none unless whole.
inline std::optional<ZubLog::Signal> ReadLine(Bytes const& datagram)
{
    testsupport::ByteStream in(datagram);
    std::uint16_t type = 0;
    ZubLog::Signal line;
    in >> type;
    Gut::operator>>(in, line.sender);
    in >> line;
    if (!in.igood() || !in.Rest().empty())
        return std::nullopt;
    return line;
}

// A log line datagram as a node writes it.
inline Bytes LineBytes(Gut::Guid const& sender, ZubLog::Line const& line)
{
    Net::UdpStream out;
    out.oflush();
    ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, sender), line);
    Bytes bytes;
    for (int i = 0; i < out.osize(); ++i)
        bytes.push_back(out.At(static_cast<unsigned int>(i)));
    return bytes;
}

// A node that exists only as sockets of the test: it announces itself from
// its own loopback address and sends what the test gives it from there.
class FakePeer {
public:
    FakePeer(Gut::Guid const& guid, Net::HostIp ip, std::uint16_t tcpPort = 0)
        : m_guid(guid), m_ip(ip), m_tcpPort(tcpPort), m_socket(Net::Socket::Udp)
    {
        EXPECT_TRUE(m_socket.Bind(Net::Address(ip, Net::HostPort(0))));
    }

    Gut::Guid const& GetGuid() const { return m_guid; }

    // One announcement of this node's own version, so that streams by guid find it.
    void Announce()
    {
        ZubNet::Node::Attributes attrs;
        attrs.m_version = ZubNet::GetVersion();
        attrs.m_guid = m_guid;
        attrs.m_runState = Gut::Running;
        attrs.m_udpPort = m_socket.GetAddress().GetHostPort();
        attrs.m_tcpPort = m_tcpPort;
        testsupport::ByteStream out;
        ZubNet::Node::WriteAnnouncement(out, attrs, false);
        SendTo(out.Bytes(), Net::Address(Base, Port));
    }

    void SendTo(Bytes const& bytes, Net::Address const& to)
    {
        EXPECT_EQ(m_socket.SendTo(bytes.data(), bytes.size(), to, 1000), static_cast<int>(bytes.size()));
    }

private:
    Gut::Guid m_guid;
    Net::HostIp m_ip;
    std::uint16_t m_tcpPort;
    Net::Socket m_socket;
};

// Announces the peer until the node has it in its table.
inline bool MakeKnown(ZubNet::Framework& lan, FakePeer& peer)
{
    return testsupport::Eventually(
        [&] {
            peer.Announce();
            return lan.GetAttributesManager().GetAttributes(peer.GetGuid(), false).GetGuid().IsValid();
        },
        3000, 20);
}

} // namespace zublogtest
