/*
 * Sends UDP datagrams over loopback through the bulk calls of Socket and checks what real
 * receivers get. Datagrams are queued in a DatagramBatch and sent by SendBatch, or handed to
 * SendSegments as one block of equal pieces; ReceiveDatagrams is the bulk read. The contents carry
 * their own index or a running byte pattern, so loss, reordering and cutting show in the bytes
 * read back. Sockets bind to port 0 or through BoundUdp, which fills in the address that the
 * senders then aim at.
 */
#include "system/net/datagram_batch.h"
#include "system/net/socket.h"

#include "system/net/tests/Loopback.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Net::DatagramBatch;
using Net::Socket;

// Takes one datagram, waiting up to 1000 ms for it. A time-out and a failure both come back as an
// empty vector, so callers check the size before they index into the bytes.
std::vector<std::uint8_t> Receive(Socket& socket)
{
    std::array<std::uint8_t, 1500> buffer{};
    Net::Address from;
    int const n = socket.ReceiveFrom(buffer.data(), buffer.size(), from, 1000);
    return n > 0 ? std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n) : std::vector<std::uint8_t>();
}

TEST(SocketBatchTest, DatagramsLeaveInOrderAndTheBatchEmpties)
{
    Net::Address first, second;
    Socket a = nettest::BoundUdp(first);
    Socket b = nettest::BoundUdp(second);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));

    DatagramBatch batch;
    std::vector<std::uint8_t> bytes(DatagramBatch::MaxDatagram, 0x5A);
    // The flags start true, so a false found after the send can only have been written by the
    // batch. The batch holds their addresses until it is sent.
    bool sent[4] = {true, true, true, true};
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The first byte carries the index and the length is 10 + i, so the three are 10, 11 and
        // 12 bytes long. The middle one goes to the second receiver, which makes one batch serve
        // two destinations.
        bytes[0] = i;
        // Copied: changing the source afterwards changes nothing queued.
        ASSERT_TRUE(batch.Queue(bytes.data(), 10 + i, i == 1 ? second : first, &sent[i]));
    }
    // Had the batch kept a pointer to the source, the first bytes checked below would read 0xFF
    // instead of 0, 1 and 2.
    bytes[0] = 0xFF;
    EXPECT_FALSE(batch.Queue(bytes.data(), 0, first)) << "an empty datagram";
    EXPECT_FALSE(batch.Queue(bytes.data(), DatagramBatch::MaxDatagram + 1, first)) << "one past an Ethernet frame";
    EXPECT_EQ(batch.Count(), 3u);

    EXPECT_EQ(sender.SendBatch(batch, 100), 3);
    EXPECT_TRUE(batch.IsEmpty());
    EXPECT_TRUE(sent[0] && sent[1] && sent[2]);
    // The declarators run from left to right, so the first receiver is read twice, with the second
    // in between. It must give the 10-byte datagram before the 12-byte one.
    std::vector<std::uint8_t> const one = Receive(a), two = Receive(b), three = Receive(a);
    ASSERT_EQ(one.size(), 10u);
    ASSERT_EQ(two.size(), 11u);
    ASSERT_EQ(three.size(), 12u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(three[0], 2);
    EXPECT_EQ(three[11], 0x5A);
}

