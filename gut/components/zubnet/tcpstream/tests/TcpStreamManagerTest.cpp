#include "zubnet/tcpstream/tests/TcpPeer.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Flag.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

using zubnettest::EchoHandler;
using TcpStreamManagerRawPeer = testsupport::RawTcpPeer;
using zubnettest::ReadEcho;
using zubnettest::WriteEcho;
using Bytes = std::vector<std::uint8_t>;

class StreamManagerTest : public zubnettest::LanFixture {
protected:
    // A stream to the framework's own listener.
    std::unique_ptr<ZubNet::TcpStream> Stream(Net::Address const& to)
    {
        auto stream = std::make_unique<ZubNet::TcpStream>(m_framework);
        stream->SetAddress(to);
        return stream;
    }
    bool Send(ZubNet::TcpStream& stream, Bytes const& payload)
    {
        WriteEcho(stream, payload);
        return stream.Send();
    }
    // Where the n-th message came from.
    Net::Address From(std::size_t n)
    {
        EXPECT_TRUE(m_echo.Await(n + 1));
        std::vector<EchoHandler::Delivery> const d = m_echo.Deliveries();
        return d.size() > n ? d[n].from : Net::Address();
    }
    // Where the message with this payload came from, among the first n:
    // messages over different connections arrive in any order.
    Net::Address From(std::size_t n, Bytes const& payload)
    {
        EXPECT_TRUE(m_echo.Await(n));
        for (EchoHandler::Delivery const& d : m_echo.Deliveries())
            if (d.payload == payload)
                return d.from;
        ADD_FAILURE() << "no message with the payload";
        return Net::Address();
    }
};

// A request and its answer; the next stream to the same peer borrows the
// same connection, while two at once need two, and both stay for the next
// senders. Beyond the cache's connections per peer a sender gets a private
// one, gone when it lets go.
TEST_F(StreamManagerTest, LendsCachedConnectionsPerPeerAndAPrivateOneBeyondThem)
{
    auto first = Stream(Listener());
    ASSERT_TRUE(Send(*first, {1, 7}));
    ASSERT_TRUE(first->ifetch(0));
    zubnettest::Rest(*first); // the header
    EXPECT_EQ(From(0), first->GetSocket().GetAddress());

    // While the first holds the cached connection, a second gets another.
    std::string const session = "Session to 127.0.0.1:" + std::to_string(Listener().GetHostPort());
    auto second = Stream(Listener());
    ASSERT_TRUE(Send(*second, {0, 8}));
    EXPECT_NE(From(1), From(0));
    EXPECT_EQ(Count(session + " in use, creating unmanaged socket"), 1u);

    // A stream sends on over the connection it holds.
    ASSERT_TRUE(Send(*second, {0, 9}));
    EXPECT_EQ(From(2), From(1));

    // Both let go: the next two senders at once take the same two connections.
    Net::Address const cached = From(0);
    Net::Address const another = From(1);
    first.reset();
    second.reset();
    auto third = Stream(Listener());
    ASSERT_TRUE(Send(*third, {0, 10}));
    auto fourth = Stream(Listener());
    ASSERT_TRUE(Send(*fourth, {0, 11}));
    EXPECT_EQ(From(5, {0, 10}), cached);
    EXPECT_EQ(From(5, {0, 11}), another);
    EXPECT_EQ(Count("in use"), 1u);

    // With every connection lent, one more sender connects privately; once
    // it lets go, the connection is gone and the cache lends its own again.
    std::vector<std::unique_ptr<ZubNet::TcpStream>> holders;
    for (std::size_t i = 2; i < ZubNet::TcpStream::Manager::MaxConnections; ++i) {
        holders.push_back(Stream(Listener()));
        ASSERT_TRUE(Send(*holders.back(), {0, 12}));
    }
    std::size_t const sent = 5 + holders.size();
    auto beyond = Stream(Listener());
    ASSERT_TRUE(Send(*beyond, {0, 13}));
    Net::Address const unmanaged = From(sent + 1, {0, 13});
    // Each sender that found the connections lent says so, as with one connection per peer.
    EXPECT_EQ(Count(session + " in use, creating unmanaged socket"), 1u + holders.size() + 1u);
    beyond.reset();
    third.reset();
    auto last = Stream(Listener());
    ASSERT_TRUE(Send(*last, {0, 14}));
    EXPECT_EQ(From(sent + 2, {0, 14}), cached);
    EXPECT_NE(cached, unmanaged);
}

