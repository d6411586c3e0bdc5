#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Forked children for tests of what processes share. A child leaves through
// _exit, so none of the parent's exit handlers or test objects run in it.
// Fork only from a single-threaded test.

namespace testsupport {

namespace detail {

// The child's exit status, or -1 when it died of a signal or was still running
// at `end` (it is killed then).
inline int AwaitChild(pid_t pid, std::chrono::steady_clock::time_point end)
{
    int status = 0;
    for (;;) {
        pid_t const done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace detail

// Runs `body` in a forked child and returns its exit status, or -1 when it
// did not end within `limit` (it is killed then) or died of a signal.
inline int RunInChild(std::function<int()> const& body, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    pid_t const pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(body());
    return detail::AwaitChild(pid, std::chrono::steady_clock::now() + limit);
}

// Runs `body` in a forked child that may write no file beyond `bytes`, so
// that a write a test wants to fail fails even for root (EFBIG); answers 1
// when the body returned true, 0 when false, else as RunInChild.
inline int RunWithFileSizeLimit(std::function<bool()> const& body, rlim_t bytes = 16)
{
    return RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        return body() ? 1 : 0;
    });
}

// Runs each body in a forked child of its own, all released at once, and
// returns their exit statuses as RunInChild does; `limit` holds for all of
// them together.
inline std::vector<int> RunTogether(std::vector<std::function<int()>> const& bodies,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    std::vector<int> statuses(bodies.size(), -1);
    int gate[2];
    if (pipe(gate) != 0)
        return statuses;
    std::vector<pid_t> pids;
    for (std::function<int()> const& body : bodies) {
        pid_t const pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char go = 0;
            // The gate opens when the parent writes or goes.
            (void)!read(gate[0], &go, 1);
            _exit(body());
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    std::string const go(bodies.size(), 'g');
    (void)!write(gate[1], go.data(), go.size());
    close(gate[1]);

    auto const end = std::chrono::steady_clock::now() + limit;
    for (std::size_t i = 0; i < pids.size(); ++i)
        if (pids[i] > 0)
            statuses[i] = detail::AwaitChild(pids[i], end);
    return statuses;
}

} // namespace testsupport
