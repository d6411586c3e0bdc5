#include "zubnet/zubnet_timer.h"

#include "system/os/oslogwriter.h"
#include "system/os/osthread.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/StepPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ZubNet::Timer;
using ZubNet::TimerManager;

namespace {

// Time stands still until the test moves it; the thread's sleeps end one at a
// time as the test lets them.
class FakeClock : public TimerManager::Clock, public testsupport::StepPacer {
public:
    Os::MillisecondSource const& Monotonic() const override { return m_time.Monotonic(); }
    Os::MillisecondSource const& Wall() const override { return m_time.Wall(); }
    void Sleep(unsigned int ms) override { Pause(ms); }
    void Wake() override { StepPacer::Wake(); }

    // Never back.
    void Set(std::uint64_t now) { m_time.AdvanceTo(now); }

    // Wall-clock stamps differ from the monotonic times, so that a test sees which one Expiry gets.
    static constexpr std::uint64_t stamp_offset = 5000000;

private:
    testsupport::ManualClock m_time{1000, 1000 + stamp_offset};
};

// Records the stamp of every call; answers the scripted periods in turn, then 0.
class RecordingTimer : public Timer {
public:
    explicit RecordingTimer(TimerManager& manager) : Timer(manager) {}
    ~RecordingTimer() override { Stop(); }

    std::vector<std::uint32_t> Stamps() const
    {
        qor::checked_lock hold(m_lock);
        return m_stamps;
    }
    std::size_t Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_stamps.size();
    }

