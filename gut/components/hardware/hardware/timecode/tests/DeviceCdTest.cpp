/*
 * Checks the CD timecode source against a simulated drive, with a temporary directory standing as
 * the root of the file system. A test sets the drive's state and position, enables the source and
 * lets its polling thread run, while a FrameRecorder collects what is emitted. Pace is judged by
 * counting the position requests that reach the drive in a fixed time. Tests that run the thread
 * beside a recorder disable the source before they end, because the recorder is destroyed ahead of
 * it.
 */
#include "hardware/hardware/timecode/timecode_device_cd.h"

#include "hardware/hardware/timecode/tests/FrameRecorder.h"
#include "testsupport/hardware/SimulatedCdDrive.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Hardware;
using namespace Hardware::Timecode;
using namespace std::chrono_literals;
using testsupport::SimulatedCdDrive;

namespace {

// The order of the members matters: the prefix is built from the path of m_root, so the directory
// has to exist first and go last.
class DeviceCdTest : public ::testing::Test {
protected:
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    SimulatedCdDrive m_drive;
};

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(DeviceCdTest, EnableOpensTheDriveAndDisableClosesIt)
{
    DeviceCd cd(nullptr, m_drive);
    FrameRecorder recorder(cd);
    EXPECT_EQ(cd.GetType(), TimecodeTypeCd);
    EXPECT_FALSE(cd.IsEnabled());

    ASSERT_TRUE(cd.Enable());
    EXPECT_TRUE(cd.IsEnabled());
    EXPECT_EQ(m_drive.OpenedPath(), m_root.Path() + "/dev/cdrom");
    // The mask leaves out other open flags, so only the access mode and O_NONBLOCK are compared.
    EXPECT_EQ(m_drive.OpenFlags() & (O_ACCMODE | O_NONBLOCK), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(cd.Enable()); // open already: nothing more
    EXPECT_EQ(recorder.Added(), (std::vector<Device::Id>{{&cd, 0}}));

    EXPECT_TRUE(cd.Disable());
    EXPECT_FALSE(cd.IsEnabled());
    EXPECT_FALSE(cd.IsActive());
    EXPECT_FALSE(m_drive.IsOpen());
    EXPECT_EQ(recorder.Removed(), (std::vector<Device::Id>{{&cd, 0}}));
    EXPECT_TRUE(cd.Disable()); // closed already
    EXPECT_EQ(recorder.Removed().size(), 1u);

    // A drive that fails to open leaves the source disabled and emits no addition, so the count
    // stays at the one from before.
    m_drive.SetPresent(false);
    EXPECT_FALSE(cd.Enable());
    EXPECT_FALSE(cd.IsEnabled());
    EXPECT_EQ(recorder.Added().size(), 1u);
}

TEST_F(DeviceCdTest, PlayingDiscGivesTwentyFiveFramesASecond)
{
    DeviceCd cd(nullptr, m_drive);
    FrameRecorder recorder(cd);
    m_drive.InsertDisc({150}, SimulatedCdDrive::Frames(70, 0, 0));
    m_drive.SetState(SimulatedCdDrive::State::Playing);
    // 61 minutes, 2 seconds and 74 CD frames carry into the hour: 61 gives 1 h 1 min, and 74 / 3
    // is 24, hence 01:01:02:24 below.
    m_drive.SetPosition(SimulatedCdDrive::Frames(61, 2, 74));
    ASSERT_TRUE(cd.Enable());
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(cd.IsActive());
    auto const first = recorder.Frames()[0];
    EXPECT_EQ(first.frame.toString(), "01:01:02:24");
    EXPECT_EQ(first.id, (Device::Id{&cd, 0}));
    // Frames come on the polling thread, not on the one that called Enable.
    EXPECT_NE(first.thread, std::this_thread::get_id());

    // Moved before the recorder is cleared, as a pass between the two would otherwise record the
    // old position again. The 7 CD frames round down to 7 / 3 = 2.
    m_drive.SetPosition(SimulatedCdDrive::Frames(0, 3, 7));
    recorder.Clear();
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Frames()[0].frame.toString(), "00:00:03:02");
    cd.Disable();
}

TEST_F(DeviceCdTest, IdleDriveIsPolledAtItsPaceAndGivesNoFrames)
{
    DeviceCd cd(nullptr, m_drive);
    FrameRecorder recorder(cd);
    m_drive.InsertDisc({150}, SimulatedCdDrive::Frames(70, 0, 0));
    for (auto state : {SimulatedCdDrive::State::Paused, SimulatedCdDrive::State::Stopped}) {
        m_drive.SetState(state);
        // Both states are counted from zero, or the second round would include the requests of the
        // first.
        m_drive.ClearRequests();
        ASSERT_TRUE(cd.Enable());
        std::this_thread::sleep_for(400ms);
        cd.Disable();
        // One request per 40 ms, not a loop of them.
        EXPECT_GE(m_drive.PositionRequests(), 2u);
        // 400 ms at 40 ms a pass gives about ten requests. The upper bound leaves little room
        // beyond that, while the lower one is loose for a busy machine.
        EXPECT_LE(m_drive.PositionRequests(), 13u);
        EXPECT_EQ(recorder.Count(), 0u);
    }
}

TEST_F(DeviceCdTest, FailedRequestsClearActiveAndRetryAfterAQuarterSecond)
{
    DeviceCd cd(nullptr, m_drive);
    FrameRecorder recorder(cd);
    m_drive.InsertDisc({150}, SimulatedCdDrive::Frames(70, 0, 0));
    m_drive.SetState(SimulatedCdDrive::State::Playing);
    ASSERT_TRUE(cd.Enable());
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(cd.IsActive());

    m_drive.FailPositions(true);
    // Longer than two polls of 40 ms, so a pass has time to meet the failure and clear the active
    // mark.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(cd.IsActive());
    m_drive.ClearRequests();
    std::this_thread::sleep_for(600ms);
    EXPECT_GE(m_drive.PositionRequests(), 1u);
    // With 250 ms between tries, 600 ms holds two or three requests. Polling at the normal 40 ms
    // would make about fifteen and break this bound.
    EXPECT_LE(m_drive.PositionRequests(), 4u);

    // Disabling ends the quarter-second wait at once.
    auto const start = std::chrono::steady_clock::now();
    cd.Disable();
    // The limit lies below the 250 ms retry wait, so sitting out a full wait would fail here.
    EXPECT_LT(MsSince(start), 150);

    m_drive.FailPositions(false);
    recorder.Clear();
    // Enabling after a stop has to start a fresh thread that reads frames again, with nothing left
    // over from the failures.
    ASSERT_TRUE(cd.Enable());
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(cd.IsActive());
    cd.Disable();
}

TEST_F(DeviceCdTest, DestructionDisables)
{
    m_drive.InsertDisc({150}, SimulatedCdDrive::Frames(70, 0, 0));
    m_drive.SetState(SimulatedCdDrive::State::Playing);
    {
        DeviceCd cd(nullptr, m_drive);
        ASSERT_TRUE(cd.Enable());
        // Gives the thread time to enter its loop, so that destruction meets a running thread with
        // no Disable called by the test.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(m_drive.IsOpen());
    // The machine's drive under an empty root is absent.
    DeviceCd machine;
    EXPECT_FALSE(machine.Enable());
}
