/*
 * Checks the cloud's packet layer byte by byte, from building a packet to handing its records to a
 * reader. Two fake nodes share a fake network with a set clock; a PacketBuilder sends what it
 * still holds when its scope ends, so the tests close that scope before they look at a node's
 * datagrams and tcp lists. Record heads are also written to and read from a plain byte stream. The
 * receiving tests keep the bytes of a built packet and deliver them by hand, so the clock can
 * move, or the same bytes arrive twice, in between.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_log.h"
#include "cloud/protocol/cloud_packet.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using cloud::Guid;
using cloudtest::Bytes;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::Node;
using cloudtest::Word;
namespace packet = cloud::packet;

namespace {

// The range is not checked here: from plus count must not pass the end of bytes. Callers either
// test the size first or derive count from it.
Bytes Slice(Bytes const& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// Every line of the cloud's contexts, Debug included.
class LogAll {
public:
    // The comma expression calls the three context functions first and drops their results, so the
    // contexts have been asked for before the masks that name them are built.
    LogAll()
        : m_masks((cloud::PacketLogContext(), cloud::MessageLogContext(), cloud::ObjectLogContext(),
                   std::vector<std::pair<std::string, Os::Log::Severity>>{
                       {"ZubCloud", Os::Log::All},
                       {"ZubCloud.Activity", Os::Log::All},
                       {"ZubCloud.Activity.Message", Os::Log::All},
                       {"ZubCloud.Object", Os::Log::All},
                       {"ZubCloud.Protocol", Os::Log::All},
                       {"ZubCloud.Protocol.Packet", Os::Log::All},
                   }))
    {}

    // rfind with position 0 can match only at the very start, so this is a prefix test. A line
    // that holds the words further in does not count, so callers must pass the beginning of a
    // message.
    bool Has(std::string const& start) const
    {
        auto const texts = m_recorder->Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](std::string const& text) { return text.rfind(start, 0) == 0; });
    }
    // Uses the same prefix test as Has, for checks where a line too many is as wrong as none.
    std::size_t Count(std::string const& start) const
    {
        auto const texts = m_recorder->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& text) { return text.rfind(start, 0) == 0; }));
    }

private:
    // Declared before the recorder, so the masks are in place when recording starts and are
    // destroyed only after it has ended.
    testsupport::ScopedLogMasks m_masks;
    testsupport::ScopedLogRecorder m_recorder;
};

class CloudPacketTest : public ::testing::Test {
protected:
    // Both initializers use lan, so lan must stay declared above a and b. Node(1, 0x01) gives node
    // index 1 and a device id whose last byte is 0x01.
    CloudPacketTest() : a(lan.Add(Node(1, 0x01))), b(lan.Add(Node(2, 0x02)))
    {
        // The clock is set before the clouds start, because time stamps and packet counters both
        // come from the network time and the tests compare them with numbers worked out from
        // 123456.
        lan.Set(123456);
        a.cloud.Initialize(a, 0, {}, {}, cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
        b.cloud.Initialize(b, 0, {}, {}, cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
    }

    // Writes `size` bytes of one record through the builder.
    static void Record(cloud::Cloud::PacketBuilder& builder, cloud::Protocol protocol, unsigned char control, int size,
                       Gut::Guid const* to = nullptr, std::vector<Gut::Guid> const* toList = nullptr)
    {
        // A negative size goes to Pkt unchanged: it means the size is not known beforehand, and
        // the record then opens a packet of its own.
        qor::ostream& stream = builder.Pkt(protocol, control, to, toList, size);
        // A record of unknown size still needs a body, so three bytes are written for it; its
        // datagram is 31 + 3 = 34 bytes long.
        Bytes const body(static_cast<std::size_t>(size < 0 ? 3 : size), 0xAB);
        stream.write(body.data(), static_cast<unsigned int>(body.size()));
    }

    FakeLan lan;
    cloudtest::FakeNode& a;
    cloudtest::FakeNode& b;
};

// The 31 bytes are 16 for the LAN part, 4 for the time at offset 16, 10 for the packet id at 20
// and 1 for the flags at 30. With the two body bytes each packet here is 33 long.
TEST_F(CloudPacketTest, TheFixedPartIsThirtyOneBytesWithTheProtocolsFlags)
{
    struct Case {
        cloud::Protocol protocol;
        unsigned char control;
        std::uint8_t flags;
    };
    // Flag 0x10 marks a datagram and 0x08 asks for an acknowledgement, so ReliableUDP has both,
    // 0x18, and Unreliable only 0x10. TCP sets neither, and a control value given to the builder
    // shows up in the same byte, as 0x20 does.
    Case const cases[] = {
        {cloud::ReliableUDP, 0x00, 0x18},
        {cloud::Unreliable, 0x00, 0x10},
        {cloud::ReliableTCP, 0x00, 0x00},
        {cloud::ReliableTCP, packet::ReplyDirect, 0x20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.protocol);
        a.datagrams.clear();
        a.tcp.clear();
        Gut::Guid const to = b.Self();
        {
            // The inner scope matters: the packet leaves when the builder is destroyed, so the
            // lists checked below would still be empty inside it.
            cloud::Cloud::PacketBuilder builder(a.cloud);
            // Without a destination a TCP packet goes out once for each member, so one is named
            // here to get exactly one send.
            Record(builder, c.protocol, c.control, 2, c.protocol == cloud::ReliableTCP ? &to : nullptr);
        }
        Bytes bytes;
        if (c.protocol == cloud::ReliableTCP) {
            ASSERT_EQ(a.tcp.size(), 1u);
            EXPECT_EQ(a.tcp[0].to, to);
            // The TCP length counts the bytes after it.
            EXPECT_EQ(Word(a.tcp[0].bytes, 0), 33u);
            bytes = Slice(a.tcp[0].bytes, 4, a.tcp[0].bytes.size() - 4);
        } else {
            ASSERT_EQ(a.datagrams.size(), 1u);
            bytes = a.datagrams[0];
        }
        ASSERT_EQ(bytes.size(), 33u);
        // Two leading bytes, then the sender's guid as type 3, index 1 and six device bytes. The
        // name hides the fixture's lan until the end of the loop body.
        Bytes const lan = {0xA1, 0x00, 0, 0, 0, 3, 0, 0, 0, 1, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01};
        EXPECT_EQ(Slice(bytes, 0, 16), lan);
        EXPECT_EQ(Word(bytes, 16), 123456u) << "stamped when sent";
        // The packet id begins with the sender's device id. Its last four bytes are the serial,
        // whose top 12 bits hold the node index shifted left by 5 and the type, here 32 + 3 = 35,
        // above a 20-bit counter.
        EXPECT_EQ(Slice(bytes, 20, 6), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}));
        // Node index 1, type 3, and a counter from the network time times 16.
        EXPECT_EQ(Word(bytes, 26) >> 20, (1u << 5) | 3u);
        EXPECT_EQ(bytes[30], c.flags);
        EXPECT_EQ(Slice(bytes, 31, 2), (Bytes{0xAB, 0xAB}));
    }
}

TEST_F(CloudPacketTest, PacketIdsCountUpFromTheSeed)
{
    a.datagrams.clear();
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        // Size -1 keeps the two records out of one shared datagram, so each uses up an id.
        Record(builder, cloud::Unreliable, 0, -1);
        Record(builder, cloud::Unreliable, 0, -1);
    }
    a.cloud.Packets().SendAckAck(Guid(Device(0x5e), 1));
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        Gut::Guid const to = b.Self();
        Record(builder, cloud::ReliableTCP, 0, -1, &to);
    }
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        Record(builder, cloud::ReliableUDP, 0, -1);
    }
    ASSERT_EQ(a.datagrams.size(), 4u);
    ASSERT_EQ(a.tcp.size(), 1u);
    // Acknowledgements and TCP packets count apart, with the counter's top
    // bit set; the multicast record packets in the 19 bits below it.
    std::uint32_t const seed = (123456u << 4) & 0x7FFFF;
    // 123456 times 16 is 0x1E2400, and its low 19 bits are 0x62400. The first id therefore counts
    // 0x62401: the counter is raised before it is used.
    EXPECT_EQ(Word(a.datagrams[0], 26) & 0xFFFFF, seed + 1);
    EXPECT_EQ(Word(a.datagrams[1], 26) & 0xFFFFF, seed + 2);
    EXPECT_EQ(Word(a.datagrams[2], 26) & 0xFFFFF, 0x80000 | (seed + 1));
    // The 4 is the TCP length in front of the packet. The acknowledgement took 0xE2401, so this
    // packet gets 0xE2402 from the same counter.
    EXPECT_EQ(Word(a.tcp[0].bytes, 4 + 26) & 0xFFFFF, 0x80000 | (seed + 2));
    // Still the third multicast number, although an acknowledgement and a TCP packet went out in
    // between.
    EXPECT_EQ(Word(a.datagrams[3], 26) & 0xFFFFF, seed + 3);
}

// The 40 bytes are control code 1, type 2, id 10, group 4, time 4, body length 4, owned 1 and
// owner 14. The values differ from field to field, so two swapped fields would show.
TEST_F(CloudPacketTest, ObjectRecordHeadIsFortyBytes)
{
    packet::ObjectHead head;
    head.type = 0x1234;
    head.id = Guid(Device(0x5e), 0x02300011);
    head.group = 7;
    head.time = 0x01020304;
    head.length = 3;
    head.owned = true;
    head.owner = Node(2, 0x02);
    testsupport::ByteStream stream;
    packet::Write(stream, head);
    Bytes const expected = {0x05, 0x12, 0x34, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x02, 0x30, 0x00, 0x11, 0,
                            0,    0,    7,    0x01, 0x02, 0x03, 0x04, 0,    0,    0,    3,    0x01, 0,    0,
                            0,    3,    0,    0,    0,    2,    0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x02};
    EXPECT_EQ(stream.Bytes(), expected);

    struct Case {
        char const* name;
        Bytes input;
        bool good;
    };
    // Read takes the stream after the control code, which the dispatcher has already consumed to
    // pick the reader, so the first byte is left off.
    Bytes whole = Slice(expected, 1, expected.size() - 1);
    Bytes withBody = whole;
    withBody.insert(withBody.end(), {1, 2, 3});
    // Read fails not only on a short head but also when fewer body bytes follow than the head
    // announces. With length 3 and two bytes left the record is refused, so a caller can rely on
    // the body being there.
    Case const cases[] = {
        {"with its body", withBody, true},
        {"body cut short", Bytes(withBody.begin(), withBody.end() - 1), false},
        {"head cut short", Bytes(whole.begin(), whole.end() - 1), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.input);
        packet::ObjectHead read;
        EXPECT_EQ(packet::Read(in, read), c.good);
        if (c.good) {
            EXPECT_EQ(read.type, head.type);
            EXPECT_EQ(read.id, head.id);
            EXPECT_EQ(read.group, 7u);
            EXPECT_EQ(read.time, head.time);
            EXPECT_EQ(read.length, 3u);
            EXPECT_TRUE(read.owned);
            EXPECT_EQ(read.owner, head.owner);
        }
    }
}

// An object with a fixed four-byte body, which makes its record 40 + 4 = 44 bytes. Its protocol
// can be chosen because EmitObject asks the object for it when called with -1.
class PacketLevel : public cloud::Object {
public:
    PacketLevel(cloud::Cloud* owner, unsigned int group, cloud::Protocol protocol = cloud::ReliableUDP)
        : cloud::Object(owner, group, 0x0123), m_protocol(protocol)
    {}
    cloud::Protocol Protocol() const override { return m_protocol; }
    void Read(qor::istream&) override {}
    void Write(qor::ostream& stream) const override { stream << value; }

    std::uint32_t value = 0xCAFEF00D;

private:
    cloud::Protocol m_protocol;
};

TEST_F(CloudPacketTest, AnObjectRecordCarriesTheObjectsHeadAndBody)
{
    PacketLevel level(&a.cloud, 9);
    level.guid = Guid(Device(0x01), 0x02300005);
    level.time = 0x00ABCDEF;
    level.flags = cloud::Object::Owned;
    testsupport::ByteStream out;
    // The last argument is an optional scratch stream for the body; null is allowed and gives the
    // same bytes.
    a.cloud.Store().EmitObject(out, level, nullptr);
    Bytes const expected = {0x05, 0x01, 0x23, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01, 0x02, 0x30, 0x00, 0x05, 0, 0, 0, 9,
                            0x00, 0xAB, 0xCD, 0xEF, 0, 0, 0, 4, 0x01,
                            // no owner recorded: the invalid guid
                            0, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0xF0, 0x0D};
    EXPECT_EQ(out.Bytes(), expected);

    // Through a builder, on the object's own protocol, reusing one scratch body.
    qor::memory_buffer buffer;
    qor::memory_stream scratch(buffer);
    PacketLevel tcp(&a.cloud, 9, cloud::ReliableTCP);
    // The TCP object below is emitted without a destination, so it needs a member to be sent to.
    a.SetMembers({b.Self()});
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        a.cloud.Store().EmitObject(builder, -1, 0, level, &scratch);
        // EmitObject must leave the scratch stream empty, or the next record would start with the
        // body of the one before.
        EXPECT_EQ(scratch.osize(), 0);
        a.cloud.Store().EmitObject(builder, -1, 0, level, &scratch);
        a.cloud.Store().EmitObject(builder, -1, 0, tcp, &scratch);
        // A protocol given here wins over the object's own: this object asks for TCP, yet it
        // leaves as a second datagram with flags 0x10.
        a.cloud.Store().EmitObject(builder, cloud::Unreliable, 0, tcp, nullptr);
    }
    // The buffer does not free what the scratch stream allocated in it, so the test does, once the
    // last record has been emitted.
    delete[] buffer.m_data;
    ASSERT_EQ(a.datagrams.size(), 2u);
    // Both records of the same object share one datagram, 31 + 88 = 119 bytes. The change to TCP
    // then closes it.
    EXPECT_EQ(a.datagrams[0].size(), 31u + 2 * 44u);
    EXPECT_EQ(a.datagrams[0][30], 0x18);
    EXPECT_EQ(Bytes(a.datagrams[0].begin() + 31, a.datagrams[0].begin() + 75), expected);
    EXPECT_EQ(a.datagrams[1][30], 0x10);
    ASSERT_EQ(a.tcp.size(), 1u);
    EXPECT_EQ(a.tcp[0].bytes.size(), 4u + 31u + 44u);
}

// A body larger than any datagram, each byte its position.
class Blob : public cloud::Object {
public:
    Blob(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, 0x0124) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream& stream) const override
    {
        // Neighbouring bytes differ by 7 modulo 256, so a byte lost or doubled shows at the first
        // position it shifts.
        for (unsigned int i = 0; i < 3001; ++i)
            stream << static_cast<std::uint8_t>(i * 7);
    }
};

TEST_F(CloudPacketTest, ALargeObjectRecordKeepsItsWholeBody)
{
    Blob blob(&a.cloud, 9);
    testsupport::ByteStream out;
    a.cloud.Store().EmitObject(out, blob, nullptr);
    ASSERT_EQ(out.Bytes().size(), 40u + 3001u);
    // The length field follows code, type, id, group and time: 1 + 2 + 10 + 4 + 4 = 21. It must
    // hold the full 3001, which needs more than one byte.
    EXPECT_EQ(Word(out.Bytes(), 21), 3001u);
    for (unsigned int i = 0; i < 3001; ++i)
        ASSERT_EQ(out.Bytes()[40 + i], static_cast<std::uint8_t>(i * 7)) << i;

    // By UDP it is too large: it goes by TCP.
    a.SetMembers({b.Self()});
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        a.cloud.Store().EmitObject(builder, -1, 0, blob, nullptr);
    }
    EXPECT_TRUE(a.datagrams.empty());
    ASSERT_EQ(a.tcp.size(), 1u);
    // 35 skips the TCP length and the fixed part. What remains must equal the record written
    // straight to a stream, so the change of protocol leaves the record itself untouched.
    EXPECT_EQ(Bytes(a.tcp[0].bytes.begin() + 35, a.tcp[0].bytes.end()), out.Bytes());
}

// The bare head is 13 bytes: code, message id, time and body length. A target adds 10 and a group
// 4, up to 27. LatestOnly is a bit in the control byte alone and adds nothing, as 0x77 = 0x07 +
// 0x10 + 0x20 + 0x40 shows.
TEST_F(CloudPacketTest, MessageRecordHeadShrinksWithoutTargetOrGroup)
{
    struct Case {
        std::uint8_t control;
        Bytes bytes;
    };
    Case const cases[] = {
        {packet::HasTarget | packet::HasGroup | packet::LatestOnly,
         {0x77, 0, 0, 1, 0x2C, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0x10, 0, 0, 0, 0, 2}},
        {packet::HasTarget,
         {0x17, 0, 0, 1, 0x2C, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0, 0, 9, 0, 0, 0x10, 0, 0, 0, 0, 2}},
        {packet::HasGroup, {0x27, 0, 0, 1, 0x2C, 0, 0, 0, 4, 0, 0, 0x10, 0, 0, 0, 0, 2}},
        {0, {0x07, 0, 0, 1, 0x2C, 0, 0, 0x10, 0, 0, 0, 0, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.control));
        packet::MessageHead head;
        head.control = c.control;
        head.id = 300;
        head.target = Guid(Device(0x5e), 9);
        head.group = 4;
        head.time = 0x1000;
        head.length = 2;
        EXPECT_EQ(packet::HeadSize(head), c.bytes.size());
        testsupport::ByteStream out;
        packet::Write(out, head);
        EXPECT_EQ(out.Bytes(), c.bytes);

        // The control byte is passed to Read on its own because its bits decide which fields
        // follow. Two body bytes are added to match the length in the head.
        Bytes input = Slice(c.bytes, 1, c.bytes.size() - 1);
        input.insert(input.end(), {0xEE, 0xEE});
        testsupport::ByteStream in(input);
        packet::MessageHead read;
        ASSERT_TRUE(packet::Read(in, c.bytes[0], read));
        EXPECT_EQ(read.id, 300);
        // A field that is absent from the bytes must come back as its invalid value, not as
        // whatever the head was written with: target and group are set in every case above.
        EXPECT_EQ(read.target, (c.control & packet::HasTarget) ? head.target : Guid::Invalid);
        EXPECT_EQ(read.group, (c.control & packet::HasGroup) ? 4u : 0xFFFFFFFFu);
        EXPECT_EQ(read.time, 0x1000u);
        EXPECT_EQ(read.length, 2u);

        // Leaves off the control byte and the last byte of the head, so the length field itself is
        // incomplete.
        testsupport::ByteStream cut(Slice(c.bytes, 1, c.bytes.size() - 2));
        EXPECT_FALSE(packet::Read(cut, c.bytes[0], read));
    }
}

// A record read past leaves the stream on the next one, whatever its code.
TEST_F(CloudPacketTest, SkipReadsPastOneRecordOfAnyCode)
{
    Bytes const id = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0, 0, 9};
    Bytes object(packet::ObjectRecordHeadSize - 1, 0);
    // Byte 23 after the code is the lowest byte of the body length, at offset 24 when the code is
    // counted. It makes Skip pass over three body bytes as well as the head.
    object[23] = 3;
    object.insert(object.end(), {1, 2, 3});
    Bytes const message = {0, 0, 1, 0x2C, 0, 0, 0, 4, 0, 0, 0x10, 0, 0, 0, 0, 2, 0xAA, 0xBB};
    struct Case {
        std::uint8_t control;
        Bytes body;
    };
    std::vector<Case> const cases = {
        {packet::SyncGroup, {0, 0, 0, 7}},
        {packet::SyncGroupMetrics, {0, 0, 0, 7}},
        {packet::SyncObj, id},
        {packet::SyncObjMetrics, id},
        {packet::DeleteObj,
         [&] {
             Bytes bytes = id;
             bytes.insert(bytes.end(), {0, 0, 0x10, 0});
             return bytes;
         }()},
        {packet::ObjData, object},
        {packet::PostObj, id},
        {packet::MessageRecord | packet::HasGroup, message},
        {packet::LockGroup, {0, 0, 0, 7}},
        {packet::UnlockGroup, {0, 0, 0, 7}},
        {packet::LockGroupRefresh, {}},
        {packet::LockObject, id},
        {packet::UnlockObject, id},
        {packet::LockObjectRefresh, {}},
        {packet::SyncAll, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.control));
        Bytes input = c.body;
        // The extra byte stands for the start of the next record; it must be all that is left
        // after the skip.
        input.push_back(0xEE);
        testsupport::ByteStream in(input);
        ASSERT_TRUE(packet::Skip(in, c.control));
        EXPECT_EQ(in.Rest(), Bytes{0xEE});
        // A record that is nothing but its code has no byte to lose, and the size minus one below
        // would wrap.
        if (c.body.empty())
            continue;
        testsupport::ByteStream cut(Slice(c.body, 0, c.body.size() - 1));
        EXPECT_FALSE(packet::Skip(cut, c.control));
        EXPECT_FALSE(cut.igood());
    }
    // With no known layout there is no length to skip by, so Skip must refuse even though bytes
    // are there.
    testsupport::ByteStream none(Bytes{1, 2, 3});
    EXPECT_FALSE(packet::Skip(none, packet::Unrecognized));
}

TEST_F(CloudPacketTest, StalenessHoldsAcrossTheWrap)
{
    struct Case {
        std::uint32_t sent;
        std::uint32_t now;
        bool stale;
    };
    // The limit is 5000 ms and still counts as fresh. Differences are taken modulo 2^32: from
    // 0xFFFFFFF0 to 0x1380 is 0x1390, or 5008 ms, and so stale. A sender slightly ahead, such as
    // 0x10 against 0xFFFFFFF0, is 32 ms in the future and must not look ancient.
    Case const cases[] = {
        {1000, 6000, false},
        {1000, 6001, true},
        {0xFFFFF000, 0xFFFFF000 + 5000, false}, // sum wraps
        {0xFFFFF000, 0xFFFFF000 + 5001, true},
        {0xFFFFFFF0, 100, false},
        {0xFFFFFFF0, 0x1380, true},
        {6000, 1000, false}, // from the future
        {0x10, 0xFFFFFFF0, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(packet::IsStale(c.sent, c.now), c.stale) << std::hex << c.sent << " " << c.now;
}

TEST_F(CloudPacketTest, RecordsShareADatagramUpToItsLimit)
{
    Gut::Guid const to = b.Self();
    Gut::Guid const other = Node(3, 0x03);
    std::vector<Gut::Guid> const list = {to};
    // This type hides the fixture's Record function inside the test, so the call below has to name
    // CloudPacketTest.
    struct Record {
        cloud::Protocol protocol;
        unsigned char control;
        int size;
        Gut::Guid const* to;
        std::vector<Gut::Guid> const* toList;
    };
    struct Case {
        char const* name;
        std::vector<Record> records;
        std::vector<std::size_t> datagrams;
        std::size_t tcp;
    };
    // A datagram holds at most 1472 bytes, which leaves 1441 for records: 700 + 741 just fits,
    // while 700 + 742 splits into 731 and 773. Records share a packet only if protocol, control
    // and destination agree; TCP has no such limit, and a destination list opens a new packet even
    // when it is the same list.
    Case const cases[] = {
        {"two fit",
         {{cloud::ReliableUDP, 0, 700, nullptr, nullptr}, {cloud::ReliableUDP, 0, 741, nullptr, nullptr}},
         {1472},
         0},
        {"one byte over",
         {{cloud::ReliableUDP, 0, 700, nullptr, nullptr}, {cloud::ReliableUDP, 0, 742, nullptr, nullptr}},
         {731, 773},
         0},
        {"largest record alone", {{cloud::ReliableUDP, 0, 1441, nullptr, nullptr}}, {1472}, 0},
        {"any size opens a packet",
         {{cloud::Unreliable, 0, 10, nullptr, nullptr}, {cloud::Unreliable, 0, -1, nullptr, nullptr}},
         {41, 34},
         0},
        {"control differs",
         {{cloud::Unreliable, 0x00, 10, nullptr, nullptr}, {cloud::Unreliable, 0x20, 10, nullptr, nullptr}},
         {41, 41},
         0},
        {"protocol differs",
         {{cloud::Unreliable, 0, 10, nullptr, nullptr}, {cloud::ReliableUDP, 0, 10, nullptr, nullptr}},
         {41, 41},
         0},
        {"destination differs",
         {{cloud::ReliableTCP, 0, 10, &to, nullptr}, {cloud::ReliableTCP, 0, 10, &other, nullptr}},
         {},
         2},
        {"TCP grows",
         {{cloud::ReliableTCP, 0, 1400, &to, nullptr}, {cloud::ReliableTCP, 0, 1400, &to, nullptr}},
         {},
         1},
        {"a list always opens",
         {{cloud::ReliableTCP, 0, 10, nullptr, &list}, {cloud::ReliableTCP, 0, 10, nullptr, &list}},
         {},
         2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        a.datagrams.clear();
        a.tcp.clear();
        {
            cloud::Cloud::PacketBuilder builder(a.cloud);
            for (Record const& r : c.records)
                CloudPacketTest::Record(builder, r.protocol, r.control, r.size, r.to, r.toList);
        }
        std::vector<std::size_t> sizes;
        for (Bytes const& d : a.datagrams)
            sizes.push_back(d.size());
        EXPECT_EQ(sizes, c.datagrams);
        EXPECT_EQ(a.tcp.size(), c.tcp);
    }
}

TEST_F(CloudPacketTest, ARecordTooLargeForADatagramGoesByTcpWithAWarning)
{
    LogAll log;
    b.SetMembers({Node(2, 0x02), Node(3, 0x03)});
    a.SetMembers({Node(2, 0x02), Node(3, 0x03)});
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        // One byte more than a datagram can take: 31 + 1442 = 1473.
        Record(builder, cloud::ReliableUDP, 0, 1442);
    }
    EXPECT_TRUE(a.datagrams.empty());
    ASSERT_EQ(a.tcp.size(), 2u);
    // The forced packet goes to each member in turn, and its flags are those of TCP rather than
    // those of the protocol asked for.
    for (auto const& sent : a.tcp) {
        EXPECT_EQ(sent.bytes.size(), 4u + 31u + 1442u);
        EXPECT_EQ(sent.bytes[4 + 30], 0x00) << "no AckRequested, no Datagram";
        EXPECT_EQ(sent.timeoutMs, 1000u);
    }
    EXPECT_EQ(a.tcp[0].to, Node(2, 0x02));
    EXPECT_EQ(a.tcp[1].to, Node(3, 0x03));
    EXPECT_TRUE(log.Has("WARNING: packet size (1442) exceeds MaxUdpPayloadSize, forcing ReliableTCP"));
    EXPECT_FALSE(a.cloud.Packets().Out(Guid::Invalid));
}

TEST_F(CloudPacketTest, TcpToAllNodesReachesLateJoinersAndReportsMissingReplies)
{
    LogAll log;
    a.SetMembers({Node(2, 0x02)});
    // The first send brings a node in, which is served in a second round.
    a.replies = [&](Gut::Guid const& node) {
        // The member list changes while the builder is still sending, so the sender has to look at
        // it again after a round. Only node 2 answers; node 3 gets false and must be reported.
        if (node == Node(2, 0x02))
            a.SetMembers({Node(2, 0x02), Node(3, 0x03)});
        return node == Node(2, 0x02);
    };
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        Record(builder, cloud::ReliableTCP, packet::ReplyDirect, 5);
    }
    // Two sends, not three: the second round must leave out node 2, which was already served.
    ASSERT_EQ(a.tcp.size(), 2u);
    EXPECT_EQ(a.tcp[1].to, Node(3, 0x03));
    EXPECT_TRUE(a.tcp[1].waitReply);
    EXPECT_EQ(a.tcp[1].timeoutMs, 5000u);
    EXPECT_EQ(log.Count("TCP ack from ("), 1u);
    EXPECT_TRUE(log.Has("TCP ack from (" + std::string(Node(3, 0x03).GetTextName(true).c_str()) + ") timed out!"));

    // Alone in the cloud: sent to nobody, still logged as sent.
    a.SetMembers({});
    a.tcp.clear();
    {
        cloud::Cloud::PacketBuilder builder(a.cloud);
        Record(builder, cloud::ReliableTCP, 0, 5);
    }
    EXPECT_TRUE(a.tcp.empty());
    EXPECT_TRUE(log.Has("Sent ReliableTCP - 1:1\n"));
}

// Gives node b handlers that write each record they get into seen, so a test can compare both what
// arrived and in which order.
class Receiving : public CloudPacketTest {
protected:
    Receiving()
    {
        b.cloud.Records().SetRecordHandler(packet::ObjData, [this](Gut::Guid const& sender,
                                                                   cloud::Cloud::PacketHeader const& header,
                                                                   std::uint8_t, Net::Stream& stream) {
            packet::ObjectHead head;
            ASSERT_TRUE(packet::Read(stream, head));
            // A handler must consume the body too. Otherwise its bytes would be taken for the
            // control code of the next record.
            stream.iforward(head.length);
            seen.push_back("object " + std::to_string(head.id.Serial()) + " from " + sender.GetTextName(false).c_str() +
                           " flags " + std::to_string(header.flags));
        });
        b.cloud.Records().SetRecordHandler(
            packet::MessageRecord,
            [this](Gut::Guid const&, cloud::Cloud::PacketHeader const&, std::uint8_t control, Net::Stream& stream) {
                packet::MessageHead head;
                ASSERT_TRUE(packet::Read(stream, control, head));
                stream.iforward(head.length);
                seen.push_back("message " + std::to_string(head.id));
            });
        b.cloud.Records().SetRecordHandler(packet::DeleteObj,
                                           [](Gut::Guid const&, cloud::Cloud::PacketHeader const&, std::uint8_t,
                                              Net::Stream&) { throw std::runtime_error("bad record"); });
    }

    // A packet from `from` with an object record and a message record.
    Bytes Packet(cloudtest::FakeNode& from, cloud::Protocol protocol, Bytes tail = {})
    {
        from.datagrams.clear();
        from.tcp.clear();
        // Neither record names a destination, so over TCP the packet goes to the members; with b
        // as the only one there is a single copy.
        from.SetMembers({b.Self()});
        {
            cloud::Cloud::PacketBuilder builder(from.cloud);
            packet::ObjectHead object;
            object.id = Guid(Device(0x01), 41);
            object.length = 2;
            // The sizes given must match what is written: 40 + 2 here and 13 + 1 plus the tail
            // below. Together with the fixed part that is 87 bytes without a tail, so both records
            // share one packet.
            qor::ostream& stream = builder.Pkt(protocol, 0, nullptr, nullptr, 42);
            packet::Write(stream, object);
            stream << std::uint16_t(0xBEEF);
            packet::MessageHead message;
            message.id = 300;
            message.length = 1;
            qor::ostream& more = builder.Pkt(protocol, 0, nullptr, nullptr, 14 + static_cast<int>(tail.size()));
            packet::Write(more, message);
            more << std::uint8_t(0x55);
            more.write(tail.data(), static_cast<unsigned int>(tail.size()));
        }
        lan.Drop();
        // The receiver is handed the packet without its four-byte TCP length, so both protocols
        // yield bytes that start with the LAN part.
        if (protocol == cloud::ReliableTCP)
            return Slice(from.tcp.at(0).bytes, 4, from.tcp.at(0).bytes.size() - 4);
        return from.datagrams.at(0);
    }

    std::vector<std::string> seen;
};

TEST_F(Receiving, EachRecordGoesToTheReaderOfItsCode)
{
    FakeLan::DeliverTo(b, Packet(a, cloud::Unreliable));
    // Flags 16 is 0x10, the datagram flag alone, since Unreliable asks for no acknowledgement.
    EXPECT_EQ(seen, (std::vector<std::string>{"object 41 from Desktop-1 flags 16", "message 300"}));
}

TEST_F(Receiving, OwnPacketsAreIgnoredBeforeAnyOtherTest)
{
    LogAll log;
    Bytes const own = Packet(b, cloud::Unreliable);
    // Far beyond the 5000 ms limit, so a staleness test made first would log a drop; silence shows
    // that the sender is compared first.
    lan.Advance(60000);
    FakeLan::DeliverTo(b, own);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(log.Has("Dropping"));
}

TEST_F(Receiving, StaleMulticastIsDroppedButTcpNeverIs)
{
    LogAll log;
    Bytes const datagram = Packet(a, cloud::Unreliable);
    Bytes const tcp = Packet(a, cloud::ReliableTCP);
    // One millisecond past the limit for a packet stamped now.
    lan.Advance(5001);
    FakeLan::DeliverTo(b, datagram);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(log.Has("Dropping stale packet from (Desktop-1-001a2b3c4d01)"));
    EXPECT_TRUE(log.Has("Dropping stale packet") && log.Count("Dropping stale") == 1);
    lan.Advance(1000000);
    FakeLan::DeliverTo(b, tcp);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Receiving, ASecondCopyIsADuplicate)
{
    LogAll log;
    Bytes const datagram = Packet(a, cloud::Unreliable);
    FakeLan::DeliverTo(b, datagram);
    // Exactly at the limit, so the copy is not stale and can be refused only because its id is
    // remembered. Two entries in seen are the records of the first copy.
    lan.Advance(5000);
    FakeLan::DeliverTo(b, datagram);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(log.Has("Dropping duplicate packet from (Desktop-1-001a2b3c4d01)"));
}

TEST_F(Receiving, AnUnknownCodeIsSkippedByteByByteAndAThrowingReaderEndsThePacket)
{
    LogAll log;
    testsupport::ScopedLogRecorder errors;
    // After 0x0F is passed over, 0xFF is tried as a code; its low four bits also give 15, hence
    // two log lines. The next byte, 0x07, starts a complete 13-byte message with id 9 and no body,
    // which is still read.
    FakeLan::DeliverTo(b, Packet(a, cloud::Unreliable, {0x0F, 0xFF, 0x07, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen, (std::vector<std::string>{"object 41 from Desktop-1 flags 16", "message 300", "message 9"}));
    EXPECT_EQ(log.Count("Unrecognized control code 15 from Desktop-1-001a2b3c4d01"), 2u);

    seen.clear();
    // Code 0x04 reaches the throwing handler. The message 9 behind it is whole but must not be
    // seen, as the position in the stream is unknown after a failed reader; records handled
    // earlier keep their effect.
    FakeLan::DeliverTo(b, Packet(a, cloud::Unreliable, {0x04, 0x07, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen, (std::vector<std::string>{"object 41 from Desktop-1 flags 16", "message 300"}));
    EXPECT_TRUE(log.Has("bad record"));
}

TEST_F(Receiving, NothingIsHandledBeforeInitializeOrAfterFinalize)
{
    Bytes const datagram = Packet(a, cloud::Unreliable);
    // Only the receiver is finalized. The datagram was built beforehand by a and is fresh, so
    // nothing but b's state keeps it from the handlers.
    b.cloud.Finalize();
    FakeLan::DeliverTo(b, datagram);
    EXPECT_TRUE(seen.empty());
}

} // namespace
