/*
 * Turns the play position of an audio CD into timecode frames. DeviceCd hands its calls to
 * _DeviceCdImpl, which opens the drive and starts a thread that asks for the position about every
 * 40 ms. While the disc plays, each answer is emitted as a frame on that thread, so slots
 * connected directly run there too. Disabling stops and ends the thread before it closes the
 * drive, and destruction disables first.
 */
#include "hardware/hardware/timecode/timecode_device_cd.h"

#include "hardware/hardware/cdplayer/cd_drive.h"
#include "hardware/hardware/timecode/timecode_log.h"
#include "system/os/oserror.h"
#include "system/os/osevent.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"

#include <fcntl.h>
#include <linux/cdrom.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace Hardware::Timecode {

#define CD_LOG(severity, message) OS_LOG(CdTimecodeLogContext(), severity, message)

class _DeviceCdImpl {
public:
    _DeviceCdImpl(DeviceCd& owner, CdDrive& drive) : m_owner(owner), m_drive(drive)
    {
        m_wake.Create(false, nullptr, true);
    }

    bool Enable()
    {
        // The descriptor doubles as the enabled mark, so a second call neither starts another
        // thread nor emits another addition.
        if (m_descriptor >= 0)
            return true;
        CD_LOG(Os::Log::Debug, "Enabling CD timecode device");
        // On Linux, O_NONBLOCK lets a CD device open even with no disc in it.
        m_descriptor = m_drive.Open(CdDrivePath().c_str(), O_RDONLY | O_NONBLOCK);
        if (m_descriptor < 0) {
            CD_LOG(Os::Log::Error, "CD device not readable");
            return false;
        }
        // Emitted before the thread starts, so the addition comes ahead of the first frame.
        m_owner.emitDeviceAdded({&m_owner, 0});
        // After an earlier Disable the flag is still true, and the new thread would leave its loop
        // at once.
        m_stop.store(false);
        m_thread = std::make_unique<Os::Thread>(&_DeviceCdImpl::Run, this, "CD Timecode Input");
        return true;
    }

    bool Disable()
    {
        if (m_descriptor < 0)
            return true;
        CD_LOG(Os::Log::Debug, "Disabling CD timecode device");
        // The descriptor is closed only once the thread has ended, so that no
        // request goes to a closed or reused descriptor.
        m_stop.store(true);
        // Set after the flag, so the woken loop finds it true. Without the wake, a thread in its
        // retry wait could hold up Disable for as long as 250 ms.
        m_wake.Set();
        m_thread.reset();
        m_drive.Close(m_descriptor);
        m_descriptor = -1;
        // Cleared after the thread has ended, as a last pass could otherwise set it to true again.
        m_active.store(false);
        m_owner.emitDeviceRemoved({&m_owner, 0});
        return true;
    }

    bool IsEnabled() const { return m_descriptor >= 0; }
    bool IsActive() const { return m_active.load(); }

private:
    static constexpr unsigned int PollMs = 40;
    static constexpr unsigned int RetryMs = 250;

    static unsigned int Run(void* argument)
    {
        static_cast<_DeviceCdImpl*>(argument)->Loop();
        return 0;
    }

    void Loop()
    {
        while (!m_stop.load()) {
            std::uint64_t const start = Os::GetMonotonicMillisecs();
            cdrom_subchnl position{};
            position.cdsc_format = CDROM_MSF;
            if (m_drive.Request(m_descriptor, CDROMSUBCHNL, &position) < 0) {
                // Saved first, because the logging calls may change errno.
                int const error = errno;
                CD_LOG(Os::Log::Debug, "Subchannel read from CD failed: " << Os::get_err_string(error).c_str());
                m_active.store(false);
                // The continue skips the pacing at the end of the loop, so this wait alone keeps a
                // failing drive from being asked without pause.
                m_wake.Wait(RetryMs);
                continue;
            }
            m_active.store(true);
            if (position.cdsc_audiostatus == CDROM_AUDIO_PLAY) {
                // The position is counted from the start of the disc, not of the track. A reading
                // of 61:02.74 becomes hour 61 / 60 = 1, minute 61 % 60 = 1, second 2 and frame 74
                // / 3 = 24.
                cdrom_msf0 const& at = position.cdsc_absaddr.msf;
                CD_LOG(Os::Log::Debug, "Read time value " << unsigned(at.minute) << ":" << unsigned(at.second) << "."
                                                          << unsigned(at.frame));
                // 75 CD frames a second become 25 timecode frames.
                Frame const frame(at.minute / 60, at.minute % 60, at.second, at.frame / 3, false);
                m_owner.emitFrameRead({&m_owner, 0}, frame);
            }
            // Every pass keeps the pace, so a drive that answers but does not
            // play is not asked again at once.
            std::uint64_t const spent = Os::GetMonotonicMillisecs() - start;
            // The difference is unsigned and would wrap if a pass took longer than 40 ms. A pass
            // of 15 ms waits 25 more, one of 40 or more goes on at once.
            if (spent < PollMs)
                m_wake.Wait(static_cast<millisecs>(PollMs - spent));
        }
    }

    DeviceCd& m_owner;
    CdDrive& m_drive;
    // Negative while disabled. The thread reads it without a lock, which works because it is set
    // before the thread starts and changed only after the thread has ended.
    int m_descriptor = -1;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stop{false};
    // Ends the thread's wait when Disable tells it to stop.
    Os::Event m_wake;
    std::unique_ptr<Os::Thread> m_thread;
};

DeviceCd::DeviceCd(QObject* parent) : DeviceCd(parent, CdDrive::System()) {}

DeviceCd::DeviceCd(QObject* parent, CdDrive& drive)
    : Device(TimecodeTypeCd, parent), m_pImpl(std::make_unique<_DeviceCdImpl>(*this, drive))
{}

DeviceCd::~DeviceCd()
{
    // Done here while m_pImpl and the Device base still exist, since disabling emits the removal
    // through this object.
    Disable();
}

bool DeviceCd::Enable()
{
    return m_pImpl->Enable();
}
bool DeviceCd::Disable()
{
    return m_pImpl->Disable();
}
bool DeviceCd::IsEnabled() const
{
    return m_pImpl->IsEnabled();
}
bool DeviceCd::IsActive() const
{
    return m_pImpl->IsActive();
}

} // namespace Hardware::Timecode
