#include "hardware/hardware/flatpanel_controller/linux/serial.h"

#include "hardware/hardware/flatpanel_controller/linux/serial_settings.h"
#include "system/os/osdeadline.h"
#include "system/os/oserror.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Hardware {

Os::Log::Context const& SerialLogContext()
{
    static Os::Log::Context context("Serial", Os::Log::AllButDebug);
    return context;
}

namespace {

// Repeats a system call that a signal interrupted.
template <class Call>
auto Retry(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

#define SERIAL_LOG(message) OS_LOG(SerialLogContext(), Os::Log::Debug, message)

bool ChangeParity(termios& settings, int parity)
{
    if (!SerialSettings::SetParity(settings, parity)) {
        SERIAL_LOG("Invalid parity " << parity);
        return false;
    }
    static char const* const names[] = {"none ", "even ", "odd "};
    SERIAL_LOG("Parity set to " << names[parity] << parity);
    return true;
}

bool ChangeFlowControl(termios& settings, int flowControl)
{
    if (!SerialSettings::SetFlowControl(settings, flowControl)) {
        SERIAL_LOG("Invalid flow control " << flowControl);
        return false;
    }
    SERIAL_LOG("Flow control set to " << (flowControl == 0 ? "XonXoff " : "none ") << flowControl);
    return true;
}

bool ChangeSpeed(termios& settings, int speed, char const* found)
{
    speed_t const constant = SerialSettings::SpeedConstant(speed);
    if (constant == B0) {
        SERIAL_LOG("Invalid baud rate " << speed);
        return false;
    }
    SERIAL_LOG(found << static_cast<unsigned int>(constant));
    return SerialSettings::SetSpeed(settings, speed);
}

} // namespace

Serial::Serial() = default;

Serial::Serial(char const* deviceName) : m_deviceName(deviceName ? deviceName : "") {}

Serial::~Serial()
{
    Close();
}

void Serial::SetDeviceName(char const* deviceName)
{
    m_deviceName = deviceName ? deviceName : "";
}

int Serial::Open(int speed, parity_e parity, flowcontrol_e flowControl)
{
    if (m_deviceName.empty()) {
        SERIAL_LOG("Device name cannot be empty");
        return EINVAL;
    }
    // Opening again must not leave the first descriptor behind.
    if (IsValid()) {
        int const closed = Close();
        if (closed != 0)
            return closed;
    }

    // Not blocking while opening, so that a modem line that waits for carrier
    // cannot hang the call; without a controlling terminal, so that a hang-up
    // of the line cannot send this process a signal.
    int const handle = Retry([&] { return ::open(m_deviceName.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (handle < 0) {
        int const error = errno;
        SERIAL_LOG("Failed to open device " << m_deviceName.c_str() << ", baud " << speed << ", parity "
                                            << static_cast<int>(parity) << ", flow control "
                                            << static_cast<int>(flowControl)
                                            << ", error: " << Os::get_err_string(error).c_str());
        return error;
    }
    m_handle = handle;
    m_isTerminal = Retry([&] { return tcgetattr(m_handle, &m_savedSettings); }) == 0;
    if (!m_isTerminal)
        m_savedSettings = termios{};
    m_pendingSettings = m_savedSettings;

    SerialSettings::SetRaw(m_pendingSettings);
    if (!ChangeSpeed(m_pendingSettings, speed, "Baud found, baudparam "))
        return FailOpen(EINVAL);
    SerialSettings::SetEightDataBits(m_pendingSettings);
    SerialSettings::SetOneStopBit(m_pendingSettings);
    if (!ChangeParity(m_pendingSettings, parity))
        return FailOpen(EINVAL);
    SerialSettings::SetLocal(m_pendingSettings, true);
    if (!ChangeFlowControl(m_pendingSettings, flowControl))
        return FailOpen(EINVAL);

    if (m_isTerminal) {
        // Bytes that arrived before the port was set up are not for it.
        Retry([&] { return tcflush(m_handle, TCIFLUSH); });
        if (Retry([&] { return tcsetattr(m_handle, TCSANOW, &m_pendingSettings); }) != 0)
            return FailOpen(errno);
    }

    int const flags = Retry([&] { return fcntl(m_handle, F_GETFL); });
    if (flags < 0 || Retry([&] { return fcntl(m_handle, F_SETFL, flags & ~O_NONBLOCK); }) < 0)
        return FailOpen(errno);
    return 0;
}

int Serial::FailOpen(int error)
{
    Close();
    return error;
}

int Serial::Close()
{
    if (!IsValid())
        return 0;
    if (m_isTerminal) {
        Retry([&] { return tcflush(m_handle, TCIOFLUSH); });
        Retry([&] { return tcsetattr(m_handle, TCSANOW, &m_savedSettings); });
    }
    // Never repeated: Linux releases the descriptor even when close fails, and
    // a second close could hit a descriptor another thread has opened since.
    int const error = ::close(m_handle) == 0 ? 0 : errno;
    m_handle = InvalidHandle;
    m_isTerminal = false;
    return error;
}

int Serial::Reset()
{
    if (!IsValid())
        return EINVAL;
    if (Retry([&] { return tcflush(m_handle, TCIOFLUSH); }) != 0)
        return errno;
    if (Retry([&] { return tcsetattr(m_handle, TCSAFLUSH, &m_savedSettings); }) != 0)
        return errno;
    m_pendingSettings = m_savedSettings;
    return 0;
}

int Serial::Read(unsigned char* data, std::size_t size) const
{
    // The count must fit the result.
    std::size_t const length = size > INT_MAX ? INT_MAX : size;
    ssize_t const count = Retry([&] { return ::read(m_handle, data, length); });
    if (count < 0) {
        int const error = errno;
        SERIAL_LOG("Failed to read from " << m_deviceName.c_str() << " error " << Os::get_err_string(error).c_str());
        return -1;
    }
    return static_cast<int>(count);
}

int Serial::Write(unsigned char const* data, std::size_t size) const
{
    std::size_t const length = size > INT_MAX ? INT_MAX : size;
    ssize_t const count = Retry([&] { return ::write(m_handle, data, length); });
    if (count < 0) {
        int const error = errno;
        SERIAL_LOG("Failed to write to " << m_deviceName.c_str() << " error " << Os::get_err_string(error).c_str());
        return -error;
    }
    return static_cast<int>(count);
}

int Serial::ChangeLine(Change change, int value)
{
    if (!IsValid())
        return EINVAL;
    termios settings = m_pendingSettings;
    if (!change(settings, value))
        return EINVAL;
    if (Retry([&] { return tcsetattr(m_handle, TCSANOW, &settings); }) != 0)
        return errno;
    m_pendingSettings = settings;
    return 0;
}

int Serial::SetRaw()
{
    return ChangeLine([](termios& s, int) { return SerialSettings::SetRaw(s), true; }, 0);
}

int Serial::SetLocal(bool local)
{
    return ChangeLine([](termios& s, int on) { return SerialSettings::SetLocal(s, on != 0), true; }, local);
}

int Serial::SetStopBits()
{
    return ChangeLine([](termios& s, int) { return SerialSettings::SetOneStopBit(s), true; }, 0);
}

int Serial::SetDataBits()
{
    return ChangeLine([](termios& s, int) { return SerialSettings::SetEightDataBits(s), true; }, 0);
}

int Serial::SetParity(parity_e parity)
{
    return ChangeLine(&ChangeParity, parity);
}

int Serial::SetFlowControl(flowcontrol_e flowControl)
{
    return ChangeLine(&ChangeFlowControl, flowControl);
}

int Serial::SetSpeed(int speed)
{
    if (!IsValid())
        return EINVAL;
    if (!isatty(m_handle))
        return 0;
    return ChangeLine([](termios& s, int baud) { return ChangeSpeed(s, baud, "Baud found, baud "); }, speed);
}

int Serial::WaitForInput(std::vector<int> descriptors, unsigned int microseconds)
{
    // poll, not select: a descriptor above 1023 would overflow an fd_set.
    std::vector<pollfd> watched;
    watched.reserve(descriptors.size());
    for (int descriptor : descriptors)
        if (descriptor >= 0)
            watched.push_back(pollfd{descriptor, POLLIN, 0});

    // Whole milliseconds, rounded up so that the wait is never cut short.
    Os::Deadline const deadline(microseconds / 1000 + (microseconds % 1000 != 0));
    for (;;) {
        int const ready = ::poll(watched.data(), watched.size(), static_cast<int>(deadline.Remaining()));
        if (ready >= 0)
            return ready;
        // An interrupted wait goes on for what is left of the time-out.
        if (errno != EINTR)
            return -1;
    }
}

} // namespace Hardware
