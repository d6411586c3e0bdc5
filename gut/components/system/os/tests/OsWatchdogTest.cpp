/*
 * Drives the static Watchdog interface with a temporary file as its device and a pacer in place of
 * the real pause. The feeding thread writes one blank per step and then pauses, so the file's size
 * counts the feeds, and Advance lets a test move on by exact steps. Registered threads report
 * through Update; once all have reported, the count of silent steps starts again, and when it
 * reaches the timeout the feeding stops. The state is shared by the whole process, so each test
 * has to leave it shut down and without registrations.
 */
#include "system/os/oswatchdog.h"

#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/StepPacer.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

using Os::Watchdog;
using testing::ElementsAre;

namespace {

// The watchdog with a plain file as its device and its feeding thread moved
// on step by step.
class OsWatchdogTest : public ::testing::Test {
protected:
    OsWatchdogTest() : m_root(m_dir.Path())
    {
        std::filesystem::create_directory(m_dir / "dev");
        m_device = m_dir.WriteFile("dev/rx5wdt", "");
        // Set before any test calls Initialize, so the feeding thread meets the pacer at its very
        // first pause.
        Watchdog::SetPause([this](unsigned int ms) { m_pacer.Pause(ms); });
    }
    ~OsWatchdogTest() override
    {
        // The order matters: a feeding thread held in the pacer has to be let go before the
        // shutdown, and the hook, which refers to this object, is removed only after that.
        m_pacer.Release();
        Watchdog::Disable();
        Watchdog::Shutdown();
        Watchdog::SetPause(nullptr);
    }

    std::string Fed() const { return testsupport::TempDir::ReadFile(m_device); }

    testsupport::TempDir m_dir;
    // Built from the path of m_dir, so it has to be declared after it; it is then also destroyed
    // first.
    testsupport::ScopedRootPrefix m_root;
    std::string m_device;
    testsupport::StepPacer m_pacer;
};

// A registered thread that checks in when told and otherwise keeps quiet.
class Worker {
public:
    Worker()
        : m_thread([this] {
              Watchdog::RegisterThread();
              // A plain field, made visible to other threads by the later store to m_ready.
              m_id = Os::Thread::GetId();
              Watchdog::Update();
              m_ready = true;
              while (!m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              // Unregistering takes no id and acts on the calling thread, so the worker has to do
              // it itself.
              Watchdog::UnregisterThread();
          })
    {
        // Returns only when the thread is registered and has reported once, so a test can count on
        // both.
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Worker()
    {
        m_stop = true;
        m_thread.join();
    }
    Os::ThreadId Id() const { return m_id; }

private:
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    Os::ThreadId m_id = 0;
    // Declared last: members are initialised in this order, so the flags and the id are ready
    // before the thread that uses them starts.
    std::thread m_thread;
};

TEST_F(OsWatchdogTest, FeedsOnceAStepAndDisarmsOnShutdown)
{
    Watchdog::Initialize();
    ASSERT_TRUE(m_pacer.WaitUntilPaused());
    // The first feed comes before the first pause, so every count in these tests starts at 1.
    EXPECT_EQ(Fed(), " ");
    ASSERT_TRUE(m_pacer.Advance(2));
    EXPECT_EQ(Fed(), "   ");
    EXPECT_EQ(m_pacer.LastPauseMs(), 1000u);

    m_pacer.Release();
    Watchdog::Shutdown();
    std::string const fed = Fed();
    // Once released, the thread may feed a few more times before the shutdown, so only a minimum
    // is known: three blanks and the closing V.
    ASSERT_GE(fed.size(), 4u);
    EXPECT_EQ(fed.back(), 'V');
    EXPECT_EQ(fed.find_first_not_of(' '), fed.size() - 1);
}

TEST_F(OsWatchdogTest, SilentThreadIsNamedAtHalfTheTimeOutAndFeedingStopsAtIt)
{
    Watchdog::Initialize();
    ASSERT_TRUE(m_pacer.WaitUntilPaused());
    ASSERT_NE(Watchdog::RegisterThread(), nullptr);
    Worker silent;
    Watchdog::Update(); // both have reported: a complete cycle
    Watchdog::Enable(10);
    EXPECT_TRUE(Watchdog::IsEnabled());
    EXPECT_EQ(Watchdog::GetTimeout(), 10u);

    // This thread reports every second, but the cycle never completes because the worker stays
    // silent. From step 5, half of 10, the worker is listed. Steps 1 to 9 feed, giving 10 bytes
    // with the first one, and steps 10 to 12 add nothing.
    for (unsigned int second = 1; second <= 12; ++second) {
        Watchdog::Update();
        ASSERT_TRUE(m_pacer.Advance());
        SCOPED_TRACE(second);
        EXPECT_EQ(Watchdog::IsInJeopardy(), second >= 5);
        if (second >= 5)
            EXPECT_THAT(Watchdog::GetJeopardyList(), ElementsAre(silent.Id()));
        else
            EXPECT_TRUE(Watchdog::GetJeopardyList().empty());
        EXPECT_EQ(Fed().size(), 1 + std::min(second, 9u));
    }

    // Disabling during the stall feeds again at the next step.
    Watchdog::Disable();
    EXPECT_FALSE(Watchdog::IsInJeopardy());
    ASSERT_TRUE(m_pacer.Advance());
    EXPECT_EQ(Fed().size(), 11u);
    Watchdog::UnregisterThread();
}

TEST_F(OsWatchdogTest, CompleteCycleStartsTheCountAgain)
{
    Watchdog::Initialize();
    ASSERT_TRUE(m_pacer.WaitUntilPaused());
    Watchdog::RegisterThread();
    Watchdog::Update();
    Watchdog::Enable(4);
    ASSERT_TRUE(m_pacer.Advance(3)); // nobody reported: 3 of 4
    EXPECT_TRUE(Watchdog::IsInJeopardy());
    // The only registered thread reports, which completes the cycle at once, without waiting for
    // the next step.
    Watchdog::Update();
    EXPECT_FALSE(Watchdog::IsInJeopardy());
    ASSERT_TRUE(m_pacer.Advance(3));
    // One feed at the start and two times three steps make 7. Had the count gone on from 3, the
    // next step would have reached 4 and stopped the feeding.
    EXPECT_EQ(Fed().size(), 7u);
    Watchdog::UnregisterThread();
}

TEST_F(OsWatchdogTest, EnabledWithoutRegisteredThreadsFeedsEveryStep)
{
    Watchdog::Initialize();
    ASSERT_TRUE(m_pacer.WaitUntilPaused());
    Watchdog::Enable(2);
    ASSERT_TRUE(m_pacer.Advance(5));
    // With nobody registered no report can be missing, so all five steps feed in spite of the
    // timeout of 2.
    EXPECT_EQ(Fed(), std::string(6, ' '));
}

TEST_F(OsWatchdogTest, RegistrationTakesTheLowestFreeBit)
{
    EXPECT_EQ(Watchdog::RegisterThread(), nullptr); // not initialised
    Watchdog::Initialize();
    Os::WatchdogThreadData* mine = Watchdog::RegisterThread();
    ASSERT_NE(mine, nullptr);
    // Registering again in the same thread returns the same record and takes no second bit.
    EXPECT_EQ(Watchdog::RegisterThread(), mine);
    EXPECT_EQ(mine->GetMask(), 1u);
    {
        Worker other;
        // Free bits are ones. This thread holds bit 0 and the worker bit 1, which leaves
        // 0xFFFFFFFC.
        EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFCu);
    }
    Watchdog::UnregisterThread();
    // A second call finds nothing to remove and must not disturb the pool.
    Watchdog::UnregisterThread();
    EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFFu);
    std::uint32_t bit = 0;
    std::thread([&] {
        bit = Watchdog::RegisterThread()->GetMask();
        Watchdog::UnregisterThread();
    }).join();
    EXPECT_EQ(bit, 1u);
}

// A component's thread may end after the watchdog (the process's end runs
// them in that order): its record goes with its unregistration all the same,
// and nothing registers until the next start.
TEST_F(OsWatchdogTest, AThreadStillRegisteredAtTheShutdownFreesItsRecordWhenItUnregisters)
{
    Watchdog::Initialize();
    {
        // The inner scope makes the worker unregister in its destructor, after the shutdown.
        Worker late;
        EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFEu);
        m_pacer.Release();
        Watchdog::Shutdown();
        EXPECT_EQ(Watchdog::RegisterThread(), nullptr);
    }
    EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFFu) << "the bit came back";
    Watchdog::Initialize();
    ASSERT_NE(Watchdog::RegisterThread(), nullptr);
    EXPECT_EQ(Watchdog::RegisterThread()->GetMask(), 1u);
    Watchdog::UnregisterThread();
}

