#pragma once

#include <cstddef>
#include <memory>

namespace Hardware {

class Serial;

// Hands out the bytes of a serial port one at a time, refilling from the
// port with one read when it runs dry, and gives up on a refill when no byte
// arrives within the block duration. While tracing, every byte read or
// written is logged in the "Serial" context.
class SerialBuffer {
public:
    // The port is not owned and must outlive the buffer.
    SerialBuffer(Serial const& port, unsigned int capacity);
    virtual ~SerialBuffer();
    SerialBuffer(SerialBuffer const&) = delete;
    SerialBuffer& operator=(SerialBuffer const&) = delete;

    void Trace(int trace) { m_trace = trace; }
    // Microseconds; a negative duration does not wait.
    void BlockDuration(int microseconds) { m_blockDuration = microseconds; }

    // The next byte (0 to 255); -1 when no byte came within the block
    // duration, -2 when the port's read failed. Neither loses a byte held.
    int Read();
    // The port's Write result.
    int Write(unsigned char const* data, std::size_t length);

private:
    Serial const& m_port;
    int m_trace = 1;
    int m_blockDuration = 100;
    // The first Read always refills.
    int m_position = 1;
    int m_size = 0;
    unsigned int m_capacity;
    std::unique_ptr<unsigned char[]> m_data;
};

} // namespace Hardware