    std::vector<unsigned int> m_results;
    // Runs on the timer thread inside each call, after it is recorded.
    std::function<void()> m_action;

protected:
    unsigned int Expiry(Os::TimeMs now) override
    {
        unsigned int result = 0;
        {
            qor::checked_lock hold(m_lock);
            m_stamps.push_back(static_cast<std::uint32_t>(now));
            if (m_stamps.size() <= m_results.size())
                result = m_results[m_stamps.size() - 1];
        }
        if (m_action)
            m_action();
        return result;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<std::uint32_t> m_stamps GUT_GUARDED_BY(m_lock);
};

std::uint32_t StampAt(std::uint64_t now)
{
    return static_cast<std::uint32_t>(now + FakeClock::stamp_offset);
}

class ZubNetTimerTest : public ::testing::Test {
protected:
    // Moves the clock and lets the thread run one pass.
    void PassAt(std::uint64_t now)
    {
        m_clock.Set(now);
        ASSERT_TRUE(m_clock.Advance());
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    FakeClock m_clock;
    TimerManager m_manager{&m_clock};
};

TEST_F(ZubNetTimerTest, FiresOncePerPeriodFromThePassTimeWithoutMakingUpLateness)
{
    RecordingTimer timer(m_manager);
    timer.Start(250);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    // The first pass finds it not due and sleeps until it is.
    EXPECT_EQ(m_clock.LastPauseMs(), 250u);
    EXPECT_EQ(timer.Calls(), 0u);

    PassAt(1250);
    EXPECT_EQ(timer.Stamps(), std::vector<std::uint32_t>{StampAt(1250)});
    EXPECT_EQ(m_clock.LastPauseMs(), 250u);

    // Woken early: not due, and the sleep is what is left.
    PassAt(1400);
    EXPECT_EQ(timer.Calls(), 1u);
    EXPECT_EQ(m_clock.LastPauseMs(), 100u);

    // A late pass fires once, and the next expiry counts from it.
    PassAt(2100);
    EXPECT_EQ(timer.Calls(), 2u);
    EXPECT_EQ(m_clock.LastPauseMs(), 250u);
    PassAt(2349);
    EXPECT_EQ(timer.Calls(), 2u);
    PassAt(2350);
    EXPECT_EQ(timer.Stamps(), (std::vector<std::uint32_t>{StampAt(1250), StampAt(2100), StampAt(2350)}));
}

TEST_F(ZubNetTimerTest, StartKeepsTheRunningPeriodAndARestartTakesTheNewOne)
{
    RecordingTimer timer(m_manager);
    timer.Start(250);
    timer.Start(40);
    EXPECT_EQ(timer.GetPeriod(), 250u);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    EXPECT_EQ(m_clock.LastPauseMs(), 250u);

    // A second timer keeps the thread while the first is restarted.
    RecordingTimer other(m_manager);
    other.Start(10000);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    timer.Start(40);
    EXPECT_EQ(timer.GetPeriod(), 40u);
    PassAt(1039);
    EXPECT_EQ(timer.Calls(), 0u);
    PassAt(1040);
    EXPECT_EQ(timer.Calls(), 1u);
    EXPECT_EQ(m_clock.LastPauseMs(), 40u);
}

TEST_F(ZubNetTimerTest, AnExpiryResultBecomesThePeriod)
{
    RecordingTimer timer(m_manager);
    timer.m_results = {100, 0};
    timer.Start(500);
    ASSERT_TRUE(m_clock.WaitUntilPaused());

    PassAt(1500);
    EXPECT_EQ(timer.GetPeriod(), 100u);
    EXPECT_EQ(m_clock.LastPauseMs(), 100u);
    PassAt(1600);
    EXPECT_EQ(timer.Calls(), 2u);
    // 0 keeps the period it has.
    EXPECT_EQ(timer.GetPeriod(), 100u);
    PassAt(1700);
    EXPECT_EQ(timer.Calls(), 3u);
}

TEST_F(ZubNetTimerTest, ThePeriodOfTheDueTimerAndTheNextExpiryOfTheOthersBoundTheSleep)
{
    RecordingTimer slow(m_manager);
    RecordingTimer fast(m_manager);
    // The fast one first: a timer added while the thread sleeps waits for that sleep to end.
    fast.Start(300);
    slow.Start(700);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    EXPECT_EQ(m_clock.LastPauseMs(), 300u);
    PassAt(1300);
    EXPECT_EQ(fast.Calls(), 1u);
    EXPECT_EQ(m_clock.LastPauseMs(), 300u);
    PassAt(1600);
    // The slow one is due at 1700.
    EXPECT_EQ(m_clock.LastPauseMs(), 100u);
    PassAt(1700);
    EXPECT_EQ(slow.Calls(), 1u);
    EXPECT_EQ(fast.Calls(), 2u);
    EXPECT_EQ(m_clock.LastPauseMs(), 200u);
}

TEST_F(ZubNetTimerTest, TheSleepIsBoundedForTheWatchdog)
{
    struct Case {
        bool enabled;
        unsigned int timeoutSeconds;
        unsigned int bound;
    };
    Case const cases[] = {{false, 0, 1000}, {true, 5, 4250}, {true, 1, 250}, {true, 60, 59250}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.timeoutSeconds);
        // No device is open, so this only sets the figures the thread reads.
        if (c.enabled)
            Os::Watchdog::Enable(c.timeoutSeconds);
        RecordingTimer timer(m_manager);
        timer.Start(100000);
        ASSERT_TRUE(m_clock.WaitUntilPaused());
        PassAt(m_clock.Monotonic().Now());
        EXPECT_EQ(m_clock.LastPauseMs(), c.bound);
        Os::Watchdog::Disable();
        timer.Stop();
    }
}

TEST_F(ZubNetTimerTest, AStoppedTimerLeavesItsSlotToTheNextOne)
{
    RecordingTimer a(m_manager), b(m_manager), c(m_manager), d(m_manager);
    a.Start(1000);
    b.Start(1000);
    c.Start(1000);
    b.Stop();
    EXPECT_EQ(m_manager.GetSlots(), (std::vector<Timer const*>{&a, nullptr, &c}));
    d.Start(1000);
    b.Start(1000);
    EXPECT_EQ(m_manager.GetSlots(), (std::vector<Timer const*>{&a, &d, &c, &b}));
    // The slots never shrink.
    a.Stop();
    b.Stop();
    c.Stop();
    d.Stop();
    EXPECT_EQ(m_manager.GetSlots(), (std::vector<Timer const*>{nullptr, nullptr, nullptr, nullptr}));
    EXPECT_FALSE(m_manager.HasThread());
}

TEST_F(ZubNetTimerTest, APeriodOfZeroIsRefused)
{
    testsupport::ScopedLogRecorder log;
    RecordingTimer timer(m_manager);
    timer.Start(0);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(m_manager.HasThread());
    auto const texts = log->Texts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](std::string const& t) { return t.find("with a period of 0 ms") != std::string::npos; }),
              texts.end());
}

TEST_F(ZubNetTimerTest, AThrowingExpiryIsLoggedAndTheTimerRunsOnWithItsPeriod)
{
    struct Case {
        char const* name;
        std::function<void()> thrower;
        char const* logged;
    };
    Case const cases[] = {
        {"qor", [] { throw qor::runtime(L"no route"); }, "expiry error: no route"},
        {"std", [] { throw std::runtime_error("bad state"); }, "expiry error: bad state"},
        {"other", [] { throw 7; }, "expiry error: unknown exception"},
    };
    testsupport::ScopedNoFloodControl flood;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLogRecorder log;
        RecordingTimer timer(m_manager);
        timer.m_results = {90};
        timer.m_action = c.thrower;
        timer.Start(200);
        ASSERT_TRUE(m_clock.WaitUntilPaused());
        std::uint64_t const start = m_clock.Monotonic().Now();
        PassAt(start + 200);
        PassAt(start + 400);
        EXPECT_EQ(timer.Calls(), 2u);
        EXPECT_EQ(timer.GetPeriod(), 200u);
        EXPECT_TRUE(m_manager.HasThread());

        std::vector<testsupport::LogRecord> records = log->Records();
        auto const errors = std::count_if(records.begin(), records.end(), [&](testsupport::LogRecord const& r) {
            return r.severity == Os::Log::Error && r.context == "ZubNet.Timer.Expiry" &&
                   r.text.rfind("Timer ", 0) == 0 && r.text.find("RecordingTimer") != std::string::npos &&
                   r.text.find(c.logged) != std::string::npos;
        });
        EXPECT_EQ(errors, 2);
        timer.Stop();
    }
}

