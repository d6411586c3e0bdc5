// The playback tasks' stored form: the fade-master task's 30 bytes both
// ways, and what the factory's object holds before it reads.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_task.h"

#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// These six address bytes and the serial come back as the last ten bytes of FadeBytes.
cloud::Guid const FadeTarget(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}),
                             0x01020304);

// Five 32-bit fields make 20 bytes, the target's address 6 and its counter 4, 30 in all. Numbers
// go high byte first, so 0x4000 is stored as 00 00 40 00.
Bytes const FadeBytes = {
    0xFF, 0xFF, 0xFF, 0xFE,             // sort -2
    0x00, 0x00, 0x40, 0x00,             // start level
    0x00, 0x01, 0x00, 0x00,             // end level
    0xFF, 0xFF, 0xFF, 0xF0,             // start time, before the wrap
    0x00, 0x00, 0x00, 0x10,             // end time, after it
    0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, // target node
    0x01, 0x02, 0x03, 0x04,             // target counter
};

Bytes Written(cloud::Object const& object)
{
    testsupport::ByteStream out;
    object.Write(out);
    return out.Bytes();
}

TEST(PlaybackTaskTest, FadeMasterTaskIsThirtyBytesBothWays)
{
    // The end time is numerically below the start: from 0xFFFFFFF0 to 0x10 is 32 ms across the
    // 32-bit wrap. Both must be stored as they are, neither reordered nor clamped.
    pb::FadeMasterTask const sent(-2, 0x4000, 0x10000, Os::TimeMs(0xFFFFFFF0), Os::TimeMs(0x10), FadeTarget);
    EXPECT_EQ(sent.type, pb::ObjCFadeMasterTask);
    EXPECT_EQ(sent.group.Id(), pb::GroupTask);
    EXPECT_FALSE(sent.copyOnWrite);
    ASSERT_EQ(Written(sent), FadeBytes);

    // Built in the factory's form, whose values differ from those sent, so the matches below can
    // come from Read alone.
    pb::FadeMasterTask got(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(FadeBytes);
    got.Read(in);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(got.Sort(), -2);
    EXPECT_EQ(got.StartLevel(), 0x4000u);
    EXPECT_EQ(got.EndLevel(), 0x10000u);
    EXPECT_EQ(static_cast<std::uint32_t>(got.StartTime()), 0xFFFFFFF0u);
    EXPECT_EQ(static_cast<std::uint32_t>(got.EndTime()), 0x10u);
    EXPECT_EQ(got.Target(), FadeTarget);
    EXPECT_EQ(Written(got), FadeBytes);

    // A body cut short fails the stream.
    pb::FadeMasterTask cut(nullptr, cloud::NoGroup);
    // With 29 bytes the last field, the target's counter, lacks its final byte; the fields before
    // it are whole.
    testsupport::ByteStream shorter(Bytes(FadeBytes.begin(), FadeBytes.end() - 1));
    cut.Read(shorter);
    EXPECT_FALSE(shorter.igood());
}

TEST(PlaybackTaskTest, TheFactorysTaskBeforeItReads)
{
    pb::FadeMasterTask const empty(nullptr, cloud::NoGroup);
    EXPECT_EQ(empty.type, pb::ObjCFadeMasterTask);
    EXPECT_FALSE(empty.group);
    EXPECT_EQ(empty.Sort(), 0);
    EXPECT_EQ(empty.StartLevel(), 0u);
    EXPECT_EQ(empty.EndLevel(), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(empty.StartTime()), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(empty.EndTime()), 0u);
    // Unlike the zeroed fields above, an unset target has a serial of all ones and is not valid.
    EXPECT_EQ(empty.Target().Serial(), 0xFFFFFFFFu);
    EXPECT_FALSE(empty.Target().IsValid());
}

} // namespace
