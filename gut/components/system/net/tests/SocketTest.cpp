#include "system/net/socket.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Net::Address;
using Net::Socket;
using nettest::Loopback;
using nettest::Stopwatch;

std::string Text(Socket const& s)
{
    qor::text_base<char> t(64);
    t << s;
    return t.c_str();
}

TEST(SocketTest, EmptyHandle)
{
    Socket s;
    EXPECT_FALSE(s.IsValid());
    EXPECT_FALSE(s.IsUnique());
    EXPECT_EQ(s.GetErrorCode(), Socket::InvalidSocket);
    EXPECT_EQ(s.GetErrorString(), "Socket not initialized");
    char byte = 0;
    EXPECT_EQ(s.Send(&byte, 1, 0), Socket::InvalidSocket);
    EXPECT_EQ(s.Receive(&byte, 1, 0), Socket::InvalidSocket);
    EXPECT_EQ(s.GetDescriptor(), -1);
    EXPECT_EQ(s.GetProtocol(), Socket::Tcp);
    EXPECT_FALSE(s.Bind());
    EXPECT_FALSE(s.Wait(Socket::WaitForReceive, 0));
    EXPECT_FALSE(s.Cancel());
    Address from;
    EXPECT_FALSE(s.Accept(from, 0).IsValid());
    EXPECT_EQ(Text(s), "Invalid socket");
    EXPECT_EQ(s, Socket());
}

TEST(SocketTest, HandlesShareOneRecord)
{
    Socket a(Socket::Udp);
    ASSERT_TRUE(a.IsValid());
    EXPECT_TRUE(a.IsUnique());
    EXPECT_EQ(Text(a), "UDP socket descriptor " + std::to_string(a.GetDescriptor()));

    Socket b = a;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.IsUnique());
    b = std::as_const(b); // the same record: nothing changes
    EXPECT_EQ(a, b);

    b.Close();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.GetDescriptor(), -1);
    EXPECT_EQ(a.GetErrorCode(), Socket::NoError);
    EXPECT_EQ(a.GetErrorString(), std::strerror(0)); // a closed handle keeps its record
    EXPECT_EQ(Text(a), "Invalid socket");
    a.Close(); // nothing when not open

    EXPECT_TRUE(a.Open(Socket::Tcp));
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE(b.IsValid()); // the other handle keeps the closed record
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.IsUnique());
    EXPECT_EQ(Text(a).rfind("TCP socket descriptor ", 0), 0u);

    Socket icmp(Socket::Icmp);
    if (icmp.IsValid()) {
        EXPECT_EQ(Text(icmp).rfind("ICMP socket descriptor ", 0), 0u);
    }
}

TEST(SocketTest, OpenOnAnOpenHandleLeavesTheOthersTheOldSocket)
{
    Socket a(Socket::Udp);
    Socket b = a;
    int old = a.GetDescriptor();
    ASSERT_TRUE(a.Open(Socket::Udp));
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetDescriptor(), old);
}

TEST(SocketTest, UdpRoundTrip)
{
    Address receiverAt, senderAt;
    Socket receiver = nettest::BoundUdp(receiverAt);
    Socket sender = nettest::BoundUdp(senderAt);
    ASSERT_NE(receiverAt.GetHostPort(), 0);
    EXPECT_EQ(receiverAt.GetHostIp(), Loopback);

    char const message[] = "twelve bytes";
    EXPECT_EQ(sender.SendTo(message, 12, receiverAt, 10), 12);
    char buffer[64] = {};
    Address from;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 2000), 12);
    EXPECT_EQ(std::memcmp(buffer, message, 12), 0);
    EXPECT_EQ(from, senderAt);

    // A datagram longer than the buffer arrives cut to it.
    EXPECT_EQ(sender.SendTo(message, 12, receiverAt, 10), 12);
    EXPECT_EQ(receiver.ReceiveFrom(buffer, 5, from, 2000), 5);

    // Nothing waiting: a look answers at once, a wait after its time-out.
    Stopwatch look;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 0), 0);
    EXPECT_LT(look.Elapsed(), 100);
    Stopwatch wait;
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, 150), 0);
    EXPECT_GE(wait.Elapsed(), 140);
    EXPECT_LT(wait.Elapsed(), 2000);
    // The top bit of a time-out is ignored: 0x80000001 waits 1 ms.
    Stopwatch tiny;
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, 0x80000001u), 0);
    EXPECT_LT(tiny.Elapsed(), 500);
}

