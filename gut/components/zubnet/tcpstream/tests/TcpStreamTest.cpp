#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/net/sgvector.h"
#include "system/net/tests/Loopback.h"
#include "system/qorlib/memory_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Output(ZubNet::TcpStream const& stream)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < stream.osize(); ++i)
        bytes.push_back(stream.At(static_cast<unsigned int>(i)));
    return bytes;
}

TEST(ZubNetTcpStream, FramesEachMessageWithItsLength)
{
    ZubNet::Framework framework;
    ZubNet::TcpStream stream(framework);
    EXPECT_EQ(stream.GetTimeout(), 1000u);
    EXPECT_TRUE(stream.IsCloseOnReceiveTimeout());
    EXPECT_FALSE(stream.GetGuid().IsValid());

    stream.BeginMessage();
    stream.EndMessage();
    EXPECT_EQ(Output(stream), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    stream.BeginMessage();
    stream << std::uint16_t(0x9501);
    stream.EndMessage();
    EXPECT_EQ(Output(stream), (std::vector<std::uint8_t>{0, 0, 0, 2, 0x95, 0x01}));

    // A second message starts afresh.
    Gut::Guid const sender(3, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}));
    stream.BeginMessage();
    stream << ZubNet::Message::Header(0x9503, sender);
    std::uint8_t const payload[10] = {};
    stream.write(payload, sizeof payload);
    stream.EndMessage();
    std::vector<std::uint8_t> const bytes = Output(stream);
    ASSERT_EQ(bytes.size(), 4u + 26u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16),
              (std::vector<std::uint8_t>{0, 0, 0, 0x1A, 0x95, 0x03, 0, 0, 0, 3, 0, 0, 0, 1, 1, 2}));
}

// What a receive makes of the bytes a peer sends.
TEST(ZubNetTcpStream, ReceivesOneLengthPrefixedMessage)
{
    ZubNet::Framework framework;
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        bool received;
        std::vector<std::uint8_t> input;
        bool bad; // else at its end, when not received
    };
    std::vector<Case> const cases = {
        {"a message", {0, 0, 0, 3, 7, 8, 9, 0xFF}, true, {7, 8, 9}, false},
        {"length 0", {0, 0, 0, 0}, false, {}, false},
        {"beyond what the input holds", {0xFF, 0xFF, 0xFF, 0xFF, 1}, false, {}, true},
        {"the peer goes before the length is whole", {0, 0}, false, {}, true},
        {"the peer goes before the message is whole", {0, 0, 0, 9, 1}, false, {}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TcpPair pair;
        ZubNet::TcpStream stream(framework);
        stream.SetSocket(pair.server);
        ASSERT_EQ(pair.client.Send(c.bytes.data(), c.bytes.size(), 1000), static_cast<int>(c.bytes.size()));
        pair.client.Close();
        ASSERT_EQ(stream.ifetch(0), c.received);
        if (c.received) {
            std::vector<std::uint8_t> input(static_cast<std::size_t>(stream.isize()));
            stream.read(input.data(), static_cast<unsigned int>(input.size()));
            EXPECT_EQ(input, c.input);
        } else {
            EXPECT_EQ(stream.ibad(), c.bad);
            EXPECT_EQ(stream.ieof(), !c.bad);
            EXPECT_FALSE(stream.itimeout());
        }
    }
}

// A stream that waits for an answer closes the connection when none comes
// in time; a receiver's stream keeps it.
TEST(ZubNetTcpStream, ATimeOutClosesTheConnectionOnlyWhenAsked)
{
    ZubNet::Framework framework;
    for (bool const close : {true, false}) {
        SCOPED_TRACE(close);
        nettest::TcpPair pair;
        ZubNet::TcpStream stream(framework);
        stream.SetSocket(pair.server);
        stream.SetTimeout(20);
        stream.SetCloseOnReceiveTimeout(close);
        EXPECT_FALSE(stream.ifetch(0));
        EXPECT_TRUE(stream.itimeout());
        EXPECT_EQ(stream.GetSocket().IsValid(), !close);
    }
    ZubNet::TcpStream unconnected(framework);
    EXPECT_FALSE(unconnected.ifetch(0));
    EXPECT_TRUE(unconnected.ibad());
}

std::vector<std::uint8_t> Input(ZubNet::TcpStream& stream)
{
    std::vector<std::uint8_t> input(static_cast<std::size_t>(stream.isize()));
    stream.read(input.data(), static_cast<unsigned int>(input.size()));
    return input;
}

