/*
 * Runs the listener inside a whole framework in a network namespace of the test's own, and judges
 * joins, leaves and ignored senders by what reaches a handler registered with the server.
 * GroupProbe does the judging: it sends a numbered probe and then a marker, and looks for the
 * probe once the marker is in. The tests set this beside the counts from GetGroups across starts,
 * shutdowns and restarts, since the listener keeps its records of groups and ignored senders while
 * its sockets come and go.
 */
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/NetInterfaces.h"
#include "zubnet/server/tests/ServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using zubnettest::Frame;
using zubnettest::Peer;
using zubnettest::RecordingHandler;

constexpr std::uint16_t ProbeType = 0xEA71;
constexpr std::uint16_t ListenerPort = 6640;
constexpr Net::HostIp GroupBase = ZubNet::Framework::MulticastBase(ListenerPort);
constexpr Net::HostIp ClockGroup = GroupBase + 10;
constexpr Net::HostIp LogGroup = GroupBase + 9;
constexpr Net::HostIp LoopbackIp = 0x7F000001;
constexpr Net::HostIp Zn0 = 0x0A3E0001; // 10.62.0.1

// Tells whether the framework's multicast socket hears a group: a probe to
// the group, then a marker to the base, which the listener always hears and
// which comes in behind the probe on the same socket, so that a probe not
// delivered by then never will be.
class GroupProbe {
public:
    explicit GroupProbe(ZubNet::Framework& framework) : m_framework(framework)
    {
        EXPECT_TRUE(framework.GetServer().Register(ProbeType, m_handler));
    }
    // Runs before m_handler is destroyed, so the server is not left with a handler that is gone.
    // The framework has to outlive the probe for this call.
    ~GroupProbe() { m_framework.GetServer().Unregister(ProbeType); }

    // Sent from a socket bound to `from`, so leaving by that address's
    // interface; the probe from `sender`, the marker from Peer.
    bool Hears(Net::HostIp group, Net::HostIp from = LoopbackIp, Gut::Guid const& sender = Peer)
    {
        Net::Socket socket(Net::Socket::Udp);
        EXPECT_TRUE(socket.Bind(Net::Address(from, Net::HostPort(0))));
        // Delivered searches the handler's whole list, which nothing here clears, so every call
        // needs a number of its own. The top bit sets the marker apart: the first call sends 0x01
        // and 0x81. This holds for up to 127 calls on one GroupProbe.
        std::uint8_t const n = ++m_sent;
        std::vector<std::uint8_t> const probe = Frame(ProbeType, &sender, {n});
        std::vector<std::uint8_t> const marker = Frame(ProbeType, &Peer, {std::uint8_t(n | 0x80)});
        EXPECT_EQ(socket.SendTo(probe.data(), probe.size(), Net::Address(group, ListenerPort), 1000),
                  int(probe.size()));
        // The marker names Peer as its sender, so a filter on another sender lets it by even when
        // it drops the probe.
        EXPECT_EQ(socket.SendTo(marker.data(), marker.size(), Net::Address(GroupBase, ListenerPort), 1000),
                  int(marker.size()));
        EXPECT_TRUE(testsupport::Eventually([&] { return Delivered(marker.back()); }, 2000, 2));
        return Delivered(n);
    }

private:
    bool Delivered(std::uint8_t n) const
    {
        std::vector<zubnettest::Delivery> const got = m_handler.Deliveries();
        return std::any_of(got.begin(), got.end(), [&](auto const& d) { return d.payload == std::vector{n}; });
    }

    ZubNet::Framework& m_framework;
    RecordingHandler m_handler;
    std::uint8_t m_sent = 0;
};