TEST(SocketTest, TcpRoundTripAndGracefulShutdown)
{
    Socket listener(Socket::Tcp);
    ASSERT_TRUE(listener.Bind(Address(Loopback, 0)));
    ASSERT_TRUE(listener.Listen(0xFFFFFFFFu));
    Address at = listener.GetAddress();

    Socket client(Socket::Tcp);
    ASSERT_TRUE(client.IsBlocking());
    ASSERT_TRUE(client.Connect(at, 2000));
    EXPECT_TRUE(client.IsBlocking()); // restored after the connect
    Address from;
    Socket server = listener.Accept(from, 2000);
    ASSERT_TRUE(server.IsValid());
    EXPECT_EQ(server.GetProtocol(), Socket::Tcp);
    EXPECT_EQ(from, client.GetAddress());
    EXPECT_EQ(client.GetPeerAddress(), at);

    std::vector<char> payload(100000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    auto sending = std::async(std::launch::async, [&] {
        size_t done = 0;
        for (int guard = 0; done < payload.size() && guard < 1000; ++guard) {
            int n = client.Send(payload.data() + done, payload.size() - done, 2000);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return done == payload.size();
    });
    std::vector<char> got(payload.size());
    EXPECT_EQ(server.Receive(got.data(), got.size(), 5000), static_cast<int>(got.size()));
    EXPECT_TRUE(sending.get());
    EXPECT_EQ(got, payload);

    client.Close();
    char byte;
    EXPECT_EQ(server.Receive(&byte, 1, 2000), Socket::GracefulShutdown);
    EXPECT_EQ(server.GetErrorCode(), Socket::GracefulShutdown);
    EXPECT_EQ(server.GetErrorString(), "connection gracefully terminated");

    // Nobody waits to connect: the accept looks and gives an empty handle.
    EXPECT_FALSE(listener.Accept(from, 0).IsValid());
}

TEST(SocketTest, TcpReceiveTimeOutBoundsTheWholeMessage)
{
    nettest::TcpPair pair;
    char const half[] = "0123456789";
    ASSERT_EQ(pair.client.Send(half, 10, 1000), 10);
    char buffer[20];
    Stopwatch watch;
    // Ten of twenty bytes came: the receive answers them when its time is up
    // instead of waiting for a peer that has stalled.
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer, 300), 10);
    EXPECT_GE(watch.Elapsed(), 290);
    EXPECT_LT(watch.Elapsed(), 3000);
    EXPECT_EQ(std::memcmp(buffer, half, 10), 0);
}

// A read of what is there: the bytes that came, without waiting for the
// rest of the buffer; a time-out, a cancellation and the peer's close each
// answer as a receive does.
TEST(SocketTest, ReceiveSomeAnswersWhatOneReadBrings)
{
    nettest::TcpPair pair;
    char buffer[64];
    Stopwatch watch;
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 50), 0);
    EXPECT_GE(watch.Elapsed(), 45);
    ASSERT_EQ(pair.client.Send("abcde", 5, 1000), 5);
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 1000), 5);
    EXPECT_EQ(std::memcmp(buffer, "abcde", 5), 0);
    EXPECT_TRUE(pair.server.Cancel());
    ASSERT_EQ(pair.client.Send("f", 1, 1000), 1);
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 1000), 0);
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 1000), 1);
    pair.client.Close();
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 1000), Socket::GracefulShutdown);
    EXPECT_EQ(Socket().ReceiveSome(buffer, sizeof buffer, 0), Socket::InvalidSocket);
}