TEST_F(ZubNetTimerTest, StoppingTheLastTimerFromItsExpiryEndsTheThreadWithoutJoiningItself)
{
    RecordingTimer timer(m_manager);
    timer.m_action = [&] { timer.Stop(); };
    timer.Start(100);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    m_clock.Set(m_clock.Monotonic().Now() + 100);
    unsigned long const pauses = m_clock.Pauses();
    m_clock.Wake();
    ASSERT_TRUE(testsupport::Eventually([&] { return timer.Calls() == 1 && !m_manager.HasThread(); }, 5000, 5));
    EXPECT_FALSE(timer.IsRunning());
    // It ended after that pass, without another sleep.
    EXPECT_EQ(m_clock.Pauses(), pauses);

    // A later start makes a new thread, which collects the old one.
    timer.m_action = nullptr;
    timer.Start(100);
    EXPECT_TRUE(m_manager.HasThread());
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    PassAt(m_clock.Monotonic().Now() + 100);
    EXPECT_EQ(timer.Calls(), 2u);
}

TEST_F(ZubNetTimerTest, RestartingFromInsideExpiryKeepsTheThread)
{
    RecordingTimer timer(m_manager);
    std::vector<Os::ThreadId> threads;
    timer.m_action = [&] {
        threads.push_back(Os::Thread::GetId());
        timer.Stop();
        timer.Start(30);
    };
    timer.Start(100);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    PassAt(m_clock.Monotonic().Now() + 100);
    EXPECT_TRUE(m_manager.HasThread());
    EXPECT_EQ(timer.GetPeriod(), 30u);
    PassAt(m_clock.Monotonic().Now() + 30);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
    timer.m_action = nullptr;
}

