/*
 * Checks the arithmetic of ProgressScaler and what it forwards, using a RecordingProgress as the
 * target and comparing the calls it received as text.
 */
#include "task/progress/ProgressScaler.h"

#include "testsupport/task/RecordingProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace {

TEST(ProgressScalerTest, MovesTheTargetWithinItsRange)
{
    struct Case {
        long long from, to, total, current, target;
    } const cases[] = {
        {200, 600, 4, 1, 300},
        {200, 600, 4, 4, 600},
        // No share of an empty total or of no work.
        {200, 600, 4, 0, 200},
        {200, 600, 0, 1, 200},
        // Positions outside the own total stay within the range.
        {200, 600, 4, 9, 600},
        {200, 600, 4, -1, 200},
        {600, 200, 4, 1, 500},
        // Too large for the product in 64 bits.
        {0, 1LL << 40, 1LL << 40, 1LL << 39, 1LL << 39},
    };
    // Worked through: 1 of 4 on 200 to 600 is 200 + 400 / 4 = 300, and on the falling range 600 -
    // 400 / 4 = 500. In the last case the product is 2 to the power of 79.
    for (Case const& c : cases) {
        testsupport::RecordingProgress target;
        Task::ProgressScaler scaler(target, c.from, c.to);
        scaler.SetTotal(c.total);
        scaler.SetCurrent(c.current);
        // SetTotal reports too, so only the last call belongs to SetCurrent.
        EXPECT_EQ("current " + std::to_string(c.target), target.Calls().back())
            << c.from << ".." << c.to << " " << c.current << "/" << c.total;
    }
}

TEST(ProgressScalerTest, MovingAddsToItsOwnPositionAndLeavesTheTargetTotal)
{
    testsupport::RecordingProgress target;
    Task::ProgressScaler scaler(target, 100, 200);
    scaler.SetTotal(10);
    scaler.MoveCurrent(3);
    scaler.MoveCurrent(2);
    // The first call comes from SetTotal with no work done; then 3 of 10 and 5 of 10 are placed on
    // a range 100 wide. No "total" call may appear.
    EXPECT_THAT(target.Calls(), ElementsAre("current 100", "current 130", "current 150"));
}

TEST(ProgressScalerTest, PassesMessagesCancellationAndResultToTheTarget)
{
    testsupport::RecordingProgress target;
    Task::ProgressScaler scaler(target, 0, 10);
    scaler.AddString(L"wide", Task::Progress::Information);
    scaler.AddString(QString("qt"), Task::Progress::Error);
    // Through the base, as the callers of a long operation hold it.
    static_cast<Task::Progress&>(scaler).AddString(QString("base"), Task::Progress::Information);
    scaler.Finished(Task::Progress::Cancelled);
    EXPECT_THAT(target.Calls(), ElementsAre("text 0 wide", "text 2 qt", "text 0 base", "finished 3"));
    EXPECT_FALSE(scaler.IsCancelled());
    // The scaler keeps no answer of its own, so a change at the target shows at the next question.
    target.SetCancelled(true);
    EXPECT_TRUE(scaler.IsCancelled());
}

} // namespace
