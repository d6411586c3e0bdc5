#pragma once

#include "system/qorlib/text.h"

namespace Os {

// Runs a command line with "/bin/sh -c", waits for it to end and captures
// everything it wrote to its standard output and error, and its exit status
// (0 to 255). Only for the system's own fixed command lines: a line is never
// built from paths, names or any other input (start such programs with
// ProgramRunner and separate arguments instead). True when the command was
// started; false when no pipe or child process could be created.
bool capture_exec(char const* command, int& exitCode, qor::text_base<char>& output, qor::text_base<char>& error);
bool capture_exec(char const* command, qor::text_base<char>& output, qor::text_base<char>& error);

} // namespace Os