TEST(UdpListenerTest, BindsBothSocketsAndCountsTheMembersOfEachGroup)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ZubNet::UdpListener& listener = framework.GetUdpListener();
        EXPECT_FALSE(listener.GetUnicastAddress().IsValid());
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        ASSERT_TRUE(listener.IsInitialized());
        EXPECT_EQ(listener.GetUnicastAddress().GetHostIp(), LoopbackIp);
        EXPECT_NE(listener.GetUnicastAddress().GetHostPort(), 0);
        EXPECT_EQ(listener.GetMulticastAddress(), Net::Address(Net::HostIp(0), ListenerPort));
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 1}}));
        // A second start while running returns at once, and the base's count stays at 1.
        EXPECT_TRUE(listener.Initialize(framework));

        GroupProbe probe(framework);
        EXPECT_FALSE(probe.Hears(ClockGroup));
        // The count goes 1, 2, 1, 0 over these joins and leaves. Only the first join and the last
        // leave reach the socket, hence the group is still heard in between.
        EXPECT_TRUE(listener.JoinGroup(ClockGroup));
        EXPECT_TRUE(listener.JoinGroup(ClockGroup));
        EXPECT_TRUE(probe.Hears(ClockGroup));
        EXPECT_TRUE(listener.LeaveGroup(ClockGroup));
        EXPECT_TRUE(probe.Hears(ClockGroup)) << "one member is left";
        EXPECT_TRUE(listener.LeaveGroup(ClockGroup));
        EXPECT_FALSE(probe.Hears(ClockGroup));
        EXPECT_TRUE(listener.LeaveGroup(LogGroup)) << "never joined";

        // The base is counted like any group: a service's own join and leave
        // leave the listener's membership.
        EXPECT_TRUE(listener.JoinGroup(GroupBase));
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 2}}));
        EXPECT_TRUE(listener.LeaveGroup(GroupBase));
        EXPECT_TRUE(probe.Hears(GroupBase));
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 1}}));

        framework.Shutdown();
        EXPECT_FALSE(listener.IsInitialized());
        EXPECT_FALSE(listener.GetUnicastAddress().IsValid());
        EXPECT_FALSE(listener.GetMulticastAddress().IsValid());
        // Shutdown drops the sockets and addresses but not the group counts, from which the next
        // start joins again.
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 1}}));
    });
}

TEST(UdpListenerTest, JoinsTheGroupsRecordedBeforeItStarts)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ZubNet::UdpListener& listener = framework.GetUdpListener();
        // With no socket open, joins and leaves change the counts alone. LogGroup falls back to 0
        // and is erased, so Initialize finds ClockGroup, adds the base and joins those two.
        EXPECT_TRUE(listener.JoinGroup(ClockGroup));
        EXPECT_TRUE(listener.JoinGroup(LogGroup));
        EXPECT_TRUE(listener.LeaveGroup(LogGroup));
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{ClockGroup, 1}}));
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        GroupProbe probe(framework);
        EXPECT_TRUE(probe.Hears(ClockGroup));
        EXPECT_FALSE(probe.Hears(LogGroup));
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 1}, {ClockGroup, 1}}));
    });
}

// The filter goes on with the socket, so that a restart keeps it.
TEST(UdpListenerTest, AnIgnoredSendersMessagesOfTheTypeNeverReachTheServer)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        // Shares Peer's device id, so the filter has to tell the two apart by node type and index.
        Gut::Guid const ignored(5, 2, Peer.GetDeviceId());
        ZubNet::Framework framework;
        ZubNet::UdpListener& listener = framework.GetUdpListener();
        EXPECT_TRUE(listener.IgnoreMessages(ProbeType, ignored)) << "recorded while stopped";
        // The recorded sender goes into the filter here, before the server gets a receiver for the
        // socket.
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        GroupProbe probe(framework);
        EXPECT_FALSE(probe.Hears(GroupBase, LoopbackIp, ignored));
        EXPECT_TRUE(probe.Hears(GroupBase, LoopbackIp, Peer)) << "another sender";
        // The count rises to 2, then falls to 1 and 0. At 0 no source is left, so ApplyFilter
        // passes on an empty program, which takes the filter off.
        EXPECT_TRUE(listener.IgnoreMessages(ProbeType, ignored));
        EXPECT_TRUE(listener.HearMessages(ProbeType, ignored));
        EXPECT_FALSE(probe.Hears(GroupBase, LoopbackIp, ignored)) << "one ignoring is left";
        EXPECT_TRUE(listener.HearMessages(ProbeType, ignored));
        EXPECT_TRUE(probe.Hears(GroupBase, LoopbackIp, ignored));
        EXPECT_TRUE(listener.HearMessages(ProbeType, ignored)) << "never ignored";

        EXPECT_TRUE(listener.IgnoreMessages(ProbeType, ignored));
        EXPECT_FALSE(probe.Hears(GroupBase, LoopbackIp, ignored));
        // The restart opens a new socket, which has no filter of its own; the entry in m_ignored
        // survives, and the filter is built from it again.
        ASSERT_TRUE(framework.Restart());
        EXPECT_FALSE(probe.Hears(GroupBase, LoopbackIp, ignored));
        EXPECT_TRUE(probe.Hears(GroupBase, LoopbackIp, Peer));
    });
}

