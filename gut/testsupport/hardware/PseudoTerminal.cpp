#include "testsupport/hardware/PseudoTerminal.h"

#include "system/os/osdeadline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

std::runtime_error Failure(char const* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

PseudoTerminal::PseudoTerminal()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        throw Failure("posix_openpt");
    char name[128];
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        close(m_master);
        throw Failure("pseudo-terminal set-up");
    }
    m_slavePath = name;
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        close(m_master);
        throw Failure("open of the pseudo-terminal's slave");
    }
}

PseudoTerminal::~PseudoTerminal()
{
    close(m_slave);
    close(m_master);
}

std::vector<unsigned char> PseudoTerminal::ReadSent(std::size_t count, std::chrono::milliseconds limit) const
{
    std::vector<unsigned char> bytes;
    Os::Deadline const deadline(static_cast<millisecs>(limit.count()));
    while (bytes.size() < count) {
        millisecs const left = deadline.Remaining();
        if (left == 0)
            break;
        pollfd ready{m_master, POLLIN, 0};
        int const polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        unsigned char chunk[256];
        std::size_t const wanted = std::min(sizeof chunk, count - bytes.size());
        ssize_t const got = read(m_master, chunk, wanted);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::vector<unsigned char> PseudoTerminal::Drain(std::chrono::milliseconds quiet) const
{
    std::vector<unsigned char> bytes;
    // Bounded: a line that never goes quiet still ends the test.
    for (int round = 0; round < 1000; ++round) {
        std::vector<unsigned char> const more = ReadSent(4096, quiet);
        if (more.empty())
            break;
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

bool PseudoTerminal::Receive(std::vector<unsigned char> const& bytes) const
{
    return write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

termios PseudoTerminal::Settings() const
{
    termios settings{};
    if (tcgetattr(m_slave, &settings) != 0)
        throw Failure("tcgetattr");
    return settings;
}

void PseudoTerminal::SetSettings(termios const& settings) const
{
    if (tcsetattr(m_slave, TCSANOW, &settings) != 0)
        throw Failure("tcsetattr");
}

} // namespace testsupport
