/*
 * Checks the encoders and decoders that work on plain byte arrays, with no cloud, clock or network
 * behind them. Each record is built from known fields, compared with its exact bytes and decoded
 * again, and some are cut short to see them refused. The last two tests feed the same bytes to the
 * stream readers, so the two ways of reading cannot drift apart unnoticed.
 */
#include "cloud/cloud_guid.h"
#include "cloud/protocol/cloud_packet.h"

#include "system/net/udpstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

// The cloud's records as bytes, apart from any stream: each written to its
// exact bytes and read back, and cut short.

namespace {

using Bytes = std::vector<std::uint8_t>;
using cloud::Guid;
namespace packet = cloud::packet;

Gut::DeviceId RecordDevice()
{
    // Six rising bytes from 0xA1 to 0xA6, so a swapped or shifted byte changes the result.
    Gut::DeviceId device;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(0xA1 + i);
    return device;
}

Guid const Id(RecordDevice(), 0x01020304);
// The id's bytes: the device id, then the serial.
Bytes const IdBytes = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x01, 0x02, 0x03, 0x04};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(CloudRecordTest, AnIdIsItsDeviceIdThenItsSerial)
{
    std::uint8_t bytes[Guid::BinarySize];
    Id.Encode(bytes);
    EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes), IdBytes);
    EXPECT_EQ(Guid::Decode(bytes), Id);
}

