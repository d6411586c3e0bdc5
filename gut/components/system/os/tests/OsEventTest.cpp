/*
 * Checks Os::Event in its two modes, chosen by the last argument of Create. A manual event stays
 * set, and releases its waiters, until Reset; an automatic one is cleared by the wait that takes
 * it, so one Set releases one waiter. The threaded tests count successful waits in an atomic and
 * join the threads before the event goes out of scope.
 */
#include "system/os/osevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Os::Event;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(OsEventTest, ManualResetStaysSetUntilReset)
{
    Event event;
    event.Create(false, nullptr, false);
    auto start = Clock::now();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_LT(Clock::now() - start, 50ms);

    event.Set();
    start = Clock::now();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(Os::Infinite));
    EXPECT_TRUE(event.Wait(100));
    EXPECT_LT(Clock::now() - start, 50ms);
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    // Create may be called again on the same object; the first argument true makes it start set.
    event.Create(true, nullptr, false);
    EXPECT_TRUE(event.Wait(0));
}

TEST(OsEventTest, TimedWaitOnAnEventNobodySetsTimesOut)
{
    Event event;
    event.Create(false, nullptr, false);
    auto const start = Clock::now();
    EXPECT_FALSE(event.Wait(100));
    auto const waited = Clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
}

TEST(OsEventTest, SetWakesEveryWaiterOfAManualEvent)
{
    Event event;
    event.Create(false, nullptr, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000))
                ++woken;
        });
    // Gives the threads time to start waiting; one that comes late still passes, since the event
    // stays set.
    std::this_thread::sleep_for(10ms);
    auto const start = Clock::now();
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 3);
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(OsEventTest, AutomaticResetWakesOneWaiterAndClears)
{
    Event event;
    event.Create(false, nullptr, true);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000))
                ++woken;
        });
    // Set may run before either thread waits: the event then stays set until the first of them
    // takes it.
    event.Set();
    for (int i = 0; i < 2000 && woken < 1; ++i)
        std::this_thread::sleep_for(1ms);
    // Time in which a second waiter would wake if the one Set had released both.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(event.Wait(0));

    // Taking a set event without waiting clears it as well.
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}
