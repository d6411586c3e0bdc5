#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace testsupport {

// Runs an installed program that a test checks its output against (a
// configuration checker, a protocol analyser) with the arguments one by one,
// no shell, and its standard output and error read into `output`. The exit
// status, or -1 when it could not be started or did not exit normally.
// Fork only from a single-threaded test.
inline int RunPeerProgram(std::string const& path, std::vector<std::string> const& arguments, std::string& output)
{
    output.clear();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execv(path.c_str(), argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t const count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0)
            output.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
