#pragma once

#include "hardware/hardware/cdplayer/cd_time.h"

#include "system/os/oslog.h"

namespace Hardware {

class CdDrive;

// The root context "CdPlayer", Debug off; every line of the player is Debug.
Os::Log::Context const& CdPlayerLogContext();

// Plays audio CDs in the drive "/dev/cdrom" through the Linux CD-ROM
// requests. Every query answers 0 (or a zero time) when the drive is closed
// or the request fails; the play, stop and pause operations answer the
// request's result (-1 when nothing was sent to a closed drive).
class CdPlayer {
public:
    enum Status {
        Stopped = 0,
        Playing = 1,
        Paused = 2
    };

    // Opens the drive.
    CdPlayer();
    // The requests go to `drive` (a simulated drive in tests).
    explicit CdPlayer(CdDrive& drive);
    ~CdPlayer();
    CdPlayer(CdPlayer const&) = delete;
    CdPlayer& operator=(CdPlayer const&) = delete;

    // Read-only and non-blocking; the descriptor, or -1. An open drive stays
    // open.
    int Open();
    // The close's result; -1 when already closed.
    int Close();
    bool IsOpen() const { return m_descriptor >= 0; }

    int GetStatus();
    int GetCurrentTrack();
    int GetTrackCount();
    // Track -1 is the current track; a number above the count is the lead-out.
    CdTime GetTrackStart(int track, bool unused = false);
    CdTime GetTrackLength(int track);
    // The absolute position while playing; zero when paused or stopped.
    CdTime GetCurrentDiscTime(bool unused = false);
    CdTime GetCurrentTrackTime();
    CdTime GetDiscLength();

    // From the time to the end of the disc.
    int PlayTime(CdTime const& start);
    // From the current disc time plus the offset (the offset itself when not playing).
    int Jog(CdTime const& offset);
    // Tracks 1 to the track count, to the end of the disc; nothing for others.
    int PlayTrack(int track);
    // Wrap at the ends of the disc.
    int PreviousTrack();
    int NextTrack();
    int Stop();
    // Pauses a playing drive and resumes a paused one.
    int Pause();
    // Track 1 from a stopped drive; resumes a paused one.
    int Play();

private:
    int Command(unsigned long request);

    CdDrive& m_drive;
    int m_descriptor = -1;
};

} // namespace Hardware
