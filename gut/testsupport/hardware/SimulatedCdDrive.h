#pragma once

// Header-only: include from tests that link libhardware.

#include "hardware/hardware/cdplayer/cd_drive.h"
#include "system/qorlib/thread_safety.h"

#include <linux/cdrom.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// An audio CD drive behind the CD-ROM requests, for the CD player and the CD
// timecode source: a disc of tracks, a play state and a position that the
// test sets (playing does not move it), and a record of every request. It
// checks what a real drive would refuse: unknown descriptors, positions not
// asked for in MSF form, tracks the disc does not have. Safe to use from a
// polling thread while the test changes it.
class SimulatedCdDrive : public Hardware::CdDrive {
public:
    static constexpr int FramesPerSecond = 75;

    enum class State {
        Stopped,
        Playing,
        Paused
    };

    // Track starts in CD frames from the start of the disc, then the lead-out.
    void InsertDisc(std::vector<int> trackStarts, int leadOut)
    {
        qor::checked_lock hold(m_lock);
        m_trackStarts = std::move(trackStarts);
        m_leadOut = leadOut;
    }
    void SetPresent(bool present)
    {
        qor::checked_lock hold(m_lock);
        m_present = present;
    }
    void SetState(State state)
    {
        qor::checked_lock hold(m_lock);
        m_state = state;
    }
    void SetPosition(int frames)
    {
        qor::checked_lock hold(m_lock);
        m_position = frames;
    }
    // Position requests fail with EIO while set.
    void FailPositions(bool fail)
    {
        qor::checked_lock hold(m_lock);
        m_failPositions = fail;
    }

    State GetState() const
    {
        qor::checked_lock hold(m_lock);
        return m_state;
    }
    int GetPosition() const
    {
        qor::checked_lock hold(m_lock);
        return m_position;
    }
    std::vector<unsigned long> Requests() const
    {
        qor::checked_lock hold(m_lock);
        return m_requests;
    }
    // Requests other than position and table-of-contents reads.
    std::vector<unsigned long> Commands() const
    {
        qor::checked_lock hold(m_lock);
        std::vector<unsigned long> commands;
        for (unsigned long r : m_requests)
            if (r != CDROMSUBCHNL && r != CDROMREADTOCHDR && r != CDROMREADTOCENTRY)
                commands.push_back(r);
        return commands;
    }
    unsigned long PositionRequests() const
    {
        qor::checked_lock hold(m_lock);
        unsigned long n = 0;
        for (unsigned long r : m_requests)
            n += r == CDROMSUBCHNL;
        return n;
    }
    void ClearRequests()
    {
        qor::checked_lock hold(m_lock);
        m_requests.clear();
    }
    // The start and end of the last CDROMPLAYMSF, in frames; the last track
    // and index request.
    int PlayStart() const
    {
        qor::checked_lock hold(m_lock);
        return m_playStart;
    }
    int PlayEnd() const
    {
        qor::checked_lock hold(m_lock);
        return m_playEnd;
    }
    cdrom_ti LastTrackPlay() const
    {
        qor::checked_lock hold(m_lock);
        return m_trackPlay;
    }
    std::string OpenedPath() const
    {
        qor::checked_lock hold(m_lock);
        return m_path;
    }
    int OpenFlags() const
    {
        qor::checked_lock hold(m_lock);
        return m_flags;
    }
    bool IsOpen() const
    {
        qor::checked_lock hold(m_lock);
        return m_open;
    }

    static constexpr int Frames(int minute, int second, int frame)
    {
        return (minute * 60 + second) * FramesPerSecond + frame;
    }

    int Open(char const* path, int flags) override
    {
        qor::checked_lock hold(m_lock);
        m_path = path;
        m_flags = flags;
        if (!m_present) {
            errno = ENOENT;
            return -1;
        }
        m_open = true;
        return Descriptor;
    }

    int Close(int descriptor) override
    {
        qor::checked_lock hold(m_lock);
        if (!m_open || descriptor != Descriptor) {
            errno = EBADF;
            return -1;
        }
        m_open = false;
        return 0;
    }

