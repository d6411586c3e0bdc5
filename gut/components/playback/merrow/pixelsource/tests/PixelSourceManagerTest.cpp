/*
 * Drives the process-wide Manager of pixel sources and checks who owns a source, which shared
 * state serves as an engine's timing reference, when silent states are dropped, and how an engine
 * takes over the reference's timing. States are built by hand with chosen guids and reach the
 * manager through addState or as cloud events, as if other nodes had sent them. No test waits for
 * real time: each counts Refresh calls or sets the boss's clock. Since the manager outlives a
 * single test, the fixture cleans it before and after each one.
 */
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/tests/PixelSources.h"

#include "playback/merrow/refresh_period.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "cloud/cloud_event.h"
#include "playback/playback/pb_pse_state.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>

using pb::PixelSource::Engine;
using pb::PixelSource::Manager;

namespace {

// A state of another node: its guid's serial and last address byte given.
cloud::HObject<pb::PSE_State> ManagedState(std::uint32_t engineId, std::uint32_t serial, std::uint8_t node = 0x0F)
{
    // The address bytes run 0A, 0B, 0C and so on, then the last is overwritten with node. The
    // default 0x0F is what the loop puts at the end of a six-byte address, so a default guid
    // prints as 0a0b0c0d0e0f, the text the age-out test looks for in the log.
    auto state = std::make_shared<pb::PSE_State>(engineId);
    Gut::DeviceId address;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        address[i] = static_cast<std::uint8_t>(0x0A + i);
    address[Gut::DeviceId::Length - 1] = node;
    state->guid = cloud::Guid(address, serial);
    return cloud::HObject<pb::PSE_State>(std::shared_ptr<cloud::Object>(state));
}

cloud::Event StateEvent(int code, cloud::HObject<pb::PSE_State> const& state)
{
    // The kind of change and the ByGroup flag share one integer. The state travels as the event's
    // object and the other two fields stay empty.
    return cloud::Event{code | cloud::Event::ByGroup, {}, state, {}};
}

// Counts its refreshes and its end.
class CountedSource : public pb::PixelSource::Base {
public:
    // The counter belongs to the test, because it has to be readable after the manager has
    // destroyed the source. It must outlive every source that points to it.
    explicit CountedSource(int* ended) : m_ended(ended) {}
    ~CountedSource() override { ++*m_ended; }
    std::uint32_t GetValue(float, float) override { return 0; }
    void Refresh(std::vector<PlayParam>&) override {}
    void Refresh() override { ++refreshes; }
    int refreshes = 0;

private:
    int* m_ended;
};

class PixelSourceManagerTest : public ::testing::Test {
protected:
    PixelSourceManagerTest()
    {
        g_refreshPeriodms = 40;
        // Sources and states left by an earlier test would otherwise carry over.
        Manager::Get().Clean();
    }
    // Runs before m_boss and m_units are destroyed, so sources still held end while both exist.
    ~PixelSourceManagerTest() override { Manager::Get().Clean(); }

