#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Runs `body` in a forked child and returns its exit status, or -1 when it
// did not end within `limit` (it is killed then) or died of a signal. The
// child leaves through _exit, so none of the parent's exit handlers or test
// objects run in it. Fork only from a single-threaded test.
inline int RunInChild(std::function<int()> const& body,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    pid_t const pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(body());
    auto const end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
