// The timecode input's id and the frame: their bytes both ways, their texts,
// their order and what the constructors from an index make.

#include "playback/playback/transport/pb_timecode.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pb::Timecode::Frame;
using pb::Timecode::Id;

// Goes through the type's own stream operator, so the result is exactly what would go into a
// message.
template <class T>
Bytes TimecodeBytes(T const& value)
{
    testsupport::ByteStream out;
    out << value;
    return out.Bytes();
}

template <class T>
std::string TimecodeText(T const& value)
{
    qor::text_base<char> text(256, 0);
    text << value;
    // The conversion to std::string copies the characters before the local buffer is destroyed.
    return text.c_str();
}

TEST(TimecodeIdTest, BytesAndTextBothWays)
{
    struct Case {
        Id id;
        Bytes bytes;
        char const* text;
    };
    // An id takes 10 bytes, high byte first: 4 of node, 4 of device type, 2 of index. The node
    // prints as unsigned, so a default id shows 4294967295, and 0x01020304 shows 16909060.
    Case const cases[] = {
        {Id(3, VirtualDevice::Id(VirtualDevice::Timecode, 1)), {0, 0, 0, 3, 0, 0, 0, 1, 0, 1}, "Node:3:Timecode:1"},
        {Id(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0}, "Node:4294967295:Invalid:0"},
        {Id(0x01020304, VirtualDevice::Id(VirtualDevice::DMX, 0xFFFE)),
         {1, 2, 3, 4, 0, 0, 0, 0, 0xFF, 0xFE},
         "Node:16909060:DMX:65534"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TimecodeBytes(c.id), c.bytes) << c.text;
        EXPECT_EQ(TimecodeText(c.id), c.text);
        // Starts from a value that equals none of the cases, so a read that stored nothing would
        // be noticed.
        Id got(9, VirtualDevice::Id(VirtualDevice::DMX, 9));
        testsupport::ByteStream in(c.bytes);
        in >> got;
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(got, c.id) << c.text;
    }
}

// A cut anywhere, the device's middle included, leaves the id as it was.
TEST(TimecodeIdTest, ACutReadKeepsTheOldValue)
{
    Bytes const whole = TimecodeBytes(Id(3, VirtualDevice::Id(VirtualDevice::Timecode, 1)));
    Id const old(7, VirtualDevice::Id(VirtualDevice::DMX, 2));
    // 0 and 3 end in the node, 4 right behind it, 6 inside the device type, 8 right behind that
    // and 9 inside the index. From 4 on the node is complete in the stream, yet it must not be
    // stored without the rest.
    for (std::size_t length : {0u, 3u, 4u, 6u, 8u, 9u}) {
        Id got = old;
        testsupport::ByteStream in(Bytes(whole.begin(), whole.begin() + long(length)));
        in >> got;
        EXPECT_FALSE(in.igood()) << length;
        EXPECT_EQ(got, old) << length;
    }
}

TEST(TimecodeIdTest, ValidityAndOrder)
{
    Id id;
    EXPECT_FALSE(id.IsValid());
    id.SetNodeId(3);
    EXPECT_FALSE(id.IsValid()) << "the device is still Invalid";
    // Index 0 is a valid device; only the Invalid type or the missing node makes an id invalid.
    id.SetDeviceId(VirtualDevice::Id(VirtualDevice::Timecode, 0));
    EXPECT_TRUE(id.IsValid());
    EXPECT_FALSE(Id(Id::NoNode, VirtualDevice::Id(VirtualDevice::Timecode, 0)).IsValid());

    // Ascending: device type, then index within a node; node -1 last.
    std::vector<Id> const ascending = {
        Id(1, VirtualDevice::Id(VirtualDevice::Invalid, 0)),
        Id(2, VirtualDevice::Id(VirtualDevice::DMX, 5)),
        Id(2, VirtualDevice::Id(VirtualDevice::Timecode, 0)),
        Id(2, VirtualDevice::Id(VirtualDevice::Timecode, 1)),
        Id(0x7FFFFFFF, VirtualDevice::Id(VirtualDevice::DMX, 0)),
        Id(Id::NoNode, VirtualDevice::Id(VirtualDevice::DMX, 0)),
    };
    // Compares each pair in both directions and each id with itself, so the order must be strict
    // and agree with equality. The node decides first: node 1 with an Invalid device precedes node
    // 2 with DMX, although Invalid has the higher type number. A new entry must go in at its
    // sorted place.
    for (std::size_t i = 0; i < ascending.size(); ++i)
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
            EXPECT_EQ(ascending[i] != ascending[j], i != j) << i << " " << j;
        }
}

// 01:02:03:04 from LTC at EBU 25, 40 ms, sent at network time 3,723,004
// (1:02:03.004), synthesised.
Bytes const LtcFrameBytes = {
    0,    0,    0,    1,    0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, // hours, minutes, seconds, frames
    0,                                                          // sign
    0,    0,    0,    1,                                        // LTC
    0,    0,    0,    2,                                        // EBU 25
    0x40, 0x44, 0,    0,    0, 0, 0, 0,                         // 40.0
    0,    0x38, 0xCE, 0xFC,                                     // time
    1,                                                          // synthesised
};