// Senders on several threads at once, a stream per message: no connection
// is lent to two of them at a time, and the few kept serve every message.
TEST_F(StreamManagerTest, ConcurrentSendersNeverShareAConnection)
{
    constexpr int threads = 4;
    constexpr int messages = 200;
    qor::checked_mutex lock;
    std::set<int> held;
    std::atomic<int> shared{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&] {
            for (int m = 0; m < messages; ++m) {
                auto stream = Stream(Listener());
                if (!Send(*stream, {0, 1})) {
                    failed.fetch_add(1);
                    continue;
                }
                int const descriptor = stream->GetSocket().GetDescriptor();
                {
                    qor::checked_lock const hold(lock);
                    if (!held.insert(descriptor).second)
                        shared.fetch_add(1);
                }
                std::this_thread::yield();
                qor::checked_lock const hold(lock);
                held.erase(descriptor);
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(shared.load(), 0);
    ASSERT_TRUE(m_echo.Await(threads * messages, 10000));
    std::set<Net::Address> from;
    for (EchoHandler::Delivery const& d : m_echo.Deliveries())
        from.insert(d.from);
    // No sender connected beyond the cache: every message came on one of its connections.
    EXPECT_LE(from.size(), ZubNet::TcpStream::Manager::MaxConnections);
}

TEST_F(StreamManagerTest, AnotherAddressLetsGoOfTheConnectionAndTheSameOneKeepsIt)
{
    TcpStreamManagerRawPeer other;
    auto stream = Stream(Listener());
    ASSERT_TRUE(Send(*stream, {0, 1}));
    int const held = stream->GetSocket().GetDescriptor();

    stream->SetAddress(Listener());
    ASSERT_TRUE(stream->GetSocket().IsValid());
    EXPECT_EQ(stream->GetSocket().GetDescriptor(), held);

    stream->SetAddress(other.Address());
    EXPECT_FALSE(stream->GetSocket().IsValid());
    EXPECT_FALSE(stream->GetGuid().IsValid());
    ASSERT_TRUE(Send(*stream, {0, 2}));
    Net::Socket at = other.Accept();
    EXPECT_EQ(ReadEcho(at), (Bytes{0, 2}));

    // The first connection stayed in the cache, free for the next stream.
    auto next = Stream(Listener());
    ASSERT_TRUE(Send(*next, {0, 3}));
    EXPECT_EQ(From(1), From(0));

    // A stream never addressed has nowhere to go.
    ZubNet::TcpStream fresh(m_framework);
    WriteEcho(fresh, {0, 4});
    EXPECT_FALSE(fresh.Send());
}

// A reply that does not come in time closes the connection; the stream's
// next send connects afresh through the cache.
TEST_F(StreamManagerTest, AMissedAnswerClosesTheConnectionAndTheNextSendConnectsAfresh)
{
    auto stream = Stream(Listener());
    stream->SetTimeout(50);
    ASSERT_TRUE(Send(*stream, {0, 1}));
    EXPECT_FALSE(stream->ifetch(0));
    EXPECT_TRUE(stream->itimeout());
    EXPECT_FALSE(stream->GetSocket().IsValid());

    ASSERT_TRUE(Send(*stream, {0, 2}));
    EXPECT_NE(From(1), From(0));
    auto next = Stream(Listener());
    ASSERT_TRUE(Send(*next, {0, 3}));
    EXPECT_NE(From(2), From(1)) << "the stream still holds the new connection";
}

// A peer that resets the connection between two sends: the second send
// connects once more and goes through; with nobody listening it fails.
TEST_F(StreamManagerTest, AResetConnectionIsMadeAgainOnceForTheSameSend)
{
    auto peer = std::make_unique<TcpStreamManagerRawPeer>();
    Net::Address const at = peer->Address();
    auto stream = Stream(at);
    ASSERT_TRUE(Send(*stream, {0, 1}));
    Net::Socket first = peer->Accept();
    ASSERT_EQ(ReadEcho(first), (Bytes{0, 1}));
    TcpStreamManagerRawPeer::Reset(first);
    // The reset reaches the sender's socket.
    ASSERT_TRUE(stream->GetSocket().Wait(Net::Socket::WaitForReceive, 2000));

    ASSERT_TRUE(Send(*stream, {0, 2}));
    Net::Socket second = peer->Accept();
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(ReadEcho(second), (Bytes{0, 2}));

    TcpStreamManagerRawPeer::Reset(second);
    peer.reset();
    ASSERT_TRUE(stream->GetSocket().Wait(Net::Socket::WaitForReceive, 2000));
    EXPECT_FALSE(Send(*stream, {0, 3}));
    EXPECT_FALSE(stream->GetSocket().IsValid());
    EXPECT_EQ(Count("Cannot connect to " + std::string("127.0.0.1:") + std::to_string(at.GetHostPort())), 1u);
}

// A peer that closed gracefully while the stream held the connection: the
// next send goes into the void and draws a reset, which the send after it
// meets as a broken pipe; that send connects once more and goes through.
TEST_F(StreamManagerTest, ABrokenPipeAfterThePeersCloseIsMadeAgainOnceForTheSameSend)
{
    TcpStreamManagerRawPeer peer;
    auto stream = Stream(peer.Address());
    ASSERT_TRUE(Send(*stream, {0, 1}));
    Net::Socket first = peer.Accept();
    ASSERT_EQ(ReadEcho(first), (Bytes{0, 1}));
    first.Close();
    ASSERT_TRUE(stream->GetSocket().Wait(Net::Socket::WaitForReceive, 2000));

    ASSERT_TRUE(Send(*stream, {0, 2}));
    int const held = stream->GetSocket().GetDescriptor();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            tcp_info info{};
            socklen_t length = sizeof info;
            return ::getsockopt(held, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE;
        },
        2000, 2))
        << "the peer's reset never came";

    ASSERT_TRUE(Send(*stream, {0, 3}));
    Net::Socket second = peer.Accept();
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(ReadEcho(second), (Bytes{0, 3}));
}

