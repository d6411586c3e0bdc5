#include "hardware/hardware/midi/midi_sequencer.h"

#include "system/os/osrootprefix.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Hardware::Midi {

namespace {

// Not shared between threads: each list request opens its own.
class OssSequencer : public Sequencer {
public:
    int Open() override
    {
        Close();
        m_descriptor = ::open(Os::SystemPath("/dev/sequencer").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return m_descriptor < 0 ? errno : 0;
    }

    void Close() override
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

    int GetDeviceCount(int& count) override
    {
        count = 0;
        return ::ioctl(m_descriptor, SNDCTL_SEQ_NRMIDIS, &count) < 0 ? errno : 0;
    }

    int GetDeviceName(int index, std::string& name) override
    {
        midi_info info{};
        info.device = index;
        if (::ioctl(m_descriptor, SNDCTL_MIDI_INFO, &info) < 0)
            return errno;
        // The driver need not end the name with a zero.
        name.assign(info.name, strnlen(info.name, sizeof info.name));
        return 0;
    }

private:
    int m_descriptor = -1;
};

std::atomic<Sequencer*> g_installed{nullptr};

} // namespace

Sequencer& Sequencer::System()
{
    thread_local OssSequencer sequencer;
    return sequencer;
}

void SetSequencer(Sequencer* sequencer)
{
    g_installed.store(sequencer);
}

Sequencer& GetSequencer()
{
    Sequencer* const installed = g_installed.load();
    return installed ? *installed : Sequencer::System();
}

} // namespace Hardware::Midi
