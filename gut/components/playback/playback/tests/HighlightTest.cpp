// The highlight's stored form: 85 bytes both ways, where each channel's bit
// lies, what a change of the channels or the value reports, and the
// factory's object and clone.

#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_ids.h"

#include "cloud/cloud_factory.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests compare the highlight's written bytes with a form put together by hand, so that a
// change of the layout shows even when reading and writing still agree with each other. One helper
// writes an object out, the other builds the expected bytes, and the round trip and clone tests
// use both. Since objects are constructed here with no subject or owner given, the expected bytes
// also serve as input, to give an object its contents. No cloud is started: the objects stand
// alone, in no group.
Gut::Guid const HighlightOwner(1, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));

Bytes HighlightBytes(cloud::Object const& object)
{
    testsupport::ByteStream out;
    object.Write(out);
    return out.Bytes();
}

// The 85 bytes of a highlight of node 0x01020304, output 5, value 200, with
// the channels given marked.
Bytes Expected(std::vector<unsigned int> const& marked)
{
    // The owner is written by its own stream operator, so only its place is fixed here and not its
    // encoding. It takes 14 of the 85 bytes: 4 for the node, 2 for the output, 14, 1 for the value
    // and 64 for the channels.
    testsupport::ByteStream owner;
    owner << HighlightOwner;
    Bytes bytes = {1, 2, 3, 4, 0, 5};
    bytes.insert(bytes.end(), owner.Bytes().begin(), owner.Bytes().end());
    bytes.push_back(200);
    Bytes channels(64, 0);
    // Eight channels share a byte, the lowest in the low bit. Channel 15 goes to byte 15 / 8 = 1
    // as bit 15 % 8 = 7, which is 0x80; with channel 8, bit 0 of the same byte, that makes 0x81.
    for (unsigned int n : marked)
        channels[n / 8] = std::uint8_t(channels[n / 8] | (1u << (n % 8)));
    bytes.insert(bytes.end(), channels.begin(), channels.end());
    return bytes;
}

TEST(HighlightTest, EightyFiveBytesBothWays)
{
    // The byte counts from the start of the stored form, where the channels begin at 4 + 2 + 14 +
    // 1 = 21.
    struct Case {
        std::vector<unsigned int> marked;
        std::size_t byte;
        std::uint8_t bits;
    };
    Case const cases[] = {
        {{0}, 21, 0x01},        // channel 0: the low bit of the first channel byte
        {{511}, 21 + 63, 0x80}, // channel 511: the high bit of the last
        {{8, 15}, 22, 0x81},
        {{}, 21, 0x00},
    };
    for (Case const& c : cases) {
        pb::Highlight::Channels channels;
        for (unsigned int n : c.marked)
            channels.highlight(n);
        pb::Highlight sent(nullptr, cloud::NoGroup);
        // Reading a form with no channel marked gives the object its subject, owner and value; the
        // update below then adds just the channels.
        testsupport::ByteStream seed(Expected({}));
        sent.Read(seed);
        ASSERT_TRUE(seed.igood());
        sent.updateHighlights(200, channels);
        Bytes const bytes = HighlightBytes(sent);
        ASSERT_EQ(bytes.size(), 85u);
        EXPECT_EQ(bytes, Expected(c.marked));
        // Checked against a literal as well, so the case does not rest on the arithmetic of the
        // helper alone.
        EXPECT_EQ(bytes[c.byte], c.bits);

        pb::Highlight got(nullptr, cloud::NoGroup);
        testsupport::ByteStream in(bytes);
        got.Read(in);
        ASSERT_TRUE(in.igood());
        EXPECT_TRUE(got.isSubject(pb::Highlight::Subject(0x01020304, 5)));
        EXPECT_EQ(got.owner(), HighlightOwner);
        EXPECT_EQ(got.value(), 200);
        for (unsigned int n = 0; n < 512; ++n)
            EXPECT_EQ(got.isHighlight(n), channels.isHighlight(n)) << n;
        EXPECT_EQ(HighlightBytes(got), bytes);
    }

    // One byte short, so the last channel byte is missing. The failure shows in the stream's
    // state, which a caller has to look at after reading.
    pb::Highlight cut(nullptr, cloud::NoGroup);
    Bytes const whole = Expected({3});
    testsupport::ByteStream shorter(Bytes(whole.begin(), whole.end() - 1));
    cut.Read(shorter);
    EXPECT_FALSE(shorter.igood());
}

TEST(HighlightTest, UpdateReportsAChange)
{
    pb::Highlight highlight(nullptr, cloud::NoGroup);
    pb::Highlight::Channels channels;
    channels.highlight(7);
    EXPECT_TRUE(highlight.updateHighlights(0, channels)) << "a bit";
    EXPECT_FALSE(highlight.updateHighlights(0, channels)) << "equal data";
    EXPECT_TRUE(highlight.updateHighlights(1, channels)) << "the value";
    EXPECT_FALSE(highlight.updateHighlights(1, channels));
    pb::Highlight::Channels other = channels;
    other.highlight(300);
    EXPECT_TRUE(highlight.updateHighlights(1, other));
    EXPECT_TRUE(highlight.isHighlight(300));
    // An update replaces the whole set and does not merge into it: empty channels clear 7 and 300,
    // and that counts as a change though the value stays 1.
    EXPECT_TRUE(highlight.updateHighlights(1, pb::Highlight::Channels()));
    EXPECT_FALSE(highlight.isHighlight(7));
}

TEST(HighlightTest, SubjectsCompareByIdThenIndex)
{
    pb::Highlight::Subject const a(1, 9);
    pb::Highlight::Subject const b(2, 0);
    // As a signed number this id would be -1 and sort before 2.
    pb::Highlight::Subject const c(0xFFFFFFFF, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c) << "compared unsigned";
    EXPECT_TRUE(pb::Highlight::Subject(2, 0) < pb::Highlight::Subject(2, 1));
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a.Equals(pb::Highlight::Subject(1, 9)));
    EXPECT_FALSE(a.Equals(pb::Highlight::Subject(1, 8)));
}

TEST(HighlightTest, TheFactorysObjectAndItsClone)
{
    cloud::StdObjectFactory<pb::Highlight> factory;
    std::unique_ptr<cloud::Object> const made(factory.New(pb::ObjHighlight, nullptr, cloud::NoGroup));
    auto const* highlight = dynamic_cast<pb::Highlight const*>(made.get());
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->type, pb::ObjHighlight);
    EXPECT_FALSE(highlight->owner().IsValid());
    EXPECT_EQ(highlight->value(), 0);
    for (unsigned int n = 0; n < 512; ++n)
        ASSERT_FALSE(highlight->isHighlight(n));

    testsupport::ByteStream in(Expected({42}));
    made->Read(in);
    // The identity is not among the 85 bytes, so it is set by hand, and the clone's is checked
    // apart from its bytes.
    made->guid = cloud::Guid(HighlightOwner.GetDeviceId(), 17);
    std::unique_ptr<cloud::Object> const clone(factory.Clone(*made));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->guid, made->guid) << "the clone keeps the identity";
    EXPECT_EQ(HighlightBytes(*clone), Expected({42}));
}

} // namespace
