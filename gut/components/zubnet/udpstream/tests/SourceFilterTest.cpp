/*
 * Attaches the source filter's program to a real UDP socket and watches which datagrams still
 * arrive. Message builds a datagram's header byte by byte, FilteredSocket attaches the program and
 * sends, and many of the cases alter a single header field, so that a comparison missing from the
 * program would show. The second test works at the limit on the number of sources.
 */
#include "zubnet/udpstream/zubnet_sourcefilter.h"

#include "system/net/tests/Loopback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Gut::Guid const Own(3, 7, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));
Gut::Guid const Second(19, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 8, 7}));
constexpr std::uint16_t OwnType = 0xA100;
constexpr std::uint16_t SecondType = 0xA101;

// A datagram of the framework's form: the type, the guid, then `rest` bytes.
Bytes Message(std::uint16_t type, Gut::Guid const& sender, std::size_t rest = 7)
{
    Bytes bytes{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
    // Both words go out most significant byte first, as the filter's loads compare them: node type
    // 3 becomes 00 00 00 03.
    for (std::uint32_t word : {sender.GetNodeType(), sender.GetNodeIndex()})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        bytes.push_back(sender.GetDeviceId()[i]);
    bytes.insert(bytes.end(), rest, 0x5A);
    return bytes;
}

Gut::Guid With(Gut::Guid guid, unsigned int deviceByte, std::uint8_t value)
{
    guid.GetDeviceId()[deviceByte] = value;
    return guid;
}

// A filtered socket and a sender on 127.0.0.1; Passes sends a datagram and
// then a marker that no filter here drops, so that a datagram not read
// before the marker was dropped.
class FilteredSocket {
public:
    FilteredSocket() : m_receiver(nettest::BoundUdp(m_at))
    {
        EXPECT_TRUE(m_sender.Bind(Net::Address(nettest::Loopback, 0)));
    }

    bool Filter(std::vector<ZubNet::MessageSource> const& sources)
    {
        std::vector<sock_filter> const program = ZubNet::SourceFilter(sources);
        return m_receiver.SetReceiveFilter(program.data(), program.size());
    }

    bool Passes(Bytes const& datagram)
    {
        // At one byte the marker is shorter than the sixteen-byte header, so the program accepts
        // it before comparing anything. Sent second and read last, it also leaves the queue empty
        // for the next case.
        Bytes const marker = {0xEE};
        EXPECT_EQ(m_sender.SendTo(datagram.data(), datagram.size(), m_at, 1000), static_cast<int>(datagram.size()));
        EXPECT_EQ(m_sender.SendTo(marker.data(), marker.size(), m_at, 1000), 1);
        bool passed = false;
        for (int i = 0; i < 3; ++i) {
            Bytes got(2000);
            Net::Address from;
            int const n = m_receiver.ReceiveFrom(got.data(), got.size(), from, 2000);
            if (n <= 0) {
                ADD_FAILURE() << "the marker never came";
                return passed;
            }
            got.resize(static_cast<std::size_t>(n));
            if (got == marker)
                return passed;
            EXPECT_EQ(got, datagram);
            passed = true;
        }
        return passed;
    }

private:
    // Must stay ahead of m_receiver: members are constructed in this order, and BoundUdp needs a
    // constructed address to write to.
    Net::Address m_at;
    Net::Socket m_receiver;
    Net::Socket m_sender{Net::Socket::Udp};
};

TEST(SourceFilterTest, DropsOnlyWholeHeadersOfTheSources)
{
    FilteredSocket socket;
    ASSERT_TRUE(socket.Filter({{OwnType, Own}, {SecondType, Second}}));
    // The header is 2 type bytes and 14 guid bytes. Cut to 15 bytes it makes a length of 23 with
    // the UDP header's 8, below the program's 24, and is accepted uncompared; the header alone
    // reaches 24 and is compared. Device byte 0 lies in the program's last full word and byte 5 in
    // the half word after it, so both loads are tested.
    Bytes const own = Message(OwnType, Own);
    struct Case {
        char const* what;
        Bytes datagram;
        bool dropped;
    } const cases[] = {
        {"the first source", own, true},
        {"the second source", Message(SecondType, Second), true},
        {"a header alone", Message(OwnType, Own, 0), true},
        {"a source at full size", Message(OwnType, Own, 1448), true},
        {"the first's sender in the second's type", Message(SecondType, Own), false},
        {"another type", Message(OwnType + 2, Own), false},
        {"another node type", Message(OwnType, Gut::Guid(4, 7, Own.GetDeviceId())), false},
        {"another index", Message(OwnType, Gut::Guid(3, 8, Own.GetDeviceId())), false},
        {"another device, first bytes", Message(OwnType, With(Own, 0, 0x01)), false},
        {"another device, last byte", Message(OwnType, With(Own, 5, 0x04)), false},
        {"a header cut short", Bytes(own.begin(), own.begin() + 15), false},
        {"two bytes", Bytes(own.begin(), own.begin() + 2), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(socket.Passes(c.datagram), !c.dropped) << c.what;

    ASSERT_TRUE(socket.Filter({})) << "an empty program takes the filter off";
    // The first case saw this same datagram dropped, so its arrival shows that the filter is gone.
    EXPECT_TRUE(socket.Passes(own));
    EXPECT_TRUE(socket.Filter({})) << "none attached is no failure";
}

TEST(SourceFilterTest, HoldsAsManySourcesAsItsJumpsReach)
{
    std::vector<ZubNet::MessageSource> sources;
    for (unsigned int i = 0; i < ZubNet::MaxFilteredSources; ++i)
        sources.push_back({static_cast<std::uint16_t>(OwnType + i), Gut::Guid(3, 1 + i, Own.GetDeviceId())});
    FilteredSocket socket;
    ASSERT_TRUE(socket.Filter(sources));
    EXPECT_FALSE(socket.Passes(Message(sources.front().type, sources.front().sender)));
    EXPECT_FALSE(socket.Passes(Message(sources.back().type, sources.back().sender)));
    // Both halves occur in the list, but in different sources; a match has to come from a single
    // one.
    EXPECT_TRUE(socket.Passes(Message(sources.back().type, sources.front().sender)));

    // With a 26th source the length check would have to jump 260 instructions, where the field
    // holds 255 at most; 25 sources need 250.
    sources.push_back({SecondType, Second});
    EXPECT_TRUE(ZubNet::SourceFilter(sources).empty());
    EXPECT_TRUE(ZubNet::SourceFilter({}).empty());
}

} // namespace
