/*
 * Checks the simulated timecode source, which runs numbered instances, each with its own format,
 * rate, position and started state. Most tests create an instance, set and start it, wait until a
 * FrameRecorder holds enough frames, and stop it before they judge the result. The clocks run in
 * real time, so limits on elapsed time are loose where a busy machine could cause delay. Sequences
 * are compared as frame indexes at a given rate, which carries them across seconds.
 */
#include "hardware/hardware/timecode/timecode_device_sim.h"

#include "hardware/hardware/timecode/tests/FrameRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Hardware;
using namespace Hardware::Timecode;
using namespace std::chrono_literals;

namespace {

long long Ms(FrameRecorder::Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Each frame one on from the one before at the rate.
void ExpectConsecutive(std::vector<FrameRecorder::Received> const& frames, std::size_t from, std::size_t to,
                       double rate)
{
    // Comparing indexes instead of fields handles the carry: at 25 a second, 00:00:10:24 is 274
    // and 00:00:11:00 is 275. The end is exclusive, and a range of fewer than two frames checks
    // nothing.
    for (std::size_t i = from + 1; i < to; ++i)
        EXPECT_EQ(frames[i].frame.toIndex(rate).Value(), frames[i - 1].frame.toIndex(rate).Value() + 1)
            << frames[i - 1].frame.toString() << " then " << frames[i].frame.toString();
}

} // namespace

TEST(DeviceSimTest, InstancesAndUnknownNumbers)
{
    DeviceSim sim;
    FrameRecorder recorder(sim);
    EXPECT_EQ(sim.GetType(), TimecodeTypeSimulated);
    EXPECT_FALSE(sim.IsEnabled());
    EXPECT_FALSE(sim.IsActive());

    sim.Create(7);
    sim.Create(2);
    sim.Create(7); // exists: nothing
    EXPECT_EQ(sim.GetInstances(), (std::vector<std::uint32_t>{2, 7}));
    // Additions come in the order of creation, whereas GetInstances lists by rising number. The
    // repeated Create(7) emits nothing.
    EXPECT_EQ(recorder.Added(), (std::vector<Device::Id>{{&sim, 7}, {&sim, 2}}));

    // A new instance: enabled, stopped, rate 0, "Invalid".
    EXPECT_TRUE(sim.IsEnabled(7));
    EXPECT_FALSE(sim.IsStarted(7));
    EXPECT_EQ(sim.GetRate(7), 0);
    EXPECT_EQ(sim.GetFormat(7), TimecodeFormatInvalid);
    EXPECT_TRUE(sim.IsEnabled());

    // Unknown numbers: false, "Invalid", 0, and nothing created.
    EXPECT_FALSE(sim.Start(3));
    EXPECT_FALSE(sim.Stop(3));
    EXPECT_FALSE(sim.Enable(3));
    EXPECT_FALSE(sim.Disable(3));
    EXPECT_FALSE(sim.IsStarted(3));
    EXPECT_FALSE(sim.IsEnabled(3));
    EXPECT_FALSE(sim.SetFormat(3, TimecodeFormatEbu25));
    EXPECT_FALSE(sim.SetRate(3, 25));
    EXPECT_FALSE(sim.Jump(3, Frame(0, 0, 1, 0)));
    EXPECT_EQ(sim.GetFormat(3), TimecodeFormatInvalid);
    EXPECT_EQ(sim.GetRate(3), 0);
    EXPECT_EQ(sim.GetInstances().size(), 2u);

    // Format and rate follow each other: a format sets its rate, and setting a rate picks a
    // format, so 29.97 below gives the same format as 30.
    EXPECT_TRUE(sim.SetFormat(7, TimecodeFormatFilm24));
    EXPECT_EQ(sim.GetRate(7), 24);
    EXPECT_TRUE(sim.SetRate(2, 29.97));
    EXPECT_EQ(sim.GetFormat(2), TimecodeFormatSmpte30);

    // Device-wide switches reach every instance.
    EXPECT_TRUE(sim.Disable());
    EXPECT_FALSE(sim.IsEnabled(2));
    EXPECT_FALSE(sim.IsEnabled());
    EXPECT_TRUE(sim.Enable(2));
    // One enabled instance is enough for the whole device to count as enabled, though 7 is still
    // off here.
    EXPECT_TRUE(sim.IsEnabled());
    EXPECT_TRUE(sim.Enable());
    EXPECT_TRUE(sim.IsEnabled(7));

    EXPECT_TRUE(sim.Start(7));
    EXPECT_TRUE(sim.IsActive());
    EXPECT_TRUE(sim.Stop(7));
    EXPECT_FALSE(sim.IsActive());

    sim.Destroy(7);
    sim.Destroy(9); // unknown: removed all the same
    EXPECT_EQ(sim.GetInstances(), (std::vector<std::uint32_t>{2}));
    // Destroying the unknown number 9 also emits a removal, so removals need not pair up with
    // additions.
    EXPECT_EQ(recorder.Removed(), (std::vector<Device::Id>{{&sim, 7}, {&sim, 9}}));
}

TEST(DeviceSimTest, KeepsPaceOnItsThread)
{
    DeviceSim sim;
    FrameRecorder recorder(sim);
    sim.Create(1);
    sim.SetFormat(1, TimecodeFormatEbu25);
    // Set before the start, so the first frame emitted is this very position and not the one after
    // it.
    sim.Jump(1, Frame(0, 0, 10, 0));
    ASSERT_TRUE(sim.Start(1));
    // 26 frames enclose 25 intervals, which is one second at this rate.
    ASSERT_TRUE(recorder.WaitFor(26));
    sim.Stop(1);

    auto const frames = recorder.Frames();
    EXPECT_EQ(frames[0].frame.toString(), "00:00:10:00");
    EXPECT_EQ(frames[1].frame.toString(), "00:00:10:01");
    EXPECT_EQ(frames[25].frame.toString(), "00:00:11:00");
    ExpectConsecutive(frames, 0, frames.size(), 25);
    for (auto const& f : frames) {
        EXPECT_EQ(f.id, (Device::Id{&sim, 1}));
        EXPECT_NE(f.thread, std::this_thread::get_id());
    }
    // 25 frames a second: 25 intervals of 40 ms, corrected for lateness.
    long long const elapsed = Ms(frames[25].at - frames[0].at);
    // Nominally 25 * 40 = 1000 ms. It can come out a little shorter, because a late first frame is
    // made up for by the ones after it.
    EXPECT_GE(elapsed, 950);
    EXPECT_LE(elapsed, 1600);
}

TEST(DeviceSimTest, FormatChangeKeepsTheTimecode)
{
    DeviceSim sim;
    FrameRecorder recorder(sim);
    sim.Create(1);
    sim.SetFormat(1, TimecodeFormatEbu25);
    sim.Jump(1, Frame(0, 0, 10, 20));
    sim.Start(1);
    ASSERT_TRUE(recorder.WaitFor(3));
    sim.Stop(1);
    // Read after Stop, as frames beyond the three waited for may have come in the meantime.
    Frame const last = recorder.Frames().back().frame;

    sim.SetFormat(1, TimecodeFormatSmpte30);
    EXPECT_EQ(sim.GetRate(1), 30);
    recorder.Clear();
    sim.Start(1);
    // The next timecode of the 25-frame clock, now counted 30 to the second.
    ASSERT_TRUE(recorder.WaitFor(12));
    auto const frames = recorder.Frames();
    EXPECT_EQ(frames[0].frame.toString(), Frame(Index(last.toIndex(25.0).Value() + 1), 25.0).toString());
    ExpectConsecutive(frames, 0, frames.size(), 30);
    // Shows that frame numbers really run past 24 at the new rate. If the clock stopped at 10:22,
    // index 272, it goes on with 273 or 10:23, and twelve frames at 30 to the second run through
    // 10:29 to 11:04.
    bool beyond25 = false;
    for (auto const& f : frames)
        beyond25 = beyond25 || f.frame.frames >= 25;
    EXPECT_TRUE(beyond25);

    // Changed while running: the clock never goes back.
    sim.SetFormat(1, TimecodeFormatFilm24);
    recorder.Clear();
    ASSERT_TRUE(recorder.WaitFor(8));
    sim.Stop(1);
    auto const after = recorder.Frames();
    // Only rising order is asked for here, not steps of one as in the runs at a fixed rate.
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_TRUE(after[i - 1].frame < after[i].frame)
            << after[i - 1].frame.toString() << " then " << after[i].frame.toString();
}

TEST(DeviceSimTest, DisabledInstanceCountsOnSilently)
{
    DeviceSim sim;
    FrameRecorder recorder(sim);
    sim.Create(4);
    sim.SetFormat(4, TimecodeFormatEbu25);
    sim.Start(4);
    ASSERT_TRUE(recorder.WaitFor(2));
    sim.Disable(4);
    std::size_t const before = recorder.Count();
    Frame const last = recorder.Frames().back().frame;
    // At 25 a second this hides about seven frames. The last check asks for an advance of only
    // five, which leaves room for delays.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(recorder.Count(), before + 1); // at most one pass was under way
    sim.Enable(4);
    // One more than the late frame allowed above, so at least one of these was emitted after
    // enabling again.
    ASSERT_TRUE(recorder.WaitFor(before + 2));
    sim.Stop(4);
    // Resumed at the advanced position, not where it was disabled.
    EXPECT_GE(recorder.Frames().back().frame.toIndex(25.0).Value(), last.toIndex(25.0).Value() + 5);
}

TEST(DeviceSimTest, RateZeroWaitsAndNegativeRateCountsDown)
{
    DeviceSim sim;
    FrameRecorder recorder(sim);
    sim.Create(1);
    // Rate 0 (no format yet): one frame, then the thread waits instead of spinning.
    sim.Start(1);
    ASSERT_TRUE(recorder.WaitFor(1));
    // Long enough for five frames at 25 a second, and for far more if the thread were spinning.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Frames()[0].frame.toString(), "00:00:00:00");

    // A format wakes it.
    sim.SetFormat(1, TimecodeFormatEbu25);
    // The count includes the single frame from before, so three new ones are needed.
    ASSERT_TRUE(recorder.WaitFor(4));
    sim.Stop(1);

    recorder.Clear();
    sim.SetRate(1, 0);
    sim.Start(1);
    ASSERT_TRUE(recorder.WaitFor(1));
    // Stop ends the idle wait at once.
    auto const stopping = FrameRecorder::Clock::now();
    sim.Stop(1);
    // Rate 0 gives no next frame to wait for, so a Stop that did not wake the thread would hang or
    // run late here.
    EXPECT_LT(Ms(FrameRecorder::Clock::now() - stopping), 200);

    // Backwards at the pace of the rate's size.
    recorder.Clear();
    sim.SetRate(1, -25);
    // Starts one frame past a full second, so counting down crosses the boundary: 251 is 10:01,
    // 250 is 10:00 and 249 is 09:24.
    sim.Jump(1, Frame(0, 0, 10, 1));
    sim.Start(1);
    ASSERT_TRUE(recorder.WaitFor(6));
    sim.Stop(1);
    auto const frames = recorder.Frames();
    EXPECT_EQ(frames[0].frame.toString(), "00:00:10:01");
    EXPECT_EQ(frames[1].frame.toString(), "00:00:10:00");
    EXPECT_EQ(frames[2].frame.toString(), "00:00:09:24");
    // Five intervals of 40 ms make 200 ms, less a little for catching up. Without a wait taken
    // from the size of the rate, a negative one would rush through.
    EXPECT_GE(Ms(frames[5].at - frames[0].at), 180);
}

TEST(DeviceSimTest, DestructionStopsRunningInstances)
{
    // Held by pointer so that the source can be destroyed while the recorder stays to be read. Qt
    // drops the connections with the sender, so the recorder's own disconnecting later finds
    // nothing to do.
    auto sim = std::make_unique<DeviceSim>();
    FrameRecorder recorder(*sim);
    for (std::uint32_t n : {1u, 2u, 3u}) {
        sim->Create(n);
        sim->SetFormat(n, TimecodeFormatSmpte30);
        sim->Start(n);
    }
    ASSERT_TRUE(recorder.WaitFor(6));
    sim.reset();
    std::size_t const after = recorder.Count();
    // Time for about three frames from each instance at 30 a second.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.Count(), after);
}