    pstest::Units m_units;
    merrowtest::ScopedBoss m_boss;
};

TEST_F(PixelSourceManagerTest, SourcesAreHeldOnceAndEndWhenRemovedOrCleaned)
{
    testsupport::ScopedLogRecorder log;
    Manager& manager = Manager::Get();
    EXPECT_TRUE(Manager::IsInitialized());
    int ended = 0;
    auto first = std::make_unique<CountedSource>(&ended);
    CountedSource* const kept = first.get();
    EXPECT_TRUE(manager.AddSource(3, std::move(first)));
    // Id 3 is taken, so the new source is destroyed at once: ended goes from 0 to 1 and the first
    // source stays in place.
    EXPECT_FALSE(manager.AddSource(3, std::make_unique<CountedSource>(&ended)));
    EXPECT_EQ(1, ended) << "the second is not kept";
    EXPECT_EQ(kept, manager.GetSource(3));
    // The refused add writes the same line with the count still at 1, hence two matches.
    EXPECT_EQ(2u, log->Count(Os::Log::Information, "Added engine 3 (# active=1)"));
    EXPECT_TRUE(manager.AddSource(4, std::make_unique<CountedSource>(&ended)));

    manager.Refresh();
    manager.Refresh();
    EXPECT_EQ(2, kept->refreshes);

    EXPECT_TRUE(manager.RemoveSource(4));
    EXPECT_EQ(2, ended);
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "Removed engine 4 (# active=1)"));
    // Removing an unknown id counts as success but logs nothing, so the return value does not tell
    // whether anything was removed.
    EXPECT_TRUE(manager.RemoveSource(99));
    EXPECT_EQ(0u, log->Count(Os::Log::Information, "Removed engine 99 (# active=1)"));

    manager.addState(ManagedState(3, 5));
    // Has to happen within the test: source 3 still points to the local counter, which is gone by
    // the time the fixture's destructor cleans.
    manager.Clean();
    EXPECT_FALSE(Manager::IsInitialized());
    EXPECT_EQ(3, ended) << "cleaned";
    // The next Get makes the manager anew, with neither source 3 nor the state added above.
    Manager::Get();
    EXPECT_TRUE(Manager::IsInitialized());
    EXPECT_EQ(nullptr, Manager::Get().GetSource(3));
    EXPECT_EQ(0u, Manager::Get().StateCount());
    EXPECT_GE(log->Count(Os::Log::Information, "pulled down 0 pixel source engine states"), 2u);
}

TEST_F(PixelSourceManagerTest, TheLowestGuidIsTheReferenceAndSilentStatesAgeOut)
{
    testsupport::ScopedLogRecorder log;
    Manager& manager = Manager::Get();
    cloud::HObject<pb::PSE_State> out;
    EXPECT_FALSE(manager.GetSync(8, out));

    // Guids compare by serial first and address second: serial 9 at 01 precedes serial 9 at 0F,
    // and serial 2 precedes both.
    auto const high = ManagedState(8, 9, 0x0F), low = ManagedState(8, 9, 0x01), lower = ManagedState(8, 2, 0x0F);
    for (auto const& state : {high, low})
        manager.HandleEvent(StateEvent(cloud::Event::ObjectAdded, state));
    ASSERT_TRUE(manager.GetSync(8, out));
    EXPECT_EQ(low.Get(), out.Get()) << "equal serials: the lower address";
    // A change event for a state not yet held adds it, so no ObjectAdded event has to come first.
    manager.HandleEvent(StateEvent(cloud::Event::ObjectChanged, lower));
    ASSERT_TRUE(manager.GetSync(8, out));
    EXPECT_EQ(lower.Get(), out.Get()) << "the lower serial first";
    manager.HandleEvent(StateEvent(cloud::Event::ObjectDeleted, lower));
    ASSERT_TRUE(manager.GetSync(8, out));
    EXPECT_EQ(low.Get(), out.Get());

    // Another kind of object is no state.
    manager.HandleEvent(
        cloud::Event{cloud::Event::ObjectAdded | cloud::Event::ByGroup, {}, cloud::HObject<cloud::Object>(), {}});
    EXPECT_EQ(2u, manager.StateCount());

    // Two states of one guid with no news: the first goes at the 25th
    // refresh, the other at the next; one renewed stays.
    auto const second = ManagedState(9, 9, 0x0F);
    // This state has the very guid of high but engine id 9. Both are held side by side, so a guid
    // alone does not identify a state.
    manager.addState(second);
    // Each pass renews low after the refresh, while high and second go 24 refreshes without news.
    // The last renewal follows refresh 24, so low is only two refreshes old at the end.
    for (int i = 0; i < 24; ++i) {
        manager.Refresh();
        manager.addState(low);
    }
    EXPECT_EQ(3u, manager.StateCount());
    manager.Refresh();
    EXPECT_EQ(2u, manager.StateCount());
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "removed unresponsive pixel source engine 8 at 0a0b0c0d0e0f:9"));
    manager.Refresh();
    EXPECT_EQ(1u, manager.StateCount());
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "removed unresponsive pixel source engine 9 at 0a0b0c0d0e0f:9"));
    ASSERT_TRUE(manager.GetSync(8, out));
    EXPECT_EQ(low.Get(), out.Get()) << "the renewed state stays";
}

