#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// A pseudo-terminal pair standing in for a serial line: code under test opens
// the slave by its path as it would "/dev/ttyS0", and the test reads what it
// sent from the master and reads or sets the line's settings through a slave
// descriptor of its own, which also keeps the line from hanging up when the
// code closes its end. Both ends go with the object.
class PseudoTerminal {
public:
    // Throws std::runtime_error when no pair can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(PseudoTerminal const&) = delete;
    PseudoTerminal& operator=(PseudoTerminal const&) = delete;

    std::string const& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }

    // The bytes sent to the line, up to `count`, as many as arrive before `limit`.
    std::vector<unsigned char> ReadSent(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(2)) const;
    // Whatever was sent and has not been read, once nothing more comes for `quiet`.
    std::vector<unsigned char> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) const;
    // Bytes for the code under test to read from the line; false when not all were taken.
    bool Receive(std::vector<unsigned char> const& bytes) const;

    termios Settings() const;
    // Throws std::runtime_error when the line refuses them.
    void SetSettings(termios const& settings) const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace testsupport
