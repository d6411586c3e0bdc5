// The engine's events: queued from any thread, worked off in arrival order
// on the output thread, each kind of show change reaching its cache or its
// playbacks, and a failing event not taking the others with it.

#include "playback/merrow/boss.h"

#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/transponder.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using merrowtest::Replicated;

// Records the item updates it is told of; a cue body of id 13 throws.
class ItemWatchingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    void CheckItemUpdate(unsigned array, unsigned number) override
    {
        if (number == Throws)
            throw qor::runtime(L"broken body");
        items.emplace_back(array, number);
        handled.fetch_add(1);
    }
    static constexpr unsigned Throws = 13;
    std::vector<std::pair<unsigned, unsigned>> items;
    // For a poster on another thread, which must not read items.
    std::atomic<std::size_t> handled{0};
};

PlaybackEvent ShowEvent(std::uint32_t array, std::uint32_t id)
{
    PlaybackEvent event;
    event.array = array;
    event.objectId = id;
    return event;
}

class EngineEventsTest : public ::testing::Test {
protected:
    ItemWatchingPlayBack& Add(std::uint32_t serial)
    {
        auto* const playback = new ItemWatchingPlayBack(Replicated(Lumadex::PlayBackType_List, serial));
        boss.m_playbacks[playback->m_guid] = playback;
        return *playback;
    }
    // The lines that start with the text.
    std::size_t Logged(std::string const& start) const
    {
        std::size_t n = 0;
        for (std::string const& text : log->Texts())
            n += text.rfind(start, 0) == 0;
        return n;
    }

    merrowtest::EngineClocks clocks;
    testsupport::ScopedLogRecorder log;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
};

TEST_F(EngineEventsTest, BodyChangesReachEveryPlaybackInArrivalOrderPastAFailingOne)
{
    ItemWatchingPlayBack& first = Add(1);
    ItemWatchingPlayBack& second = Add(2);
    boss.PostEvent(ShowEvent(Boss::CueBodyArray, 4));
    boss.PostEvent(ShowEvent(Boss::CueBodyArray, ItemWatchingPlayBack::Throws));
    boss.PostEvent(ShowEvent(Boss::SceneBodyArray, 8));
    boss.PostEvent(ShowEvent(Boss::EffectTableArray + 100, 8));
    boss.ProcessEvents();
    std::vector<std::pair<unsigned, unsigned>> const expected{{Boss::CueBodyArray, 4}, {Boss::SceneBodyArray, 8}};
    EXPECT_EQ(first.items, expected);
    // The throw ended its event at the first playback, so neither has it.
    EXPECT_EQ(second.items, expected);
    EXPECT_EQ(Logged("Engine event failed: "), 1u);

    first.items.clear();
    boss.ProcessEvents();
    EXPECT_TRUE(first.items.empty()) << "an event is handled once";
}

TEST_F(EngineEventsTest, EventsPostedFromOtherThreadsAreAllHandled)
{
    ItemWatchingPlayBack& playback = Add(1);
    std::vector<std::thread> posters;
    for (unsigned t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (unsigned i = 0; i < 100; ++i)
                boss.PostEvent(ShowEvent(Boss::CueBodyArray, 1000 * (t + 1) + i));
        });
    for (int frame = 0; frame < 50; ++frame)
        boss.ProcessEvents();
    for (std::thread& poster : posters)
        poster.join();
    boss.ProcessEvents();
    ASSERT_EQ(playback.items.size(), 400u);
    // Each thread's events in the order it posted them.
    for (unsigned t = 0; t < 4; ++t) {
        unsigned next = 1000 * (t + 1);
        for (auto const& [array, id] : playback.items)
            if (id / 1000 == t + 1) {
                EXPECT_EQ(id, next++);
            }
    }
}

