/*
 * Sets socket options and reads them back, then checks address and pending-state queries and
 * multicast membership against the real system. A failed call answers false and may leave an error
 * code recorded in the socket, which is separate from the pending error the system holds. The
 * multicast traffic runs inside a network namespace of its own, and that test is skipped where
 * none can be made.
 */
#include "system/net/socket.h"

#include "system/net/tests/Loopback.h"
#include "testsupport/system/NetNamespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Net::Address;
using Net::HostIp;
using Net::Socket;
using nettest::Loopback;
using nettest::Stopwatch;

constexpr HostIp Group = 0xEFFF0001; // 239.255.0.1

TEST(SocketOptionsTest, OptionsRoundTrip)
{
    Socket udp(Socket::Udp);
    EXPECT_TRUE(udp.SetAddressReuse(true));
    EXPECT_TRUE(udp.IsAddressReuse());
    // Switched both ways, so that a getter stuck on one answer, or a system default, cannot pass.
    EXPECT_TRUE(udp.SetAddressReuse(false));
    EXPECT_FALSE(udp.IsAddressReuse());
    EXPECT_TRUE(udp.SetBroadcast(true));
    EXPECT_TRUE(udp.IsBroadcast());
    EXPECT_TRUE(udp.SetMulticastTtl(64));
    EXPECT_EQ(udp.GetMulticastTtl(), 64u);
    EXPECT_TRUE(udp.SetMulticastLoopback(false));
    EXPECT_FALSE(udp.IsMulticastLoopback());
    EXPECT_TRUE(udp.SetMulticastLoopback(true));
    EXPECT_TRUE(udp.IsMulticastLoopback());
    // Linux has this option on for a new socket, so it is read before it is turned off.
    EXPECT_TRUE(udp.IsMulticastAll());
    EXPECT_TRUE(udp.SetMulticastAll(false));
    EXPECT_FALSE(udp.IsMulticastAll());
    // The system keeps room for its own bookkeeping beside what is asked.
    EXPECT_TRUE(udp.SetReceiveBufferCapacity(65536));
    // Linux doubles the size asked for and reports the doubled one, so the check is for at least
    // 65536, not for equality.
    EXPECT_GE(udp.GetReceiveBufferCapacity(), 65536u);
    EXPECT_TRUE(udp.SetSendBufferCapacity(65536));
    EXPECT_GE(udp.GetSendBufferCapacity(), 65536u);

    Socket tcp(Socket::Tcp);
    EXPECT_TRUE(tcp.SetKeepalive(true));
    EXPECT_TRUE(tcp.IsKeepalive());
    // From here on the socket is closed: setters and joins answer false, getters give false, zero
    // or an empty address, and the pending error reads as InvalidSocket.
    udp.Close();
    EXPECT_FALSE(udp.SetBroadcast(true));
    EXPECT_FALSE(udp.IsBroadcast());
    EXPECT_EQ(udp.GetReceiveBufferCapacity(), 0u);
    EXPECT_EQ(udp.GetAddress(), Address());
    EXPECT_EQ(udp.GetPendingErrorCode(), Socket::InvalidSocket);
    EXPECT_EQ(udp.GetPendingReadLength(), 0u);
    EXPECT_FALSE(udp.JoinMulticastGroup(Group));
}

