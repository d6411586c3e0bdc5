#pragma once

#include "system/os/oslog.h"

#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Hardware {

// The root context "Serial" of the serial ports and their buffers; its lines
// are Debug lines.
Os::Log::Context const& SerialLogContext();

// One serial device node driven as a raw byte channel: opened at a speed,
// parity and flow control with eight data bits and one stop bit, read and
// written one system call at a time, and given back the line settings it had
// when the port is closed. Failures are error numbers (22 for a bad argument
// or a closed port, else the failing call's errno), never exceptions.
//
// A node that is not a terminal (a file, a pipe) opens as a plain byte
// channel: it has no line settings to change or to put back.
class Serial {
public:
    static constexpr int InvalidHandle = -1;

    enum parity_e {
        ParityNone = 0,
        ParityEven = 1,
        ParityOdd = 2
    };
    // There is no hardware handshake: both settings switch RTS/CTS off.
    enum flowcontrol_e {
        FlowControlXonXoff = 0,
        FlowControlNone = 1
    };

    Serial();
    explicit Serial(char const* deviceName);
    // Closes the port as Close does.
    ~Serial();
    Serial(Serial const&) = delete;
    Serial& operator=(Serial const&) = delete;

    // Used by the next Open.
    void SetDeviceName(char const* deviceName);

    // Opens the node, raw, at the speed (one of 300, 1200, 2400, 4800, 9600,
    // 19200, 38400, 57600, 115200, 230400, 460800), 8 data bits, 1 stop bit,
    // modem lines ignored; reads then block until a byte is there. An open
    // port is closed first. 0, or 22 for an empty name, an unsupported speed,
    // parity or flow control, else the errno of the failed call; the port is
    // closed after any failure.
    int Open(int speed, parity_e parity, flowcontrol_e flowControl);
    // Discards unread input and unsent output, puts the line's earlier
    // settings back and closes the node. 0 for a closed port; the errno of a
    // failed close, after which the descriptor is gone all the same.
    int Close();
    // Discards input and output and puts the line's earlier settings back
    // once pending output has gone; the port stays open. 22 when closed.
    int Reset();

    bool IsValid() const { return m_handle >= 0; }
    int GetDeviceHandle() const { return m_handle; }

    // One read of at most `size` bytes: the count (0 at end of file), or -1.
    int Read(unsigned char* data, std::size_t size) const;
    // One write: the count written, which may be short, or the negated errno.
    int Write(unsigned char const* data, std::size_t size) const;

    // Each changes the line of an open port at once and answers 0, or the
    // errno of the failed change with the line as it was; 22 when the port
    // is closed or the value is not one of the set.
    int SetRaw();
    int SetLocal(bool local);
    int SetStopBits(); // one stop bit
    int SetDataBits(); // eight data bits
    int SetParity(parity_e parity);
    int SetFlowControl(flowcontrol_e flowControl);
    // 0 without a change on a node that is not a terminal.
    int SetSpeed(int speed);

    // Waits until one of the descriptors (negative ones are left out) is
    // readable or the microseconds, rounded up to whole milliseconds, have
    // passed: the number of ready descriptors, 0 at the time-out, -1 on failure.
    static int WaitForInput(std::vector<int> descriptors, unsigned int microseconds);

private:
    // The line's settings with one change made; false when the change names
    // a value outside its set.
    using Change = bool (*)(termios&, int);
    int ChangeLine(Change change, int value);
    // Closes what Open has opened and answers `error`.
    int FailOpen(int error);

    int m_handle = InvalidHandle;
    std::string m_deviceName;
    // The line as Open found it, put back by Close and Reset.
    termios m_savedSettings{};
    // The line as the port has set it.
    termios m_pendingSettings{};
    bool m_isTerminal = false;
};

} // namespace Hardware
