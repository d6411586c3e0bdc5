#include "hardware/hardware/cdplayer/cd_player.h"

#include "testsupport/hardware/SimulatedCdDrive.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Hardware;
using testsupport::SimulatedCdDrive;
using DriveState = SimulatedCdDrive::State;

namespace {

// A disc of twelve tracks, five minutes each after a two-second lead-in;
// track 12 runs past the hour.
class CdPlayerTest : public ::testing::Test {
protected:
    CdPlayerTest()
    {
        std::vector<int> starts;
        for (int i = 0; i < 12; ++i)
            starts.push_back(SimulatedCdDrive::Frames(i * 6, 2, 0));
        m_drive.InsertDisc(starts, LeadOut);
    }

    static int TrackStart(int track) { return SimulatedCdDrive::Frames((track - 1) * 6, 2, 0); }
    static constexpr int LeadOut = SimulatedCdDrive::Frames(75, 10, 30);

    // Plays a track through the player and sets the drive's position inside it.
    void Playing(CdPlayer& player, int track, int offset = 0)
    {
        ASSERT_EQ(player.PlayTrack(track), 0);
        m_drive.SetPosition(TrackStart(track) + offset);
        m_drive.ClearRequests();
    }

    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    SimulatedCdDrive m_drive;
};

} // namespace

TEST_F(CdPlayerTest, AbsentDriveAnswersZero)
{
    m_drive.SetPresent(false);
    CdPlayer player(m_drive);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.GetStatus(), 0);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
    EXPECT_EQ(player.GetTrackCount(), 0);
    EXPECT_EQ(player.GetTrackStart(1).GetRawFrameCount(), 0);
    EXPECT_EQ(player.GetTrackLength(1).GetRawFrameCount(), 0);
    EXPECT_EQ(player.GetCurrentDiscTime().GetRawFrameCount(), 0);
    EXPECT_EQ(player.GetCurrentTrackTime().GetRawFrameCount(), 0);
    EXPECT_EQ(player.GetDiscLength().GetRawFrameCount(), 0);
    EXPECT_EQ(player.PlayTrack(1), -1);
    EXPECT_EQ(player.PlayTime(CdTime()), -1);
    EXPECT_EQ(player.Close(), -1);
    EXPECT_TRUE(m_drive.Requests().empty());

    // The machine's drive under an empty root is absent too.
    CdPlayer machine;
    EXPECT_FALSE(machine.IsOpen());
    EXPECT_EQ(machine.GetTrackCount(), 0);
}

TEST_F(CdPlayerTest, OpensAndClosesTheDrive)
{
    CdPlayer player(m_drive);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(m_drive.OpenedPath(), m_root.Path() + "/dev/cdrom");
    EXPECT_EQ(m_drive.OpenFlags() & (O_ACCMODE | O_NONBLOCK), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(player.Open(), player.Open()); // stays open
    EXPECT_EQ(player.Close(), 0);
    EXPECT_FALSE(m_drive.IsOpen());
    EXPECT_EQ(player.Close(), -1);
}

TEST_F(CdPlayerTest, TableOfContentsAndTimes)
{
    CdPlayer player(m_drive);
    EXPECT_EQ(player.GetTrackCount(), 12);
    EXPECT_EQ(player.GetTrackStart(3).GetRawFrameCount(), TrackStart(3));
    // Beyond the last track lies the lead-out.
    EXPECT_EQ(player.GetTrackStart(13).GetRawFrameCount(), LeadOut);
    EXPECT_EQ(player.GetDiscLength().GetRawFrameCount(), LeadOut);
    EXPECT_EQ(player.GetTrackLength(12).GetRawFrameCount(), LeadOut - TrackStart(12));
    EXPECT_EQ(player.GetTrackLength(4).GetRawFrameCount(), TrackStart(5) - TrackStart(4));
    // Minutes past the hour become hours.
    CdTime const start12 = player.GetTrackStart(12);
    EXPECT_EQ(start12.GetHour(), 1);
    EXPECT_EQ(start12.GetMinute(), 6);
    EXPECT_EQ(start12.GetSecond(), 2);

    // Stopped: no current track, no disc time.
    EXPECT_EQ(player.GetStatus(), CdPlayer::Stopped);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
    EXPECT_EQ(player.GetCurrentDiscTime().GetRawFrameCount(), 0);

    Playing(player, 12, 75 * 20 + 5);
    EXPECT_EQ(player.GetStatus(), CdPlayer::Playing);
    EXPECT_EQ(player.GetCurrentTrack(), 12);
    EXPECT_EQ(player.GetTrackStart(-1).GetRawFrameCount(), TrackStart(12));
    EXPECT_EQ(player.GetTrackLength(-1).GetRawFrameCount(), LeadOut - TrackStart(12));
    EXPECT_EQ(player.GetCurrentDiscTime().GetRawFrameCount(), TrackStart(12) + 75 * 20 + 5);
    EXPECT_EQ(player.GetCurrentTrackTime().GetRawFrameCount(), 75 * 20 + 5);

    // Paused: the track stays, the disc time reads zero.
    ASSERT_EQ(player.Pause(), 0);
    EXPECT_EQ(player.GetStatus(), CdPlayer::Paused);
    EXPECT_EQ(player.GetCurrentTrack(), 12);
    EXPECT_EQ(player.GetCurrentDiscTime().GetRawFrameCount(), 0);
}

TEST_F(CdPlayerTest, TracksWrapAtTheEndsOfTheDisc)
{
    CdPlayer player(m_drive);
    Playing(player, 12);
    EXPECT_EQ(player.NextTrack(), 0);
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk0, 1);
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk1, 12);
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_ind0, 0);
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_ind1, 0);

    Playing(player, 1);
    EXPECT_EQ(player.PreviousTrack(), 0);
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk0, 12);
    Playing(player, 5);
    player.NextTrack();
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk0, 6);
    Playing(player, 5);
    player.PreviousTrack();
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk0, 4);

    // Tracks the disc does not have are not played.
    m_drive.ClearRequests();
    EXPECT_EQ(player.PlayTrack(13), -1);
    EXPECT_EQ(player.PlayTrack(0), -1);
    EXPECT_TRUE(m_drive.Commands().empty());
}

