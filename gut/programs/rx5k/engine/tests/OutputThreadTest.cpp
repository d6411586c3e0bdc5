// The output thread's frame rule and loop on the engine's injected clocks,
// with recorders for the frame's work and a plain file as the watchdog.
#include "programs/rx5k/engine/OutputThread.h"

#include "playback/merrow/engine_clock.h"
#include "playback/merrow/frame_scheduling.h"
#include "playback/merrow/refresh_period.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/StepPacer.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

struct FrameCase {
    Os::TimeMs now;
    std::uint32_t period;
    FrameSlot slot;
};

// Each case is a start time, a period and the whole slot expected, compared field by field through
// FrameSlot's defaulted equality. In the first wrap case 0xFFFFFFFF leaves 95 over a multiple of
// 100, so the next grid point is 5 ms on, which wraps to 4, and the frame lasts 5 + 100 = 105 ms.
TEST(OutputFrameRuleTest, AFrameStartsOnTheGridOrIsLengthenedToIt)
{
    FrameCase const cases[] = {
        {1000, 40, {1000, 40, 0}},
        {1015, 40, {1000, 25, -15}},
        {1030, 40, {1040, 50, 10}},
        // Exactly half a period past: lengthened, never shortened below half.
        {1020, 40, {1040, 60, 20}},
        {1039, 40, {1040, 41, 1}},
        {1001, 40, {1000, 39, -1}},
        // A period of 0 counts as 1: every time is on the grid.
        {1234, 0, {1234, 1, 0}},
        {7, 1, {7, 1, 0}},
        // Across the wrap of the 32-bit clock the next grid point wraps too.
        {0xFFFFFFFFu, 100, {Os::TimeMs(4), 105, 5}},
        {0xFFFFFFFFu, 40, {Os::TimeMs(0xFFFFFFF0u), 25, -15}},
    };
    for (FrameCase const& c : cases)
        EXPECT_EQ(AlignFrame(c.now, c.period), c.slot) << "now " << std::uint32_t(c.now) << " period " << c.period;
}

// Puts the output thread on two hand-driven clocks and records what each frame is given. The hooks
// are plain function pointers, so they reach the fixture through s_test, which has to be set
// before a frame runs and stay set until the thread has ended.
class OutputThreadTest : public ::testing::Test {
protected:
    OutputThreadTest() : m_root(m_dir.Path())
    {
        PlaybackAPI::SetRefreshPeriodMs(40);
        std::filesystem::create_directory(m_dir / "dev");
        m_dir.WriteFile("dev/rx5wdt", "");
        Os::Watchdog::SetPause([this](unsigned int ms) { m_pacer.Pause(ms); });
        s_test = this;
        pb::SetEngineClock(pb::EngineClock{&m_local, &m_network, &Sleep});
        SetOutputFrameWork(OutputFrameWork{&Refresh, &Idle});
    }
    ~OutputThreadTest() override
    {
        // The thread has to end first: its hooks use s_test, the clocks and m_frames, and the
        // frame work may be swapped only while no thread runs. In a test that started no thread
        // there is nothing to wait for.
        StopOutputThread();
        SetOutputFrameWork(DefaultOutputFrameWork());
        pb::SetEngineClock(pb::DefaultEngineClock());
        s_test = nullptr;
        m_pacer.Release();
        Os::Watchdog::Shutdown();
        // The pause hook captures this fixture, so it is dropped before m_pacer is destroyed.
        Os::Watchdog::SetPause(nullptr);
        PlaybackAPI::SetRefreshPeriodMs(40);
    }

    struct Frame {
        std::uint32_t frameTime;
        std::uint32_t deadline;
    };