TEST_F(ZubNetTimerTest, StopWaitsForTheExpiryUnderWayAndNoneFollows)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RecordingTimer timer(m_manager);
    timer.m_action = [&] {
        if (timer.Calls() == 1) {
            entered.set_value();
            released.wait();
        }
    };
    RecordingTimer other(m_manager);
    other.Start(50000);
    timer.Start(100);
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    m_clock.Set(m_clock.Monotonic().Now() + 100);
    m_clock.Wake();
    entered.get_future().wait();

    auto stopped = std::async(std::launch::async, [&] { timer.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    PassAt(m_clock.Monotonic().Now() + 1000);
    EXPECT_EQ(timer.Calls(), 1u);
}

TEST_F(ZubNetTimerTest, StartsAndStopsFromManyThreadsLeaveNoTimerBehind)
{
    m_clock.Release();
    constexpr int threads = 6;
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for (int i = 0; i < threads * 2; ++i)
        timers.push_back(std::make_unique<RecordingTimer>(m_manager));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::minstd_rand random(t);
            auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            for (int step = 0; step < 20000 && std::chrono::steady_clock::now() < end; ++step) {
                RecordingTimer& timer = *timers[random() % timers.size()];
                if (random() % 2)
                    timer.Start(1 + random() % 5);
                else
                    timer.Stop();
                m_clock.Set(m_clock.Monotonic().Now() + 1);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (auto& timer : timers)
        timer->Stop();
    EXPECT_FALSE(m_manager.HasThread());
    for (Timer const* slot : m_manager.GetSlots())
        EXPECT_EQ(slot, nullptr);
}

// The real clocks, with the machine loaded by other work: no firing comes
// early, and each one comes near its period after the last. A loaded
// machine wakes every thread late, so the lateness allowed grows by what
// the test's own thread saw of it meanwhile.
TEST(ZubNetTimerRealTimeTest, PeriodsAndJitterOnTheRealClock)
{
    Os::Log::Writer::Guard quiet("SysLog");
    TimerManager manager;
    struct Measured : Timer {
        explicit Measured(TimerManager& manager) : Timer(manager) {}
        ~Measured() override { Stop(); }
        unsigned int Expiry(Os::TimeMs) override
        {
            // Read before the lock: a test thread put off while it holds
            // the lock must not make this firing look late and the next early.
            auto const now = std::chrono::steady_clock::now();
            qor::checked_lock hold(lock);
            times.push_back(now);
            names.push_back(Os::Thread::GetName(Os::Thread::GetId()));
            return 0;
        }
        std::size_t Count()
        {
            qor::checked_lock hold(lock);
            return times.size();
        }
        qor::checked_mutex lock;
        std::vector<std::chrono::steady_clock::time_point> times GUT_GUARDED_BY(lock);
        std::vector<qor::string<wchar_t>> names GUT_GUARDED_BY(lock);
    };
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    // A count of firings, not a span of time: a loaded machine delays each
    // one a little, and a fixed span then holds one fewer.
    constexpr std::size_t SlowFirings = 6;
    constexpr std::size_t FastFirings = 15;
    constexpr double Nap = 10;
    Measured slow(manager);
    Measured fast(manager);
    auto const start = std::chrono::steady_clock::now();
    slow.Start(250);
    fast.Start(100);
    // How late the machine woke this thread: the worst and the mean.
    double worstWake = 0;
    double wakes = 0;
    int naps = 0;
    for (; naps < 1000 && (slow.Count() < SlowFirings || fast.Count() < FastFirings); ++naps) {
        auto const before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(Nap));
        double const late = std::max(0.0, ms(before, std::chrono::steady_clock::now()) - Nap);
        worstWake = std::max(worstWake, late);
        wakes += late;
    }
    slow.Stop();
    fast.Stop();
    double const meanWake = naps ? wakes / naps : 0;
    std::printf("this thread woke late by %.2f ms at worst, %.2f ms on average\n", worstWake, meanWake);

    auto check = [&](Measured& timer, double period, std::size_t firings) {
        qor::checked_lock hold(timer.lock);
        ASSERT_GE(timer.times.size(), firings);
        // Each firing sets the next one period after its own pass, so the
        // k-th comes no sooner than k periods after the start, however late
        // the ones before it were. The monotonic millisecond may tick just
        // before the test's clock does.
        for (std::size_t k = 0; k < timer.times.size(); ++k)
            EXPECT_GE(ms(start, timer.times[k]), static_cast<double>(k + 1) * period - 1.5) << "firing " << k;
        double worst = 0;
        double sum = 0;
        for (std::size_t i = 1; i < timer.times.size(); ++i) {
            double const interval = ms(timer.times[i - 1], timer.times[i]);
            worst = std::max(worst, interval - period);
            sum += interval;
        }
        double const mean = sum / static_cast<double>(timer.times.size() - 1);
        std::printf("period %.0f ms: %zu firings, mean interval %.2f ms, worst lateness %.2f ms\n", period,
                    timer.times.size(), mean, worst);
        EXPECT_LT(worst, 80.0 + worstWake);
        EXPECT_LT(mean, period * 1.15 + meanWake);
        for (qor::string<wchar_t> const& name : timer.names)
            EXPECT_EQ(name, L"ZubNetTimer");
    };
    check(slow, 250, SlowFirings);
    check(fast, 100, FastFirings);
    EXPECT_FALSE(manager.HasThread());
}

// The process's manager serves timers built without one.
TEST(ZubNetTimerProcessTest, TheProcessManagerRunsDefaultTimers)
{
    Os::Log::Writer::Guard quiet("SysLog");
    struct Counting : Timer {
        ~Counting() override { Stop(); }
        unsigned int Expiry(Os::TimeMs) override
        {
            ++calls;
            return 0;
        }
        std::atomic<int> calls{0};
    } timer;
    timer.Start(20);
    EXPECT_TRUE(TimerManager::Get().HasThread());
    EXPECT_TRUE(testsupport::Eventually([&] { return timer.calls.load() >= 2; }, 3000, 5));
    timer.Stop();
    EXPECT_FALSE(TimerManager::Get().HasThread());
}

} // namespace

// The process's manager goes with the process even when the exit comes from
// an Expiry, on the thread it would otherwise wait for.
TEST(ZubNetTimerProcessTest, AnExitFromInsideAnExpiryEndsTheProcessCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Os::Log::Writer::Guard quiet("SysLog");
            // The exit waits until this thread is done with what the exit destroys.
            static std::atomic<bool> started{false};
            struct Exiting : Timer {
                unsigned int Expiry(Os::TimeMs) override
                {
                    while (!started.load())
                        std::this_thread::yield();
                    std::exit(3);
                }
            };
            static Exiting timer;
            timer.Start(10);
            started.store(true);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::exit(1);
        },
        testing::ExitedWithCode(3), "");
}