// The read that waits itself answers as ReceiveSome does, whatever state
// the socket's own time-out was left in by the read before; a cancellation
// posted before it ends it, as it ends a wait.
TEST(SocketTest, ReceiveAwaitedAnswersAsReceiveSomeWithTheWaitInTheRead)
{
    nettest::TcpPair pair;
    char buffer[64];
    for (millisecs const timeout : {50u, 120u, 50u}) {
        Stopwatch watch;
        EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, timeout), 0) << timeout;
        EXPECT_GE(watch.Elapsed(), timeout - 5) << timeout;
        EXPECT_LT(watch.Elapsed(), timeout + 1000) << timeout;
    }
    ASSERT_EQ(pair.client.Send("abcde", 5, 1000), 5);
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 1000), 5);
    EXPECT_EQ(std::memcmp(buffer, "abcde", 5), 0);
    // Data that comes while the read waits, with no time-out at all.
    auto later = std::async(std::launch::async, [client = pair.client]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return client.Send("fg", 2, 1000);
    });
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, Os::Infinite), 2);
    EXPECT_EQ(later.get(), 2);
    EXPECT_TRUE(pair.server.Cancel());
    ASSERT_EQ(pair.client.Send("h", 1, 1000), 1);
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 1000), 0);
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 1000), 1);
    // A socket left non-blocking still waits out its time.
    ASSERT_TRUE(pair.server.SetBlocking(false));
    Stopwatch watch;
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 60), 0);
    EXPECT_GE(watch.Elapsed(), 55);
    pair.client.Close();
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 1000), Socket::GracefulShutdown);
    EXPECT_EQ(Socket().ReceiveAwaited(buffer, sizeof buffer, 1000), Socket::InvalidSocket);
}

// A cancellation alone does not reach a read that waits itself; EndReceives
// ends it from another thread as a cancelled wait, and every read after it
// finds the stream at its end, while the other way still carries data.
TEST(SocketTest, EndReceivesEndsAnAwaitedReadUnderWayForGood)
{
    nettest::TcpPair pair;
    std::promise<void> receiving;
    auto blocked = std::async(std::launch::async, [server = pair.server, &receiving]() mutable {
        char buffer[16];
        Stopwatch watch;
        receiving.set_value();
        int const n = server.ReceiveAwaited(buffer, sizeof buffer, Os::Infinite);
        return std::make_pair(n, watch.Elapsed());
    });
    ASSERT_EQ(receiving.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pair.server.EndReceives());
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto const [n, elapsed] = blocked.get();
    EXPECT_EQ(n, 0);
    EXPECT_GE(elapsed, 90);
    char buffer[16];
    EXPECT_EQ(pair.server.ReceiveAwaited(buffer, sizeof buffer, 1000), Socket::GracefulShutdown);
    EXPECT_EQ(pair.server.ReceiveSome(buffer, sizeof buffer, 1000), Socket::GracefulShutdown);
    ASSERT_EQ(pair.server.Send("ok", 2, 1000), 2);
    EXPECT_EQ(pair.client.Receive(buffer, 2, 1000), 2);
    EXPECT_FALSE(Socket().EndReceives());

    // A datagram socket is only cancelled: its next wait ends, and the one
    // after it still takes a datagram.
    Address at;
    Socket datagrams = nettest::BoundUdp(at);
    EXPECT_TRUE(datagrams.EndReceives());
    EXPECT_EQ(datagrams.ReceiveAwaited(buffer, sizeof buffer, 1000), 0);
    Address from;
    Socket sender = nettest::BoundUdp(from);
    ASSERT_EQ(sender.SendTo("d", 1, at, 100), 1);
    EXPECT_EQ(datagrams.ReceiveAwaited(buffer, sizeof buffer, 1000), 1);
}

