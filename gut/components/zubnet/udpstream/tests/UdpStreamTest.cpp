/*
 * Sends through real streams in a network namespace of the test's own and checks what arrives, and
 * from which address, to follow the socket that the streams share. A stream without a socket takes
 * the shared one from the framework's stream manager; comparing handles and source addresses shows
 * when it is kept, replaced or let go. Several tests call Send again without writing, which sends
 * the stream's last message once more.
 */
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include "testsupport/system/InNetNamespace.h"
#include "zubnet/server/tests/ServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t StreamPort = 6650;
constexpr Net::HostIp StreamBase = ZubNet::Framework::MulticastBase(StreamPort);
constexpr Net::HostIp StreamLoopback = 0x7F000001;
// No route leads there inside the test's namespace.
Net::Address const Unreachable(Net::HostIp(0x0A010203), Net::HostPort(9));

// A socket of the test's that hears the session's base group.
Net::Socket BaseListener()
{
    Net::Socket socket(Net::Socket::Udp);
    // The framework's listener already has this port, so reuse must be set before the bind or the
    // bind fails.
    EXPECT_TRUE(socket.SetAddressReuse(true));
    EXPECT_TRUE(socket.Bind(Net::Address(Net::HostIp(0), StreamPort)));
    EXPECT_TRUE(socket.JoinMulticastGroup(StreamBase, StreamLoopback));
    return socket;
}

// The next datagram but the framework's own announcements, with where it
// came from; empty after a second.
Bytes Next(Net::Socket& socket, Net::Address* from = nullptr)
{
    // Each skipped announcement starts the wait over, so the count bounds the loop at about twenty
    // seconds.
    for (int i = 0; i < 20; ++i) {
        Bytes bytes(2000);
        Net::Address source;
        int const n = socket.ReceiveFrom(bytes.data(), bytes.size(), source, 1000);
        // A timeout or an error becomes a size of 0, which the length test below returns before
        // bytes[0] is looked at.
        bytes.resize(static_cast<std::size_t>(std::max(n, 0)));
        if (from)
            *from = source;
        // Length and both type bytes must match before a datagram is skipped. The first test's
        // five bytes 0x95, 0x01, 1, 2, 3 share the type but not the length, so they are returned.
        if (bytes.size() != ZubNet::Node::AnnouncementSize || bytes[0] != 0x95 || bytes[1] != 0x01)
            return bytes;
    }
    return {};
}

void Write(ZubNet::UdpStream& stream, Bytes const& bytes)
{
    stream.BeginMessage();
    stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    stream.EndMessage();
}

TEST(UdpStreamTest, AFreshStreamSendsToTheBaseGroupThroughTheSharedSocket)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(StreamPort));
        Net::Socket heard = BaseListener();

        ZubNet::UdpStream stream(framework);
        EXPECT_EQ(stream.GetAddress(), Net::Address(StreamBase, StreamPort));
        EXPECT_EQ(stream.GetTimeout(), 1000u);
        Write(stream, {9, 9, 9});
        Write(stream, {0x95, 0x01, 1, 2, 3});
        EXPECT_EQ(stream.osize(), 5) << "BeginMessage empties the output";
        ASSERT_TRUE(stream.Send());
        Net::Address from;
        EXPECT_EQ(Next(heard, &from), (Bytes{0x95, 0x01, 1, 2, 3}));

        // Asked with a default address, the manager gives its cached socket, the one the stream
        // took on its first Send.
        Net::Socket const shared = framework.GetUdpStreamManager().GetSocket(Net::Address());
        EXPECT_TRUE(stream.GetSocket() == shared);
        EXPECT_EQ(from, shared.GetAddress());
        EXPECT_EQ(from.GetHostIp(), StreamLoopback);
        EXPECT_EQ(const_cast<Net::Socket&>(shared).GetMulticastTtl(), 64u);

        // Another stream shares the socket; a unicast destination is taken as given.
        Net::Address at;
        Net::Socket unicast = nettest::BoundUdp(at);
        ZubNet::UdpStream other(framework);
        other.SetAddress(at);
        Write(other, {7});
        ASSERT_TRUE(other.Send());
        EXPECT_EQ(Next(unicast, &from), Bytes{7});
        EXPECT_EQ(from, shared.GetAddress());

        // A restart drops the cached socket; a stream holding it keeps it.
        ASSERT_TRUE(framework.Restart());
        // The handles in stream and shared keep the old socket open, so this compares two live
        // sockets.
        EXPECT_FALSE(framework.GetUdpStreamManager().GetSocket(Net::Address()) == shared);
        // Goes out without a new Write, as the five bytes are still in the output. The listening
        // socket is the test's own, so the restart leaves its membership alone.
        ASSERT_TRUE(stream.Send());
        EXPECT_EQ(Next(heard, &from).size(), 5u);
        EXPECT_EQ(from, shared.GetAddress());
    });
}

