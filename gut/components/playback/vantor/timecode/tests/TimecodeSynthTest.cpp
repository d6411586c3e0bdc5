// The synthesiser on a time of the test's own: learning, passing frames on,
// bridging dropouts and bad frames, its counts and limits, muting, and the
// wrap of the millisecond clock.

#include "playback/vantor/timecode/tests/SynthRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using pb::Timecode::Synth;
using synthtest::Emitted;

pb::Timecode::Id const SynthId(7, VirtualDevice::Id(VirtualDevice::Timecode, 0));

Lumadex::TimecodeOptions Options(unsigned regen = 30, unsigned freeWheel = 10, bool regenForever = false)
{
    Lumadex::TimecodeOptions options;
    options.type = Hardware::TimecodeTypeLtc;
    options.format = Hardware::TimecodeFormatEbu25;
    options.nRegenFrames = regen;
    options.nFreeWheelFrames = freeWheel;
    options.regenForever = regenForever;
    return options;
}

std::string At(int index)
{
    return Hardware::Timecode::Frame(Hardware::Timecode::Index(index), 25.0).toString();
}

// 10:00:00:00 at 25 frames a second.
constexpr int Ten = 10 * 3600 * 25;

class TimecodeSynthTest : public ::testing::Test {
protected:
    explicit TimecodeSynthTest(std::uint64_t start = 5000000) { Reset(start); }

    // A new time, recorder and no synthesiser.
    void Reset(std::uint64_t start)
    {
        if (m_time)
            m_time->Release();
        m_synth.reset();
        m_recorder.reset();
        m_time = std::make_unique<synthtest::VirtualTime>(start);
        m_recorder = std::make_unique<synthtest::Recorder>(*m_time);
    }

    void TearDown() override
    {
        m_time->Release();
        if (m_synth)
            m_synth->Stop();
    }

    Synth& Make(Lumadex::TimecodeOptions const& options)
    {
        m_synth = std::make_unique<Synth>(
            SynthId, pb::Timecode::SynthEnvironment{m_time.get(), m_time.get(), nullptr, m_recorder.get()});
        m_synth->Configure(options);
        m_synth->Start();
        Settle();
        return *m_synth;
    }
    void Settle()
    {
        ASSERT_TRUE(m_time->WaitBlocked([this] { return m_synth->GetState() == Synth::Learn; }));
    }
    // Time passes a millisecond at a time, the thread running each step out.
    void Pass(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            m_time->Advance(1);
            Settle();
        }
    }
    // The frame at that index arrives now.
    void Feed(int index)
    {
        m_synth->Input(Os::TimeMs(static_cast<std::uint32_t>(m_time->Now())),
                       Hardware::Timecode::Frame(Hardware::Timecode::Index(index), 25.0));
        Settle();
    }
    // Frames first to first + count - 1, `every` ms apart, the first now.
    void FeedRun(int first, int count, int every = 40)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                Pass(every);
            Feed(first + i);
        }
    }
    std::uint32_t Now() const { return static_cast<std::uint32_t>(m_time->Now()); }
    std::vector<Emitted> Synthesised() const
    {
        std::vector<Emitted> found;
        for (Emitted const& e : m_recorder->Frames())
            if (e.synthesised)
                found.push_back(e);
        return found;
    }

    std::unique_ptr<synthtest::VirtualTime> m_time;
    std::unique_ptr<synthtest::Recorder> m_recorder;
    testsupport::ScopedLogRecorder m_log{"SynthTest"};
    std::unique_ptr<Synth> m_synth;
};

TEST_F(TimecodeSynthTest, LearnsTenFramesThenPassesOnAndBridgesADropout)
{
    Make(Options());
    FeedRun(Ten, 10);
    EXPECT_EQ(m_recorder->Count(), 0u) << "the learned frames go nowhere";
    EXPECT_EQ(m_synth->GetState(), Synth::Learn);

    Pass(40);
    Feed(Ten + 10);
    EXPECT_EQ(m_synth->GetState(), Synth::Watch);
    Pass(40);
    Feed(Ten + 11);
    std::uint32_t const last = Now();
    std::vector<Emitted> passed = m_recorder->Frames();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].frame, "10:00:00:10");
    EXPECT_FALSE(passed[0].synthesised);
    EXPECT_EQ(passed[0].interval, 0.0) << "the first emitted frame has no interval";
    EXPECT_EQ(passed[1].interval, 40.0);
    EXPECT_EQ(passed[1].type, Hardware::TimecodeTypeLtc);
    EXPECT_EQ(passed[1].format, Hardware::TimecodeFormatEbu25);

    // The input stops: floor(40 + 4 + 0.5) = 44 ms after the last frame,
    // then 30 frames 40 ms apart, one step each.
    Pass(43);
    EXPECT_TRUE(Synthesised().empty());
    Pass(1);
    ASSERT_EQ(Synthesised().size(), 1u);
    Pass(40 * 30);
    std::vector<Emitted> const made = Synthesised();
    ASSERT_EQ(made.size(), 30u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].at - last, 44u + 40u * i);
        EXPECT_EQ(made[i].frame, At(Ten + 12 + static_cast<int>(i)));
        EXPECT_EQ(made[i].interval, i == 0 ? 44.0 : 40.0);
    }
    EXPECT_EQ(m_synth->GetState(), Synth::Learn);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Timecode ID Node:7:Timecode:0 at input count 12 exceeded Watch "
                                                 "state interval of 44ms, last valid frame was 10:00:00:11"),
              1u);

    // Learning again: the next 10 frames go nowhere, the 11th is passed on.
    m_recorder->Clear();
    Pass(500);
    FeedRun(Ten + 100, 10);
    EXPECT_EQ(m_recorder->Count(), 0u);
    Pass(40);
    Feed(Ten + 110);
    EXPECT_EQ(m_recorder->Count(), 1u);
}

