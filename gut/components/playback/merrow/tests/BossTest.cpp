// The frame on the engine's clocks: the idle sleep to the deadline, the
// step timing and its reports, a playback whose timers throw, and the
// coordinator's life on the host's threads.

#include "playback/merrow/boss.h"

#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/device.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using merrowtest::Replicated;

// One node number serves the engine, the output it creates and the key the tests insert the engine
// under.
constexpr std::uint32_t Node = 3;

// Transmits are what a frame must always reach.
std::atomic<int> g_refreshes{0};
std::atomic<int> g_transmits{0};
// Makes the output's Refresh throw. The fixture's constructor resets the two counters but not this
// flag, so a test that raises it must lower it again.
std::atomic<bool> g_engineThrows{false};

class CountingOutput : public pb::PhysicalEngine {
public:
    CountingOutput() : pb::PhysicalEngine(Node, PhysicalDevice::Id(PhysicalDevice::DmxAcn, 0, 0, 0, 1)) {}
    void Sync() override {}
    void Refresh() override
    {
        // The throw comes before the count, so g_refreshes holds only refreshes that completed.
        if (g_engineThrows.load())
            throw std::runtime_error("engine broken");
        g_refreshes.fetch_add(1);
    }
    void Transmit() override { g_transmits.fetch_add(1); }
    bool IsTransmitting() const override { return true; }
    void StopTransmit() override {}
};

// A virtual DMX engine with a single output. The id it adds is the same one CountingOutput gives
// itself, so the two must be changed together.
class CountingEngine : public pb::VirtualEngine {
public:
    CountingEngine() : pb::VirtualEngine(Node, VirtualDevice::Id(VirtualDevice::DMX, 1))
    {
        AddPhysicalEngine(PhysicalDevice::Id(PhysicalDevice::DmxAcn, 0, 0, 0, 1));
    }
    void RefreshHighlights() override {}
    bool MatchRecord(Lumadex::PatchRecord const&) const override { return false; }
    std::unique_ptr<pb::PhysicalEngine> CreatePhysicalEngine(PhysicalDevice::Id const&) override
    {
        return std::make_unique<CountingOutput>();
    }
};

// A device whose refresh takes the time the test gives it.
class SlowDevice : public PlayDevice {
public:
    // Refresh moves the manual clock instead of sleeping, so a step lasts exactly `ms` and the
    // test takes no real time. The clock is held by reference and must outlive the device.
    SlowDevice(testsupport::ManualSource& clock, unsigned int ms) : PlayDevice(1), m_clock(clock), m_ms(ms) {}
    void Refresh() override { m_clock.Advance(m_ms); }

private:
    testsupport::ManualSource& m_clock;
    unsigned int m_ms;
};

// Fails on every call, so a test can see both what a frame does after the failure and how often it
// is logged.
class ThrowingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    void RefreshTimers(Os::TimeMs) override { throw qor::runtime(L"timers broken"); }
};

class CountingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    // Counts the call before the real refresh runs, so the call shows even if the base throws.
    void RefreshTimers(Os::TimeMs now) override
    {
        ++refreshes;
        PlayBack::RefreshTimers(now);
    }
    int refreshes = 0;
};

class BossTest : public ::testing::Test {
protected:
    BossTest()
    {
        // The counters are globals shared by every test in the program; without the reset a test
        // would start from its predecessor's totals.
        g_refreshes = 0;
        g_transmits = 0;
    }

