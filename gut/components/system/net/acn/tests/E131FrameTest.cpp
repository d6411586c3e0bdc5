/*
 * Checks the E1.31 frame codec in both directions without a socket. Packets are built with the
 * codec's own writers and compared with header bytes put together separately by offset, then read
 * back, so that a mistake shared by writer and reader still shows. The refusal test starts from
 * one good packet and spoils a single place per case, expecting the error that belongs to that
 * place. The last test covers a source name without a terminating zero.
 */
#include "system/net/acn/e131_frame.h"

#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Acn::E131;
using Bytes = std::vector<std::uint8_t>;
using testsupport::HexBytes;

// A whole packet as a sender builds it: the header, the slots, the lengths.
Bytes Encode(FrameHeader const& header, Bytes const& levels)
{
    Bytes frame(Frame::HeaderSize + levels.size());
    Frame::WriteHeader(header, frame);
    std::copy(levels.begin(), levels.end(), frame.begin() + Frame::HeaderSize);
    Frame::WriteLengths(frame);
    return frame;
}

// The CID counts up from 0xC0 to 0xCF so that a shifted or swapped byte shows in a comparison. The
// name is copied without its terminator and without a bound, so it must fit the 64 bytes of the
// field; the bytes after it stay as FrameHeader sets them.
FrameHeader Header(std::uint16_t universe, std::uint8_t startCode, char const* name)
{
    FrameHeader header;
    for (std::size_t i = 0; i < 16; ++i)
        header.cid[i] = static_cast<std::uint8_t>(0xC0 + i);
    for (std::size_t i = 0; name[i]; ++i)
        header.sourceName[i] = static_cast<std::uint8_t>(name[i]);
    header.universe = universe;
    header.startCode = startCode;
    return header;
}

// The header bytes of Header(universe, start code, "gut") with the given
// sequence, priority and options, for a frame of n slots.
Bytes ExpectedHeader(std::size_t n, std::uint8_t priority, std::uint8_t sequence, std::uint8_t options,
                     std::uint16_t universe, std::uint8_t startCode)
{
    std::size_t const size = Frame::HeaderSize + n;
    auto be16 = [](std::size_t v) { return Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; };
    Bytes b = HexBytes("00 10 00 00 41 53 43 2d 45 31 2e 31 37 00 00 00");
    auto add = [&b](Bytes const& part) { b.insert(b.end(), part.begin(), part.end()); };
    // Each length field holds the flags 0x7 in its top four bits and below them the byte count
    // from the field itself to the end of the packet. The root field is at 16, so 512 slots give
    // 638 - 16 = 622, written as 0x726e.
    add(be16(0x7000 | (size - 16)));
    add(HexBytes("00 00 00 04 c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 ca cb cc cd ce cf"));
    add(be16(0x7000 | (size - 38)));
    add(HexBytes("00 00 00 02 67 75 74"));
    // The name field starts at 44 and is filled with zeros up to 108, where the priority follows.
    b.resize(108, 0);
    add({priority, 0, 0, sequence, options});
    add(be16(universe));
    add(be16(0x7000 | (size - 115)));
    add(HexBytes("02 a1 00 00 00 01"));
    // The count includes the start code, so a frame without slots still has 1 here.
    add(be16(n + 1));
    add({startCode});
    return b;
}

TEST(E131FrameTest, PacketsAreTheirExactBytesAndReadBackAgain)
{
    struct Case {
        char const* name;
        FrameHeader header;
        Bytes slotValues;
        Bytes expectedHeader;
    };
    FrameHeader levels = Header(7, 0x00, "gut");
    FrameHeader priorities = Header(7, 0xDD, "gut");
    priorities.sequence = 41;
    FrameHeader preview = Header(63999, 0x00, "gut");
    preview.priority = 200;
    // Both option bits together make the 0xC0 that the last case expects at byte 112.
    preview.options = Frame::PreviewOption | Frame::TerminatedOption;
    preview.sequence = 255;
    Bytes full(512);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<std::uint8_t>(i);
    Case const cases[] = {
        // The full universe: 638 bytes, the lengths 0x726e, 0x7258, 0x720b, 0x0201.
        {"512 levels", levels, full, ExpectedHeader(512, 100, 0, 0, 7, 0x00)},
        {"per-slot priorities", priorities, Bytes(512, 100), ExpectedHeader(512, 100, 41, 0, 7, 0xDD)},
        {"one slot", levels, Bytes{0x80}, ExpectedHeader(1, 100, 0, 0, 7, 0x00)},
        {"no slot", levels, Bytes{}, ExpectedHeader(0, 100, 0, 0, 7, 0x00)},
        {"last universe, preview, terminated", preview, Bytes(24, 9), ExpectedHeader(24, 200, 255, 0xC0, 63999, 0)},
    };
    for (Case const& c : cases) {
        Bytes const frame = Encode(c.header, c.slotValues);
        Bytes expected = c.expectedHeader;
        expected.insert(expected.end(), c.slotValues.begin(), c.slotValues.end());
        EXPECT_EQ(frame, expected) << c.name;

        // Reading must restore the header in full, including the sequence and the options, and the
        // same slots; for the case without slots that is an empty span and no error.
        Frame::Decoded const back = Frame::Read(frame);
        EXPECT_EQ(back.error, Frame::Error::None) << c.name;
        EXPECT_EQ(back.header, c.header) << c.name;
        EXPECT_EQ(Bytes(back.slotValues.begin(), back.slotValues.end()), c.slotValues) << c.name;
    }
    Bytes const full638 = Encode(levels, full);
    // These two literals do not depend on the arithmetic in ExpectedHeader, so an error made there
    // and in the codec alike would still be found.
    EXPECT_EQ(Bytes(full638.begin() + 16, full638.begin() + 18), HexBytes("72 6e"));
    EXPECT_EQ(Bytes(full638.begin() + 123, full638.begin() + 125), HexBytes("02 01"));
}