TEST(SocketTest, CancelStopsABlockedReceiveFromAnotherThread)
{
    Address at;
    Socket receiver = nettest::BoundUdp(at);
    // The cancel comes 100 ms after the thread is about to receive; one that
    // came before would be counted and end the receive at once.
    std::promise<void> receiving;
    auto blocked = std::async(std::launch::async, [receiver, &receiving]() mutable {
        char buffer[16];
        Stopwatch watch;
        receiving.set_value();
        int n = receiver.Receive(buffer, sizeof buffer, 0xFFFFFFFFu);
        return std::make_pair(n, watch.Elapsed());
    });
    ASSERT_EQ(receiving.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(receiver.Cancel());
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto [n, elapsed] = blocked.get();
    EXPECT_EQ(n, 0);
    EXPECT_GE(elapsed, 90);

    // A TCP receive in the middle of a message stops as well, answering what came.
    nettest::TcpPair pair;
    ASSERT_EQ(pair.client.Send("abc", 3, 1000), 3);
    auto partial = std::async(std::launch::async, [server = pair.server]() mutable {
        char buffer[64];
        return server.Receive(buffer, sizeof buffer, 0xFFFFFFFFu);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pair.server.Cancel());
    ASSERT_EQ(partial.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(partial.get(), 3);
}

TEST(SocketTest, CancellationsWithoutAWaitAreCounted)
{
    Address at;
    Socket s = nettest::BoundUdp(at);
    EXPECT_TRUE(s.Cancel());
    EXPECT_TRUE(s.Cancel());
    Stopwatch first;
    EXPECT_FALSE(s.Wait(Socket::WaitForReceive, 2000));
    EXPECT_FALSE(s.Wait(Socket::WaitForReceive, 2000));
    EXPECT_LT(first.Elapsed(), 1000);
    Stopwatch third;
    EXPECT_FALSE(s.Wait(Socket::WaitForReceive, 200));
    EXPECT_GE(third.Elapsed(), 190);

    // A cancellation wins over data, which stays for the next wait.
    Address other;
    Socket sender = nettest::BoundUdp(other);
    ASSERT_EQ(sender.SendTo("x", 1, at, 100), 1);
    ASSERT_TRUE(s.Wait(Socket::WaitForReceive, 2000));
    EXPECT_TRUE(s.Cancel());
    EXPECT_FALSE(s.Wait(Socket::WaitForReceive, 2000));
    EXPECT_TRUE(s.Wait(Socket::WaitForReceive, 0));
    EXPECT_TRUE(s.Wait(Socket::WaitForSend, 0));
    EXPECT_FALSE(s.Wait(static_cast<Socket::WaitCondition>(7), 0));
}

TEST(SocketTest, ACancellationPostedBeforeATransferEndsItThoughDataIsReady)
{
    // Each transfer finds data ready and a cancellation posted before it: the
    // cancellation ends the transfer, as it ends a wait, and the data stays.
    Address at;
    Socket udp = nettest::BoundUdp(at);
    Address senderAt;
    Socket sender = nettest::BoundUdp(senderAt);
    nettest::TcpPair pair;
    char buffer[8];
    Address from;
    Socket::IoVector entry{buffer, 4};
    struct Case {
        char const* name;
        std::function<void()> feed;
        std::function<int()> transfer;
        Socket* socket;
    };
    Case const cases[] = {
        {"ReceiveFrom", [&] { sender.SendTo("abcd", 4, at, 100); },
         [&] { return udp.ReceiveFrom(buffer, sizeof buffer, from, 2000); }, &udp},
        {"Receive datagram", [&] { sender.SendTo("abcd", 4, at, 100); },
         [&] { return udp.Receive(buffer, sizeof buffer, 2000); }, &udp},
        {"Receive stream", [&] { pair.client.Send("abcd", 4, 100); },
         [&] { return pair.server.Receive(buffer, 4, 2000); }, &pair.server},
        {"ReceiveVector", [&] { pair.client.Send("abcd", 4, 100); },
         [&] { return pair.server.ReceiveVector(&entry, 1, 2000); }, &pair.server},
        {"Send", [] {}, [&] { return pair.client.Send("abcd", 4, 2000); }, &pair.client},
        {"SendTo", [] {}, [&] { return sender.SendTo("abcd", 4, at, 2000); }, &sender},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.feed();
        ASSERT_TRUE(c.socket->Cancel());
        Stopwatch watch;
        EXPECT_EQ(c.transfer(), 0);
        EXPECT_LT(watch.Elapsed(), 1000);
        EXPECT_EQ(c.transfer(), 4);
    }
    // What the sends put on their way arrived once each.
    EXPECT_EQ(pair.server.Receive(buffer, 4, 2000), 4);
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
    EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, from, 2000), 4);
    EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, from, 0), 0);
}

// A sender and a silent receiver with small buffers, so a large send stalls.
struct StalledSend : nettest::TcpPair {
    std::vector<char> payload = std::vector<char>(1 << 20, 's');

    StalledSend()
    {
        EXPECT_TRUE(client.SetSendBufferCapacity(4096));
        EXPECT_TRUE(server.SetReceiveBufferCapacity(4096));
    }
};

