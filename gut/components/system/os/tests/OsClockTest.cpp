#include "system/os/osclock.h"

#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <sys/auxv.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

bool ReadInOrder(timespec const& a, timespec const& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec <= b.tv_nsec;
}

Os::ClockMs WallNow()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<Os::ClockMs>(now.tv_sec) * 1000 + static_cast<Os::ClockMs>(now.tv_usec) / 1000;
}

} // namespace

TEST(OsClockTest, TheMonotonicSourceNeverGoesBackAndKeepsUpWithASleep)
{
    Os::MillisecondSource const& clock = Os::MonotonicClock();
    Os::ClockMs const start = clock.Now();
    Os::ClockMs last = start;
    for (int i = 0; i < 100000; ++i) {
        Os::ClockMs const now = clock.Now();
        ASSERT_GE(now, last);
        last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(clock.Now() - start, 20u);
    // The plain function reads the same source.
    EXPECT_GE(Os::GetMonotonicMillisecs(), last);
}

TEST(OsClockTest, TheWallSourceIsTheSystemTimeAndItsStampTheSystemsTimeStamp)
{
    Os::ClockMs const before = WallNow();
    Os::ClockMs const wall = Os::WallClock().Now();
    std::uint32_t const stamp = Os::GetMillisecs();
    Os::ClockMs const after = WallNow();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
    EXPECT_LE(static_cast<std::uint32_t>(stamp - static_cast<std::uint32_t>(before)),
              static_cast<std::uint32_t>(after - before));
}

TEST(OsClockTest, TheCoarseWallSourceIsTheWallClockAFewMillisecondsLate)
{
    // It moves on the kernel's ticks, which a busy or idle machine may
    // deliver late: a lag of a few ticks is its nature, one of 100 ms a fault.
    constexpr Os::ClockMs Lag = 100;
    for (int i = 0; i < 1000; ++i) {
        Os::ClockMs const before = WallNow();
        Os::ClockMs const coarse = Os::CoarseWallClock().Now();
        Os::ClockMs const after = WallNow();
        ASSERT_LE(coarse, after) << i;
        ASSERT_GE(coarse + Lag, before) << i;
    }
}

TEST(OsClockTest, TheSourcesReadTheKernelsOwnReaderWhereItHasOneAndItReadsTheSameClocks)
{
    // A lookup that failed would cost every coarse stamp the C library's
    // wrapper again, silently.
    if (getauxval(AT_SYSINFO_EHDR) != 0) {
        EXPECT_NE(Os::clock_reader.load(), &clock_gettime);
    }
    Os::ClockReader const reader = Os::clock_reader.load();
    for (clockid_t const id : {CLOCK_REALTIME_COARSE, CLOCK_MONOTONIC, CLOCK_REALTIME}) {
        timespec before, read, after;
        ASSERT_EQ(clock_gettime(id, &before), 0);
        ASSERT_EQ(reader(id, &read), 0) << id;
        ASSERT_EQ(clock_gettime(id, &after), 0);
        EXPECT_TRUE(ReadInOrder(before, read)) << id;
        EXPECT_TRUE(ReadInOrder(read, after)) << id;
    }
}

TEST(OsClockTest, AStampIsTheLow32BitsOfTheReading)
{
    testsupport::ManualClock clock(0xFFFFFFF0, 0x500000007);
    EXPECT_EQ(clock.Monotonic().Stamp(), 0xFFFFFFF0u);
    EXPECT_EQ(clock.Wall().Stamp(), 7u);
    // Time passes on both; the stamp wraps where the reading does not.
    clock.AdvanceToStamp(0x10);
    EXPECT_EQ(clock.Monotonic().Now(), 0x100000010u);
    EXPECT_EQ(clock.Monotonic().Stamp(), 0x10u);
    EXPECT_EQ(clock.Wall().Now(), 0x500000027u);
    // The system time is set back: the monotonic source goes on unmoved.
    clock.SetWall(1000);
    EXPECT_EQ(clock.Wall().Now(), 1000u);
    EXPECT_EQ(clock.Monotonic().Now(), 0x100000010u);
}