// Without IP_MULTICAST_ALL cleared, a socket bound to the session port hears
// every group that any socket of the host joined on that port.
TEST(UdpListenerTest, HearsOnlyTheGroupsItJoined)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        Net::Socket other(Net::Socket::Udp);
        // To share the port both sockets need address reuse, set before the bind; the listener's
        // gets it in OpenBound.
        ASSERT_TRUE(other.SetAddressReuse(true));
        ASSERT_TRUE(other.Bind(Net::Address(Net::HostIp(0), ListenerPort)));
        ASSERT_TRUE(other.JoinMulticastGroup(LogGroup, LoopbackIp));
        GroupProbe probe(framework);
        EXPECT_FALSE(probe.Hears(LogGroup));
        std::uint8_t byte[64];
        Net::Address from;
        EXPECT_GT(other.ReceiveFrom(byte, sizeof byte, from, 1000), 0) << "the other socket hears the group";
    });
}

TEST(UdpListenerTest, AJoinTheSystemRefusesIsReportedAndNotRecorded)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        testsupport::ScopedLogRecorder log{"UdpListenerTest"};
        ZubNet::Framework framework;
        ZubNet::UdpListener& listener = framework.GetUdpListener();
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        // Not a multicast address.
        EXPECT_FALSE(listener.JoinGroup(0x0A000001));
        // The refused join returns before the group is recorded; otherwise each later start would
        // try it again.
        EXPECT_EQ(listener.GetGroups(), (ZubNet::UdpListener::Groups{{GroupBase, 1}}));
        std::vector<std::string> const texts = log->Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Join failure"), 1);
        // Not running, a group is only recorded.
        framework.Shutdown();
        // No socket is open to refuse it, so the same address is now accepted and counted.
        EXPECT_TRUE(listener.JoinGroup(0x0A000001));
    });
}

// A restart on another adapter joins every recorded group there, including
// the base of an earlier session port that nobody left.
TEST(UdpListenerTest, ARestartOnANewAdapterJoinsEveryGroupThere)
{
    std::string setup;
    GUT_RUN_IN_NET_NAMESPACE([&] {
        // All four steps run before the loop begins, as the list is built first; the loop then
        // keeps the first error text. Both ends go up because a veth end has no carrier while its
        // peer is down.
        for (std::string const& step :
             {testsupport::AddVethPair("zn0", "zn1"),
              testsupport::SetInterfaceAddress("zn0", "10.62.0.1", "255.255.255.0"),
              testsupport::SetInterfaceUp("zn1", true), testsupport::SetInterfaceUp("zn0", true)})
            if (setup.empty())
                setup = step;
        if (!setup.empty())
            return;
        ZubNet::Framework framework;
        ZubNet::UdpListener& listener = framework.GetUdpListener();
        constexpr Net::HostIp EarlierBase = ZubNet::Framework::MulticastBase(ListenerPort - 1);
        // The first start records port 6639's base with a count of 1. The start on the next port
        // adds its own base and leaves no group, so both stay recorded.
        ASSERT_TRUE(framework.Initialize(ListenerPort - 1));
        ASSERT_TRUE(framework.Initialize(ListenerPort));
        ASSERT_TRUE(listener.JoinGroup(ClockGroup));
        EXPECT_EQ(listener.GetGroups(),
                  (ZubNet::UdpListener::Groups{{EarlierBase, 1}, {GroupBase, 1}, {ClockGroup, 1}}));

        GroupProbe probe(framework);
        EXPECT_TRUE(probe.Hears(ClockGroup, LoopbackIp));
        Os::NetworkAdapter zn0;
        ASSERT_TRUE(zn0.ReadSettings(qor::string<wchar_t>(L"zn0")));
        // Makes the framework move to zn0, where the listener opens new sockets and joins
        // ClockGroup and both bases from its counts.
        framework.GetAdapter().SetPreferredAdapter(zn0);
        ASSERT_EQ(framework.GetAdapter().GetCurrentAdapter().GetAddress(), Zn0);
        EXPECT_EQ(listener.GetUnicastAddress().GetHostIp(), Zn0);

        // Looped back on the interface a datagram left by: heard only where
        // the membership is.
        EXPECT_TRUE(probe.Hears(ClockGroup, Zn0));
        // The probe goes to the current session port even for the earlier base, since the
        // listener's socket is bound to that port.
        EXPECT_TRUE(probe.Hears(EarlierBase, Zn0));
        EXPECT_FALSE(probe.Hears(ClockGroup + 1, Zn0));
    });
    ASSERT_EQ(setup, "");
}

} // namespace
