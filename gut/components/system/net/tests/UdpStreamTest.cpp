/*
 * Checks the datagram stream over two bound UDP sockets, and its output buffer on a stream without
 * a socket. One ocommit sends the whole output as one datagram, and one ifetch takes one datagram
 * into the input, along with its sender's address. The output has a fixed capacity, and buffers
 * come from a pool that the streams share. Output survives a commit, so some cases resend it and
 * others flush it first.
 */
#include "system/net/udpstream.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_block.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Net::Address;
using Net::Socket;
using Net::UdpStream;

// Member order matters: BoundUdp fills in the addresses, so they must be constructed before the
// sockets whose initializers use them.
struct DatagramPair {
    Address senderAt, receiverAt;
    Socket senderSocket = nettest::BoundUdp(senderAt);
    Socket receiverSocket = nettest::BoundUdp(receiverAt);
    UdpStream sender;
    UdpStream receiver;

    DatagramPair()
    {
        sender.SetSocket(senderSocket);
        // Only the sender is given an address; the receiver learns its peer's from the datagram
        // that arrives.
        sender.SetAddress(receiverAt);
        sender.SetTimeout(100);
        receiver.SetSocket(receiverSocket);
        receiver.SetTimeout(2000);
    }
};

TEST(UdpStreamTest, DatagramRoundTrip)
{
    DatagramPair p;
    p.sender << 0xCAFEu << qor::string<char>("go");
    ASSERT_TRUE(p.sender.ocommit());
    ASSERT_TRUE(p.receiver.ifetch(0)); // any length
    EXPECT_EQ(p.receiver.GetAddress(), p.senderAt);
    // The number takes 4 bytes, and the string 4 besides its two characters.
    EXPECT_EQ(p.receiver.isize(), 4 + 4 + 2);
    unsigned int word = 0;
    qor::string<char> text;
    p.receiver >> word >> text;
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_EQ(text, "go");

    // Peeking counts from the start of the datagram, not from the read position.
    std::uint8_t first[2];
    // The number travels as 00 00 CA FE, highest byte first, so its first two bytes are zero. All
    // ten bytes have been read by now, yet the peek still reaches them.
    p.receiver.ipeek(0, first, 2);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 0);
    EXPECT_TRUE(p.receiver.irewind());
    p.receiver >> word;
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_TRUE(p.receiver.iforward(1000));
    EXPECT_EQ(p.receiver.isize(), 0);
}

TEST(UdpStreamTest, LengthsAndTimeOuts)
{
    DatagramPair p;
    std::vector<std::uint8_t> ten(10, 1);
    p.sender.write(ten.data(), 10);
    ASSERT_TRUE(p.sender.ocommit());
    EXPECT_FALSE(p.receiver.ifetch(8)); // a datagram of another length is dropped as bad
    EXPECT_TRUE(p.receiver.ibad());
    // Sends the same ten bytes again, since the first commit left them in the output. The fetch
    // that follows also shows that a bad state doesn't block the next receive.
    ASSERT_TRUE(p.sender.ocommit());
    EXPECT_TRUE(p.receiver.ifetch(10));
    EXPECT_TRUE(p.receiver.igood());

    p.receiver.SetTimeout(100);
    // Nothing is waiting, so the fetch runs out of time. That has a state of its own here, apart
    // from bad, unlike in TcpStream.
    EXPECT_FALSE(p.receiver.ifetch(0));
    EXPECT_TRUE(p.receiver.itimeout());
    EXPECT_FALSE(p.receiver.ibad());

    std::uint8_t byte;
    p.receiver.iflush();
    EXPECT_TRUE(p.receiver.ieof());
    p.receiver.setigood();
    p.receiver.read(&byte, 1);
    EXPECT_TRUE(p.receiver.ieof());
}

TEST(UdpStreamTest, CapacityAndOutputEdges)
{
    UdpStream s;
    EXPECT_EQ(s.ocapacity(), 1472);
    std::vector<std::uint8_t> full(1472, 7);
    s.write(full.data(), 1471);
    s.write(full.data(), 1); // ends exactly at byte 1,472
    EXPECT_TRUE(s.ogood());
    EXPECT_EQ(s.osize(), 1472);
    // A write that doesn't fit is refused whole: the state turns to eof and the size stays at
    // 1,472.
    s.write(full.data(), 1);
    EXPECT_TRUE(s.oeof());
    EXPECT_EQ(s.osize(), 1472);

    s.oflush();
    s.write("abcd", 4);
    std::uint8_t const z[] = {'z', 'z'};
    EXPECT_TRUE(s.replace(2, z, 2));
    EXPECT_FALSE(s.replace(3, z, 2)); // past the write position: nothing written
    EXPECT_EQ(s.At(2), 'z');
    EXPECT_THROW(s.At(4), qor::boundary);
    // Opens two bytes at offset 1, which moves "bzz" up to offset 3 and makes the size 6.
    EXPECT_TRUE(s.oresize(1, 2));
    EXPECT_EQ(s.osize(), 6);
    char peek[6];
    s.opeek(3, peek, 3);
    EXPECT_EQ(std::string(peek, 3), "bzz");
    // A negative amount closes up space before the offset: the bytes from 3 on move down to 1,
    // giving "abzz" again.
    EXPECT_TRUE(s.oresize(3, -2));
    s.opeek(0, peek, 4);
    EXPECT_EQ(std::string(peek, 4), "abzz");
    EXPECT_FALSE(s.oresize(0, 1472)); // would not fit

    // Sends that cannot go answer false and leave the output as it is.
    EXPECT_FALSE(s.ocommit()); // no socket
    // Each step supplies what the previous commit lacked, so each failure has just one cause.
    s.SetSocket(Socket(Socket::Tcp));
    EXPECT_FALSE(s.ocommit()); // not a datagram socket
    Address at;
    s.SetSocket(nettest::BoundUdp(at));
    EXPECT_FALSE(s.ocommit()); // no valid address
    EXPECT_TRUE(s.ogood());
    UdpStream empty;
    empty.SetSocket(s.GetSocket());
    // With a usable socket and address in place, the missing output is the one reason left to
    // fail.
    empty.SetAddress(at);
    EXPECT_FALSE(empty.ocommit()); // nothing written: no buffer
}

TEST(UdpStreamTest, BuffersComeFromThePoolAndStay)
{
    DatagramPair p;
    p.sender.write("x", 1); // takes the sender's buffer
    ASSERT_TRUE(p.sender.ocommit());
    ASSERT_TRUE(p.receiver.ifetch(1)); // and the receiver's
    // Both streams must hold their buffers before this count, or their first use would look like a
    // buffer lost from the pool.
    unsigned freeBefore = UdpStream::M_bufferAllocator.CountFree();
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        // Without the flush the datagrams would grow by 4 bytes a round, and ifetch(4) would
        // reject them for their length.
        p.sender.oflush();
        p.sender << static_cast<unsigned int>(i);
        ASSERT_TRUE(p.sender.ocommit());
        ASSERT_TRUE(p.receiver.ifetch(4));
        unsigned int v = 0;
        p.receiver >> v;
        ASSERT_EQ(v, static_cast<unsigned int>(i));
    }
    EXPECT_EQ(UdpStream::M_bufferAllocator.CountFree(), freeBefore);
    EXPECT_EQ(counter.Count(), 0u); // a steady sender and receiver allocate nothing

    // The sender still holds 4 bytes here; the copy takes its address but not its output.
    UdpStream copy(p.sender);
    EXPECT_EQ(copy.osize(), 0);
    EXPECT_EQ(copy.GetAddress(), p.receiverAt);
}

} // namespace