// A connection in the cache that the peer closed, or that holds bytes nobody
// asked for, is never lent: the message would be lost, or the stale bytes
// taken for the next answer.
TEST_F(StreamManagerTest, AnIdleConnectionThePeerClosedOrLeftBytesOnIsMadeAfresh)
{
    for (bool const close : {true, false}) {
        SCOPED_TRACE(close ? "closed by the peer" : "bytes left on it");
        TcpStreamManagerRawPeer peer;
        {
            auto stream = Stream(peer.Address());
            ASSERT_TRUE(Send(*stream, {0, 1}));
        }
        Net::Socket first = peer.Accept();
        ASSERT_EQ(ReadEcho(first), (Bytes{0, 1}));
        if (close) {
            first.Close();
        } else {
            std::uint8_t const stale[] = {0, 0, 0, 1, 0xEE};
            ASSERT_EQ(first.Send(stale, sizeof stale, 1000), 5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        auto stream = Stream(peer.Address());
        ASSERT_TRUE(Send(*stream, {0, 2}));
        Net::Socket second = peer.Accept();
        ASSERT_TRUE(second.IsValid());
        EXPECT_EQ(ReadEcho(second), (Bytes{0, 2}));
    }
}

// Forgetting a node's address drops its cached connection; a stream that
// holds it goes on with it.
TEST_F(StreamManagerTest, ARemovedAddressIsConnectedAfreshWhileItsHolderKeepsTheOldConnection)
{
    auto holder = Stream(Listener());
    ASSERT_TRUE(Send(*holder, {0, 1}));
    m_framework.GetTcpStreamManager().RemoveSocket(Listener(), zubnettest::Sender);
    EXPECT_EQ(Count("Removing managed socket for "), 1u);

    ASSERT_TRUE(Send(*holder, {0, 2}));
    EXPECT_EQ(From(1), From(0));
    holder.reset();
    auto next = Stream(Listener());
    ASSERT_TRUE(Send(*next, {0, 3}));
    EXPECT_NE(From(2), From(0));

    // Nothing cached there: nothing to say.
    TcpStreamManagerRawPeer stranger;
    m_framework.GetTcpStreamManager().RemoveSocket(stranger.Address(), zubnettest::Sender);
    EXPECT_EQ(Count("Removing managed socket for "), 1u);
}

// A send that fails leaves nothing half-sent for the next user, and a
// failure of one holder never closes a connection under another.
TEST_F(StreamManagerTest, AFailedSendLetsGoOfItsConnectionAndClosesNoneThatAnotherHolds)
{
    TcpStreamManagerRawPeer peer;
    {
        // The peer reads nothing: a message larger than the socket buffers
        // goes out in part before the time runs out.
        auto stream = Stream(peer.Address());
        stream->SetTimeout(100);
        Bytes big(8u << 20, 0);
        EXPECT_FALSE(Send(*stream, big));
        EXPECT_FALSE(stream->GetSocket().IsValid());
    }
    Net::Socket half = peer.Accept();
    ASSERT_TRUE(half.IsValid());
    auto next = Stream(peer.Address());
    ASSERT_TRUE(Send(*next, {0, 2}));
    Net::Socket whole = peer.Accept();
    ASSERT_TRUE(whole.IsValid()) << "the half-sent connection was lent again";
    EXPECT_EQ(ReadEcho(whole), (Bytes{0, 2}));

    // `next` holds the cached connection; the peer resets it, and the answer
    // it waits for fails. Another sender meanwhile gets a connection of its
    // own and leaves the holder's socket open.
    TcpStreamManagerRawPeer::Reset(whole);
    next->SetTimeout(2000);
    EXPECT_FALSE(next->ifetch(0));
    EXPECT_TRUE(next->ibad());
    auto other = Stream(peer.Address());
    ASSERT_TRUE(Send(*other, {0, 3}));
    Net::Socket third = peer.Accept();
    EXPECT_EQ(ReadEcho(third), (Bytes{0, 3}));
    EXPECT_TRUE(next->GetSocket().IsValid());
}

// A message that is not good or above the limit is refused before any
// connection is touched; the connection held goes on as it was.
TEST_F(StreamManagerTest, ARefusedMessageLeavesTheConnectionAsItWas)
{
    TcpStreamManagerRawPeer peer;
    auto stream = Stream(peer.Address());
    ASSERT_TRUE(Send(*stream, {0, 1}));
    Net::Socket at = peer.Accept();
    ASSERT_EQ(ReadEcho(at), (Bytes{0, 1}));
    Net::Socket const held = stream->GetSocket();

    Bytes over(ZubNet::TcpStream::MaxMessageLength + 1 - ZubNet::Message::HeaderSize, 0);
    EXPECT_FALSE(Send(*stream, over));
    stream->BeginMessage();
    stream->setobad();
    EXPECT_FALSE(stream->Send());
    EXPECT_TRUE(stream->GetSocket() == held);
    EXPECT_TRUE(held.IsValid());
    EXPECT_EQ(Count("exceeds the limit of 67108864"), 1u);

    ASSERT_TRUE(Send(*stream, {0, 2}));
    EXPECT_EQ(ReadEcho(at), (Bytes{0, 2}));

    // Nothing was connected for either refusal.
    ZubNet::TcpStream fresh(m_framework);
    TcpStreamManagerRawPeer unused;
    fresh.SetAddress(unused.Address());
    fresh.BeginMessage();
    fresh.setobad();
    EXPECT_FALSE(fresh.Send());
    EXPECT_FALSE(unused.Accept(50).IsValid());
}

// A peer that takes no connection (its backlog is full) delays only the
// senders that wait for it, and another connection to it waits no longer
// than its own caller asked (the socket layer waits 3 s at least), not for
// ever.
TEST_F(StreamManagerTest, ADeadPeerStallsOnlyItsOwnSendersAndOnlyForTheirTimeOut)
{
    TcpStreamManagerRawPeer dead(0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(dead.Address().GetHostIp());
    to.sin_port = htons(dead.Address().GetHostPort());
    std::vector<Net::Socket> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.emplace_back(Net::Socket::Tcp);
        fillers.back().SetBlocking(false);
        ::connect(fillers.back().GetDescriptor(), reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }

    ZubNet::TcpStream::Manager const& manager = m_framework.GetTcpStreamManager();
    testsupport::Flag done;
    std::thread waiting([&] {
        EXPECT_FALSE(manager.GetSocket(dead.Address(), 6000).IsValid());
        done.Set();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(done.IsSet());

    nettest::Stopwatch live;
    EXPECT_TRUE(manager.GetSocket(Listener(), 1000).IsValid());
    EXPECT_LT(live.Elapsed(), 500);

    nettest::Stopwatch own;
    EXPECT_FALSE(manager.GetSocket(dead.Address(), 200).IsValid());
    EXPECT_LT(own.Elapsed(), 5000);
    EXPECT_FALSE(done.IsSet());
    EXPECT_EQ(Count("in use, creating unmanaged socket"), 1u);

    EXPECT_TRUE(done.Wait(10000));
    waiting.join();
}

} // namespace