TEST(SocketTest, ASendOnAFullBufferEndsWithItsTimeOutOrACancellation)
{
    {
        StalledSend stalled;
        Stopwatch watch;
        int sent = stalled.client.Send(stalled.payload.data(), stalled.payload.size(), 300);
        EXPECT_GT(sent, 0); // what the buffers took before the time ran out
        EXPECT_LT(sent, static_cast<int>(stalled.payload.size()));
        EXPECT_GE(watch.Elapsed(), 290);
        EXPECT_LT(watch.Elapsed(), 3000);
        // With nothing taken at all, a time-out answers 0.
        Stopwatch look;
        EXPECT_EQ(stalled.client.Send(stalled.payload.data(), stalled.payload.size(), 100), 0);
        EXPECT_GE(look.Elapsed(), 90);
    }
    {
        StalledSend stalled;
        auto sending = std::async(std::launch::async, [&] {
            return stalled.client.Send(stalled.payload.data(), stalled.payload.size(), 0xFFFFFFFFu);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(stalled.client.Cancel());
        bool const ended = sending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended)
            stalled.client.Close(); // lets a send stuck in the system go
        ASSERT_TRUE(ended);
        int sent = sending.get();
        EXPECT_GT(sent, 0);
        EXPECT_LT(sent, static_cast<int>(stalled.payload.size()));
    }
}

TEST(SocketTest, ErrorOrHangUpAloneIsReportedNotWaitedOn)
{
    // A stream socket that never connected reports a hang-up only: the receive
    // must answer its error at once rather than a time-out the caller would retry.
    Socket unconnected(Socket::Tcp);
    char byte;
    Stopwatch watch;
    EXPECT_EQ(unconnected.Receive(&byte, 1, 3000), Socket::NotConnected);
    EXPECT_LT(watch.Elapsed(), 1000);

    // A connected datagram socket whose peer port is closed holds a pending error.
    Address closedAt;
    Socket gone = nettest::BoundUdp(closedAt);
    gone.Close();
    Address mineAt;
    Socket mine = nettest::BoundUdp(mineAt);
    ASSERT_TRUE(mine.Connect(closedAt, 1000));
    ASSERT_EQ(mine.Send("x", 1, 100), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Stopwatch errorWatch;
    EXPECT_EQ(mine.Receive(&byte, 1, 3000), Socket::ConnectionRefused);
    EXPECT_LT(errorWatch.Elapsed(), 1000);
    EXPECT_EQ(mine.GetErrorCode(), Socket::ConnectionRefused);
}

// A look that never waits: bytes, the peer's close or its reset are input,
// and looking takes none of it.
TEST(SocketTest, HasInputLooksWithoutWaitingOrTaking)
{
    Socket empty;
    EXPECT_FALSE(empty.HasInput());
    for (char const* end : {"bytes", "close", "reset"}) {
        SCOPED_TRACE(end);
        nettest::TcpPair pair;
        Stopwatch watch;
        EXPECT_FALSE(pair.client.HasInput());
        EXPECT_LT(watch.Elapsed(), 500);
        if (std::strcmp(end, "bytes") == 0) {
            ASSERT_EQ(pair.server.Send("ab", 2, 1000), 2);
        } else if (std::strcmp(end, "close") == 0) {
            pair.server.Close();
        } else {
            linger const abort{1, 0};
            ASSERT_EQ(::setsockopt(pair.server.GetDescriptor(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
            pair.server.Close();
        }
        ASSERT_TRUE(pair.client.Wait(Socket::WaitForReceive, 2000));
        EXPECT_TRUE(pair.client.HasInput());
        EXPECT_TRUE(pair.client.HasInput());
        if (std::strcmp(end, "bytes") == 0) {
            char got[2] = {};
            EXPECT_EQ(pair.client.Receive(got, 2, 1000), 2);
            EXPECT_EQ(std::string(got, 2), "ab");
            EXPECT_FALSE(pair.client.HasInput());
        }
    }
}

TEST(SocketTest, ConnectRefusedIsAFailure)
{
    Address closedAt;
    {
        Socket probe(Socket::Tcp);
        ASSERT_TRUE(probe.Bind(Address(Loopback, 0)));
        closedAt = probe.GetAddress();
    }
    Socket client(Socket::Tcp);
    EXPECT_FALSE(client.Connect(closedAt, 2000));
    EXPECT_EQ(client.GetErrorCode(), Socket::ConnectionRefused);
    EXPECT_TRUE(client.IsBlocking());
}

// A listener made with backlog 0 holds one connection; with it queued and not
// accepted, the listener drops further handshakes unanswered: a silent peer.
std::vector<Socket> FillAcceptQueue(Address const& at)
{
    std::vector<Socket> queued;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = static_cast<in_addr_t>(at.GetNetIp());
    sa.sin_port = static_cast<in_port_t>(at.GetNetPort());
    for (int i = 0; i < 2; ++i) {
        Socket s(Socket::Tcp);
        s.SetBlocking(false);
        ::connect(s.GetDescriptor(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        queued.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return queued;
}

TEST(SocketTest, ConnectTimesOutAgainstASilentPeerAfterAtLeastThreeSeconds)
{
    Socket listener(Socket::Tcp);
    ASSERT_TRUE(listener.Bind(Address(Loopback, 0)));
    ASSERT_TRUE(listener.Listen(0));
    Address at = listener.GetAddress();
    std::vector<Socket> queued = FillAcceptQueue(at);

    Socket client(Socket::Tcp);
    ASSERT_TRUE(client.SetBlocking(false));
    Stopwatch watch;
    EXPECT_FALSE(client.Connect(at, 500));
    long elapsed = watch.Elapsed();
    EXPECT_GE(elapsed, 2950);
    EXPECT_LT(elapsed, 6000);
    EXPECT_EQ(client.GetErrorCode(), Socket::InProgress);
    EXPECT_FALSE(client.IsBlocking()); // a non-blocking socket stays so
}

TEST(SocketTest, ConnectCanBeCancelled)
{
    Socket listener(Socket::Tcp);
    ASSERT_TRUE(listener.Bind(Address(Loopback, 0)));
    ASSERT_TRUE(listener.Listen(0));
    Address at = listener.GetAddress();
    std::vector<Socket> queued = FillAcceptQueue(at);
    Socket client(Socket::Tcp);
    auto connecting =
        std::async(std::launch::async, [client, at]() mutable { return client.Connect(at, 0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(client.Cancel());
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
    EXPECT_EQ(client.GetErrorCode(), Socket::InProgress);
    EXPECT_TRUE(client.IsBlocking());
}

TEST(SocketTest, AcceptOnAListenerThreadStopsWithCancelThenClose)
{
    Socket listener(Socket::Tcp);
    ASSERT_TRUE(listener.Bind(Address(Loopback, 0)));
    ASSERT_TRUE(listener.Listen(8));
    auto accepting = std::async(std::launch::async, [listener]() mutable {
        Address from;
        int accepted = 0;
        for (int guard = 0; guard < 100; ++guard) {
            Socket s = listener.Accept(from, 0xFFFFFFFFu);
            if (!s.IsValid())
                break;
            ++accepted;
        }
        return accepted;
    });
    Socket client(Socket::Tcp);
    ASSERT_TRUE(client.Connect(listener.GetAddress(), 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(listener.Cancel());
    ASSERT_EQ(accepting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    listener.Close();
    EXPECT_EQ(accepting.get(), 1);
}

TEST(SocketTest, BindFailureIsRecorded)
{
    Socket s(Socket::Udp);
    EXPECT_FALSE(s.Bind(Address(0x0A0B0C0Du, 0))); // no local interface has it
    EXPECT_EQ(s.GetErrorCode(), Socket::AddressNotAvailable);
    // Successes leave the recorded failure alone.
    EXPECT_TRUE(s.Bind(Address(Loopback, 0)));
    EXPECT_EQ(s.GetErrorCode(), Socket::AddressNotAvailable);
}

TEST(SocketTest, BlockingMode)
{
    Socket s(Socket::Udp);
    EXPECT_TRUE(s.IsBlocking());
    EXPECT_TRUE(s.SetBlocking(false));
    EXPECT_FALSE(s.IsBlocking());
    EXPECT_TRUE(s.SetBlocking(true));
    EXPECT_TRUE(s.IsBlocking());
    s.Close();
    EXPECT_FALSE(s.SetBlocking(true));
    EXPECT_FALSE(s.IsBlocking());
}

TEST(SocketTest, AroundAnExistingDescriptor)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    Socket s(fd, Socket::Udp);
    EXPECT_EQ(s.GetDescriptor(), fd);
    EXPECT_EQ(s.GetProtocol(), Socket::Udp);
    EXPECT_TRUE(s.Bind(Address(Loopback, 0)));
}

TEST(SocketDeathTest, UnknownProtocolIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ::dup2(2, 1); // the fatal-error text goes to standard output
            Socket s;
            s.Open(static_cast<Socket::Protocol>(7));
        },
        "Trap: '\"Unsupported protocol\"' is TRUE");
}

} // namespace