    // Counts the logged lines that begin with `start`. rfind from position 0 can match only at the
    // very beginning, so text further along a line doesn't count.
    std::size_t Lines(std::string const& start) const
    {
        std::size_t n = 0;
        for (std::string const& text : log->Texts())
            n += text.rfind(start, 0) == 0;
        return n;
    }
    // Puts a slow device in the place of fixture 1, in both the owning map and the schedule. Both
    // entries must change together, or the frame would walk a pointer to the deleted device.
    void AddDevice(unsigned int ms)
    {
        auto* const device = new SlowDevice(clocks.local, ms);
        // On a first call operator[] makes a null entry and the delete does nothing; on a second
        // it frees the device of the earlier call.
        delete boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, 1}];
        boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, 1}] = device;
        boss.boss.m_schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, 1}] = device;
    }

    // Declared before the boss so that it is destroyed after it: the slow devices keep a reference
    // to clocks.local. The local clock starts at 1000, which is why a first deadline of 1040
    // leaves 40 ms.
    merrowtest::EngineClocks clocks{1000, 50000};
    merrowtest::ScopedBoss boss;
    testsupport::ScopedNoFloodControl noFlood;
    // The mask applies to a context that exists.
    Os::Log::Context const& timingContext = TimingLogContext();
    testsupport::ScopedLogMask timing{"PB.Boss.Timing", Os::Log::All};
    testsupport::ScopedLogRecorder log;
};

// The expected sleeps follow 32-bit wrapping arithmetic. From 0xFFFFFFF0 to 5 is 16 + 5 = 21 ms
// ahead, while 0xFFFFFFFE seen from 3 is 5 ms behind and gives no sleep. A plain `deadline > t1`
// would get both of these cases wrong.
TEST_F(BossTest, TheIdleStepSleepsExactlyTheTimeLeft)
{
    struct Case {
        char const* name;
        std::uint32_t t1;
        std::uint32_t deadline;
        std::vector<unsigned int> sleeps;
    };
    Case const cases[] = {
        {"early", 1000, 1040, {40}},
        {"across the wrap", 0xFFFFFFF0, 5, {21}},
        {"at the deadline", 1040, 1040, {}},
        {"past it", 1050, 1040, {}},
        {"past it across the wrap", 3, 0xFFFFFFFE, {}},
    };
    for (Case const& c : cases) {
        clocks.sleeps.clear();
        clocks.local.Set(c.t1);
        PlaybackAPI::DoIdleTime(c.deadline);
        EXPECT_EQ(clocks.sleeps, c.sleeps) << c.name;
    }
    // The manual sleeps end exactly on time here, so the overrun report must stay silent in every
    // case.
    EXPECT_EQ(Lines("Sleep took"), 0u);
}

TEST_F(BossTest, ASleepThatOverrunsIsReported)
{
    // The 40 ms sleep now lasts 43, which carries the clock from 1000 to 1043, 3 ms past the
    // deadline.
    clocks.oversleep = 3;
    PlaybackAPI::DoIdleTime(1040);
    EXPECT_EQ(log->Count(Os::Log::Debug, "Sleep took 43ms, exceeding frame period by 3ms"), 1u);
}

// Two frames on one engine: the first is slow but in time, the second is late. The deadline
// argument is on the local clock, the first argument on the engine's own time.
TEST_F(BossTest, ASlowStepIsNamedAndOnlyTheFirstLateOneReportsTheOverrun)
{
    boss.boss.GetEngines().Insert(Node, std::make_unique<CountingEngine>());
    // 25 of a 40 ms budget: more than half, within the deadline.
    AddDevice(25);
    PlaybackAPI::MainRefresh(50000, 1040);
    EXPECT_EQ(log->Count(Os::Log::Debug, "Playback device refresh has taken 25ms"), 1u);
    EXPECT_EQ(Lines("Refresh interval has been exceeded"), 0u);
    // Only the device step moves the manual clock. The timer step takes 0 ms and must not be
    // named.
    EXPECT_EQ(Lines("Playback timer refresh has taken"), 0u);

    log->Clear();
    // The second frame starts at 2000 with a deadline of 2040. Its device takes 50 ms and ends at
    // 2050, hence the 10 ms in the report.
    clocks.local.Set(2000);
    AddDevice(50);
    PlaybackAPI::MainRefresh(50040, 2040);
    EXPECT_EQ(log->Count(Os::Log::Debug, "Refresh interval has been exceeded by 10ms, last action taken is Playback "
                                         "device refresh, taking 50ms"),
              1u);
    EXPECT_EQ(Lines("Refresh interval has been exceeded"), 1u) << "every later step is late too";
    // One transmit for each frame: being late doesn't cost the second frame its output.
    EXPECT_EQ(g_transmits.load(), 2);
    // The engine's time comes from the first argument, not from the local clock, which stands at
    // 2050 by now.
    EXPECT_EQ(boss.boss.m_now, 50040u);
}

