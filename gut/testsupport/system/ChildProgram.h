#pragma once

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/TempDir.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A test-only program run as a child process, spawned (safe from a test of
// many threads) in the namespaces of the thread that makes the object, with
// no descriptor of the test's but its standard ones. It takes lines on its
// standard input, and a reader thread takes its standard output line by
// line as it comes, each line with the time it came; its standard error goes
// to a file. Killed when the object goes. Unless the options name a TMPDIR,
// its TMPDIR is a folder of the object's, so that the temporary folders of a
// program killed, or ended without its clean-up, go with the object.
class ChildProgram {
public:
    struct Line {
        std::string text;
        std::chrono::steady_clock::time_point received;
    };
    struct Found {
        std::size_t index;
        Line line;
    };
    struct Options {
        std::vector<std::string> arguments;
        // Added to the test's environment, or replacing its entries.
        std::vector<std::pair<std::string, std::string>> environment;
        // Empty: the test's own standard error.
        std::string errorFile;
    };

    ChildProgram(std::string const& program, Options const& options);
    ~ChildProgram();
    ChildProgram(ChildProgram const&) = delete;
    ChildProgram& operator=(ChildProgram const&) = delete;

    // Empty once started, else why not.
    std::string const& StartError() const { return m_startError; }

    // One line to its input; false once it has gone.
    bool Send(std::string const& line);
    // Ends its input, which a program of line commands takes for its end.
    void CloseInput();

    // Waits until a line meets the condition: true, or false when the
    // program's output ended or the time ran out first.
    bool AwaitLine(std::function<bool(std::string const&)> const& condition, std::chrono::milliseconds limit);
    // The same for the lines from `from` on: the first that meets it, with
    // its index among all lines.
    std::optional<Found> AwaitLineFrom(std::size_t from, std::function<bool(Line const&)> const& condition,
                                       std::chrono::milliseconds limit);
    std::vector<Line> Lines() const;
    // Whether its output has ended: it has gone, or closed it.
    bool OutputEnded() const;

    // Its process id until it is collected, else -1.
    pid_t Pid() const { return m_pid; }
    // Sends the signal (SIGKILL, SIGSTOP, SIGCONT); false when it is not running.
    bool Signal(int signal);
    // Sends SIGKILL; AwaitExit collects it.
    void Kill();
    // Collects the program once it ends: its wait status, or -1 when it was
    // still running at the limit (it is killed then) or never started. The
    // System V segments it left that nobody holds go with it.
    int AwaitExit(std::chrono::milliseconds limit);

private:
    void Read(int fd);

    // Read by any thread: a test may signal it while another awaits its exit.
    std::atomic<pid_t> m_pid{-1};
    std::unique_ptr<TempDir> m_temporary;
    // A socket, so that a line to a program that died fails instead of
    // raising SIGPIPE in the test.
    int m_input = -1;
    std::string m_startError;
    std::thread m_reader;
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
    bool m_ended = false;
};

// The path of the program running, for a test that runs itself as a child.
std::string OwnProgram();

// Writes one line to the standard output, for the parent's ChildProgram to
// read, in one write: the logs of other threads go to the same stream and
// would otherwise land inside it.
void TellParent(std::string const& line);

} // namespace testsupport
