/*
 * Checks Os::Deadline against CLOCK_MONOTONIC, which is read here in whole nanoseconds.
 * Remaining() is tested as a time to sleep and AsTimespec() as an end point, and both must agree
 * on when the time is up.
 */
#include "system/os/osdeadline.h"

#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

std::int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t Nanoseconds(timespec const& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

TEST(OsDeadlineTest, FreshDeadlineHasWhatWasAskedRoundedUp)
{
    for (millisecs ms : {1u, 999u, 1000u, 1500u, 0xFFFFFFFEu}) {
        Os::Deadline const deadline(ms);
        // Up to 5 ms may pass before this reading. It is widened to 64 bits for that sum because
        // 0xFFFFFFFE + 5 would wrap to 3 in 32 bits.
        millisecs const left = deadline.Remaining();
        EXPECT_FALSE(deadline.IsInfinite()) << ms;
        EXPECT_LE(left, ms);
        // Rounded up: a little time gone still leaves the last millisecond.
        EXPECT_GE(std::uint64_t{left} + 5, ms) << ms;
    }
}

TEST(OsDeadlineTest, ZeroHasPassedAtOnceAndInfiniteNeverComes)
{
    EXPECT_EQ(Os::Deadline(0).Remaining(), 0u);
    Os::Deadline const never(Os::Infinite);
    EXPECT_TRUE(never.IsInfinite());
    EXPECT_EQ(never.Remaining(), Os::Infinite);
}

TEST(OsDeadlineTest, WaitingWhatRemainsReachesTheDeadline)
{
    // A wait of Remaining() must never leave time over: rounding down would
    // make a caller wake a fraction early and wait again for nothing.
    for (int round = 0; round < 5; ++round) {
        Os::Deadline const deadline(7);
        // After 1.3 of the 7 ms, 5.7 are left and Remaining() gives 6. Rounded down to 5, the
        // sleep could end 0.7 ms early.
        std::this_thread::sleep_for(std::chrono::microseconds(1300));
        std::this_thread::sleep_for(std::chrono::milliseconds(deadline.Remaining()));
        EXPECT_GE(MonotonicNanoseconds(), Nanoseconds(deadline.AsTimespec())) << round;
        EXPECT_EQ(deadline.Remaining(), 0u) << round;
    }
}

TEST(OsDeadlineTest, TimespecIsTheSameMomentOnTheMonotonicClock)
{
    for (millisecs ms : {0u, 1u, 999u, 1000u, 2500u, 0xFFFFFFFEu}) {
        // The deadline takes its own clock reading between these two, so its end must lie between
        // before + ms and after + ms.
        std::int64_t const before = MonotonicNanoseconds();
        timespec const end = Os::Deadline(ms).AsTimespec();
        std::int64_t const after = MonotonicNanoseconds();
        EXPECT_GE(end.tv_nsec, 0) << ms;
        EXPECT_LT(end.tv_nsec, 1000000000) << ms;
        std::int64_t const asked = static_cast<std::int64_t>(ms) * 1000000;
        EXPECT_GE(Nanoseconds(end), before + asked) << ms;
        EXPECT_LE(Nanoseconds(end), after + asked) << ms;
    }
}

TEST(OsDeadlineTest, InfiniteHasNoTimespec)
{
    // The statement runs in a child process, so neither the capture nor the trap reaches the other
    // tests.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Os::Deadline(Os::Infinite).AsTimespec();
        },
        "Trap: 'm_infinite' is TRUE");
}
