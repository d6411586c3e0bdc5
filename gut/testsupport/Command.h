#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs a program of the machine (looked up on PATH: GNU tar, Python, gzip)
// with its arguments passed one by one, never through a shell, and waits for
// it. Its standard output goes into `output` when one is given, its standard
// error to the test's. The exit status, or -1 when it could not be started
// or did not exit normally.
int RunCommand(std::vector<std::string> const& arguments, std::string* output = nullptr);

} // namespace testsupport
