#include "hardware/hardware/midi/midi_device.h"

#include "hardware/hardware/midi/midi_log.h"
#include "hardware/hardware/midi/midi_parser.h"
#include "hardware/hardware/midi/midi_sequencer.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oserror.h"
#include "system/os/oslock.h"
#include "system/os/osrootprefix.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <QMetaMethod>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>

namespace Hardware::Midi {

#define MIDI_LOG(severity, message) OS_LOG(MidiLogContext(), severity, message)

namespace {

struct DeviceEntry {
    std::string path;
    int index = 0;
};

// Built afresh for every opening and list: devices come and go.
std::map<std::wstring, DeviceEntry> ReadDeviceMap()
{
    std::map<std::wstring, DeviceEntry> map;
    Sequencer& sequencer = GetSequencer();
    if (int const error = sequencer.Open()) {
        MIDI_LOG(Os::Log::Debug, "Error opening Midi sequencer: " << Os::get_err_string(error).c_str());
        return map;
    }
    int count = 0;
    if (int const error = sequencer.GetDeviceCount(count)) {
        MIDI_LOG(Os::Log::Error,
                 "Error getting midi device count from sequencer: " << Os::get_err_string(error).c_str());
        sequencer.Close();
        return map;
    }
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (int const error = sequencer.GetDeviceName(i, name)) {
            MIDI_LOG(Os::Log::Error,
                     "Error enumerating midi device index " << i << ": " << Os::get_err_string(error).c_str());
            continue;
        }
        std::wstring wide;
        for (char c : name)
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        // A later device of the same name wins.
        DeviceEntry& entry = map[wide];
        entry.index = i;
        entry.path = i > 0 ? "/dev/midi" + std::to_string(i) : "/dev/midi";
        MIDI_LOG(Os::Log::Debug,
                 "Found midi device " << wide.c_str() << " at index " << i << ", path " << entry.path.c_str());
    }
    sequencer.Close();
    return map;
}

std::vector<std::wstring> DeviceNames()
{
    std::vector<std::wstring> names;
    for (auto const& [name, entry] : ReadDeviceMap())
        names.push_back(name);
    return names;
}

int Retry(auto call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

class _DeviceImpl final : private Parser::Sink {
public:
    explicit _DeviceImpl(Device& owner) : m_owner(owner), m_id{&owner, 0}, m_parser(*this)
    {
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        Verify(m_wake >= 0);
    }

    // The owner has stopped the thread.
    ~_DeviceImpl()
    {
        CloseOutput();
        ::close(m_wake);
    }

    void EnableReceive(bool enable)
    {
        MIDI_LOG(Os::Log::Debug, "Setting receive enable to " << enable);
        std::unique_ptr<Os::Thread> ending;
        {
            Os::Key key(m_inputLock);
            if (enable) {
                if (m_receiveEnabled.load())
                    return;
                m_receiveEnabled.store(true);
                m_thread = std::make_unique<Os::Thread>(&_DeviceImpl::Run, this, "Midi Receiver");
                emit m_owner.txMidiDeviceAdded(m_id);
                return;
            }
            m_receiveEnabled.store(false);
            ending = std::move(m_thread);
            Wake();
            emit m_owner.txMidiDeviceRemoved(m_id);
        }
        // Outside the lock: the thread takes it to open the input.
        ending.reset();
    }

    bool IsReceiveEnabled() const { return m_receiveEnabled.load(); }

    void EnableTransmit(bool enable)
    {
        MIDI_LOG(Os::Log::Debug, "Setting transmit enable to " << enable);
        Os::Key key(m_outputLock);
        m_transmitEnabled.store(enable);
        if (!enable)
            CloseOutput();
    }

    bool IsTransmitEnabled() const { return m_transmitEnabled.load(); }

    void SetInput(std::wstring const& name)
    {
        MIDI_LOG(Os::Log::Debug, "Setting Midi input to " << name.c_str());
        Os::Key key(m_inputLock);
        m_inputName = name;
    }

    void SetOutput(std::wstring const& name)
    {
        MIDI_LOG(Os::Log::Debug, "Setting Midi output to " << name.c_str());
        Os::Key key(m_outputLock);
        m_outputName = name;
    }

    bool SendBuffer(unsigned char const* bytes, unsigned int count)
    {
        Os::Key key(m_outputLock);
        if (!m_transmitEnabled.load())
            return false;
        if (m_output < 0) {
            m_output = OpenDevice(m_outputName, O_WRONLY, "Midi output ", "Error opening Midi output ");
            if (m_output < 0)
                return false;
        }
        ssize_t const written = Retry([&] { return static_cast<int>(::write(m_output, bytes, count)); });
        if (written >= 0 && static_cast<unsigned int>(written) == count)
            return true;
        int const error = errno;
        CloseOutput();
        if (written < 0)
            MIDI_LOG(Os::Log::Error, "Error writing to Midi output " << m_outputName.c_str() << ": "
                                                                     << Os::get_err_string(error).c_str());
        else
            MIDI_LOG(Os::Log::Error, "Partial write to Midi output " << m_outputName.c_str());
        return false;
    }

private:
    static constexpr int RetryMs = 250;
    static constexpr int WaitMs = 250;

    // The descriptor of the named device's node, or -1.
    static int OpenDevice(std::wstring const& name, int mode, char const* what, char const* failed)
    {
        auto const map = ReadDeviceMap();
        auto const found = map.find(name);
        if (found == map.end()) {
            MIDI_LOG(Os::Log::Debug, what << name.c_str() << " not found");
            return -1;
        }
        int const descriptor = Retry([&] {
            return ::open(Os::SystemPath(found->second.path.c_str()).c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        });
        if (descriptor < 0) {
            int const error = errno;
            MIDI_LOG(Os::Log::Error, failed << name.c_str() << ": " << Os::get_err_string(error).c_str());
        }
        return descriptor;
    }

    void CloseOutput()
    {
        if (m_output >= 0)
            ::close(m_output);
        m_output = -1;
    }

    void CloseInput()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
        m_parser.Reset();
    }

    // Ends the receive thread's wait: this port's own thread, nothing else.
    void Wake()
    {
        std::uint64_t const one = 1;
        [[maybe_unused]] ssize_t const written = ::write(m_wake, &one, sizeof one);
    }

    void DrainWake()
    {
        std::uint64_t count;
        [[maybe_unused]] ssize_t const read = ::read(m_wake, &count, sizeof count);
    }

    // Waits for the wake alone, up to the time given.
    void Pause(int ms)
    {
        pollfd wake{m_wake, POLLIN, 0};
        if (Retry([&] { return ::poll(&wake, 1, ms); }) > 0)
            DrainWake();
    }

    static unsigned int Run(void* argument)
    {
        Trap(!argument);
        static_cast<_DeviceImpl*>(argument)->Receive();
        return 0;
    }

    void Receive()
    {
        MIDI_LOG(Os::Log::Debug, "Starting midi receive thread");
        while (true) {
            if (!m_receiveEnabled.load()) {
                CloseInput();
                MIDI_LOG(Os::Log::Debug, "Finished midi receive thread");
                return;
            }
            if (m_input < 0) {
                {
                    Os::Key key(m_inputLock);
                    m_input = OpenDevice(m_inputName, O_RDONLY, "Midi input ", "Error opening Midi input ");
                }
                if (m_input < 0) {
                    Pause(RetryMs);
                    continue;
                }
            }
            pollfd ready[2] = {{m_input, POLLIN, 0}, {m_wake, POLLIN, 0}};
            int const polled = ::poll(ready, 2, WaitMs);
            if (polled < 0) {
                if (errno == EINTR)
                    continue;
                int const error = errno;
                MIDI_LOG(Os::Log::Error, "Error selecting on Midi input: " << Os::get_err_string(error).c_str());
                CloseInput();
                continue;
            }
            if (ready[1].revents)
                DrainWake();
            if (polled == 0 || !ready[0].revents)
                continue;
            unsigned char bytes[64];
            ssize_t const count = ::read(m_input, bytes, sizeof bytes);
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                int const error = errno;
                MIDI_LOG(Os::Log::Error, "Error reading Midi input: " << Os::get_err_string(error).c_str());
                CloseInput();
                continue;
            }
            if (count == 0) {
                // The device has gone: readable for ever with nothing to
                // read, it would spin the thread. Open it again later.
                CloseInput();
                Pause(RetryMs);
                continue;
            }
            // Asked once a read: a slot connected during one has the messages of the next.
            if (Parser::Sink* const receiver = m_owner.m_receiver.load(); receiver && !Signalled())
                m_parser.Feed(bytes, static_cast<std::size_t>(count), *receiver);
            else
                m_parser.Feed(bytes, static_cast<std::size_t>(count));
        }
    }

    // Whether a slot takes the received messages.
    bool Signalled() const
    {
        static QMetaMethod const shortMessage = QMetaMethod::fromSignal(&Device::txShortMessage);
        static QMetaMethod const sysExMessage = QMetaMethod::fromSignal(&Device::txSysExMessage);
        return m_owner.isSignalConnected(shortMessage) || m_owner.isSignalConnected(sysExMessage);
    }

    void ShortMessage(std::uint32_t message) override
    {
        if (Parser::Sink* const receiver = m_owner.m_receiver.load())
            receiver->ShortMessage(message);
        emit m_owner.txShortMessage({m_id, message});
    }

    void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
    {
        if (Parser::Sink* const receiver = m_owner.m_receiver.load())
            receiver->SysExMessage(bytes, count);
        emit m_owner.txSysExMessage({m_id, bytes, count});
    }

    Device& m_owner;
    Device::Id const m_id;
    std::wstring m_inputName;
    std::wstring m_outputName;
    // The receive thread's alone.
    Parser m_parser;
    int m_input = -1;
    Os::CriticalSection m_inputLock;
    Os::CriticalSection m_outputLock;
    std::atomic<bool> m_receiveEnabled{false};
    std::atomic<bool> m_transmitEnabled{false};
    std::unique_ptr<Os::Thread> m_thread;
    int m_output = -1;
    int m_wake = -1;
};

Device::Device() : m_pImpl(std::make_unique<_DeviceImpl>(*this)) {}

Device::~Device()
{
    EnableReceive(false);
    EnableTransmit(false);
    m_pImpl.reset();
}

void Device::EnableReceive(bool enable)
{
    m_pImpl->EnableReceive(enable);
}
bool Device::IsReceiveEnabled() const
{
    return m_pImpl->IsReceiveEnabled();
}
void Device::EnableTransmit(bool enable)
{
    m_pImpl->EnableTransmit(enable);
}
bool Device::IsTransmitEnabled() const
{
    return m_pImpl->IsTransmitEnabled();
}
void Device::SetInput(std::wstring const& name)
{
    m_pImpl->SetInput(name);
}
void Device::SetOutput(std::wstring const& name)
{
    m_pImpl->SetOutput(name);
}
std::vector<std::wstring> Device::GetInputs()
{
    return DeviceNames();
}
std::vector<std::wstring> Device::GetOutputs()
{
    return DeviceNames();
}
bool Device::SendBuffer(unsigned char const* bytes, unsigned int count)
{
    return m_pImpl->SendBuffer(bytes, count);
}

bool Device::SendShortMessage(std::uint32_t message)
{
    EncodedShortMessage const encoded = EncodeShortMessage(message, m_txRunningStatus, m_lastStatus);
    if (encoded.count == 0)
        return false;
    bool const sent = SendBuffer(encoded.bytes + encoded.offset, encoded.count);
    if (encoded.offset == 0)
        m_lastStatus = sent ? encoded.bytes[0] : 0;
    else if (!sent)
        // The next message goes out with its status byte.
        m_lastStatus = 0;
    return sent;
}

} // namespace Hardware::Midi