    int Request(int descriptor, unsigned long request, void* argument) override
    {
        qor::checked_lock hold(m_lock);
        if (!m_open || descriptor != Descriptor)
            return Fail(EBADF);
        m_requests.push_back(request);
        switch (request) {
        case CDROMSUBCHNL: {
            auto& sc = *static_cast<cdrom_subchnl*>(argument);
            if (m_failPositions)
                return Fail(EIO);
            if (sc.cdsc_format != CDROM_MSF)
                return Fail(EINVAL);
            sc.cdsc_audiostatus = m_state == State::Playing  ? CDROM_AUDIO_PLAY
                                  : m_state == State::Paused ? CDROM_AUDIO_PAUSED
                                                             : CDROM_AUDIO_NO_STATUS;
            sc.cdsc_trk = static_cast<__u8>(TrackAt(m_position));
            sc.cdsc_ind = 1;
            ToMsf(m_position, sc.cdsc_absaddr.msf);
            return 0;
        }
        case CDROMREADTOCHDR: {
            auto& header = *static_cast<cdrom_tochdr*>(argument);
            if (m_trackStarts.empty())
                return Fail(ENOMEDIUM);
            header.cdth_trk0 = 1;
            header.cdth_trk1 = static_cast<__u8>(m_trackStarts.size());
            return 0;
        }
        case CDROMREADTOCENTRY: {
            auto& entry = *static_cast<cdrom_tocentry*>(argument);
            if (entry.cdte_format != CDROM_MSF)
                return Fail(EINVAL);
            int start;
            if (entry.cdte_track == CDROM_LEADOUT)
                start = m_leadOut;
            else if (entry.cdte_track >= 1 && entry.cdte_track <= m_trackStarts.size())
                start = m_trackStarts[entry.cdte_track - 1];
            else
                return Fail(EINVAL);
            ToMsf(start, entry.cdte_addr.msf);
            return 0;
        }
        case CDROMPLAYMSF: {
            auto const& msf = *static_cast<cdrom_msf const*>(argument);
            m_playStart = Frames(msf.cdmsf_min0, msf.cdmsf_sec0, msf.cdmsf_frame0);
            m_playEnd = Frames(msf.cdmsf_min1, msf.cdmsf_sec1, msf.cdmsf_frame1);
            m_position = m_playStart;
            m_state = State::Playing;
            return 0;
        }
        case CDROMPLAYTRKIND: {
            m_trackPlay = *static_cast<cdrom_ti const*>(argument);
            if (m_trackPlay.cdti_trk0 < 1 || m_trackPlay.cdti_trk0 > m_trackStarts.size())
                return Fail(EINVAL);
            m_position = m_trackStarts[m_trackPlay.cdti_trk0 - 1];
            m_state = State::Playing;
            return 0;
        }
        case CDROMPAUSE:
            if (m_state == State::Playing)
                m_state = State::Paused;
            return 0;
        case CDROMRESUME:
            if (m_state != State::Paused)
                return Fail(EINVAL);
            m_state = State::Playing;
            return 0;
        case CDROMSTOP:
            m_state = State::Stopped;
            return 0;
        default:
            return Fail(ENOTTY);
        }
    }

private:
    static constexpr int Descriptor = 1234;

    static int Fail(int error)
    {
        errno = error;
        return -1;
    }

    static void ToMsf(int frames, cdrom_msf0& msf)
    {
        msf.minute = static_cast<__u8>(frames / (60 * FramesPerSecond));
        msf.second = static_cast<__u8>(frames / FramesPerSecond % 60);
        msf.frame = static_cast<__u8>(frames % FramesPerSecond);
    }

    int TrackAt(int frames) const GUT_REQUIRES(m_lock)
    {
        int track = 0;
        for (std::size_t i = 0; i < m_trackStarts.size(); ++i)
            if (frames >= m_trackStarts[i])
                track = static_cast<int>(i + 1);
        return track;
    }

    mutable qor::checked_mutex m_lock;
    bool m_present GUT_GUARDED_BY(m_lock) = true;
    bool m_open GUT_GUARDED_BY(m_lock) = false;
    bool m_failPositions GUT_GUARDED_BY(m_lock) = false;
    std::string m_path GUT_GUARDED_BY(m_lock);
    int m_flags GUT_GUARDED_BY(m_lock) = 0;
    std::vector<int> m_trackStarts GUT_GUARDED_BY(m_lock);
    int m_leadOut GUT_GUARDED_BY(m_lock) = 0;
    State m_state GUT_GUARDED_BY(m_lock) = State::Stopped;
    int m_position GUT_GUARDED_BY(m_lock) = 0;
    int m_playStart GUT_GUARDED_BY(m_lock) = -1;
    int m_playEnd GUT_GUARDED_BY(m_lock) = -1;
    cdrom_ti m_trackPlay GUT_GUARDED_BY(m_lock){};
    std::vector<unsigned long> m_requests GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