TEST(E131FrameTest, ShortTruncatedAndMalformedDatagramsAreRefusedWithTheirFault)
{
    // With 16 slots the packet has 142 bytes: the framing length is 0x7068, the DMP length 0x701b
    // and the property count 17. The wrong values in the cases below are to be read against these.
    Bytes const good = Encode(Header(7, 0, "gut"), Bytes(16, 1));
    // Overwrites bytes in place and keeps the size, so the fault lies in the field alone and not
    // in the length of the datagram.
    auto with = [&good](std::size_t at, Bytes const& bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    auto cut = [&good](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
    Bytes longer = good;
    longer.push_back(0);
    Bytes overfull = Encode(Header(7, 0, "gut"), Bytes(512, 1));
    // One slot too many is added after the lengths were written for 512, so the lengths disagree
    // as well; the case expects the size limit to be reported before that.
    overfull.push_back(1);

    struct Case {
        char const* name;
        Bytes bytes;
        Frame::Error error;
    };
    // The order of the reader's checks shows in the cuts: 125 bytes are one less than the header
    // and count as short, while 130 bytes hold the header and 4 of the 16 slots and count as
    // truncated.
    Case const cases[] = {
        {"empty", {}, Frame::Error::Short},
        {"cut inside the header", cut(125), Frame::Error::Short},
        {"cut inside the slots", cut(130), Frame::Error::Truncated},
        {"513 slots", overfull, Frame::Error::Long},
        {"a byte beyond its lengths", longer, Frame::Error::RootLength},
        {"wrong preamble", with(0, {0x00, 0x11}), Frame::Error::Preamble},
        {"post-amble", with(2, {0x00, 0x01}), Frame::Error::Preamble},
        {"another identifier", with(4, HexBytes("41 53 43 2d 45 31 2e 31 38")), Frame::Error::Identifier},
        {"root flags", with(16, {0x32}), Frame::Error::RootLength},
        {"root vector of an extended packet", with(18, {0, 0, 0, 8}), Frame::Error::RootVector},
        {"framing length", with(38, {0x72, 0x5f}), Frame::Error::FramingLength},
        {"synchronisation packet", with(40, {0, 0, 0, 1}), Frame::Error::FramingVector},
        {"priority 201", with(108, {201}), Frame::Error::Priority},
        {"universe 0", with(113, {0, 0}), Frame::Error::Universe},
        {"universe 64000", with(113, {0xfa, 0x00}), Frame::Error::Universe},
        {"DMP length", with(115, {0x70, 0x1a}), Frame::Error::DmpLength},
        {"DMP vector", with(117, {0x03}), Frame::Error::DmpVector},
        {"address type", with(118, {0xa2}), Frame::Error::Addressing},
        {"first address", with(119, {0x00, 0x01}), Frame::Error::Addressing},
        {"increment", with(121, {0x00, 0x02}), Frame::Error::Addressing},
        {"property count", with(123, {0x00, 0x10}), Frame::Error::ValueCount},
    };
    for (Case const& c : cases) {
        Frame::Decoded const d = Frame::Read(c.bytes);
        EXPECT_EQ(d.error, c.error) << c.name;
        EXPECT_TRUE(d.slotValues.empty()) << c.name;
        // A refused packet gives back a default header, so no fields read before the fault reach
        // the caller.
        EXPECT_EQ(d.header, FrameHeader()) << c.name;
    }
}

TEST(E131FrameTest, ANameThatFillsItsFieldIsReadUpToItsLastByte)
{
    // The name takes the whole field, with no room for a terminator. The reader must put a zero in
    // byte 63 and keep the 63 characters before it.
    FrameHeader header = Header(1, 0, "");
    header.sourceName.fill('n');
    Frame::Decoded const d = Frame::Read(Encode(header, {}));
    ASSERT_EQ(d.error, Frame::Error::None);
    EXPECT_EQ(d.header.sourceName[62], 'n');
    EXPECT_EQ(d.header.sourceName[63], 0);
}

} // namespace
