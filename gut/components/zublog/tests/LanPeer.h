#pragma once

// A node's LAN framework and log service in a network namespace of the
// test's own, and a fake peer that speaks to it over sockets of its own.

#include "zublog/zublog.h"
#include "zublog/zublog_signal.h"

#include "system/net/socket.h"
#include "system/net/udpstream.h"
#include "testsupport/lan/FakePeer.h"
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

#define ZUBLOG_IN_NAMESPACE(...)                                                                                       \
    do {                                                                                                               \
        if (::geteuid() != 0)                                                                                          \
            GTEST_SKIP() << "needs root to create network namespaces";                                                 \
        std::string const error = testsupport::RunInNetNamespace(__VA_ARGS__);                                         \
        if (!error.empty())                                                                                            \
            GTEST_SKIP() << "no network namespace: " << error;                                                         \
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
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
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

// A fake peer on the session port of these tests.
class FakePeer : public testsupport::FakePeer {
public:
    FakePeer(Gut::Guid const& guid, Net::HostIp ip, std::uint16_t tcpPort = 0)
        : testsupport::FakePeer(guid, ip, Port, tcpPort)
    {}
};

using testsupport::MakeKnown;

} // namespace zublogtest