// One bad destination in the middle must not stop the batch. The result turns negative although
// two datagrams went out, so the flags are the way to learn which one failed.
TEST(SocketBatchTest, AFailingDestinationIsPassedOverAndToldTheOthersStillGo)
{
    Net::Address to;
    Socket receiver = nettest::BoundUdp(to);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));
    std::uint8_t const byte = 7;
    bool sent[3] = {true, true, true};
    DatagramBatch batch;
    batch.Queue(&byte, 1, to, &sent[0]);
    // A broadcast from a socket without the broadcast option is refused.
    batch.Queue(&byte, 1, Net::Address(Net::HostIp(0xFFFFFFFF), to.GetHostPort()), &sent[1]);
    batch.Queue(&byte, 1, to, &sent[2]);
    EXPECT_LT(sender.SendBatch(batch, 100), 0) << "the failure's code";
    EXPECT_TRUE(sent[0]);
    EXPECT_FALSE(sent[1]);
    EXPECT_TRUE(sent[2]);
    // A missing datagram would come back from Receive with size 0, so these two reads prove that
    // both good ones arrived.
    EXPECT_EQ(Receive(receiver).size(), 1u);
    EXPECT_EQ(Receive(receiver).size(), 1u);

    // A forgotten holder is told nothing; a closed socket sends nothing.
    bool forgotten = true, told = true;
    // Both flags start true and the send is bound to fail. The flag still attached is set to
    // false, while the forgotten one keeps its true, which shows that its address was no longer
    // written to.
    batch.Queue(&byte, 1, to, &forgotten);
    batch.Queue(&byte, 1, to, &told);
    batch.Forget(&forgotten);
    // This socket was never opened. The failed send still empties the batch, so the datagrams are
    // not kept for another try.
    Socket closed;
    EXPECT_EQ(closed.SendBatch(batch, 10), Socket::InvalidSocket);
    EXPECT_TRUE(forgotten);
    EXPECT_FALSE(told);
    EXPECT_TRUE(batch.IsEmpty());
}

TEST(SocketBatchTest, MoreThanOneSystemCallsWorthGoesWhole)
{
    Net::Address to;
    Socket receiver = nettest::BoundUdp(to);
    // Asks for 4 MiB. The system may grant less and then drop datagrams, so the read loop below
    // accepts a shorter run than was sent.
    receiver.SetReceiveBufferCapacity(4 << 20);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));
    DatagramBatch batch;
    // Linux takes at most 1024 messages in one sendmmsg call, so 2500 cannot go out in one.
    constexpr std::uint32_t count = 2500;
    for (std::uint32_t i = 0; i < count; ++i)
        batch.Queue(&i, sizeof i, to);
    EXPECT_EQ(sender.SendBatch(batch, 1000), static_cast<int>(count));
    // What the receive buffer kept arrives in the order sent.
    std::uint32_t last = 0;
    int got = 0;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        std::uint32_t value = 0;
        Net::Address from;
        // Nothing is waited for, since loopback has delivered or dropped a datagram by the time
        // its send returns. A negative result also ends the loop: converted to an unsigned size it
        // is not 4.
        if (receiver.ReceiveFrom(&value, sizeof value, from, 0) != sizeof value)
            break;
        // The first value is 0, the same as the initial last, so comparing it would fail. Later
        // values need only grow, because dropped datagrams leave gaps.
        if (got) {
            EXPECT_GT(value, last);
        }
        last = value;
        ++got;
    }
    // More than 1024 received means that datagrams beyond one full system call arrived.
    EXPECT_GT(got, 1024);
}

// A receiver that takes a datagram the system cut from one send whole, as
// its sender gave it: the length of each read, and each read's datagram
// size when it came so (0 otherwise).
struct WholeSendReceiver {
    // Must stay declared before the socket: members are initialized in declaration order, and the
    // socket's initializer fills this address in.
    Net::Address at;
    Socket socket = nettest::BoundUdp(at);

