/*
 * Runs the current test program a second time under strace and turns the trace file into a list of
 * calls that a test can search. The parent test calls RunSelfTraced, and the traced copy brackets
 * the work under study with TraceMark. ReadTrace then parses the file, TraceBetween cuts out the
 * bracketed stretch, and FindCall and TraceText work on either list. The two runs share only the
 * environment variable, the trace file and the mark names.
 */
#include "testsupport/system/SyscallTrace.h"

#include "testsupport/system/TempDir.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace testsupport {

std::string TraceUnavailable()
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        return "strace is not installed (scripts/install-deps installs it)";
    // An installed strace can still be refused ptrace, so a trivial command is really traced.
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        return "strace cannot trace here (ptrace is not permitted)";
    return {};
}

int RunSelfTraced(std::string const& filter, std::string const& variable, std::string const& value,
                  std::string const& calls, std::string const& trace)
{
    char self[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    std::string const filterArgument = "--gtest_filter=" + filter;
    std::string const callsArgument = "trace=" + calls;
    pid_t const pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setenv(variable.c_str(), value.c_str(), 1);
        char const* asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the leak switch goes last, so that it wins: "a=1"
        // becomes "a=1:detect_leaks=0".
        std::string const options = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::execlp("strace", "strace", "-f", "-qq", "-o", trace.c_str(), "-e", callsArgument.c_str(), self,
                 filterArgument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // Polls without blocking so that the deadline can be checked between tries.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // strace passes on the exit status of the program it ran; 127 can also mean that the exec
    // failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file need not exist: a failed access() is traced as well, so the result is ignored.
void TraceMark(std::string const& directory, std::string const& name)
{
    (void)::access((directory + "/mark-" + name).c_str(), F_OK);
}

std::vector<TracedCall> ReadTrace(std::string const& path)
{
    std::vector<TracedCall> calls;
    std::istringstream lines(TempDir::ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        TracedCall call;
        if (!(fields >> call.pid))
            continue;
        std::string rest;
        std::getline(fields, rest);
        std::size_t const start = rest.find_first_not_of(' ');
        std::size_t const paren = rest.find('(');
        // Keeps lines shaped like "12 openat(...", giving pid 12 and name "openat"; exit notices
        // such as "+++ exited with 0 +++" have no parenthesis and are dropped.
        if (start == std::string::npos || paren == std::string::npos || paren < start)
            continue;
        call.name = rest.substr(start, paren - start);
        call.line = rest;
        calls.push_back(call);
    }
    return calls;
}

std::vector<TracedCall> TraceBetween(std::vector<TracedCall> const& calls, std::string const& from,
                                     std::string const& to, bool othersOnly)
{
    std::vector<TracedCall> window;
    long marker = 0;
    bool inside = false;
    for (TracedCall const& call : calls) {
        // The closing quote in the pattern keeps mark "a" from matching "mark-ab".
        if (call.name == "access" && call.line.find("/mark-" + from + "\"") != std::string::npos) {
            inside = true;
            marker = call.pid;
        } else if (call.name == "access" && call.line.find("/mark-" + to + "\"") != std::string::npos) {
            // An end mark met before any start mark gives an empty window; without an end mark the
            // window runs to the end of the trace.
            break;
        } else if (inside && (!othersOnly || call.pid != marker)) {
            window.push_back(call);
        }
    }
    return window;
}

std::size_t FindCall(std::vector<TracedCall> const& calls, std::size_t at, std::string const& name,
                     std::string const& text)
{
    // Passing the last result plus one as the start checks that calls came in order.
    for (; at < calls.size(); ++at)
        if (calls[at].name == name && calls[at].line.find(text) != std::string::npos)
            return at;
    return calls.size();
}

std::string TraceText(std::vector<TracedCall> const& calls)
{
    std::string text;
    for (TracedCall const& call : calls)
        text += std::to_string(call.pid) + " " + call.line + "\n";
    return text;
}

} // namespace testsupport