    // The idle work sleeps to the deadline: both clocks move by that much.
    static void Sleep(unsigned int ms)
    {
        s_test->m_local.Advance(ms);
        s_test->m_network.Advance(ms);
    }
    static void Refresh(Os::TimeMs const& frameTime, Os::TimeMs const& deadline)
    {
        // With the thread started, this runs on it while the test reads from its own thread, hence
        // the lock.
        qor::checked_lock const hold(s_test->m_lock);
        s_test->m_frames.push_back({std::uint32_t(frameTime), std::uint32_t(deadline)});
        // Asked here because this runs on the same thread as the frame itself.
        s_test->m_frameScheduling = pb::HasFrameScheduling();
    }
    static void Idle(Os::TimeMs const& deadline)
    {
        // The refresh moves neither clock, so the difference is the slot's full length. The
        // unsigned subtraction also holds when the deadline has wrapped past zero.
        std::uint32_t const now = std::uint32_t(pb::EngineLocalMs());
        Sleep(std::uint32_t(deadline) - now);
        // Far slower than the engine: the test looks at the frames as they come.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<Frame> Frames()
    {
        // Returns a copy, so the caller can walk the frames without holding the lock that the next
        // Refresh needs.
        qor::checked_lock const hold(m_lock);
        return m_frames;
    }
    bool AwaitFrames(std::size_t count)
    {
        // Gives up after 5000 waits of at least 1 ms, so a loop that makes no frames fails the
        // test instead of hanging it.
        for (int i = 0; i < 5000 && Frames().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Frames().size() >= count;
    }

    static inline OutputThreadTest* s_test = nullptr;
    testsupport::TempDir m_dir;
    testsupport::ScopedRootPrefix m_root;
    testsupport::StepPacer m_pacer;
    // The clocks start far apart so that a mix-up shows: frame times come out near 1000, deadlines
    // near 5000. 1015 is 15 ms past a grid point of the 40 ms period.
    testsupport::ManualSource m_local{5000};
    testsupport::ManualSource m_network{1015};
    qor::checked_mutex m_lock;
    std::vector<Frame> m_frames GUT_GUARDED_BY(m_lock);
    bool m_frameScheduling GUT_GUARDED_BY(m_lock) = false;
    testsupport::ScopedLogRecorder const m_log{"OutputThreadTest"};
    // The comma expression calls NodeAppLogContext() and then passes only the name. The mask lets
    // the Debug lines about adjustments through to be counted.
    testsupport::ScopedLogMask const m_debug{(NodeAppLogContext(), "NodeApp"), Os::Log::All};
};

TEST_F(OutputThreadTest, AFrameAlignsOnTheNetworkClockAndEndsOnTheLocalDeadline)
{
    FrameSlot const slot = RunOutputFrame();
    EXPECT_EQ(slot, (FrameSlot{1000, 25, -15}));
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].frameTime, 1000u);
    EXPECT_EQ(Frames()[0].deadline, 5025u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Refresh adjust -15ms"), 1u);
    // The idle sleep ended on the grid: the next frame needs no adjustment.
    EXPECT_EQ(RunOutputFrame(), (FrameSlot{1040, 40, 0}));
    // Sets only the network clock, back from 1080, to 10 ms before the grid point at 1040; the
    // frame is lengthened by those 10 ms.
    m_network.Set(1030);
    EXPECT_EQ(RunOutputFrame(), (FrameSlot{1040, 50, 10}));
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Refresh adjust 10ms"), 1u);
}

TEST_F(OutputThreadTest, ARefreshRateOfZeroOrAboveAThousandKeepsThePeriodWithOneWarning)
{
    ASSERT_TRUE(SetOutputRefreshRate(25, NodeAppLogContext()));
    EXPECT_EQ(PlaybackAPI::GetRefreshPeriodMs(), 40u);
    // 1001 is the first rate whose period would round down to 0.
    for (unsigned int const rate : {0u, 1001u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(SetOutputRefreshRate(rate, NodeAppLogContext())) << rate;
        EXPECT_EQ(PlaybackAPI::GetRefreshPeriodMs(), 40u) << rate;
    }
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Refresh rate 0 Hz refused, the period stays 40ms"), 1u);
    ASSERT_TRUE(SetOutputRefreshRate(1000, NodeAppLogContext()));
    EXPECT_EQ(PlaybackAPI::GetRefreshPeriodMs(), 1u);
    // 1000 / 42 is 23.8, cut to 23.
    ASSERT_TRUE(SetOutputRefreshRate(42, NodeAppLogContext()));
    EXPECT_EQ(PlaybackAPI::GetRefreshPeriodMs(), 23u);
}

TEST_F(OutputThreadTest, TheThreadRunsUnderTheWatchdogAndTakesARateChangeAtTheNextFrame)
{
    Os::Watchdog::Initialize();
    StartOutputThread();
    ASSERT_TRUE(AwaitFrames(3));
    // Registering clears one bit of the mask and unregistering sets it again. The thread registers
    // before its first frame, so after three frames the bit must be clear.
    EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFEu) << "the thread is registered";
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Initial DMX output rate set to 25Hz"), 1u);
    bool permitted = false;
    // Asked on a throwaway thread, so the test's own thread keeps its scheduling; the join makes
    // the result ready to read.
    std::thread([&permitted] { permitted = pb::RequestFrameScheduling(); }).join();
    {
        // The scope ends before Frames() is called below, which takes the same lock.
        qor::checked_lock const hold(m_lock);
        EXPECT_EQ(m_frameScheduling, permitted) << "the frames run with the engine's frame scheduling where permitted";
    }
    ASSERT_TRUE(SetOutputRefreshRate(20, NodeAppLogContext()));
    std::size_t const changed = Frames().size();
    // Four more frames leave room for the one that may still use the old period and for the one
    // that moves onto the new grid, with two left to measure the 50 ms step.
    ASSERT_TRUE(AwaitFrames(changed + 4));
    StopOutputThread();
    EXPECT_FALSE(IsOutputThreadRunning());
    EXPECT_EQ(Os::WatchdogThreadData::M_threadMaskPool.load(), 0xFFFFFFFFu) << "unregistered at its end";

    std::vector<Frame> const frames = Frames();
    // On the old grid up to the change; on the new one from the frame after
    // it (the one under way may have read either period).
    for (std::size_t i = 1; i + 1 < changed; ++i)
        EXPECT_EQ(frames[i].frameTime - frames[i - 1].frameTime, 40u) << "frame " << i;
    // From network time 1160, for example, the first frame on the 50 ms grid is stamped 1150 and
    // lasts 40 ms, so the next one starts at 1200.
    for (std::size_t i = changed + 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].frameTime % 50, 0u) << "frame " << i;
    EXPECT_EQ(frames.back().frameTime - frames[frames.size() - 2].frameTime, 50u);
}

} // namespace
