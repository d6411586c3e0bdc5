#pragma once

// Debian's OLA daemon as a peer in a fixture network's peer namespace, and
// the programs that read what it took.

#include "system/net/socket.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

inline constexpr char const* OladPath = "/usr/bin/olad";
inline constexpr Net::HostPort OlaHttpPort = 9090;

// A program started from the calling thread (so inside its namespace),
// optionally as another user, with its output into a file; ended by its pid.
class PeerChild {
public:
    PeerChild(std::vector<std::string> const& arguments, std::string const& output, uid_t uid = 0, gid_t gid = 0)
    {
        std::vector<char*> argv;
        for (std::string const& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int const out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return;
        if (uid != 0)
            (void)::fchown(out, uid, gid);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe between fork and exec. The test's
            // threads may block signals, which a program must not inherit.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGALRM})
                ::signal(signal, SIG_DFL);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::close(out);
    }
    ~PeerChild() { Stop(SIGKILL); }
    PeerChild(PeerChild const&) = delete;
    PeerChild& operator=(PeerChild const&) = delete;

    bool IsStarted() const { return m_pid > 0; }
    // Signals the child (0 sends nothing) and waits, at most 10 s, for it to
    // end, killing it then; its exit status.
    int Stop(int signal = SIGTERM)
    {
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, signal);
        m_status = testsupport::detail::AwaitChild(m_pid, std::chrono::steady_clock::now() + std::chrono::seconds(10));
        m_pid = 0;
        return m_status;
    }

private:
    pid_t m_pid = 0;
    int m_status = -1;
};

// Runs a program to its end and answers what it wrote.
inline std::string PeerOutput(std::vector<std::string> const& arguments, TempDir const& dir)
{
    std::string const file = dir / "output.txt";
    PeerChild(arguments, file).Stop(0); // signal 0: only waits for the end
    return TempDir::ReadFile(file);
}

// One request to OLA's web server; the body of the answer, empty on failure.
inline std::string OlaHttp(std::string const& request)
{
    Net::Socket socket(Net::Socket::Tcp);
    if (!socket.Connect(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), OlaHttpPort), 1000))
        return {};
    if (socket.Send(request.data(), request.size(), 1000) != static_cast<int>(request.size()))
        return {};
    std::string answer;
    char buffer[4096];
    // HTTP/1.0: the server closes the connection after its answer.
    for (int i = 0; i < 64; ++i) {
        int const n = socket.Receive(buffer, sizeof buffer, 2000);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t const body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

inline std::string OlaGet(std::string const& path)
{
    return OlaHttp("GET " + path + " HTTP/1.0\r\nHost: ola\r\n\r\n");
}

inline std::string OlaPost(std::string const& path, std::string const& form)
{
    return OlaHttp("POST " + path +
                   " HTTP/1.0\r\nHost: ola\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: " +
                   std::to_string(form.size()) + "\r\n\r\n" + form);
}

// The levels of "dmx": [ ... ] in OLA's answer.
inline std::vector<int> OlaLevels(std::string const& json)
{
    std::vector<int> levels;
    std::size_t const start = json.find('[');
    std::size_t const end = json.find(']', start);
    if (start == std::string::npos || end == std::string::npos)
        return levels;
    std::istringstream in(json.substr(start + 1, end - start - 1));
    std::string value;
    while (std::getline(in, value, ','))
        if (value.find_first_of("0123456789") != std::string::npos)
            levels.push_back(std::stoi(value));
    return levels;
}

// The configuration of an OLA daemon with only its Art-Net and E1.31
// plugins, on the peer's address, its ports patched as `ports` says, one
// line of ola-port.conf each (device 2-1 is Art-Net, 11-1 E1.31; I-n an
// input port, O-n an output), written by the run command's own writer
// (scripts/ola-config) and handed to the user olad runs as. A failure is the
// test's, with the writer's output.
void WriteOlaConfig(TempDir const& dir, uid_t uid, gid_t gid, std::string const& ports);

} // namespace testsupport