    // Turns on UDP_GRO, with which the kernel may hand over several equal datagrams as one read
    // and tell their size in a control message. False where the system does not know the option.
    bool Open()
    {
        int const on = 1;
        return ::setsockopt(socket.GetDescriptor(), SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
    }
    // Drains what is queued without waiting, so it is called after the sends have returned.
    std::vector<std::pair<std::size_t, int>> Reads()
    {
        std::vector<std::pair<std::size_t, int>> reads;
        // 64 KiB is more than a UDP payload can hold over IPv4, so no read is cut short.
        std::vector<std::uint8_t> buffer(0x10000);
        while (socket.Wait(Socket::WaitForReceive, 0)) {
            iovec io{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            // Built anew for each read, because recvmsg overwrites the control length with what it
            // actually stored.
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            ssize_t const n = ::recvmsg(socket.GetDescriptor(), &header, MSG_DONTWAIT);
            if (n <= 0)
                break;
            int size = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
                if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO)
                    std::memcpy(&size, CMSG_DATA(c), sizeof size);
            reads.emplace_back(static_cast<std::size_t>(n), size);
        }
        return reads;
    }
};

TEST(SocketBatchTest, EqualDatagramsLeaveCutByTheSystemInOrderOrOneByOneWhereItCannot)
{
    struct Case {
        std::size_t size;
        std::size_t count;
        // A socket that computes no checksums cannot have its sends cut.
        bool noChecksum;
        // What a receiver that takes cut sends whole reads: each read's length.
        std::vector<std::size_t> wholeReads;
    };
    // With 150 datagrams of 12 bytes, the calls carry 64, 64 and 22, hence 768, 768 and 264 bytes.
    // With 1472 bytes, 44 make 64768, while 45 would make 66240, over the 65507 an IPv4 datagram
    // can carry; 6 remain for a second read.
    Case const cases[] = {
        {12, 3, false, {36}},
        {12, 1, false, {12}},
        // 64 a call, the most older systems cut.
        {12, 150, false, {768, 768, 264}},
        // As many as one IP packet holds.
        {1472, 50, false, {44 * 1472, 6 * 1472}},
        {12, 3, true, {12, 12, 12}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.size << (c.noChecksum ? " unchecked" : ""));
        Net::Address to;
        Socket receiver = nettest::BoundUdp(to);
        receiver.SetReceiveBufferCapacity(4 << 20);
        WholeSendReceiver whole;
        // The skip returns from the test function, so the remaining cases and the checks after the
        // loop are left out too.
        if (!whole.Open()) {
            GTEST_SKIP() << "the system gives no cut sends whole";
        }
        whole.socket.SetReceiveBufferCapacity(4 << 20);
        Socket sender(Socket::Udp);
        ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));
        int const on = 1;
        if (c.noChecksum) {
            ASSERT_EQ(::setsockopt(sender.GetDescriptor(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
        }
        std::vector<std::uint8_t> bytes(c.size * c.count);
        // The pattern wraps at 256 and neither size is a multiple of that, so neighbouring
        // datagrams differ. At 1472 bytes they start with 0, 192, 128, 64 and then 0 again.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});

        // The same bytes go to an ordinary receiver, which must see separate datagrams, and to one
        // that takes them whole. The result counts datagrams, not bytes.
        ASSERT_EQ(sender.SendSegments(bytes.data(), c.size, c.count, to, 100), static_cast<int>(c.count));
        ASSERT_EQ(sender.SendSegments(bytes.data(), c.size, c.count, whole.at, 100), static_cast<int>(c.count));

        // Each datagram whole, in its order, from the sender's own port.
        for (std::size_t i = 0; i < c.count; ++i) {
            // One byte of spare room lets a datagram that is too long show as a wrong length
            // instead of being cut to the expected one. The comparison below leaves that byte out.
            std::vector<std::uint8_t> datagram(c.size + 1);
            Net::Address from;
            ASSERT_EQ(receiver.ReceiveFrom(datagram.data(), datagram.size(), from, 1000), static_cast<int>(c.size))
                << "datagram " << i;
            EXPECT_EQ(from, sender.GetAddress());
            EXPECT_TRUE(std::equal(datagram.begin(), datagram.end() - 1, bytes.begin() + i * c.size)) << i;
        }
        EXPECT_FALSE(receiver.Wait(Socket::WaitForReceive, 0)) << "nothing more";
        std::vector<std::pair<std::size_t, int>> const reads = whole.Reads();
        ASSERT_EQ(reads.size(), c.wholeReads.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].first, c.wholeReads[i]) << "read " << i;
            // A read holding a single datagram may come without the control message, so the size
            // is checked just for the joined ones.
            if (reads[i].first > c.size) {
                EXPECT_EQ(reads[i].second, static_cast<int>(c.size)) << "read " << i;
            }
        }
    }