// One playback fails in every frame while its neighbour, the engine refresh and the transmit must
// go on as usual.
TEST_F(BossTest, APlaybackWhoseTimersThrowStillLeavesATransmit)
{
    boss.boss.GetEngines().Insert(Node, std::make_unique<CountingEngine>());
    boss.boss.m_playbacks[cloud::Guid(Gut::DeviceId(), 1)] =
        new ThrowingPlayBack(Replicated(Lumadex::PlayBackType_List, 1));
    auto* const after = new CountingPlayBack(Replicated(Lumadex::PlayBackType_List, 2));
    boss.boss.m_playbacks[cloud::Guid(Gut::DeviceId(), 2)] = after;
    for (int frame = 0; frame < 3; ++frame) {
        // Engine time and deadline advance by the same 40 ms as the local clock, so every frame
        // has its full budget and no overrun report mixes in.
        PlaybackAPI::MainRefresh(50000 + frame * 40, 1040 + frame * 40);
        clocks.local.Advance(40);
    }
    EXPECT_EQ(after->refreshes, 3) << "the playbacks after it are refreshed";
    EXPECT_EQ(g_refreshes.load(), 3);
    EXPECT_EQ(g_transmits.load(), 3);
    // The failures fall at local times 1000, 1040 and 1080, all within one second of the first
    // report, so the later two are not logged.
    EXPECT_EQ(Lines("Timer refresh of playback 1 failed: "), 1u) << "one Error a second";
    // After three frames the clock stands at 1120; this takes it to 2120, more than a second after
    // the report made at 1000.
    clocks.local.Advance(1000);
    PlaybackAPI::MainRefresh(51000, clocks.local.Now() + 40);
    EXPECT_EQ(Lines("Timer refresh of playback 1 failed: "), 2u);
}

TEST_F(BossTest, WhatEscapesAFrameIsLoggedAndTheNextFrameRuns)
{
    boss.boss.GetEngines().Insert(Node, std::make_unique<CountingEngine>());
    // The output throws a standard exception, not one of the qorlib kind, and MainRefresh must
    // still return normally to the test.
    g_engineThrows = true;
    PlaybackAPI::MainRefresh(50000, 1040);
    // Lowered before the checks and the next frame, since the flag is global and would also reach
    // later tests.
    g_engineThrows = false;
    EXPECT_EQ(log->Count(Os::Log::Error, "engine broken"), 1u);
    EXPECT_EQ(g_transmits.load(), 0) << "the rest of that frame is skipped";
    PlaybackAPI::MainRefresh(50040, 1080);
    EXPECT_EQ(g_transmits.load(), 1);
}

// The schedule is ordered by kind and then by fixture. Keys added as 500/2, 400/9, 500/1, 400/3
// must therefore run as 400/3, 400/9, 500/1, 500/2.
TEST_F(BossTest, DevicesRefreshInKeyOrderPixelMappedFirst)
{
    std::vector<std::uint32_t> order;
    class Noting : public PlayDevice {
    public:
        // Keeps a reference to the test's local vector, so no frame may run once the test body has
        // ended.
        Noting(std::uint32_t fixture, std::vector<std::uint32_t>& order) : PlayDevice(fixture), m_order(order) {}
        void Refresh() override { m_order.push_back(m_fixture); }

    private:
        std::vector<std::uint32_t>& m_order;
    };
    for (auto const& [kind, fixture] : {std::pair{500, 2u}, {400, 9u}, {500, 1u}, {400, 3u}}) {
        auto* const device = new Noting(fixture, order);
        // Every device is filed as Ordinary here, whatever its kind in the schedule. A frame that
        // walked m_devices instead would give 1, 2, 3, 9 and fail.
        boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        boss.boss.m_schedule[PlayDeviceKey{kind, fixture}] = device;
    }
    PlaybackAPI::MainRefresh(50000, 1040);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 9, 1, 2}));
    // A default key has the ordinary kind and the highest fixture number, so it sorts behind the
    // real ordinary devices.
    PlayDeviceKey const none;
    EXPECT_EQ(none.kind, 500);
    EXPECT_EQ(none.fixture, 0xFFFFFFFFu);
}

