/*
 * Turns reads of the port into a stream of single bytes: Read serves m_data from m_position up to
 * m_size and goes back to the port only when the position has reached the size. Write passes
 * straight through and shares only the port and the trace switch with it.
 */
#include "hardware/hardware/flatpanel_controller/serial_buffer.h"

#include "hardware/hardware/flatpanel_controller/linux/serial.h"

namespace Hardware {

#define SERIAL_TRACE(message)                                                                                          \
    do {                                                                                                               \
        if (m_trace)                                                                                                   \
            OS_LOG(SerialLogContext(), Os::Log::Debug, message);                                                       \
    } while (0)

SerialBuffer::SerialBuffer(Serial const& port, unsigned int capacity)
    : m_port(port), m_capacity(capacity), m_data(new unsigned char[capacity])
{}

SerialBuffer::~SerialBuffer() = default;

int SerialBuffer::Read()
{
    if (m_position >= m_size) {
        // A negative duration becomes 0 first, since casting -1 directly would give a wait of
        // 4294967295 microseconds.
        unsigned int const wait = m_blockDuration < 0 ? 0 : static_cast<unsigned int>(m_blockDuration);
        if (Serial::WaitForInput({m_port.GetDeviceHandle()}, wait) <= 0)
            return -1;
        int const count = m_port.Read(m_data.get(), m_capacity);
        if (count < 0) {
            SERIAL_TRACE("error");
            return -2;
        }
        if (count == 0) {
            SERIAL_TRACE("timeout");
            return -1;
        }
        // Set only after a successful read, so after a failure the buffer still counts as dry and
        // the next call tries the port again.
        m_size = count;
        m_position = 0;
    }
    int const byte = m_data[m_position++];
    SERIAL_TRACE("read " << byte << " (" << byte << ")");
    return byte;
}

int SerialBuffer::Write(unsigned char const* data, std::size_t length)
{
    // Logged before the port is asked, so the trace also shows the bytes of a write that then
    // fails.
    if (m_trace)
        for (std::size_t i = 0; i < length; ++i)
            OS_LOG(SerialLogContext(), Os::Log::Debug,
                   "wrote (" << static_cast<unsigned long>(i + 1) << "/" << static_cast<unsigned long>(length) << ") "
                             << static_cast<unsigned int>(data[i]));
    return m_port.Write(data, length);
}

} // namespace Hardware
