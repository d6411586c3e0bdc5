#include "hardware/hardware/timecode/interval_calc.h"

#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Hardware::Timecode;

namespace {

// The waits of a thread that comes back exactly when asked, `late` ms late
// (early when negative) on the call given.
std::vector<int> Sequence(double rate, int calls, int lateCall = -1, int late = 0)
{
    testsupport::ManualClock clock;
    clock.AdvanceToStamp(0xFFFFFF00); // the stamps wrap on the way
    IntervalCalc calc(toInterval(rate), clock.Monotonic());
    std::vector<int> waits;
    int wait = 0;
    for (int i = 0; i < calls; ++i) {
        clock.Advance(static_cast<Os::ClockMs>(wait + (i == lateCall ? late : 0)));
        wait = calc.GetMillisecs();
        waits.push_back(wait);
    }
    return waits;
}

} // namespace

TEST(IntervalCalcTest, SequencesAtTheFormatRates)
{
    EXPECT_EQ(Sequence(30, 6), (std::vector<int>{33, 34, 33, 33, 34, 33}));
    EXPECT_EQ(Sequence(25, 4), (std::vector<int>{40, 40, 40, 40}));
    // 124 ms per three frames at 24, as the rounding of the sum gives.
    EXPECT_EQ(Sequence(24, 6), (std::vector<int>{42, 41, 41, 42, 41, 41}));
    int total = 0;
    for (int w : Sequence(30, 300))
        total += w;
    EXPECT_EQ(total, 10000);
}

TEST(IntervalCalcTest, LatenessIsTakenOffTheNextWait)
{
    // 5 ms late before the third call: that wait is 5 ms shorter, the rest as before.
    EXPECT_EQ(Sequence(30, 6, 2, 5), (std::vector<int>{33, 34, 28, 33, 34, 33}));
    EXPECT_EQ(Sequence(25, 3, 1, 40), (std::vector<int>{40, 0, 40}));
    // More than one interval late: dropped, not caught up.
    EXPECT_EQ(Sequence(25, 3, 1, 41), (std::vector<int>{40, 40, 40}));
    // Early by 3 ms: the wait grows by as much.
    EXPECT_EQ(Sequence(25, 3, 1, -3), (std::vector<int>{40, 43, 40}));
    // The first call has nothing to correct.
    EXPECT_EQ(Sequence(25, 2, 0, 20), (std::vector<int>{40, 40}));
}

TEST(IntervalCalcTest, SetIntervalStartsOver)
{
    testsupport::ManualClock clock;
    IntervalCalc calc(toInterval(30.0), clock.Monotonic());
    EXPECT_EQ(calc.GetMillisecs(), 33);
    clock.Advance(33 + 20);
    calc.SetInterval(toInterval(24.0));
    EXPECT_DOUBLE_EQ(calc.GetInterval().Value(), 1000.0 / 24);
    // No correction for the lateness before the change, and the sum restarts.
    EXPECT_EQ(calc.GetMillisecs(), 42);
    clock.Advance(42);
    EXPECT_EQ(calc.GetMillisecs(), 41);

    // An interval too long for a wait saturates instead of overflowing.
    calc.SetInterval(toInterval(0.0));
    EXPECT_EQ(calc.GetMillisecs(), 2147483647);
}

TEST(IntervalCalcTest, DefaultClockKeepsRealTime)
{
    IntervalCalc calc(Interval(10));
    EXPECT_EQ(calc.GetMillisecs(), 10);
}
