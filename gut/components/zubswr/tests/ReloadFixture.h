#pragma once

// Software reload on a LAN of the test's own: a network namespace whose
// loopback carries the reload group, a LAN framework on its "lo" adapter
// (127.0.0.1), and fake peers on further loopback addresses that send and
// take raw datagrams.

#include "zubswr/zubswr.h"
#include "zubswr/zubswr_log.h"
#include "zubswr/zubswr_message.h"

#include "system/net/socket.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zubswrtest {

inline constexpr std::uint16_t Port = 6600;
inline constexpr Net::HostIp Lan = 0x7F000001;        // 127.0.0.1, the framework's adapter
inline constexpr Net::HostIp PeerIp = 0x7F000002;     // 127.0.0.2
inline constexpr Net::HostIp StrangerIp = 0x7F000003; // 127.0.0.3
inline Net::Address const GroupAddress(ZubSwr::ReloadGroup, Port);

using Datagram = std::vector<std::uint8_t>;

// A UDP socket on one loopback address with a port the system chose.
inline Net::Socket UdpAt(Net::HostIp ip)
{
    Net::Socket socket(Net::Socket::Udp);
    EXPECT_TRUE(socket.Bind(Net::Address(ip, Net::HostPort(0))));
    return socket;
}

// A UDP socket at the session port that hears the reload group.
inline Net::Socket GroupListener()
{
    Net::Socket socket(Net::Socket::Udp);
    EXPECT_TRUE(socket.SetAddressReuse(true));
    // The node's own announcements go to its base group on the same port.
    EXPECT_TRUE(socket.SetMulticastAll(false));
    EXPECT_TRUE(socket.Bind(Net::Address(Net::HostIp(0), Port)));
    EXPECT_TRUE(socket.JoinMulticastGroup(ZubSwr::ReloadGroup, Lan));
    return socket;
}

inline void SendTo(Net::Socket& socket, Net::Address const& to, Datagram const& bytes)
{
    EXPECT_EQ(socket.SendTo(bytes.data(), bytes.size(), to, 1000), static_cast<int>(bytes.size()));
}

template <std::size_t N>
Datagram ToBytes(std::array<std::uint8_t, N> const& a)
{
    return Datagram(a.begin(), a.end());
}

// The next datagram within the time, with its sender.
inline std::optional<Datagram> Receive(Net::Socket& socket, unsigned int ms, Net::Address* from = nullptr)
{
    std::uint8_t buffer[1472];
    Net::Address sender;
    int const n = socket.ReceiveFrom(buffer, sizeof buffer, sender, ms);
    if (n <= 0)
        return std::nullopt;
    if (from)
        *from = sender;
    return Datagram(buffer, buffer + n);
}

// The services holding the reload group on the framework's listener.
inline std::uint32_t Members(ZubNet::Framework const& lan)
{
    ZubNet::UdpListener::Groups const groups = lan.GetUdpListener().GetGroups();
    auto const found = groups.find(ZubSwr::ReloadGroup);
    return found == groups.end() ? 0 : found->second;
}

class ReloadTest : public ::testing::Test {
protected:
    // Runs the body in a namespace of its own; skips without the privilege.
    void Run(std::function<void()> const& body)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to create a network namespace";
        std::string const error = testsupport::RunInNetNamespace(body);
        if (!error.empty())
            GTEST_SKIP() << "no network namespace: " << error;
    }

    bool Logged(std::string const& text, unsigned int ms = 2000) const
    {
        return testsupport::Eventually([&] { return Count(text) > 0; }, ms, 5);
    }
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& t) { return t.find(text) != std::string::npos; }));
    }

    // Made before the masks are set, which change only contexts that exist.
    bool m_contexts = (ZubSwr::ControllerLogContext(), ZubSwr::LoaderLogContext(), true);
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ReloadTest"};
    testsupport::ScopedLogMasks m_masks{{{"ZubSwr.Controller", Os::Log::All}, {"ZubSwr.Loader", Os::Log::All}}};
};

} // namespace zubswrtest