// A message the stream refuses never reaches a socket, so the shared one
// goes on serving every other stream.
TEST(UdpStreamTest, ARefusedMessageLeavesTheSharedSocketAlone)
{
    struct Case {
        char const* name;
        std::function<void(ZubNet::UdpStream&)> prepare;
        char const* line;
    };
    // Each case gives one reason for refusal. Capacity is 1472, so the first writes 1473 bytes;
    // the last writes a valid message before it takes the address away.
    std::vector<Case> const cases = {
        {"one byte too long", [](ZubNet::UdpStream& s) { Write(s, Bytes(Net::UdpStream::Capacity + 1, 0xAB)); },
         "Message longer than 1472 bytes not sent"},
        {"empty", [](ZubNet::UdpStream& s) { s.BeginMessage(); }, "Empty message not sent"},
        {"no destination",
         [](ZubNet::UdpStream& s) {
             Write(s, {1});
             s.SetAddress(Net::Address());
         },
         "Invalid address"},
    };
    GUT_RUN_IN_NET_NAMESPACE([&] {
        testsupport::ScopedLogRecorder log{"UdpStreamTest"};
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(StreamPort));
        Net::Socket heard = BaseListener();
        ZubNet::UdpStream sender(framework);
        Write(sender, {1, 2});
        ASSERT_TRUE(sender.Send());
        ASSERT_EQ(Next(heard).size(), 2u);
        Net::Socket const shared = sender.GetSocket();

        for (Case const& c : cases) {
            ZubNet::UdpStream refused(framework);
            c.prepare(refused);
            EXPECT_FALSE(refused.Send()) << c.name;
            EXPECT_FALSE(refused.GetSocket().IsValid()) << c.name;
            // The log gathers lines over all the cases; as the expected texts differ, an earlier
            // case cannot satisfy a later one.
            std::vector<std::string> const texts = log->Texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end()) << c.name;

            EXPECT_TRUE(shared.IsValid()) << c.name;
            // A send that fails on the socket makes the manager replace it, so finding the same
            // one here shows that Send stopped before using it.
            EXPECT_TRUE(framework.GetUdpStreamManager().GetSocket(Net::Address()) == shared) << c.name;
            ASSERT_TRUE(sender.Send()) << c.name;
            EXPECT_EQ(Next(heard).size(), 2u) << c.name;
        }
        // An exactly full datagram goes.
        ZubNet::UdpStream full(framework);
        // The upper bound itself: 1472 bytes go where 1473 were refused, and Next's 2000-byte
        // buffer takes them whole.
        Write(full, Bytes(Net::UdpStream::Capacity, 0xCD));
        ASSERT_TRUE(full.Send());
        EXPECT_EQ(Next(heard).size(), std::size_t(Net::UdpStream::Capacity));
    });
}

// A send that fails gives the socket back to be replaced: the streams that
// share it keep sending on it, and the next stream gets a new one.
TEST(UdpStreamTest, AFailedSendReplacesTheSharedSocketWithoutClosingIt)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(StreamPort));
        Net::Socket heard = BaseListener();
        ZubNet::UdpStream holder(framework);
        Write(holder, {1});
        ASSERT_TRUE(holder.Send());
        ASSERT_EQ(Next(heard), Bytes{1});
        Net::Socket const old = holder.GetSocket();

        ZubNet::UdpStream failing(framework);
        failing.SetAddress(Unreachable);
        Write(failing, {2});
        // The stream takes the shared socket for this send, so it is the shared one that it hands
        // back.
        EXPECT_FALSE(failing.Send());
        EXPECT_FALSE(failing.GetSocket().IsValid()) << "the stream lets go of it";
        EXPECT_TRUE(old.IsValid()) << "not closed under the other holders";
        EXPECT_FALSE(framework.GetUdpStreamManager().GetSocket(Net::Address()) == old);

        ASSERT_TRUE(holder.Send());
        Net::Address from;
        EXPECT_EQ(Next(heard, &from), Bytes{1});
        EXPECT_EQ(from, old.GetAddress());

        ZubNet::UdpStream fresh(framework);
        Write(fresh, {3});
        ASSERT_TRUE(fresh.Send());
        EXPECT_EQ(Next(heard, &from), Bytes{3});
        // The old socket is still open and keeps its port, so the new one must have another
        // address.
        EXPECT_NE(from, old.GetAddress());

        // The failed stream recovers on its next send.
        failing.SetAddress(Net::Address(StreamBase, StreamPort));
        // Having no socket, the stream asks the manager again and gets the current one; its
        // message {2} is still in the output.
        ASSERT_TRUE(failing.Send());
        EXPECT_EQ(Next(heard), Bytes{2});
    });
}

// A handler that answers on its receiving stream sends from the receiver's
// socket; a failed answer must not cost the receiver that socket.
TEST(UdpStreamTest, AFailedAnswerKeepsTheReceiversSocket)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(StreamPort));
        struct Answering : zubnettest::RecordingHandler {
            // Raised on the server's receiver thread and read on the test's, hence atomic.
            std::atomic<int> failures{0};
            bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override
            {
                bool const result = zubnettest::RecordingHandler::HandleMessage(stream, sender);
                stream.SetAddress(Unreachable);
                stream.oflush();
                std::uint8_t const byte = 1;
                stream.write(&byte, 1);
                if (!stream.Send())
                    ++failures;
                return result;
            }
        } answering;
        ASSERT_TRUE(framework.GetServer().Register(zubnettest::CheckedType, answering));
        Net::Address const at = framework.GetUdpListener().GetUnicastAddress();
        Net::Address from;
        Net::Socket sender = nettest::BoundUdp(from);
        Bytes const frame = zubnettest::Frame(zubnettest::CheckedType, &zubnettest::Peer, {5});
        // The second message is the proof: it is handled only if the receiver still has its socket
        // after the first failed answer.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(sender.SendTo(frame.data(), frame.size(), at, 1000), int(frame.size()));
            EXPECT_TRUE(testsupport::Eventually([&] { return answering.Count() == std::size_t(i + 1); }, 2000, 2))
                << "message " << i;
        }
        // The base handler records the message before the answer is tried, so the failures need a
        // wait of their own.
        EXPECT_TRUE(testsupport::Eventually([&] { return answering.failures.load() == 2; }, 2000, 2));
        // Must come before the handler goes out of scope, or the server would be left with one
        // that is gone.
        framework.GetServer().Unregister(zubnettest::CheckedType);
    });
}

} // namespace