TEST_F(OsWatchdogTest, WithoutDeviceNoThreadRuns)
{
    std::filesystem::remove(m_device);
    Watchdog::Initialize();
    ASSERT_NE(Watchdog::RegisterThread(), nullptr);
    Watchdog::Enable(1);
    Watchdog::Update();
    Watchdog::UnregisterThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pause hook was never called, so no feeding thread ran, although registering and setting
    // the timeout still work.
    EXPECT_EQ(m_pacer.LastPauseMs(), 0u);
    EXPECT_EQ(Watchdog::GetTimeout(), 1u);
}

TEST_F(OsWatchdogTest, DescriptorZeroIsAValidDevice)
{
    int const input = dup(0);
    ASSERT_GE(input, 0);
    // Opening a file takes the lowest free descriptor, so with 0 closed the device gets 0. Code
    // that took 0 for a failure would never feed.
    close(0);
    Watchdog::Initialize();
    bool const paused = m_pacer.WaitUntilPaused();
    m_pacer.Release();
    // Comes before the original input is restored, because dup2 onto 0 would replace a device that
    // is still open there.
    Watchdog::Shutdown();
    dup2(input, 0);
    close(input);
    EXPECT_TRUE(paused);
    EXPECT_EQ(Fed().back(), 'V');
}

TEST_F(OsWatchdogTest, DefaultPauseIsASecondAndShutdownCutsItShort)
{
    Watchdog::SetPause(nullptr);
    Watchdog::Initialize();
    // Feeds fall at about 0 and 1 second, so after 1.5 seconds there are two blanks and the thread
    // is in the middle of its second pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Fed(), "  ");
    auto const start = std::chrono::steady_clock::now();
    Watchdog::Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(Fed(), "  V");
}

TEST_F(OsWatchdogTest, ThirtyThirdRegistrationIsFatal)
{
    // The 32 threads end without unregistering and so keep their bits, which leaves none for the
    // next registration.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Watchdog::Initialize();
            std::vector<std::thread> threads;
            for (int i = 0; i < 32; ++i)
                threads.emplace_back([] { Watchdog::RegisterThread(); });
            for (std::thread& t : threads)
                t.join();
            Watchdog::RegisterThread();
        },
        "Trap: '!mask' is TRUE");
}

} // namespace