TEST_F(PixelSourceManagerTest, AnEngineTakesTheReferenceTimingEveryEighthFrame)
{
    Manager& manager = Manager::Get();
    // The manager takes ownership, so the test keeps a plain reference, valid until the fixture's
    // destructor cleans.
    auto owned = std::make_unique<Engine>(5);
    Engine& engine = *owned;
    manager.AddSource(5, std::move(owned));
    // Its own state, with the higher guid.
    engine.m_state = ManagedState(5, 40, 0x0F);
    manager.addState(engine.m_state);
    engine.m_startTime = 100;

    auto const reference = ManagedState(5, 7, 0x0F);
    // The first argument becomes the start time, the third the paused frame and the last five the
    // axis positions, as the checks after the eighth refresh show.
    reference->Update(777, 900, 3, 1, 2, 3, 4, 5);
    manager.addState(reference);
    for (int frame = 1; frame < 8; ++frame) {
        manager.Refresh();
        ASSERT_EQ(100u, static_cast<std::uint32_t>(engine.m_startTime)) << frame;
    }
    manager.Refresh();
    EXPECT_EQ(777u, static_cast<std::uint32_t>(engine.m_startTime));
    EXPECT_EQ(3, engine.m_syncedPauseFrame);
    EXPECT_EQ(
        (std::array<double, 5>{1, 2, 3, 4, 5}),
        (std::array<double, 5>{engine.m_axes[0].m_position, engine.m_axes[1].m_position, engine.m_axes[2].m_position,
                               engine.m_axes[3].m_position, engine.m_axes[4].m_position}));

    // The reference itself copies nothing.
    manager.HandleEvent(StateEvent(cloud::Event::ObjectDeleted, reference));
    // Serial 1 is below the earlier state's 40, so the engine's own state is now the reference.
    // Sixteen refreshes cover two rounds of eight, and the start time has to stay at 100 through
    // both.
    engine.m_state = ManagedState(5, 1, 0x0F);
    manager.addState(engine.m_state);
    engine.m_startTime = 100;
    for (int frame = 0; frame < 16; ++frame)
        manager.Refresh();
    EXPECT_EQ(100u, static_cast<std::uint32_t>(engine.m_startTime));
}

TEST_F(PixelSourceManagerTest, AFreshEngineJoinsARunningClipInStep)
{
    Manager& manager = Manager::Get();
    // Holds because the fixture has just cleaned the manager and nothing has refreshed it since.
    ASSERT_TRUE(manager.InitialSyncWindow());
    // Another node started the clip at 1000 ms; here it loads at 1500.
    auto const reference = ManagedState(6, 7, 0x0F);
    reference->Update(1000, 1480, 0, 0, 0, 90, 0, 0);
    manager.addState(reference);

    // This engine is never added to the manager, yet ShowMedia finds the state held for id 6.
    Engine engine(6);
    std::vector<PlayParam> full{pstest::Param(1, pstest::PercentTotal(100))};
    engine.Refresh(full);
    m_boss.boss.m_now = 1500;
    engine.ShowMedia(pstest::ClipMedia(10, 10));
    EXPECT_EQ(1000u, static_cast<std::uint32_t>(engine.m_startTime));
    EXPECT_DOUBLE_EQ(90, engine.m_axes[Engine::RotateZ].m_position) << "the phases come with it";
    // 1500 - 1000 = 500 ms, and at 100 ms a frame that is frame 5. The mask drops alpha and leaves
    // the frame number carried in the colour.
    EXPECT_EQ(5u, engine.GetValue(50, 50) & 0xFFFFFF) << "half a second in: frame 5, not 0";

    // Once the window has closed an engine starts its own timing.
    for (int i = 0; i <= Manager::InitialSyncRefreshes; ++i)
        manager.Refresh();
    EXPECT_FALSE(manager.InitialSyncWindow());
    Engine late(6);
    late.Refresh(full);
    m_boss.boss.m_now = 2000;
    late.ShowMedia(pstest::ClipMedia(10, 10));
    // Joining as the first engine did would give 1000 here.
    EXPECT_EQ(2000u, static_cast<std::uint32_t>(late.m_startTime));
    EXPECT_EQ(0u, late.GetValue(50, 50) & 0xFFFFFF);
}

} // namespace
