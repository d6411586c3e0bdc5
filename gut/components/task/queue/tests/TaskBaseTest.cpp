/*
 * Checks a task without a queue: it runs once, keeps its result and log, passes reports on to its
 * watchers, and turns cancelling and exceptions into state that others can read. A
 * RecordingProgress receives the calls, either attached as a watcher or filled from the log by
 * Replay. Results show up in its lines as numbers, 1 for Success and 2 for Failure.
 */
#include "task/queue/TaskBase.h"

#include "task/queue/tests/ScriptedTask.h"
#include "testsupport/task/RecordingProgress.h"

#include "system/qorlib/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using tasktest::Gate;
using tasktest::ScriptedTask;
using testing::ElementsAre;
using testsupport::RecordingProgress;

namespace {

Task::Progress::Result Reporting(ScriptedTask& task)
{
    Task::Progress& progress = task.GetProgress();
    progress.SetTotal(4);
    progress.AddString(L"a", Task::Progress::Information);
    progress.SetCurrent(2);
    progress.AddString(QString("b"), Task::Progress::Error);
    // Live watchers get the step itself; the log adds it to the position, 2 + 1, so a late one is
    // told "current 3".
    progress.MoveCurrent(1);
    // The task reports its end itself, once Execute has answered.
    progress.Finished(Task::Progress::Cancelled);
    return Task::Progress::Success;
}

TEST(TaskBaseTest, RunsOnceAndKeepsItsResult)
{
    Task::TaskBase::State during = Task::TaskBase::NotStarted;
    ScriptedTask task([&](ScriptedTask& self) {
        during = self.GetState();
        return Task::Progress::Failure;
    });
    EXPECT_EQ(Task::TaskBase::NotStarted, task.GetState());
    EXPECT_EQ(Task::Progress::None, task.GetResult());

    EXPECT_TRUE(task.Run());
    EXPECT_EQ(Task::TaskBase::Running, during);
    EXPECT_EQ(Task::TaskBase::Done, task.GetState());
    EXPECT_EQ(Task::Progress::Failure, task.GetResult());
    EXPECT_FALSE(task.Run());
    EXPECT_EQ(1, task.executions);

    RecordingProgress replayed;
    task.GetLog().Replay(replayed);
    // The work reported nothing, so the starting values 100 and 0 are replayed before the end.
    EXPECT_THAT(replayed.Calls(), ElementsAre("total 100", "current 0", "finished 2"));
}

TEST(TaskBaseTest, WatchersSeeReportsLiveOrCatchUpWhenLate)
{
    ScriptedTask task(Reporting);
    RecordingProgress early;
    EXPECT_TRUE(task.AddWatcher(&early));
    EXPECT_FALSE(task.AddWatcher(nullptr));
    // Attaching already brings a watcher up to date; those lines are dropped so that the live
    // reports stand alone.
    early.Clear();
    ASSERT_TRUE(task.Run());
    // The single end carries the Success that Execute returned; the Cancelled reported by the work
    // itself is not passed on.
    EXPECT_THAT(early.Calls(), ElementsAre("total 4", "text 0 a", "current 2", "text 2 b", "move 1", "finished 1"));

    RecordingProgress late;
    EXPECT_TRUE(task.AddWatcher(&late));
    EXPECT_THAT(late.Calls(), ElementsAre("total 4", "current 3", "text 0 a", "text 2 b", "finished 1"));
    EXPECT_TRUE(task.RemoveWatcher(&late));
    EXPECT_TRUE(task.RemoveWatcher(&early));
}

TEST(TaskBaseTest, WatcherAttachedFromAnotherThreadMidRunCatchesUpThenFollows)
{
    Gate started, release;
    ScriptedTask task([&](ScriptedTask& self) {
        self.GetProgress().SetTotal(10);
        self.GetProgress().AddString(L"one", Task::Progress::Information);
        started.Open();
        release.Wait();
        self.GetProgress().SetCurrent(5);
        return Task::Progress::Success;
    });
    std::thread runner([&] { task.Run(); });
    ASSERT_TRUE(started.Wait());
    RecordingProgress watcher;
    task.AddWatcher(&watcher);
    release.Open();
    runner.join();
    // The first three lines are the catch-up, the last two came live from the runner's thread,
    // which has been joined before they are read.
    EXPECT_THAT(watcher.Calls(), ElementsAre("total 10", "current 0", "text 0 one", "current 5", "finished 1"));
    task.RemoveWatcher(&watcher);
}

TEST(TaskBaseTest, CancelledWatchersCancelTheTask)
{
    ScriptedTask task;
    EXPECT_FALSE(task.ProgressIsCancelled());

    RecordingProgress watcher;
    task.AddWatcher(&watcher);
    watcher.SetCancelled(true);
    // The flag of an attached watcher is asked anew each time, so clearing it lifts the cancel;
    // only leaving while cancelled makes it last.
    EXPECT_TRUE(task.ProgressIsCancelled());
    EXPECT_TRUE(task.GetProgress().IsCancelled());
    watcher.SetCancelled(false);
    EXPECT_FALSE(task.ProgressIsCancelled());

    // A progress never attached neither detaches nor cancels.
    RecordingProgress stranger;
    stranger.SetCancelled(true);
    EXPECT_FALSE(task.RemoveWatcher(&stranger));
    EXPECT_FALSE(task.ProgressIsCancelled());

    // One that leaves cancelled keeps the task cancelled.
    watcher.SetCancelled(true);
    EXPECT_TRUE(task.RemoveWatcher(&watcher));
    EXPECT_FALSE(task.RemoveWatcher(&watcher));
    watcher.SetCancelled(false);
    EXPECT_TRUE(task.ProgressIsCancelled());
}

TEST(TaskBaseTest, ThrowingWorkFinishesAsFailed)
{
    ScriptedTask::Work const throwing[] = {
        [](ScriptedTask&) -> Task::Progress::Result { throw qor::runtime(L"broken archive"); },
        [](ScriptedTask&) -> Task::Progress::Result { throw std::runtime_error("out of space"); },
    };
    for (ScriptedTask::Work const& work : throwing) {
        ScriptedTask task(work);
        // True says that the task ran, not that it succeeded: the exception is caught inside and
        // shows in the result and the log.
        EXPECT_TRUE(task.Run());
        EXPECT_EQ(Task::TaskBase::Done, task.GetState());
        EXPECT_EQ(Task::Progress::Failure, task.GetResult());
        RecordingProgress replayed;
        task.GetLog().Replay(replayed);
        EXPECT_EQ("finished 2", replayed.Calls().back());
    }
}

} // namespace