// The frame walks a copy of the schedule: each kind of change between
// frames must reach the next frame.
TEST_F(BossTest, TheNextFrameRefreshesTheScheduleAsChanged)
{
    std::vector<std::uint32_t> order;
    class Noting : public PlayDevice {
    public:
        Noting(std::uint32_t fixture, std::vector<std::uint32_t>& order) : PlayDevice(fixture), m_order(order) {}
        void Refresh() override { m_order.push_back(m_fixture); }

    private:
        std::vector<std::uint32_t>& m_order;
    };
    // Files the device in m_devices only. Each step below then changes the schedule itself, and a
    // device taken off the schedule still exists.
    auto const make = [&](std::uint32_t fixture) {
        auto* const device = new Noting(fixture, order);
        boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        return device;
    };
    PlayDeviceSchedule& schedule = boss.boss.m_schedule;
    schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, 1}] = make(1);
    schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, 2}] = make(2);
    std::uint32_t now = 50000;
    // Runs one frame and returns the fixtures it refreshed. The record is cleared first, so a
    // result never holds the previous frame's entries.
    auto const frame = [&] {
        order.clear();
        PlaybackAPI::MainRefresh(now, clocks.local.Now() + 40);
        now += 40;
        return order;
    };
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{1, 2})) << "unchanged";
    schedule.emplace(PlayDeviceKey{PlayDeviceKey::PixelMapped, 3}, make(3));
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{3, 1, 2})) << "added";
    schedule.erase(PlayDeviceKey{PlayDeviceKey::Ordinary, 1});
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{3, 2})) << "erased";
    // The number of entries stays the same and only the pointer differs, so a copy renewed on a
    // change of size would still refresh device 2. Device 4 runs in the place of key 2.
    schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, 2}] = make(4);
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{3, 4})) << "replaced under its key";
    schedule.clear();
    EXPECT_EQ(frame(), (std::vector<std::uint32_t>{})) << "cleared";
}

TEST(BossLifeTest, CleanWithoutABossIsSilent)
{
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;
    // A boss left by another test would be taken down by Clean and hide what is tested, so the
    // test stops here if there is one.
    ASSERT_EQ(Boss::s_pBoss, nullptr);
    Boss::Clean();
    EXPECT_TRUE(log->Texts().empty());
    EXPECT_EQ(Boss::s_pBoss, nullptr);
}

TEST(BossLifeTest, TheOutputThreadMayNotTakeTheBossDown)
{
    // The block runs in a child process, so its boss and output thread don't reach other tests.
    // DoIdleTime makes its caller the output thread. First that is a helper thread, and Clean from
    // another thread passes; then it is this thread, and the last Clean must trap. The brackets
    // are escaped because the expected text is a regular expression.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            merrowtest::EngineClocks clocks;
            Boss::s_pBoss = new Boss();
            std::thread output([] { PlaybackAPI::DoIdleTime(0); });
            output.join();
            // The host's thread may.
            std::thread([] { Boss::Clean(); }).join();
            Boss::s_pBoss = new Boss();
            PlaybackAPI::DoIdleTime(0);
            Boss::Clean();
        },
        "Trap: 'Os::Thread::GetId\\(\\) == s_outputThread");
}

} // namespace