// One read may bring several messages and the start of the next: each
// receive gives one, in order, and a length cut by a time-out is finished by
// the bytes that come after it.
TEST(ZubNetTcpStream, MessagesReadTogetherComeOutOneAtATime)
{
    ZubNet::Framework framework;
    nettest::TcpPair pair;
    ZubNet::TcpStream stream(framework);
    stream.SetSocket(pair.server);
    stream.SetTimeout(50);
    stream.SetCloseOnReceiveTimeout(false);
    std::vector<std::uint8_t> bytes = {0, 0, 0, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0};
    ASSERT_EQ(pair.client.Send(bytes.data(), bytes.size(), 1000), static_cast<int>(bytes.size()));
    ASSERT_TRUE(stream.ifetch(0));
    EXPECT_EQ(Input(stream), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(stream.ifetch(0));
    EXPECT_TRUE(stream.ieof());
    ASSERT_TRUE(stream.ifetch(0));
    EXPECT_EQ(Input(stream), (std::vector<std::uint8_t>{3}));
    EXPECT_FALSE(stream.ifetch(0));
    EXPECT_TRUE(stream.itimeout());
    ASSERT_TRUE(stream.GetSocket().IsValid());

    // The cut length, then a small message and one longer than a read takes,
    // in one send.
    bytes = {0, 3, 4, 5, 6, 0, 0, 0x4E, 0x20};
    for (unsigned int i = 0; i < 20000; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    ASSERT_EQ(pair.client.Send(bytes.data(), bytes.size(), 1000), static_cast<int>(bytes.size()));
    stream.SetTimeout(5000);
    ASSERT_TRUE(stream.ifetch(0));
    EXPECT_EQ(Input(stream), (std::vector<std::uint8_t>{4, 5, 6}));
    ASSERT_TRUE(stream.ifetch(0));
    EXPECT_EQ(Input(stream), std::vector<std::uint8_t>(bytes.begin() + 9, bytes.end()));
    EXPECT_TRUE(stream.GetSocket().IsValid());
}

// Bytes read past the last message are none of the connection's next
// holder's: a stream that goes, or takes another socket, with such bytes
// closes the connection, which one that read only its messages leaves open.
TEST(ZubNetTcpStream, AConnectionLeftWithBytesReadPastItsMessageIsClosed)
{
    ZubNet::Framework framework;
    for (bool const stray : {false, true})
        for (bool const replaced : {false, true}) {
            SCOPED_TRACE(std::string(stray ? "stray bytes" : "one message") + (replaced ? ", replaced" : ", gone"));
            nettest::TcpPair pair;
            std::vector<std::uint8_t> bytes = {0, 0, 0, 1, 9};
            if (stray)
                bytes.push_back(0xEE);
            ASSERT_EQ(pair.client.Send(bytes.data(), bytes.size(), 1000), static_cast<int>(bytes.size()));
            {
                ZubNet::TcpStream stream(framework);
                stream.SetSocket(pair.server);
                ASSERT_TRUE(stream.ifetch(0));
                EXPECT_EQ(Input(stream), (std::vector<std::uint8_t>{9}));
                if (replaced) {
                    nettest::TcpPair other;
                    stream.SetSocket(other.server);
                    EXPECT_EQ(pair.server.IsValid(), !stray);
                }
            }
            EXPECT_EQ(pair.server.IsValid(), !stray);
        }
}

// A length above the limit fails at once, before anything is allocated or
// waited for, and a message that does not arrive whole leaves the
// connection out of step: either way the connection is closed.
TEST(ZubNetTcpStream, AnOverLongOrUnfinishedMessageClosesTheConnection)
{
    ZubNet::Framework framework;
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        unsigned int timeout;
    };
    std::vector<Case> const cases = {
        {"one above the limit", {0x04, 0, 0, 1, 7}, 5000},
        {"the largest length", {0xFF, 0xFF, 0xFF, 0xFF}, 5000},
        {"half a message in time", {0, 0, 0, 10, 1, 2, 3}, 50},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TcpPair pair;
        ZubNet::TcpStream stream(framework);
        stream.SetSocket(pair.server);
        stream.SetTimeout(c.timeout);
        ASSERT_EQ(pair.client.Send(c.bytes.data(), c.bytes.size(), 1000), static_cast<int>(c.bytes.size()));
        nettest::Stopwatch watch;
        EXPECT_FALSE(stream.ifetch(0));
        EXPECT_LT(watch.Elapsed(), 1000);
        EXPECT_TRUE(stream.ibad());
        EXPECT_FALSE(stream.GetSocket().IsValid());
        std::uint8_t byte;
        EXPECT_EQ(pair.client.Receive(&byte, 1, 1000), Net::Socket::GracefulShutdown);
    }
}

std::vector<std::uint8_t> LengthOf(std::uint32_t n)
{
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

// A receiving stream on one end of a connection, the test the peer at the other.
class ZubNetTcpStreamReceiving : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream.SetSocket(pair.server);
        stream.SetTimeout(10000);
    }

    ZubNet::Framework framework;
    nettest::TcpPair pair;
    ZubNet::TcpStream stream{framework};
};