TEST(CloudRecordTest, GroupObjectAndDeletionRecordsAreTheirFieldsAfterTheControlByte)
{
    std::uint8_t group[packet::GroupRecordSize];
    // SyncGroup is code 0x00, so the zero in front is the control byte and the four after it are
    // the group, highest byte first.
    packet::Encode(group, packet::GroupRecord{packet::SyncGroup, 0x0A0B0C0D});
    EXPECT_EQ(Bytes(group, group + sizeof group), (Bytes{0x00, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(packet::DecodeGroup(group).group, 0x0A0B0C0Du);

    std::uint8_t object[packet::ObjectRecordSize];
    packet::Encode(object, packet::ObjectRecord{packet::LockObject, Id});
    EXPECT_EQ(Bytes(object, object + sizeof object), Cat({{0x0B}, IdBytes}));
    EXPECT_EQ(packet::DecodeObject(object).control, packet::LockObject);
    EXPECT_EQ(packet::DecodeObject(object).id, Id);

    std::uint8_t deletion[packet::DeleteRecordSize];
    // The time is close to the top of its 32 bits, so a narrowing or signed conversion on the way
    // would show.
    packet::Encode(deletion, packet::DeleteRecord{Id, Os::TimeMs(0xFFFFFFFE)});
    EXPECT_EQ(Bytes(deletion, deletion + sizeof deletion), Cat({{0x04}, IdBytes, {0xFF, 0xFF, 0xFF, 0xFE}}));
    EXPECT_EQ(packet::DecodeDelete(deletion).id, Id);
    EXPECT_EQ(packet::DecodeDelete(deletion).time, Os::TimeMs(0xFFFFFFFE));
}

TEST(CloudRecordTest, AMessageHeadCarriesItsTargetAndGroupOnlyWhenItsControlSaysSo)
{
    struct Case {
        char const* name;
        std::uint8_t control;
        Bytes bytes;
    };
    Bytes const type = {0x00, 0x00, 0xEA, 0x60};
    Bytes const groupBytes = {0x00, 0x00, 0x00, 0x07};
    Bytes const tail = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x05}; // time, body length
    // The codes add up from 0x07 for a message, 0x10 for a target, 0x20 for a group and 0x40 for
    // latest only: 0x67 has a group but no target.
    Case const cases[] = {
        {"neither", 0, Cat({{0x07}, type, tail})},
        {"a target", packet::HasTarget, Cat({{0x17}, type, IdBytes, tail})},
        {"a group, latest only", packet::HasGroup | packet::LatestOnly, Cat({{0x67}, type, groupBytes, tail})},
        {"both", packet::HasTarget | packet::HasGroup, Cat({{0x37}, type, IdBytes, groupBytes, tail})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        packet::MessageHead head;
        head.control = c.control;
        head.id = 60000;
        head.target = Id;
        head.group = 7;
        head.time = Os::TimeMs(0x1000);
        head.length = 5;
        // The buffer has room for the largest head; Encode returns how much of it was used, and
        // the bytes past that are not set.
        std::uint8_t bytes[packet::MessageRecordHeadSize];
        unsigned int const size = packet::Encode(bytes, head);
        EXPECT_EQ(size, packet::HeadSize(head));
        EXPECT_EQ(Bytes(bytes, bytes + size), c.bytes);

        packet::MessageHead back;
        // The head announces five body bytes but none are present. Decode looks at the head alone
        // and accepts it.
        ASSERT_TRUE(packet::Decode(c.bytes, back));
        // The decoded control is the whole byte, with the message code that Encode added to the
        // caller's bits.
        EXPECT_EQ(back.control, c.bytes[0]);
        EXPECT_EQ(back.id, 60000);
        EXPECT_EQ(back.target, (c.control & packet::HasTarget) ? Id : Guid::Invalid);
        EXPECT_EQ(back.group, (c.control & packet::HasGroup) ? 7u : 0xFFFFFFFFu);
        EXPECT_EQ(back.time, Os::TimeMs(0x1000));
        EXPECT_EQ(back.length, 5u);
        EXPECT_FALSE(packet::Decode(std::span(c.bytes).first(c.bytes.size() - 1), back)) << "one byte short";
    }
    // Empty input has not even a control byte to choose a layout by.
    packet::MessageHead none;
    EXPECT_FALSE(packet::Decode({}, none));
}

TEST(CloudRecordTest, AnAcknowledgementIsTheHeaderThenThePacketIdAndTheNode)
{
    Gut::Guid const node(3, 2, RecordDevice());
    std::uint8_t bytes[packet::FixedPartSize + packet::AckBodySize];
    std::span<std::uint8_t, sizeof bytes> const all(bytes);
    // No time is passed in, so its four bytes stay zero in the expected result. Flags 0x11 are
    // Ack, 0x01, and Datagram, 0x10.
    packet::EncodeStart(all.first<packet::FixedPartSize>(), 0xA103, node, Id, packet::Ack | packet::Datagram);
    packet::Encode(all.subspan<packet::FixedPartSize>(), packet::AckBody{Id, node});
    Bytes const nodeBytes = {0, 0, 0, 3, 0, 0, 0, 2, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes),
              Cat({{0xA1, 0x03}, nodeBytes, {0, 0, 0, 0}, IdBytes, {0x11}, IdBytes, nodeBytes}));

    // The same as the stream reader takes it, after the LAN header.
    Net::UdpStream stream;
    // ReadHeader expects the LAN header to be consumed already; given the full packet it would
    // take the first bytes for the wrong fields.
    stream.write(bytes + packet::LanHeaderSize, sizeof bytes - packet::LanHeaderSize);
    packet::Header header;
    ASSERT_TRUE(packet::ReadHeader(stream, header));
    EXPECT_EQ(header.id, Id);
    EXPECT_EQ(header.flags, packet::Ack | packet::Datagram);
    packet::AckBody body;
    ASSERT_TRUE(packet::Read(stream, body));
    EXPECT_EQ(body.id, Id);
    EXPECT_EQ(body.node, node);
}

TEST(CloudRecordTest, ARecordCutShortFailsItsReadAndTheStream)
{
    std::uint8_t deletion[packet::DeleteRecordSize];
    packet::Encode(deletion, packet::DeleteRecord{Id, Os::TimeMs(9)});
    // kept counts the control byte, which the stream never holds, so the rounds write 0 to 13 of
    // the 14 bytes needed. Each round takes a new stream, because a failed read leaves the old one
    // bad.
    for (unsigned int kept = 1; kept < packet::DeleteRecordSize; ++kept) {
        Net::UdpStream stream;
        stream.write(deletion + 1, kept - 1);
        packet::DeleteRecord record;
        EXPECT_FALSE(packet::Read(stream, record)) << kept;
        EXPECT_FALSE(stream.igood()) << kept;
    }
    Net::UdpStream stream;
    stream.write(deletion + 1, packet::DeleteRecordSize - 1);
    packet::DeleteRecord record;
    ASSERT_TRUE(packet::Read(stream, record));
    EXPECT_EQ(record.id, Id);
    EXPECT_EQ(record.time, Os::TimeMs(9));
}

} // namespace