    Net::Address to;
    // The socket sends to itself here, so anything that did leave would show up in its own wait
    // below.
    Socket receiver = nettest::BoundUdp(to);
    std::uint8_t const byte = 0;
    EXPECT_EQ(receiver.SendSegments(&byte, 1, 0, to, 10), 0) << "no datagram";
    EXPECT_EQ(receiver.SendSegments(&byte, 0, 3, to, 10), 0) << "no bytes";
    EXPECT_FALSE(receiver.Wait(Socket::WaitForReceive, 0));
    Socket closed;
    EXPECT_EQ(closed.SendSegments(&byte, 1, 1, to, 10), Socket::InvalidSocket);
}

TEST(SocketBatchTest, QueuedDatagramsComeInOneCallInOrderEachCutToItsRoom)
{
    Net::Address to;
    Socket receiver = nettest::BoundUdp(to);
    receiver.SetReceiveBufferCapacity(1 << 20);
    Net::Address firstAt, secondAt;
    Socket first = nettest::BoundUdp(firstAt);
    Socket second = nettest::BoundUdp(secondAt);
    constexpr std::size_t room = 8;
    std::vector<std::uint8_t> buffer(100 * room);
    std::vector<std::size_t> lengths(100);
    std::vector<Net::Address> from(100);
    // Datagram i lands at i * room, with its length and sender at index i. Each call starts again
    // at index 0, so the results must be checked before the next call.
    auto receive = [&](std::size_t count, millisecs timeout) {
        return receiver.ReceiveDatagrams(buffer.data(), room, count, lengths.data(), from.data(), timeout);
    };

    EXPECT_EQ(receive(4, 0), 0) << "nothing queued";
    // Lengths 0 to 9, from both senders in turn: an empty one counts, a
    // longer one is cut to its room.
    for (std::uint8_t i = 0; i < 10; ++i) {
        // Datagram i is i bytes of value i, so both its length and its contents name it.
        std::vector<std::uint8_t> const bytes(i, i);
        ASSERT_EQ((i % 2 ? second : first).SendTo(bytes.data(), bytes.size(), to, 100), i);
    }
    // The datagrams sent first to first + count - 1, as they came.
    auto expectSent = [&](std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t const sent = first + i;
            SCOPED_TRACE(sent);
            EXPECT_EQ(lengths[i], std::min(sent, room));
            EXPECT_EQ(from[i], sent % 2 ? secondAt : firstAt);
            // The last byte kept must hold the datagram's number. Datagram 9 is cut to 8 bytes, so
            // byte 7 of its room is 9; datagram 0 has no byte to look at.
            if (sent > 0) {
                EXPECT_EQ(buffer[i * room + std::min(sent, room) - 1], sent);
            }
        }
    };
    ASSERT_EQ(receive(4, 1000), 4) << "as many as asked";
    expectSent(0, 4);
    // Six are answered although 100 were asked for: the call does not wait for the count to fill.
    ASSERT_EQ(receive(100, 1000), 6) << "the rest";
    expectSent(4, 6);

    // 64 a call, the others left for the next.
    for (std::uint32_t i = 0; i < 70; ++i)
        ASSERT_EQ(first.SendTo(&i, sizeof i, to, 100), 4);
    // The 70 datagrams come as 64 and 6, so the last of the first call holds 63 and the last of
    // the second holds 69.
    ASSERT_EQ(receive(100, 1000), 64);
    std::uint32_t value = 0;
    std::memcpy(&value, &buffer[63 * room], sizeof value);
    EXPECT_EQ(value, 63u);
    ASSERT_EQ(receive(100, 1000), 6);
    std::memcpy(&value, &buffer[5 * room], sizeof value);
    EXPECT_EQ(value, 69u);

    // The first is waited for.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first.SendTo(&value, sizeof value, to, 100);
    });
    EXPECT_EQ(receive(8, 5000), 1);
    // Needed on every path, since destroying a joinable thread ends the program. That is why the
    // check above is an EXPECT, which goes on after a failure.
    later.join();
    Socket closed;
    EXPECT_EQ(closed.ReceiveDatagrams(buffer.data(), room, 1, lengths.data(), from.data(), 10), Socket::InvalidSocket);
}

} // namespace
