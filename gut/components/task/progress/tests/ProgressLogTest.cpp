/*
 * Checks ProgressLog by replaying it into a RecordingProgress and comparing the calls received,
 * written as text.
 */
#include "task/progress/ProgressLog.h"

#include "testsupport/task/RecordingProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace {

TEST(ProgressLogTest, FreshLogReplaysItsDefaultTotalAndNoEnd)
{
    Task::ProgressLog log;
    testsupport::RecordingProgress seen;
    log.Replay(seen);
    EXPECT_THAT(seen.Calls(), ElementsAre("total 100", "current 0"));
    EXPECT_FALSE(log.IsCancelled());
}

TEST(ProgressLogTest, ReplaysPositionThenMessagesInOrderThenResult)
{
    Task::ProgressLog log;
    // Reported before the total, yet replayed after it: the log does not keep the order between
    // messages and positions.
    log.AddString(L"first", Task::Progress::Information);
    log.SetTotal(40);
    log.SetCurrent(10);
    log.AddString(QString("second"), Task::Progress::Error);
    log.MoveCurrent(5);
    // Negative steps move back: 10 + 5 - 2 gives the 13 expected below.
    log.MoveCurrent(-2);
    log.Finished(Task::Progress::Failure);

    testsupport::RecordingProgress seen;
    log.Replay(seen);
    EXPECT_THAT(seen.Calls(), ElementsAre("total 40", "current 13", "text 0 first", "text 2 second", "finished 2"));
}

} // namespace
