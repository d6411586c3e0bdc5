// The playback object outside a cloud: its stored form byte for byte, the
// merge of the references a stream brings, the bad counts a peer may send,
// the descriptor predicates and what a copy-on-write clone keeps.

#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"
#include "zubclock/zubclock_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::TestPlayback;

cloud::Guid const PageA(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}), 7);
cloud::Guid const PageB(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0d}), 3);

// The fresh object's 86 bytes, its fader time (bytes 48 to 51) left out.
Bytes const FreshHead = {
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x64, // type, item, priority
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,                         // logical node, flags
    0xFF, 0xFF, 0xFF, 0xFF,                                                 // style id
    0x00,                                                                   // activate blocked
    0x00, 0x00, 0x00, 0x07, 0x00, 'U',  0x00, 'n',  0x00, 'k',  0x00, 'n',  // name
    0x00, 'o',  0x00, 'w',  0x00, 'n',                                      //
    0x00,                                                                   // affecting stage
    0x00, 0x01, 0x00, 0x00,                                                 // fader position
};
Bytes const FreshTail = {
    0x00, 0x00, 0x00, 0x00, // LED time
    0x00, 0x00, 0x00, 0x00, // flash
    0x00, 0x00, 0x00, 0x00, // flash level
    0x00, 0x00, 0x00, 0x00, // suppress
    0x00, 0x00,             // solo, held
    0xFF, 0xFF, 0xFF, 0xFF, // mask
    0x00, 0x00, 0x00, 0x00, // style index
    0x00, 0x01, 0x01, 0x11, // LED state
    0x00, 0x00, 0x00, 0x00, // reference types
};

Bytes ObjectBytes(cloud::Object const& object)
{
    testsupport::ByteStream out;
    object.Write(out);
    return out.Bytes();
}

Bytes Int32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The fresh form up to the reference count, with `refs` in its place.
Bytes WithRefs(Bytes const& refs)
{
    Bytes fresh = Cat({FreshHead, Int32(0x1234), FreshTail});
    fresh.resize(fresh.size() - 4);
    return Cat({fresh, refs});
}

Bytes Entry(cloud::Guid const& holder, std::int32_t count)
{
    Bytes out(holder.Node().Bytes().begin(), holder.Node().Bytes().end());
    return Cat({out, Int32(holder.Serial()), Int32(static_cast<std::uint32_t>(count))});
}

class PlaybackObjectTest : public ::testing::Test {
protected:
    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, Desktop};
};

TEST_F(PlaybackObjectTest, TheFreshObjectIsEightySixBytes)
{
    TestPlayback const fresh(nullptr, cloud::NoGroup);
    EXPECT_EQ(fresh.FaderPos(), 0x10000u);
    EXPECT_EQ(fresh.MaskFaderPos(), 0xFFFFFFFFu);
    EXPECT_EQ(fresh.LedState(), 0x10111u);
    EXPECT_EQ(fresh.IsAttached(), 0);
    Bytes const bytes = ObjectBytes(fresh);
    ASSERT_EQ(bytes.size(), 86u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 48), FreshHead);
    EXPECT_EQ(Bytes(bytes.begin() + 52, bytes.end()), FreshTail);
    // The fader time is the network clock's at construction.
    std::uint32_t const stamped =
        static_cast<std::uint32_t>(bytes[48]) << 24 | bytes[49] << 16 | bytes[50] << 8 | bytes[51];
    EXPECT_EQ(stamped, static_cast<std::uint32_t>(fresh.FaderTime()));
}