TEST_F(TimecodeSynthTest, AFrameOutOfRhythmInWatchStartsSynthesisFromTheLastGoodOne)
{
    struct Row {
        char const* what;
        int gap;  // ms after the last good frame
        int step; // frames after it
        char const* line;
    };
    std::vector<Row> const rows{
        {"early", 30, 1,
         "Timecode ID Node:7:Timecode:0 device frame 10:00:00:12 at input count 12 exceeded averaged interval of "
         "40.000000ms by -10.000000ms, last valid frame was 10:00:00:11"},
        {"a step of two", 40, 2,
         "Timecode ID Node:7:Timecode:0 device frame 10:00:00:13 at input count 12 exceeded averaged delta of "
         "1.000000 by 1.000000 frames, last valid frame was 10:00:00:11"},
        // The deadline comes first: the late frame then starts a new run.
        {"late", 50, 1,
         "Timecode ID Node:7:Timecode:0 at input count 12 exceeded Watch state interval of 44ms, last valid frame "
         "was 10:00:00:11"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Reset(5000000);
        m_log->Clear();
        Make(Options());
        FeedRun(Ten, 12);
        std::uint32_t const last = Now();
        ASSERT_EQ(m_recorder->Count(), 2u);
        Pass(row.gap);
        Feed(Ten + 11 + row.step);
        EXPECT_EQ(m_log->Count(Os::Log::Information, row.line), 1u);
        if (row.gap <= 44) {
            EXPECT_EQ(m_synth->GetState(), Synth::Synthesis) << "a bad frame in Watch switches at once";
        }
        EXPECT_EQ(m_recorder->Count() - Synthesised().size(), 2u) << "the bad frame is not passed on";
        Pass(100 - row.gap);
        std::vector<Emitted> const made = Synthesised();
        ASSERT_GE(made.size(), 2u);
        // A bad frame is seen as the thread wakes a millisecond before the
        // deadline, which it does not move; a dropout at the deadline.
        EXPECT_EQ(made[0].at - last, row.gap < 44 ? 43u : 44u);
        EXPECT_EQ(made[0].frame, "10:00:00:12");
        EXPECT_EQ(made[1].frame, "10:00:00:13");
    }
}

TEST_F(TimecodeSynthTest, LimitsOfTheCounts)
{
    // nRegenFrames 0 still makes one frame.
    Make(Options(0));
    FeedRun(Ten, 12);
    Pass(300);
    EXPECT_EQ(Synthesised().size(), 1u);
    EXPECT_EQ(m_synth->GetState(), Synth::Learn);
}

TEST_F(TimecodeSynthTest, NoFreeWheelFramesSynthesisesAtOnceAtTheFormatsRate)
{
    // The first frame switches to Watch with no average: the deadline has
    // passed, so synthesis starts without a sleep. A zero interval is paced
    // at the format's 40 ms; a zero step repeats the frame.
    Make(Options(5, 0));
    Feed(Ten);
    std::uint32_t const first = Now();
    std::vector<Emitted> made = Synthesised();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].at, first);
    EXPECT_EQ(m_recorder->Frames().front().synthesised, false) << "the input frame itself went first";
    std::vector<std::uint32_t> const sleeps = m_time->Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 40u) << "only synthesis paces";
    Pass(40 * 5);
    made = Synthesised();
    ASSERT_EQ(made.size(), 5u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].frame, "10:00:00:00");
        EXPECT_EQ(made[i].at - first, 40u * i);
    }
    EXPECT_EQ(m_synth->GetState(), Synth::Learn);
}