// Frames run without pause, most finding nothing posted; the poster waits
// for each event before the next, so one lost between a frame's look at the
// queue and its take stalls it.
TEST_F(EngineEventsTest, EachEventPostedBetweenEmptyFramesIsHandled)
{
    ItemWatchingPlayBack& playback = Add(1);
    constexpr unsigned Posts = 300;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (unsigned i = 0; i < Posts; ++i) {
            boss.PostEvent(ShowEvent(Boss::CueBodyArray, 1000 + i));
            auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (playback.handled.load() <= i && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (playback.handled.load() <= i)
                break;
        }
        done.store(true);
    });
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long frame = 0; frame < 100'000'000 && !done.load() && std::chrono::steady_clock::now() < until; ++frame)
        boss.ProcessEvents();
    poster.join();
    ASSERT_EQ(playback.items.size(), Posts) << "an event was lost";
    for (unsigned i = 0; i < Posts; ++i)
        EXPECT_EQ(playback.items[i].second, 1000 + i);
}

TEST_F(EngineEventsTest, AChangeSetPostsOneEventForEachObjectInIdOrder)
{
    ItemWatchingPlayBack& playback = Add(1);
    // Any array sends changes; the transponder names the one it watches.
    testsupport::MiniShow show;
    Comm::ArrayRef const array = show.Show().Array(Lumadex::Unit::ArrayId);
    ASSERT_TRUE(array);
    PlaybackTransponder transponder(boss, *array, Boss::SceneBodyArray);
    Comm::ObjectMap changes;
    for (Comm::ObjectId const id : {9u, 2u, 5u})
        changes[id] = Comm::ObjectRef<Comm::Object>();
    transponder.processChanges(changes);
    boss.ProcessEvents();
    EXPECT_EQ(playback.items, (std::vector<std::pair<unsigned, unsigned>>{
                                  {Boss::SceneBodyArray, 2}, {Boss::SceneBodyArray, 5}, {Boss::SceneBodyArray, 9}}));
}

TEST_F(EngineEventsTest, TheCachesFollowTheirArrays)
{
    testsupport::MiniShow show;
    boss.PostEvent(ShowEvent(Boss::FunctionArray, testsupport::MiniShow::Pan));
    boss.PostEvent(ShowEvent(Boss::FunctionArray, 77));
    boss.PostEvent(ShowEvent(Boss::UnitArray, 1));
    boss.ProcessEvents();
    ASSERT_TRUE(_hFunction.count(testsupport::MiniShow::Pan));
    EXPECT_TRUE(_hFunction[testsupport::MiniShow::Pan]);
    ASSERT_TRUE(_hFunction.count(77)) << "an id without object is kept, empty";
    EXPECT_FALSE(_hFunction[77]);
    EXPECT_TRUE(_hUnit[1]);
    _hFunction.clear();
    _hUnit.clear();
}

TEST_F(EngineEventsTest, APercentUnitChangeSetsThePercentValuesAndAMissingOneKeepsThem)
{
    std::int32_t const zero = PlaybackFader::zeroPercent;
    std::int32_t const hundred = PlaybackFader::hundredPercent;
    {
        testsupport::MiniShow show;
        PlaybackFader::zeroPercent = -1;
        PlaybackFader::hundredPercent = -1;
        boss.PostEvent(ShowEvent(Boss::UnitArray, 0));
        boss.ProcessEvents();
        ASSERT_TRUE(_hUnit[0]);
        EXPECT_EQ(PlaybackFader::zeroPercent, static_cast<std::int32_t>(_hUnit[0]->ActVal2UnitVal(0)));
        EXPECT_EQ(PlaybackFader::hundredPercent, static_cast<std::int32_t>(_hUnit[0]->ActVal2UnitVal(0x190000)));
        EXPECT_NE(PlaybackFader::hundredPercent, -1);
    }
    // The show, and with it the unit, is gone.
    std::int32_t const set = PlaybackFader::hundredPercent;
    boss.PostEvent(ShowEvent(Boss::UnitArray, 0));
    boss.ProcessEvents();
    EXPECT_FALSE(_hUnit[0]);
    EXPECT_EQ(PlaybackFader::hundredPercent, set);
    EXPECT_EQ(Logged("Invalid percent unit\n"), 1u);
    _hUnit.clear();
    PlaybackFader::zeroPercent = zero;
    PlaybackFader::hundredPercent = hundred;
}

} // namespace