TEST(SocketOptionsTest, AddressesAndPendingQueries)
{
    Address at, senderAt;
    Socket receiver = nettest::BoundUdp(at);
    Socket sender = nettest::BoundUdp(senderAt);
    EXPECT_EQ(receiver.GetPeerAddress(), Address()); // not a stream: empty, no failure
    EXPECT_EQ(receiver.GetErrorCode(), Socket::NoError);
    EXPECT_EQ(receiver.GetPendingErrorCode(), Socket::NoError);
    EXPECT_EQ(receiver.GetPendingReadLength(), 0u);
    ASSERT_EQ(sender.SendTo("0123456789", 10, at, 100), 10);
    // Waits until the datagram is there, so that the length below is not read too early.
    ASSERT_TRUE(receiver.Wait(Socket::WaitForReceive, 2000));
    EXPECT_EQ(receiver.GetPendingReadLength(), 10u);

    // A datagram to a closed port leaves a refusal pending; reading it does not
    // change the recorded code.
    Address closedAt;
    // Binding and closing leaves an address whose port has no receiver any more.
    Socket gone = nettest::BoundUdp(closedAt);
    gone.Close();
    // The address belongs to no local interface, so this fails and leaves a code other than
    // NoError. Without it, the last check could not tell an untouched code from one that was
    // reset.
    ASSERT_FALSE(sender.Bind(Address(0x0A0B0C0Du, 1))); // records a failure first
    int recorded = sender.GetErrorCode();
    // Connecting a UDP socket sends nothing and just fixes its peer. Linux reports a refused port
    // to a connected datagram socket, so the refusal would not show without this.
    ASSERT_TRUE(sender.Connect(closedAt, 100));
    ASSERT_EQ(sender.Send("x", 1, 100), 1);
    // The send itself succeeds, because the refusal comes back afterwards; the pause gives it time
    // to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sender.GetPendingErrorCode(), Socket::ConnectionRefused);
    EXPECT_EQ(sender.GetPendingErrorCode(), Socket::NoError); // read once, it is gone
    EXPECT_EQ(sender.GetErrorCode(), recorded);
}

TEST(SocketOptionsTest, RefusedJoinIsRecorded)
{
    Socket s(Socket::Udp);
    EXPECT_FALSE(s.JoinMulticastGroup(0x0A000001)); // not a group address
    EXPECT_NE(s.GetErrorCode(), Socket::NoError);
    EXPECT_FALSE(s.LeaveMulticastGroup(Group)); // never joined
}

TEST(SocketOptionsTest, MulticastInANamespace)
{
    // An ASSERT that fails in here returns from the lambda, not from the test. The string that
    // comes back tells why the namespace could not be used, and is empty when it could.
    std::string why = testsupport::RunInNetNamespace([] {
        Socket receiver(Socket::Udp);
        ASSERT_TRUE(receiver.SetAddressReuse(true));
        ASSERT_TRUE(receiver.SetReceiveBufferCapacity(65536));
        ASSERT_TRUE(receiver.Bind(Address(0u, 0)));
        // The receiver got its port from the system, so the group address is put together with
        // that port after the bind.
        Address at(Group, receiver.GetAddress().GetHostPort());
        // Bound to 0.0.0.0: the one-argument join lets the system choose the interface.
        ASSERT_TRUE(receiver.JoinMulticastGroup(Group));

        Socket sender(Socket::Udp);
        ASSERT_TRUE(sender.SetMulticastTtl(64));
        // Sender and receiver are on the same host, so the sender's multicasts must be looped back
        // to be received at all.
        ASSERT_TRUE(sender.SetMulticastLoopback(true));
        ASSERT_EQ(sender.SendTo("group", 5, at, 100), 5);
        char buffer[16];
        Address from;
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 2000), 5);
        EXPECT_EQ(std::memcmp(buffer, "group", 5), 0);

        EXPECT_TRUE(receiver.LeaveMulticastGroup(Group));
        // Sending to a group without members still succeeds, so the leave is proved by the
        // receive, which gives 0 after 200 ms.
        ASSERT_EQ(sender.SendTo("gone", 4, at, 100), 4);
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 200), 0);

        // The two-argument form names the interface by its address.
        EXPECT_TRUE(receiver.JoinMulticastGroup(Group, Loopback));
        ASSERT_EQ(sender.SendTo("again", 5, at, 100), 5);
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 2000), 5);
        EXPECT_FALSE(receiver.JoinMulticastGroup(Group, Loopback)); // already a member

        // A socket bound to an interface address joins on that interface.
        Socket bound(Socket::Udp);
        ASSERT_TRUE(bound.Bind(Address(Loopback, 0)));
        // Joins without naming an interface but leaves by naming Loopback. The leave succeeds
        // because the join took the interface from the bound address.
        EXPECT_TRUE(bound.JoinMulticastGroup(Group));
        EXPECT_TRUE(bound.LeaveMulticastGroup(Group, Loopback));
    });
    if (!why.empty())
        GTEST_SKIP() << "needs a network namespace of its own (run as root): " << why;
}

} // namespace
