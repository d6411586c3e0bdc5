// The fade-master task: its level along the fade as a table, and the fade
// macro's task in a playback cloud of the test's own run by the task list.

#include "playback/vantor/tasks/pb_fade_master_task.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Calls LevelAt directly on tasks built by hand, so neither a cloud nor a task list is involved.
TEST(FadeMasterTaskTest, TheLevelFollowsTheLineAndIsTheTargetFromTheEndOn)
{
    struct Case {
        char const* what;
        std::uint32_t from, to, start, end, now, level;
        bool done;
    };
    // The falling rows pin the rounding: a third of the way down is 65536 - 21845 = 43691, because
    // the negative quotient is cut toward zero. The row at 70000 ms has a product of 65536 *
    // 70000, which no longer fits 32 bits.
    Case const cases[] = {
        {"a quarter of a rising fade", 0, 0x10000, 0, 1000, 250, 16384, false},
        {"its start", 0, 0x10000, 0, 1000, 0, 0, false},
        {"its end", 0, 0x10000, 0, 1000, 1000, 65536, true},
        {"after its end", 0, 0x10000, 0, 1000, 7000, 65536, true},
        {"a third of a falling fade, toward zero", 0x10000, 0, 0, 3000, 1000, 43691, false},
        {"across the wrap, at its middle", 0, 0x10000, 0xFFFFFF00, 0x100, 0, 32768, false},
        {"before the start, clocks not yet agreed", 0x2000, 0x8000, 5000, 6000, 4000, 0x2000, false},
        {"longer than 65.5 s at full", 0, 0x10000, 0, 100000, 70000, 45875, false},
        {"longer and falling, toward zero", 0x10000, 0, 0, 200000, 199999, 1, false},
        {"no time at all", 0x4000, 0x9000, 500, 500, 500, 0x9000, true},
        {"the default time: end one before the start", 0x4000, 0x9000, 500, 499, 500, 0x9000, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // LevelAt does not look at the target, so an invalid guid will do.
        pb::CFadeMasterTask const task(1, c.from, c.to, Os::TimeMs(c.start), Os::TimeMs(c.end), cloud::Guid::Invalid);
        // Starts as the opposite of what is expected, so a LevelAt that left it unset would fail.
        bool done = !c.done;
        EXPECT_EQ(task.LevelAt(Os::TimeMs(c.now), done), c.level);
        EXPECT_EQ(done, c.done);
    }
}

// Looks up the factory registered when the program starts and checks the type it makes, then that
// a clone carries all the constructor's values.
TEST(FadeMasterTaskTest, ArrivingTasksAreTheControlSidesAndCloneWhole)
{
    cloud::ObjectFactory* const factory = [] {
        for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
            if (binding.type == pb::ObjCFadeMasterTask)
                return binding.factory;
        return static_cast<cloud::ObjectFactory*>(nullptr);
    }();
    ASSERT_NE(factory, nullptr);
    // The dynamic_cast below fails if the factory makes just the FadeMasterTask base, which has no
    // Process for the task list to call.
    std::unique_ptr<cloud::Object> const empty(factory->New(pb::ObjCFadeMasterTask, nullptr, cloud::NoGroup));
    auto const* arrived = dynamic_cast<pb::CFadeMasterTask const*>(empty.get());
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->Target().Serial(), cloud::Guid::InvalidSerial);
    cloud::Guid const target{Gut::DeviceId({2, 0, 0, 0, 0, 7}), 41};
    // Each value differs from the others, so a swapped field shows; the negative key checks that
    // the sign survives.
    pb::CFadeMasterTask const task(-3, 0x100, 0x200, Os::TimeMs(10), Os::TimeMs(20), target);
    std::unique_ptr<cloud::Object> const copy(factory->Clone(task));
    auto const* clone = dynamic_cast<pb::CFadeMasterTask const*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Sort(), -3);
    EXPECT_EQ(clone->StartLevel(), 0x100u);
    EXPECT_EQ(clone->EndLevel(), 0x200u);
    EXPECT_EQ(static_cast<std::uint32_t>(clone->StartTime()), 10u);
    EXPECT_EQ(static_cast<std::uint32_t>(clone->EndTime()), 20u);
    EXPECT_EQ(clone->Target(), target);
}

// Runs the task list against a started cloud, with budget and elapsed time measured on a clock
// that stands still.
class FadeMacroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs after a skip too; Finalize then finds no task group and unbinds nothing.
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        ASSERT_TRUE(m_cloud.Start());
        // A pass adds the time its own work took to the time it is given:
        // on a still clock the levels are those of the times the test gives.
        pb::CTaskList::SetClock(m_clock.Monotonic());
        // Comes after the cloud's start because it binds to the task group of that cloud.
        pb::CTaskList::Initialize();
    }
    void TearDown() override
    {
        // Finalize unbinds from the cloud, so it has to run while m_cloud still exists.
        pb::CTaskList::Finalize();
        // The task list holds only a pointer to the clock, which would dangle once m_clock is
        // destroyed with the fixture.
        pb::CTaskList::SetClock(Os::MonotonicClock());
    }

    testsupport::ManualClock m_clock;
    testsupport::ConsoleCloud m_cloud;
};

