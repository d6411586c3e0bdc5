#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The system calls of a test run again under strace: the traced run marks
// the stretch of interest with access() calls on "mark-<name>" in a
// directory, and the test reads back the calls between two marks.
struct TracedCall {
    long pid = 0;
    std::string name;
    std::string line; // as strace wrote it after the thread id
};

// Empty when strace is installed and may trace here, else why not.
std::string TraceUnavailable();

// Runs this program again under strace, with only the tests of `filter`,
// `variable` set to `value` (the traced run tells itself by it) and the
// calls of `calls` (strace's "trace=" list) written to `trace`. The leak
// checker, which cannot run under ptrace, is switched off there. The exit
// status, or -1 when it did not end normally within a minute.
int RunSelfTraced(std::string const& filter, std::string const& variable, std::string const& value,
                  std::string const& calls, std::string const& trace);

// In the traced run: the mark.
void TraceMark(std::string const& directory, std::string const& name);

std::vector<TracedCall> ReadTrace(std::string const& path);
// The calls between the marks; with `othersOnly`, those of the marking
// thread are left out, as when the work runs on a thread of its own.
std::vector<TracedCall> TraceBetween(std::vector<TracedCall> const& calls, std::string const& from,
                                     std::string const& to, bool othersOnly);
// The first call from `at` on named `name` whose line holds `text`;
// calls.size() when there is none.
std::size_t FindCall(std::vector<TracedCall> const& calls, std::size_t at, std::string const& name,
                     std::string const& text);
// One line per call, for a failure message.
std::string TraceText(std::vector<TracedCall> const& calls);

} // namespace testsupport