TEST_F(CdPlayerTest, PlayPauseAndStop)
{
    CdPlayer player(m_drive);
    // Stop and Pause of a stopped drive send nothing.
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(player.Pause(), 0);
    EXPECT_TRUE(m_drive.Commands().empty());

    // Play from stopped: track 1.
    EXPECT_EQ(player.Play(), 0);
    EXPECT_EQ(m_drive.Commands(), (std::vector<unsigned long>{CDROMPLAYTRKIND}));
    EXPECT_EQ(m_drive.LastTrackPlay().cdti_trk0, 1);
    m_drive.ClearRequests();
    EXPECT_EQ(player.Play(), 0); // playing: nothing
    EXPECT_TRUE(m_drive.Commands().empty());

    // Pause twice: pauses, then resumes.
    player.Pause();
    EXPECT_EQ(m_drive.GetState(), DriveState::Paused);
    player.Pause();
    EXPECT_EQ(m_drive.GetState(), DriveState::Playing);
    EXPECT_EQ(m_drive.Commands(), (std::vector<unsigned long>{CDROMPAUSE, CDROMRESUME}));

    // Play on a paused drive resumes it.
    player.Pause();
    m_drive.ClearRequests();
    EXPECT_EQ(player.Play(), 0);
    EXPECT_EQ(m_drive.Commands(), (std::vector<unsigned long>{CDROMRESUME}));
    EXPECT_EQ(m_drive.GetState(), DriveState::Playing);

    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(m_drive.GetState(), DriveState::Stopped);
    m_drive.ClearRequests();
    player.Stop();
    EXPECT_TRUE(m_drive.Commands().empty());
}

TEST_F(CdPlayerTest, PlayTimeAndJog)
{
    CdPlayer player(m_drive);
    CdTime at;
    at.Set(1, 2, 3, 4);
    EXPECT_EQ(player.PlayTime(at), 0);
    // Minutes carry the hours: 62:03.04 to the lead-out.
    EXPECT_EQ(m_drive.PlayStart(), SimulatedCdDrive::Frames(62, 3, 4));
    EXPECT_EQ(m_drive.PlayEnd(), LeadOut);

    // Playing: the offset is added to the disc time.
    m_drive.SetPosition(SimulatedCdDrive::Frames(10, 0, 0));
    CdTime offset;
    offset.SetRawFrameCount(750);
    player.Jog(offset);
    EXPECT_EQ(m_drive.PlayStart(), SimulatedCdDrive::Frames(10, 10, 0));
    offset.SetRawFrameCount(-1500);
    player.Jog(offset);
    EXPECT_EQ(m_drive.PlayStart(), SimulatedCdDrive::Frames(9, 50, 0));

    // Not playing: the disc time is zero, so the offset is the target; before
    // the start of the disc is its start.
    player.Stop();
    offset.SetRawFrameCount(300);
    player.Jog(offset);
    EXPECT_EQ(m_drive.PlayStart(), 300);
    player.Stop();
    offset.SetRawFrameCount(-300);
    player.Jog(offset);
    EXPECT_EQ(m_drive.PlayStart(), 0);
}