// The fade starts 4096 ms before the 32-bit wrap, so the first pass falls before it and the last
// one after.
TEST_F(FadeMacroTest, MasterTwoToFiftyPercentInTenSecondsIsOneTaskTheAuthorityRunsToItsEnd)
{
    // Master number 2 of the console surface: id 0x1004, slot 2.
    pb::HPlayback const playback = m_cloud.PlaybackOn(2, 7);
    ASSERT_TRUE(playback.IsValid());
    playback->SetFaderPos(0x10000, false, false, nullptr, -1);
    cloud::HObject<pb::CFadeMasterTask> const task =
        pb::CFadeMasterTask::FadeMaster(0x1004, 50, 10000, Os::TimeMs(0xFFFFF000));
    ASSERT_TRUE(task.IsValid());
    EXPECT_EQ(task->StartLevel(), 0x10000u);
    EXPECT_EQ(task->EndLevel(), 32768u);
    EXPECT_EQ(static_cast<std::uint32_t>(task->EndTime()) - static_cast<std::uint32_t>(task->StartTime()), 10000u);
    EXPECT_EQ(task->Target(), playback->guid);
    // Process runs only what is in the task map, and the map is filled by the cloud's event, so
    // the test waits for the entry first.
    ASSERT_TRUE(testsupport::Eventually([&] { return pb::CTaskList::TaskMap().count(task->Sort()) == 1; }, 5000));

    // A quarter of the time covers a quarter of the way from 65536 to 32768, which is 8192 down.
    pb::CTaskList::Process(Os::TimeMs(0xFFFFF000 + 2500));
    EXPECT_EQ(playback->FaderPos(), 0x10000u - 8192u);
    EXPECT_TRUE(pb::Cloud()->Object(task->guid).IsValid());
    pb::CTaskList::Process(Os::TimeMs(0xFFFFF000 + 10000));
    EXPECT_EQ(playback->FaderPos(), 32768u);
    // The object is gone as soon as the pass returns, while the map entry goes with the deletion's
    // event and is waited for.
    EXPECT_FALSE(pb::Cloud()->Object(task->guid).IsValid());
    EXPECT_TRUE(testsupport::Eventually([] { return pb::CTaskList::TaskMap().empty(); }, 5000));
}

TEST_F(FadeMacroTest, APercentAboveAHundredIsFullAndAnUnsetOneFadesNothing)
{
    pb::HPlayback const playback = m_cloud.PlaybackOn(0, 3);
    ASSERT_TRUE(playback.IsValid());
    // 250 is capped to 100 before scaling; a time of 0 makes the end equal to the start.
    cloud::HObject<pb::CFadeMasterTask> const full = pb::CFadeMasterTask::Create(playback, 250, 0, Os::TimeMs(5));
    ASSERT_TRUE(full.IsValid());
    EXPECT_EQ(full->EndLevel(), pb::Playback::FullPos);

    // Recording starts after the valid Create, and the count is taken before the FadeMaster call
    // below, which is refused for a different reason.
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    EXPECT_FALSE(pb::CFadeMasterTask::Create(playback, pb::CFadeMasterTask::NoPercent, 1000, Os::TimeMs(5)).IsValid());
    EXPECT_EQ(log->Count(Os::Log::Warning, "Fade Master without a level: nothing faded"), 1u);
    // A master without a playback fades nothing either.
    EXPECT_FALSE(pb::CFadeMasterTask::FadeMaster(0x1009, 50, 1000, Os::TimeMs(5)).IsValid());
}

// Calls Process directly instead of through the task list, so the return values that decide the
// task's deletion can be seen.
TEST_F(FadeMacroTest, APlaybackDeletedDuringTheFadeEndsTheTaskAtItsEndTouchingNothing)
{
    pb::HPlayback playback = m_cloud.PlaybackOn(1, 4);
    ASSERT_TRUE(playback.IsValid());
    cloud::HObject<pb::CFadeMasterTask> const task = pb::CFadeMasterTask::Create(playback, 0, 1000, Os::TimeMs(0));
    ASSERT_TRUE(task.IsValid());
    EXPECT_FALSE(task->Process(Os::TimeMs(500)));
    pb::Cloud()->Delete(playback.Get(), true, true);
    // With the test's own handle dropped as well, the task has only the guid to find the playback
    // by.
    playback.Reset();
    // A missing target does not end the task early; only reaching 1000 does.
    EXPECT_FALSE(task->Process(Os::TimeMs(600)));
    EXPECT_TRUE(task->Process(Os::TimeMs(1000)));
}

} // namespace