TEST(TimecodeFrameTest, ThirtyEightBytesBothWays)
{
    Frame got;
    testsupport::ByteStream in(LtcFrameBytes);
    in >> got;
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(got.GetFrame().hours, 1);
    EXPECT_EQ(got.GetFrame().frames, 4);
    EXPECT_EQ(got.GetType(), Hardware::TimecodeTypeLtc);
    EXPECT_EQ(got.GetFormat(), Hardware::TimecodeFormatEbu25);
    EXPECT_EQ(got.GetInterval().Value(), 40.0);
    // 0x0038CEFC is 3,723,004. Reading must keep this value and not put the local time in its
    // place.
    EXPECT_EQ(static_cast<std::uint32_t>(got.GetTime()), 3723004u) << "the sender's time";
    EXPECT_TRUE(got.IsSynthesized());
    EXPECT_EQ(TimecodeBytes(got), LtcFrameBytes);
    EXPECT_EQ(TimecodeText(got), "01:02:03:04,LTC,EBU 25,40.000000,1:02:03.004, true");

    // Any non-zero sign or flag byte reads as true; the interval keeps every bit.
    Bytes odd = LtcFrameBytes;
    // Byte 16 follows the four counts and byte 37 is the last one. Neither 0x80 nor 0x02 equals 1,
    // so a comparison with 1 would fail here.
    odd[16] = 0x80;
    odd[37] = 0x02;
    // About 33.3667, with no exact binary form, so a detour through float or decimal text would
    // lose bits and fail the exact comparison below.
    double const third = 1000.0 / 29.97;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &third, sizeof bits);
    // The interval begins at byte 25, behind 16 + 1 + 4 + 4 bytes, and goes high byte first: i = 0
    // takes the top 8 bits.
    for (int i = 0; i < 8; ++i)
        odd[25 + i] = std::uint8_t(bits >> (56 - 8 * i));
    Frame oddFrame;
    testsupport::ByteStream oddIn(odd);
    oddIn >> oddFrame;
    // The sign byte of the stream comes out as the drop-frame flag.
    EXPECT_TRUE(oddFrame.GetFrame().dropFrame);
    EXPECT_TRUE(oddFrame.IsSynthesized());
    EXPECT_EQ(oddFrame.GetInterval().Value(), third);
}

TEST(TimecodeFrameTest, ACutFrameFailsTheStream)
{
    // 16 ends just before the sign, 17 just behind it, 30 inside the interval, and 37 lacks only
    // the flag byte. Unlike the id's test, this one checks the stream alone and makes no promise
    // about the frame's content after a failed read.
    for (std::size_t length : {0u, 16u, 17u, 30u, 37u}) {
        Frame got;
        testsupport::ByteStream in(Bytes(LtcFrameBytes.begin(), LtcFrameBytes.begin() + long(length)));
        in >> got;
        EXPECT_FALSE(in.igood()) << length;
    }
}

TEST(TimecodeFrameTest, TheConstructorsFromAnIndex)
{
    struct Case {
        Frame frame;
        Hardware::TimecodeFormat format;
        double interval;
        char const* text; // without the time
    };
    // One case each for a rate, a format and an interval; the constructor derives the others from
    // it. At 25 frames a second, index 25 * 61 + 3 = 1528 is 61 seconds and 3 frames, hence
    // 00:01:01:03, with 1000 / 25 = 40 ms between frames.
    Case const cases[] = {
        {Frame(Hardware::Timecode::Index(25 * 61 + 3), 25.0), Hardware::TimecodeFormatEbu25, 40.0,
         "00:01:01:03,Invalid,EBU 25,40.000000"},
        {Frame(Hardware::Timecode::Index(31), Hardware::TimecodeFormatSmpte30), Hardware::TimecodeFormatSmpte30,
         1000.0 / 30, "00:00:01:01,Invalid,SMPTE 30,33.333333"},
        {Frame(Hardware::Timecode::Index(48), Hardware::Timecode::Interval(1000.0 / 24)),
         Hardware::TimecodeFormatFilm24, 1000.0 / 24, "00:00:02:00,Invalid,Film 24,41.666667"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.frame.GetType(), Hardware::TimecodeTypeInvalid);
        EXPECT_EQ(c.frame.GetFormat(), c.format);
        EXPECT_EQ(c.frame.GetInterval().Value(), c.interval);
        EXPECT_TRUE(c.frame.IsSynthesized());
        std::string const text = TimecodeText(c.frame);
        // The beginning and the end of the text are compared and the time between them is left
        // out, as the cases give none.
        EXPECT_EQ(text.substr(0, std::strlen(c.text)), c.text);
        EXPECT_EQ(text.substr(text.size() - 6), ", true");
    }
    // With everything passed in, the type and the flag are kept as given, whereas the index
    // constructors set Invalid and synthesised.
    Frame const passed(Hardware::Timecode::Frame(0, 0, 0, 1), Hardware::TimecodeTypeMidi,
                       Hardware::TimecodeFormatSmpte30, Hardware::Timecode::Interval(1000.0 / 30), false);
    std::string const text = TimecodeText(passed);
    EXPECT_EQ(text.substr(0, 21), "00:00:00:01,MIDI,SMPT");
    EXPECT_EQ(text.substr(text.size() - 7), ", false");
    // The frame a handler starts from.
    Frame const empty;
    // A default frame differs from one built from an index: its format is Invalid, its interval is
    // 0 and it does not count as synthesised.
    EXPECT_EQ(empty.GetType(), Hardware::TimecodeTypeInvalid);
    EXPECT_EQ(empty.GetFormat(), Hardware::TimecodeFormatInvalid);
    EXPECT_EQ(empty.GetInterval().Value(), 0.0);
    EXPECT_FALSE(empty.IsSynthesized());
}

} // namespace