TEST_F(ZubNetTcpStreamReceiving, AMessageOfTheLargestLengthArrivesWhole)
{
    std::uint32_t const n = ZubNet::TcpStream::MaxMessageLength;
    std::thread peer([&] {
        std::vector<std::uint8_t> bytes = LengthOf(n);
        bytes.resize(4 + std::size_t(n), 0x5A);
        EXPECT_EQ(pair.client.Send(bytes.data(), bytes.size(), 10000), static_cast<int>(bytes.size()));
    });
    EXPECT_TRUE(stream.ifetch(0));
    peer.join();
    EXPECT_EQ(stream.isize(), static_cast<std::int32_t>(n));
    EXPECT_TRUE(stream.GetSocket().IsValid());
}

// A peer that announces the longest message and sends little of it makes the
// receiver hold frames for what came, not for what it announced; when the
// peer goes, the frames go back.
TEST_F(ZubNetTcpStreamReceiving, FramesAreTakenAsTheBytesArrive)
{
    unsigned int const before = Net::SgVector::CountFramesInUse();
    std::atomic<bool> done{false};
    bool received = true;
    std::thread reader([&] {
        received = stream.ifetch(0);
        done = true;
    });
    unsigned int peak = 0;
    auto watch = [&](int ms) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done && std::chrono::steady_clock::now() < end) {
            unsigned int const now = Net::SgVector::CountFramesInUse();
            peak = std::max(peak, now > before ? now - before : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::size_t sent = 0;
    auto send = [&](std::size_t n) {
        std::vector<std::uint8_t> const bytes(n, 0x5A);
        ASSERT_EQ(pair.client.Send(bytes.data(), n, 5000), static_cast<int>(n));
        sent += n;
    };
    std::vector<std::uint8_t> const length = LengthOf(ZubNet::TcpStream::MaxMessageLength);
    ASSERT_EQ(pair.client.Send(length.data(), length.size(), 1000), 4);
    send(1000);
    watch(150);
    // A first batch of 16 frames before anything arrived.
    EXPECT_LE(peak, 16u);
    send(100000);
    watch(150);
    // Never more than twice what arrived, beside the first batch.
    EXPECT_LE(peak, 2 * sent / Net::SgVector::FrameSize + 16);
    EXPECT_FALSE(done);
    pair.client.Close();
    reader.join();
    EXPECT_FALSE(received);
    EXPECT_TRUE(stream.ibad());
    EXPECT_LE(Net::SgVector::CountFramesInUse(), before);
}

// The frames of a large message go back to the system once it has been
// read, but for a few the pool keeps for the next messages.
TEST_F(ZubNetTcpStreamReceiving, TheFramesOfALargeMessageGoBackToTheSystem)
{
    qor::ThreadCachedMemoryBlock const& pool = Net::SgVector::M_frameAllocator;
    Net::SgVector::ReleaseFrames();
    unsigned int const blocks = pool.CountBlocks();
    std::uint32_t const n = 8u << 20;
    std::thread peer([&] {
        std::vector<std::uint8_t> bytes = LengthOf(n);
        bytes.resize(4 + std::size_t(n), 0x33);
        EXPECT_EQ(pair.client.Send(bytes.data(), bytes.size(), 10000), static_cast<int>(bytes.size()));
    });
    ASSERT_TRUE(stream.ifetch(0));
    peer.join();
    EXPECT_GE(pool.CountBlocks(), n / Net::SgVector::FrameSize / Net::SgVector::FramesPerBlock);
    std::vector<std::uint8_t> body(n);
    stream.read(body.data(), n);
    EXPECT_TRUE(stream.igood());
    EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0x33; }));
    EXPECT_LE(pool.CountBlocks(), blocks + Net::SgVector::KeptFrames / Net::SgVector::FramesPerBlock + 1);
}

} // namespace
