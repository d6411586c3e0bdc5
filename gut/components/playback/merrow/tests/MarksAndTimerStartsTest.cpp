// The mark requests collected over a frame and the effect-timer starts that
// the LAN thread writes while the output thread reads them.

#include "playback/merrow/boss.h"

#include "playback/merrow/tests/EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using merrowtest::Replicated;

// Overrides GoMark to record its arguments, so a test can compare the order, the cue and the
// fixture set of what the boss delivers. The defaulted operator== lets whole call lists be
// compared at once.
class MarkingPlayBack : public PlayBack {
public:
    struct Call {
        std::set<unsigned> fixtures;
        unsigned mark;
        bool operator==(Call const&) const = default;
    };
    using PlayBack::PlayBack;
    void GoMark(std::set<unsigned> const& fixtures, unsigned mark) override { calls.push_back(Call{fixtures, mark}); }
    std::vector<Call> calls;
};

// Five address bytes are fixed, so two guids of one serial differ only in lastByte. The default of
// 3 matches the guid of a playback built from Replicated: a mark posted for GuidOf(9) reaches the
// playback added with serial 9.
cloud::Guid GuidOf(std::uint32_t serial, std::uint8_t lastByte = 3)
{
    return cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 2, lastByte}), serial);
}

class MarksTest : public ::testing::Test {
protected:
    MarkingPlayBack* Add(std::uint32_t serial)
    {
        auto* const playback = new MarkingPlayBack(Replicated(Lumadex::PlayBackType_List, serial));
        // Entered under the playback's own guid, which is how a posted mark names its receiver.
        // Without this entry its marks would stay waiting in the boss.
        boss.boss.m_playbacks[playback->m_guid] = playback;
        return playback;
    }

    merrowtest::EngineClocks clocks;
    merrowtest::ScopedBoss boss;
};

TEST_F(MarksTest, OneCallPerPlaybackAndCueInCueOrder)
{
    MarkingPlayBack* const playback = Add(8);
    Boss& engine = boss.boss;
    // Fixture 10 is posted twice and out of order; the set behind each playback and cue merges the
    // four posts into {10, 20, 30}.
    for (unsigned const fixture : {30u, 10u, 20u, 10u})
        engine.PostMark(playback->m_guid, 5, fixture);
    engine.PostMark(playback->m_guid, 2, 40);
    engine.ProcessEvents();
    using Call = MarkingPlayBack::Call;
    // Cue 2 comes first although it was posted last: delivery follows the key order of m_marks,
    // not the order of the posts.
    EXPECT_EQ(playback->calls, (std::vector<Call>{Call{{40}, 2}, Call{{10, 20, 30}, 5}}));
    // Delivered once; the emptied entries stay for reuse.
    engine.ProcessEvents();
    EXPECT_EQ(playback->calls.size(), 2u);
    EXPECT_EQ(engine.m_marks.size(), 2u);
}

TEST_F(MarksTest, AMarkWaitsForItsPlayback)
{
    Boss& engine = boss.boss;
    engine.PostMark(GuidOf(9), 4, 11);
    engine.ProcessEvents();
    // The one entry still holds fixture 11 after ProcessEvents, because no playback with that guid
    // was registered to take it.
    EXPECT_EQ(engine.m_marks.begin()->second, std::set<unsigned>{11});
    MarkingPlayBack* const playback = Add(9);
    engine.ProcessEvents();
    EXPECT_EQ(playback->calls, (std::vector<MarkingPlayBack::Call>{{{11}, 4}}));
    // A guid that differs in its node bytes is another playback.
    engine.PostMark(GuidOf(9, 7), 4, 12);
    engine.ProcessEvents();
    EXPECT_EQ(playback->calls.size(), 1u);
}

// Tests the boss's table of effect-timer starts, keyed by playset, fixture and function. The
// lookups take a part of the key or the sync mode, so several entries can match and the test data
// decides which one must win.
class TimerStartsTest : public ::testing::Test {
protected:
    static FxTimerKey Key(cloud::Guid const& playset, std::uint32_t fixture, std::uint32_t function)
    {
        return FxTimerKey{playset, fixture, function};
    }

    merrowtest::EngineClocks clocks;
    merrowtest::ScopedBoss boss;
};

TEST_F(TimerStartsTest, LookupsOnAnEmptyTableLeaveTheirArgument)
{
    // 77 is a marker: a lookup that misses returns false and must not write to its output, so
    // callers may keep a default there.
    unsigned int start = 77;
    Boss const& engine = boss.boss;
    EXPECT_FALSE(engine.FindTimerStart(GuidOf(1), start));
    // The type of the first argument picks the overload: an unsigned short is a function number,
    // the enum below is a sync mode.
    EXPECT_FALSE(engine.FindTimerStart(static_cast<unsigned short>(3), start));
    EXPECT_FALSE(engine.FindTimerStart(Lumadex::FxTimerSync_Global1, start));
    EXPECT_FALSE(engine.FindTimerStart(GuidOf(1), 3, start));
    EXPECT_EQ(start, 77u);
    // A default key names nothing: its playset is invalid and both numbers are all ones, so it
    // cannot be taken for fixture 0 or function 0.
    FxTimerKey const none;
    EXPECT_FALSE(none.playset.IsValid());
    EXPECT_EQ(none.fixture, 0xFFFFFFFFu);
    EXPECT_EQ(none.function, 0xFFFFFFFFu);
}

