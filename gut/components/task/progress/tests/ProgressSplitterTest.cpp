/*
 * Checks how ProgressSplitter passes reports on, asks about cancellation and removes members, with
 * RecordingProgress objects that note their calls and count the questions put to them.
 */
#include "task/progress/ProgressSplitter.h"

#include "testsupport/task/RecordingProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace {

TEST(ProgressSplitterTest, PassesEveryReportToEachMemberInOrder)
{
    testsupport::RecordingProgress a, b;
    Task::ProgressSplitter splitter;
    EXPECT_TRUE(splitter.Add(&a));
    EXPECT_TRUE(splitter.Add(&b));
    // The refused null must leave no trace, or the reports below would go through a null pointer.
    EXPECT_FALSE(splitter.Add(nullptr));
    splitter.SetTotal(3);
    splitter.SetCurrent(1);
    splitter.MoveCurrent(1);
    splitter.AddString(L"x", Task::Progress::Error);
    splitter.Finished(Task::Progress::Success);
    for (auto* member : {&a, &b})
        EXPECT_THAT(member->Calls(), ElementsAre("total 3", "current 1", "move 1", "text 2 x", "finished 1"));
}

TEST(ProgressSplitterTest, CancelledAtTheFirstCancelledMember)
{
    Task::ProgressSplitter splitter;
    // With no members there is no one to cancel.
    EXPECT_FALSE(splitter.IsCancelled());

    testsupport::RecordingProgress first, second, third;
    splitter.Add(&first);
    splitter.Add(&second);
    splitter.Add(&third);
    EXPECT_FALSE(splitter.IsCancelled());
    second.SetCancelled(true);
    EXPECT_TRUE(splitter.IsCancelled());
    // Two rounds of questions were asked: the first reached all three members, the second stopped
    // at the cancelled one, so the third was asked just once.
    EXPECT_EQ(2, first.CancelQuestions());
    EXPECT_EQ(2, second.CancelQuestions());
    EXPECT_EQ(1, third.CancelQuestions());
}

TEST(ProgressSplitterTest, RemoveTakesOutOnlyTheFirstOccurrence)
{
    testsupport::RecordingProgress twice, other;
    Task::ProgressSplitter splitter;
    // Added on both sides of the other member, so one removal must leave one registration, and 7
    // arrives once instead of twice.
    splitter.Add(&twice);
    splitter.Add(&other);
    splitter.Add(&twice);
    EXPECT_TRUE(splitter.Remove(&twice));
    splitter.SetCurrent(7);
    EXPECT_THAT(twice.Calls(), ElementsAre("current 7"));
    EXPECT_THAT(other.Calls(), ElementsAre("current 7"));

    EXPECT_TRUE(splitter.Remove(&twice));
    EXPECT_FALSE(splitter.Remove(&twice));
    // No longer attached, the removed member still shows only the earlier 7.
    splitter.SetCurrent(8);
    EXPECT_THAT(twice.Calls(), ElementsAre("current 7"));
}

} // namespace
