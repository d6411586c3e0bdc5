/*
 * Checks waits that keep an application's pump running instead of blocking its thread. A fake pump
 * registers itself as the handler, and a wait on that thread calls it in slices until the event is
 * set, time runs out or the application quits. Setting the event wakes the pump, and the end of
 * the outermost wait is reported to it once. Other threads, and waits without a handler, block
 * plainly and return a different timeout result.
 */
#include "system/os/ospseudoblock.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

using Os::PseudoBlockEvent;
using Os::PseudoBlockWait;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A pump that waits for a wake-up as the application's would wait for a
// message, and records how it was called.
class FakePump : public PseudoBlockEvent::Handler {
public:
    FakePump() { PseudoBlockEvent::RegisterHandler(*this); }
    // Unregistering names no handler, so a test keeps one pump at a time and declares it before
    // its events.
    ~FakePump() { PseudoBlockEvent::UnregisterHandler(); }

    void PseudoBlockProcess(unsigned int ms) override
    {
        // Recorded before the work runs, so work that looks at the number of slices already sees
        // the current one.
        slices.push_back(ms);
        activeDuringProcess = activeDuringProcess && PseudoBlockWait::IsActive();
        if (work)
            work();
        // Taken only after the work: the work may set an event or wait again, and both lead back
        // into functions that lock this mutex.
        qor::checked_lock lock(m_mutex);
        m_wake.wait_for(lock.native(), std::chrono::milliseconds(ms), [&]() GUT_REQUIRES(m_mutex) { return m_woken; });
        // The flag remembers a wake-up that came before the sleep, and clearing it lets the next
        // slice sleep again.
        m_woken = false;
    }
    void PseudoBlockWakeup() override
    {
        qor::checked_lock lock(m_mutex);
        m_woken = true;
        ++wakeups;
        m_wake.notify_all();
    }
    void PseudoBlockExit() override { ++exits; }

    std::vector<unsigned int> slices;
    std::function<void()> work;
    // Atomic because wake-ups come from the setting thread; the slices and exits are touched by
    // the waiting thread.
    std::atomic<int> wakeups{0};
    int exits = 0;
    bool activeDuringProcess = true;

private:
    qor::checked_mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken GUT_GUARDED_BY(m_mutex) = false;
};

} // namespace

TEST(OsPseudoBlockTest, APumpedWaitTimesOutWithTheRemainingTime)
{
    FakePump pump;
    PseudoBlockEvent event;
    auto const start = Clock::now();
    EXPECT_FALSE(event.Wait(200));
    EXPECT_GE(Clock::now() - start, 200ms);
    ASSERT_FALSE(pump.slices.empty());
    // Each slice is bounded by the time left, so later ones may shrink but never grow.
    EXPECT_LE(pump.slices.front(), 200u);
    for (std::size_t i = 1; i < pump.slices.size(); ++i)
        EXPECT_LE(pump.slices[i], pump.slices[i - 1]);
    EXPECT_TRUE(pump.activeDuringProcess);
    EXPECT_FALSE(PseudoBlockWait::IsActive());
    EXPECT_EQ(pump.exits, 1);
    EXPECT_EQ(event.WaitEx(30), PseudoBlockEvent::WaitPumpTimedOut);
}

TEST(OsPseudoBlockTest, ASetFromAnotherThreadEndsTheWaitWithinASlice)
{
    FakePump pump;
    PseudoBlockEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.Set();
    });
    auto const start = Clock::now();
    // Without a deadline nothing shortens a slice, so each one has the full length.
    EXPECT_TRUE(event.Wait(Os::Infinite));
    EXPECT_LT(Clock::now() - start, 5s);
    setter.join();
    EXPECT_GE(pump.wakeups, 1);
    for (unsigned int slice : pump.slices)
        EXPECT_EQ(slice, PseudoBlockEvent::Slice);
}

TEST(OsPseudoBlockTest, AnEventAlreadySetIsSeenAfterTheFirstSlice)
{
    FakePump pump;
    // Starts out set, yet the pump still gets one slice before the wait answers.
    PseudoBlockEvent event(true);
    EXPECT_EQ(event.WaitEx(50), PseudoBlockEvent::WaitSet);
    EXPECT_EQ(pump.slices.size(), 1u);
}

TEST(OsPseudoBlockTest, OtherThreadsWaitPlainly)
{
    FakePump pump;
    PseudoBlockEvent event;
    // The pump was registered on the test's thread, so this one blocks without it and gets the
    // plain timeout result.
    std::thread([&] {
        EXPECT_EQ(event.WaitEx(20), PseudoBlockEvent::WaitTimedOut);
        event.Set();
        EXPECT_EQ(event.WaitEx(0), PseudoBlockEvent::WaitSet);
    }).join();
    EXPECT_TRUE(pump.slices.empty());
    EXPECT_EQ(pump.exits, 0);
}

TEST(OsPseudoBlockTest, QuittingEndsAWait)
{
    FakePump pump;
    testsupport::TestApplication application(L"PseudoBlockTest");
    PseudoBlockEvent event;
    pump.work = [&] {
        // The wait has no timeout, so quitting in the second slice is what ends it.
        if (pump.slices.size() == 2)
            application.Quit(0);
    };
    EXPECT_EQ(event.WaitEx(Os::Infinite), PseudoBlockEvent::WaitQuitting);
    EXPECT_EQ(pump.slices.size(), 2u);
    // Once quitting, a wait answers at once without pumping.
    EXPECT_FALSE(event.Wait(1000));
    EXPECT_EQ(pump.slices.size(), 2u);
}

TEST(OsPseudoBlockTest, NestedWaitsOnTwoEventsEndWithOneExit)
{
    FakePump pump;
    PseudoBlockEvent outer;
    PseudoBlockEvent inner;
    bool nested = false;
    pump.work = [&] {
        // The inner wait pumps too and calls this work again; the flag stops it from nesting
        // further.
        if (nested)
            return;
        nested = true;
        EXPECT_FALSE(inner.Wait(20));
        // The inner wait has ended, but the outer one still runs, so no exit is reported yet.
        EXPECT_EQ(pump.exits, 0);
        outer.Set();
    };
    EXPECT_TRUE(outer.Wait(5000));
    EXPECT_EQ(pump.exits, 1);
}

TEST(OsPseudoBlockTest, WaitingTwiceOnOneEventIsFatal)
{
    // Runs in a child process. If the second wait were allowed, the child would exit with 0 and
    // the check would fail.
    EXPECT_EXIT(
        {
            FakePump pump;
            PseudoBlockEvent event;
            pump.work = [&] { event.Wait(10); };
            event.Wait(1000);
            _exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(OsPseudoBlockTest, WithoutAHandlerEveryWaitIsPlain)
{
    PseudoBlockEvent event;
    EXPECT_EQ(event.WaitEx(10), PseudoBlockEvent::WaitTimedOut);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    // A marker ending with no pump to tell is harmless.
    {
        // The marker alone makes a wait count as active, for as long as its scope lasts.
        PseudoBlockWait wait;
        EXPECT_TRUE(PseudoBlockWait::IsActive());
    }
    EXPECT_FALSE(PseudoBlockWait::IsActive());
}