TEST_F(TimerStartsTest, EachLookupFindsItsEarliestStart)
{
    Boss& engine = boss.boss;
    cloud::Guid const a = GuidOf(5);
    cloud::Guid const twin = GuidOf(5, 9); // the same serial on another node
    // 4294967040 is 0xFFFFFF00, 256 before the 32-bit wrap. The start of 16 below therefore lies
    // 272 later, although it is the smaller number; a plain comparison would pick the wrong one.
    engine.AddFxTimer(Key(a, 1, 20), {4294967040u, Lumadex::FxTimerSync_Function});
    engine.AddFxTimer(Key(a, 2, 20), {16, Lumadex::FxTimerSync_Global1});
    engine.AddFxTimer(Key(a, 3, 21), {900, Lumadex::FxTimerSync_Global2});
    engine.AddFxTimer(Key(twin, 1, 20), {10, Lumadex::FxTimerSync_Global1});
    engine.AddFxTimer(Key(GuidOf(6), 1, 22), {5, Lumadex::FxTimerSync_Global1});

    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; it
        // lets one loop drive the different overloads.
        bool (*find)(Boss const&, cloud::Guid const&, unsigned int&);
        cloud::Guid playset;
        unsigned int start;
    };
    Case const cases[] = {
        {"the playback: 4294967040 comes before 16",
         [](Boss const& b, cloud::Guid const& g, unsigned int& s) { return b.FindTimerStart(g, s); }, a, 4294967040u},
        {"its twin keeps its own",
         [](Boss const& b, cloud::Guid const& g, unsigned int& s) { return b.FindTimerStart(g, s); }, twin, 10},
        {"the playback and function 21",
         [](Boss const& b, cloud::Guid const& g, unsigned int& s) { return b.FindTimerStart(g, 21, s); }, a, 900},
        {"the playback and function 20",
         [](Boss const& b, cloud::Guid const& g, unsigned int& s) { return b.FindTimerStart(g, 20, s); }, a,
         4294967040u},
        {"function 20 over every playback",
         [](Boss const& b, cloud::Guid const&, unsigned int& s) {
             // The playset is left out on purpose: the candidates are 4294967040, 16 and the
             // twin's 10, and in circular order the first is the earliest.
             return b.FindTimerStart(static_cast<unsigned short>(20), s);
         },
         a, 4294967040u},
        {"the first Global 1 in key order",
         [](Boss const& b, cloud::Guid const&, unsigned int& s) {
             // Unlike the other lookups this one takes the first match in key order, not the
             // earliest start. Global 1 is stored with 16, 10 and 5; 16 wins because playset a
             // sorts before its twin and before serial 6.
             return b.FindTimerStart(Lumadex::FxTimerSync_Global1, s);
         },
         a, 16},
    };
    for (Case const& c : cases) {
        // 0 is no expected start, so a lookup that returned true without writing its answer would
        // fail here.
        unsigned int start = 0;
        EXPECT_TRUE(c.find(engine, c.playset, start)) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
    }
}

TEST_F(TimerStartsTest, AnExistingKeyIsReplacedAndAnErasedOneIsGone)
{
    Boss& engine = boss.boss;
    cloud::Guid const a = GuidOf(5);
    engine.AddFxTimer(Key(a, 1, 20), {100, Lumadex::FxTimerSync_Function});
    engine.AddFxTimer(Key(a, 1, 20), {200, Lumadex::FxTimerSync_Global2});
    EXPECT_EQ(engine.m_fxTimers.size(), 1u);
    unsigned int start = 0;
    EXPECT_TRUE(engine.FindTimerStart(Lumadex::FxTimerSync_Global2, start));
    EXPECT_EQ(start, 200u);
    // The sync mode is replaced together with the start, so nothing is left to find under the old
    // mode.
    EXPECT_FALSE(engine.FindTimerStart(Lumadex::FxTimerSync_Function, start));
    engine.EraseTimerStart(Key(a, 1, 20));
    // Erasing a key that is already gone does nothing, so a withdrawal may arrive twice.
    engine.EraseTimerStart(Key(a, 1, 20));
    EXPECT_FALSE(engine.FindTimerStart(a, start));
}

// The LAN thread publishes and withdraws starts while the output thread
// looks them up; every answer is one that some writer stored.
TEST_F(TimerStartsTest, TheLanThreadWritesWhileTheOutputThreadReads)
{
    Boss& engine = boss.boss;
    cloud::Guid const a = GuidOf(5);
    constexpr int Rounds = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread lan([&] {
        for (int i = 0; i < Rounds; ++i) {
            // The fixtures cycle through 0 to 63, which bounds the starts ever stored to 1000 to
            // 1063. The reader's check rests on that range.
            std::uint32_t const fixture = static_cast<std::uint32_t>(i % 64);
            engine.AddFxTimer(Key(a, fixture, 20), {1000 + fixture, Lumadex::FxTimerSync_Function});
            if (i % 3 == 0)
                engine.EraseTimerStart(Key(a, (fixture + 7) % 64, 20));
        }
        done = true;
    });
    std::thread output([&] {
        // The reader ends with the writer or after 200000 reads, whichever comes first.
        for (int reads = 0; !done.load() && reads < 10 * Rounds; ++reads) {
            unsigned int start = 0;
            // A miss is a valid answer, since the writer also erases keys; only a value outside
            // 1000 to 1063 counts as wrong. The test on the return value comes first, so the
            // initial 0 is not judged after a miss.
            if (engine.FindTimerStart(a, 20, start) && (start < 1000 || start >= 1064))
                wrong.fetch_add(1);
            if (engine.FindTimerStart(static_cast<unsigned short>(20), start) && (start < 1000 || start >= 1064))
                wrong.fetch_add(1);
        }
    });
    // Both threads hold references to the locals above and must be joined before these go out of
    // scope; the joins also make the final count complete.
    lan.join();
    output.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