TEST_F(TimecodeSynthTest, FramesAtOneInstantAreSynthesisedAtTheFormatsRate)
{
    Make(Options(3, 3));
    for (int i = 0; i < 4; ++i)
        Feed(Ten + i);
    Pass(200);
    std::vector<Emitted> const made = Synthesised();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1].at - made[0].at, 40u);
    EXPECT_EQ(made[2].frame, At(Ten + 6));
}

TEST_F(TimecodeSynthTest, RegeneratingForeverRunsUntilStop)
{
    Make(Options(30, 10, true));
    FeedRun(Ten, 12);
    Pass(44 + 40 * 99);
    EXPECT_EQ(Synthesised().size(), 100u);
    EXPECT_EQ(m_synth->GetState(), Synth::Synthesis);
    EXPECT_EQ(Synthesised().back().frame, At(Ten + 111));
}

// Synthesis keeps to a grid of the learned interval from its first frame:
// a wake-up 3 ms late is made up by the next wait, and one later than a
// whole interval starts the grid again from itself, without a burst.
TEST_F(TimecodeSynthTest, ALateWakeUpIsMadeUpAndAStallStartsTheGridAgain)
{
    Make(Options(30, 10, true));
    FeedRun(Ten, 12);
    Pass(44);
    ASSERT_EQ(Synthesised().size(), 1u);
    std::uint32_t const first = Now();
    Pass(39);
    m_time->Advance(4);
    Settle();
    Pass(37);
    m_time->Advance(85);
    Settle();
    Pass(40);
    std::vector<std::uint32_t> at;
    for (Emitted const& e : Synthesised())
        at.push_back(e.at - first);
    EXPECT_EQ(at, (std::vector<std::uint32_t>{0, 43, 80, 165, 205}));
    EXPECT_EQ(Synthesised().back().frame, At(Ten + 16)) << "one step a frame";
}

TEST_F(TimecodeSynthTest, MutedTheStatesRunOnButNothingGoesOut)
{
    Make(Options(3));
    m_synth->DisableEmit();
    FeedRun(Ten, 12);
    EXPECT_EQ(m_synth->GetState(), Synth::Watch);
    Pass(44 + 80);
    EXPECT_EQ(m_synth->GetState(), Synth::Learn);
    EXPECT_EQ(m_recorder->Count(), 0u);
    m_synth->EnableEmit();
    Pass(40);
    FeedRun(Ten + 100, 11);
    EXPECT_EQ(m_recorder->Count(), 1u);
}

TEST_F(TimecodeSynthTest, AnOptionChangeTakesEffectOnTheRunningThread)
{
    Make(Options(30));
    m_synth->Configure(Options(2, 3));
    FeedRun(Ten, 4);
    EXPECT_EQ(m_synth->GetState(), Synth::Watch) << "the free-wheel count is read at the next frame";
    Pass(44 + 200);
    EXPECT_EQ(Synthesised().size(), 2u);
}

class TimecodeSynthWrapTest : public TimecodeSynthTest {
protected:
    // 300 ms before the 32-bit stamp wraps.
    TimecodeSynthWrapTest() : TimecodeSynthTest(0x1FFFFFFFFull - 300) {}
};

TEST_F(TimecodeSynthWrapTest, TimesCompareAcrossTheWrap)
{
    Make(Options(5));
    FeedRun(Ten, 12);
    EXPECT_LT(Now(), 300u) << "the last frames came after the wrap";
    std::uint32_t const last = Now();
    Pass(44 + 40 * 5);
    std::vector<Emitted> const made = Synthesised();
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0].at - last, 44u);
    std::vector<Emitted> const all = m_recorder->Frames();
    EXPECT_EQ(all[1].interval, 40.0);
}

} // namespace

namespace {

// On the real clock: Stop in the middle of a synthesis without end, with
// frames still arriving from another thread, ends the thread after the
// current interval, and nothing is emitted after it.
TEST(TimecodeSynthRealClockTest, StopEndsASynthesisUnderInput)
{
    synthtest::Recorder recorder(Os::MonotonicClock());
    Synth synth(SynthId, {&Os::MonotonicClock(), &pb::Timecode::ThreadSleeper(), nullptr, &recorder});
    synth.Configure(Options(0, 0, true));
    synth.Start();
    std::atomic<bool> feeding{true};
    std::thread input([&] {
        for (int i = 0; i < 500 && feeding.load(); ++i) {
            synth.Input(Os::MonotonicClock().Stamp(),
                        Hardware::Timecode::Frame(Hardware::Timecode::Index(Ten + i), 25.0));
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.Count() < 5 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(recorder.Count(), 5u);
    feeding.store(false);
    input.join();
    auto const before = std::chrono::steady_clock::now();
    synth.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(synth.IsRunning());
    std::size_t const count = recorder.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.Count(), count);
}

} // namespace