TEST_F(PlaybackObjectTest, ReferenceGroupsRoundTripInOrder)
{
    Bytes const stream = WithRefs(Cat({Int32(2),                                               //
                                       Int32(260), Int32(2), Entry(PageB, 1), Entry(PageA, 2), //
                                       Int32(300), Int32(1), Entry(PageA, 5)}));
    TestPlayback got(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(stream);
    got.Read(in);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(got.IsAttached(), 2);
    EXPECT_EQ(got.RefCount(260), 2);
    EXPECT_EQ(static_cast<std::uint32_t>(got.FaderTime()), 0x1234u);
    // Written back by type, then by guid: counter 3 before counter 7.
    EXPECT_EQ(ObjectBytes(got), WithRefs(Cat({Int32(2),                                               //
                                              Int32(260), Int32(2), Entry(PageB, 1), Entry(PageA, 2), //
                                              Int32(300), Int32(1), Entry(PageA, 5)})));
    // One group of one holder adds 22 bytes to the fresh 86.
    TestPlayback one(nullptr, cloud::NoGroup);
    testsupport::ByteStream oneIn(WithRefs(Cat({Int32(1), Int32(260), Int32(1), Entry(PageA, 1)})));
    one.Read(oneIn);
    EXPECT_EQ(ObjectBytes(one).size(), 86u + 22u);
}

TEST_F(PlaybackObjectTest, ReadKeepsTheReferencesTheObjectHolds)
{
    TestPlayback held(nullptr, cloud::NoGroup);
    testsupport::ByteStream first(WithRefs(Cat({Int32(1), Int32(260), Int32(1), Entry(PageA, 4)})));
    held.Read(first);
    // A different group for 260 is dropped; a new type and a repeated guid's
    // first count are taken.
    testsupport::ByteStream second(WithRefs(Cat({Int32(2),                              //
                                                 Int32(260), Int32(1), Entry(PageB, 9), //
                                                 Int32(261), Int32(2), Entry(PageB, 6), Entry(PageB, 8)})));
    held.Read(second);
    ASSERT_TRUE(second.igood());
    pb::Playback::RefMap const refs = held.Refs();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs.at(260), (std::map<cloud::Guid, std::int32_t>{{PageA, 4}}));
    EXPECT_EQ(refs.at(261), (std::map<cloud::Guid, std::int32_t>{{PageB, 6}}));
    // A count of 0 leaves them as they were.
    testsupport::ByteStream none(WithRefs(Int32(0)));
    held.Read(none);
    EXPECT_EQ(held.Refs(), refs);
}

TEST_F(PlaybackObjectTest, CountsAreCheckedAgainstTheBytesLeft)
{
    struct Case {
        char const* what;
        Bytes refs;
        bool good;
        int attached;
    };
    Case const cases[] = {
        {"more types than bytes", Int32(0x7FFFFFFF), false, 0},
        {"more holders than bytes", Cat({Int32(1), Int32(260), Int32(0x10000000), Entry(PageA, 1)}), false, 0},
        {"a holder cut short", Cat({Int32(1), Int32(260), Int32(1), Bytes(10, 0)}), false, 0},
        {"negative types", Int32(0xFFFFFFFF), true, 0},
        // A group without holders would leave the playback looking held.
        {"negative holders", Cat({Int32(1), Int32(260), Int32(0xFFFFFFFF)}), true, 0},
        {"no holders", Cat({Int32(1), Int32(260), Int32(0)}), true, 0},
    };
    for (Case const& c : cases) {
        TestPlayback got(nullptr, cloud::NoGroup);
        testsupport::ByteStream in(WithRefs(c.refs));
        got.Read(in);
        EXPECT_EQ(in.igood(), c.good) << c.what;
        EXPECT_EQ(got.IsAttached(), c.attached) << c.what;
    }
}

TEST_F(PlaybackObjectTest, DescriptorPredicates)
{
    pb::PlaybackCreateStruct park(pb::MakeDescriptor(5, 1));
    EXPECT_EQ(park.styleId, 0xFFFFFFFFu);
    EXPECT_FALSE(park.activateBlocked);
    TestPlayback const parkScene(park);
    EXPECT_TRUE(parkScene.IsPark());
    EXPECT_FALSE(parkScene.IsGM());
    TestPlayback const gm{pb::PlaybackCreateStruct(pb::MakeDescriptor(6, 0xFFFFFFFF))};
    EXPECT_TRUE(gm.IsGM());
    EXPECT_FALSE(gm.IsPark());
    EXPECT_FALSE(gm.IsEditor());
    Lumadex::PlayBackDescriptor editor;
    editor.Init(Lumadex::PlayBackType_Editor);
    EXPECT_TRUE(TestPlayback(pb::PlaybackCreateStruct(editor)).IsEditor());
    // Without the show's scenes the name stays.
    EXPECT_EQ(std::wstring(parkScene.Name().c_str()), L"Unknown");
    EXPECT_THROW(pb::TypeFromArrayId(8), qor::runtime);
}

TEST_F(PlaybackObjectTest, ACloneKeepsTheStateAndHearsTimeWarps)
{
    TestPlayback original(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(WithRefs(Cat({Int32(1), Int32(260), Int32(1), Entry(PageA, 1)})));
    original.Read(in);
    original.OnPageChanged();
    TestPlayback const clone(original);
    EXPECT_EQ(ObjectBytes(clone), ObjectBytes(original));
    EXPECT_TRUE(const_cast<TestPlayback&>(clone).Detector().IsSubscribed());
    EXPECT_TRUE(original.Detector().IsSubscribed());
}

TEST_F(PlaybackObjectTest, ATimeWarpMovesTheFaderTime)
{
    TestPlayback playback(nullptr, cloud::NoGroup);
    playback.SetFaderTime(Os::TimeMs(5000));
    playback.OnTimeWarped(Os::TimeMs(200));
    EXPECT_EQ(static_cast<std::uint32_t>(playback.FaderTime()), 200u);
}

} // namespace
