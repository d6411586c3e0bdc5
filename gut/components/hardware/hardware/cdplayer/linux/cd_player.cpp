/*
 * Turns the player's operations into CD-ROM requests on a CdDrive. The descriptor is the one thing
 * remembered between calls; status, track and position are asked from the drive anew each time.
 * Queries zero a request structure, ask for minute-second-frame addresses and convert the answer
 * to CdTime. The play operations build on those queries to find their target and the end of the
 * disc.
 */
#include "hardware/hardware/cdplayer/cd_player.h"

#include "hardware/hardware/cdplayer/cd_drive.h"

#include <fcntl.h>
#include <linux/cdrom.h>

namespace Hardware {

Os::Log::Context const& CdPlayerLogContext()
{
    static Os::Log::Context context("CdPlayer", Os::Log::AllButDebug);
    return context;
}

#define CDPLAYER_LOG(message) OS_LOG(CdPlayerLogContext(), Os::Log::Debug, message)

namespace {

CdTime FromMsf(cdrom_msf0 const& msf)
{
    CdTime time;
    // An address of 66:02.00 becomes 66 * 4500 + 2 * 75 = 297150 frames.
    time.SetRawFrameCount(msf.minute * CdTime::FramesPerMinute + msf.second * CdTime::FramesPerSecond + msf.frame);
    return time;
}

// Minutes above 255 do not fit the request: a CD holds at most about 80.
void ToMsf(CdTime const& time, __u8& minute, __u8& second, __u8& frame)
{
    // The request has no hour field, so hours go back into the minutes: 1:02:03.04 is sent as
    // 62:03.04.
    minute = static_cast<__u8>(time.GetHour() * 60 + time.GetMinute());
    second = static_cast<__u8>(time.GetSecond());
    frame = static_cast<__u8>(time.GetFrame());
}

} // namespace

CdPlayer::CdPlayer() : CdPlayer(CdDrive::System()) {}

CdPlayer::CdPlayer(CdDrive& drive) : m_drive(drive)
{
    // A failed open leaves the descriptor negative; the object stays usable, its queries answer
    // zero, and a later Open tries again.
    Open();
}

CdPlayer::~CdPlayer()
{
    Close();
}

int CdPlayer::Open()
{
    CDPLAYER_LOG("Opening CD player device");
    // Non-blocking lets Linux open the drive even when it holds no disc.
    if (m_descriptor < 0)
        m_descriptor = m_drive.Open(CdDrivePath().c_str(), O_RDONLY | O_NONBLOCK);
    return m_descriptor;
}

int CdPlayer::Close()
{
    CDPLAYER_LOG("Closing CD player device");
    if (m_descriptor < 0)
        return -1;
    int const result = m_drive.Close(m_descriptor);
    // Forgotten whatever the close returned: the number may soon belong to another file, which a
    // second close would hit.
    m_descriptor = -1;
    return result;
}

int CdPlayer::GetStatus()
{
    if (m_descriptor < 0)
        return Stopped;
    cdrom_subchnl position{};
    position.cdsc_format = CDROM_MSF;
    if (m_drive.Request(m_descriptor, CDROMSUBCHNL, &position) < 0)
        return Stopped;
    switch (position.cdsc_audiostatus) {
    case CDROM_AUDIO_PLAY:
        return Playing;
    case CDROM_AUDIO_PAUSED:
        return Paused;
    // Completed, failed and unknown audio states count as stopped too.
    default:
        return Stopped;
    }
}

int CdPlayer::GetCurrentTrack()
{
    if (m_descriptor < 0)
        return 0;
    cdrom_subchnl position{};
    position.cdsc_format = CDROM_MSF;
    if (m_drive.Request(m_descriptor, CDROMSUBCHNL, &position) < 0)
        return 0;
    // A paused drive keeps its current track, although GetCurrentDiscTime answers zero for it.
    if (position.cdsc_audiostatus != CDROM_AUDIO_PLAY && position.cdsc_audiostatus != CDROM_AUDIO_PAUSED)
        return 0;
    return position.cdsc_trk;
}

int CdPlayer::GetTrackCount()
{
    if (m_descriptor < 0)
        return 0;
    cdrom_tochdr header{};
    if (m_drive.Request(m_descriptor, CDROMREADTOCHDR, &header) < 0)
        return 0;
    // The header gives the number of the last track, which is the count on a disc numbered from 1.
    return header.cdth_trk1;
}

CdTime CdPlayer::GetTrackStart(int track, bool)
{
    if (m_descriptor < 0)
        return {};
    if (track == -1)
        track = GetCurrentTrack();
    // On a disc of 12 tracks, 13 becomes the lead-out. CDROM_LEADOUT itself lies above any CD's
    // track count and so passes through unchanged, which GetDiscLength uses.
    if (track > GetTrackCount())
        track = CDROM_LEADOUT;
    // A number the table cannot name is not a track of it.
    if (track < 0 || track > 0xFF)
        return {};
    cdrom_tocentry entry{};
    entry.cdte_track = static_cast<__u8>(track);
    entry.cdte_format = CDROM_MSF;
    if (m_drive.Request(m_descriptor, CDROMREADTOCENTRY, &entry) < 0)
        return {};
    return FromMsf(entry.cdte_addr.msf);
}

CdTime CdPlayer::GetTrackLength(int track)
{
    // Resolved before the addition below: -1 + 1 would ask for track 0 instead of the next track.
    // For the last track, the next start is the lead-out.
    if (track == -1)
        track = GetCurrentTrack();
    CdTime length = GetTrackStart(track + 1);
    length.Subtract(GetTrackStart(track));
    return length;
}

CdTime CdPlayer::GetCurrentDiscTime(bool)
{
    if (m_descriptor < 0)
        return {};
    cdrom_subchnl position{};
    // FromMsf reads the msf member of the address union, so the drive must be asked for that
    // format.
    position.cdsc_format = CDROM_MSF;
    if (m_drive.Request(m_descriptor, CDROMSUBCHNL, &position) < 0 || position.cdsc_audiostatus != CDROM_AUDIO_PLAY)
        return {};
    return FromMsf(position.cdsc_absaddr.msf);
}

CdTime CdPlayer::GetCurrentTrackTime()
{
    CdTime time = GetCurrentDiscTime();
    time.Subtract(GetTrackStart(-1));
    return time;
}

CdTime CdPlayer::GetDiscLength()
{
    return GetTrackStart(CDROM_LEADOUT);
}

int CdPlayer::PlayTime(CdTime const& start)
{
    if (m_descriptor < 0)
        return -1;
    CdTime const end = GetDiscLength();
    // Before the start of the disc is its start: the getters would play a
    // negative time as its size.
    CdTime from = start;
    if (from.IsNegative())
        from.SetRawFrameCount(0);
    // The request takes both ends as absolute addresses, so the lead-out's start serves as the
    // end.
    cdrom_msf play{};
    ToMsf(from, play.cdmsf_min0, play.cdmsf_sec0, play.cdmsf_frame0);
    ToMsf(end, play.cdmsf_min1, play.cdmsf_sec1, play.cdmsf_frame1);
    return m_drive.Request(m_descriptor, CDROMPLAYMSF, &play);
}

int CdPlayer::Jog(CdTime const& offset)
{
    // At 10:00.00 an offset of 750 frames gives 10:10.00. A sum before the start of the disc is
    // raised to zero in PlayTime.
    CdTime target = offset;
    target.Add(GetCurrentDiscTime());
    return PlayTime(target);
}

int CdPlayer::PlayTrack(int track)
{
    CDPLAYER_LOG("Playing track " << track);
    int const count = GetTrackCount();
    // The count is 0 for a closed drive or an unreadable disc, so these leave here as well.
    if (track < 1 || track > count)
        return -1;
    cdrom_ti play{};
    play.cdti_trk0 = static_cast<__u8>(track);
    play.cdti_ind0 = 0;
    play.cdti_trk1 = static_cast<__u8>(count);
    play.cdti_ind1 = 0;
    return m_drive.Request(m_descriptor, CDROMPLAYTRKIND, &play);
}

int CdPlayer::PreviousTrack()
{
    // With no current track this is -1 and wraps to the last track.
    int track = GetCurrentTrack() - 1;
    if (track < 1)
        track = GetTrackCount();
    return PlayTrack(track);
}

int CdPlayer::NextTrack()
{
    // With no current track this is 1. If the count is 0, track 1 is still passed on and PlayTrack
    // refuses it.
    int track = GetCurrentTrack() + 1;
    if (track > GetTrackCount())
        track = 1;
    return PlayTrack(track);
}

// For requests without an argument. It does not check the descriptor: callers ask GetStatus first,
// which reads a closed drive as Stopped and so keeps them from getting here.
int CdPlayer::Command(unsigned long request)
{
    return m_drive.Request(m_descriptor, request, nullptr);
}

int CdPlayer::Stop()
{
    int const status = GetStatus();
    if (status != Playing && status != Paused)
        return 0;
    CDPLAYER_LOG("Stopping");
    return Command(CDROMSTOP);
}

int CdPlayer::Pause()
{
    switch (GetStatus()) {
    case Playing:
        CDPLAYER_LOG("Pausing");
        return Command(CDROMPAUSE);
    case Paused:
        CDPLAYER_LOG("Unpausing");
        return Command(CDROMRESUME);
    default:
        return 0;
    }
}

int CdPlayer::Play()
{
    switch (GetStatus()) {
    case Stopped:
        CDPLAYER_LOG("Playing track 1");
        return PlayTrack(1);
    case Paused:
        CDPLAYER_LOG("Unpausing");
        // Pause reads the status again and resumes when it still finds the drive paused.
        return Pause();
    default:
        return 0;
    }
}

} // namespace Hardware
