#include "system/os/oscaptureexec.h"

#include "system/os/osprogramrunner.h"

namespace Os {

bool capture_exec(char const* command, int& exitCode, qor::text_base<char>& output, qor::text_base<char>& error)
{
    return ProgramRunner::Capture("sh", {"-c", command ? command : ""}, exitCode, output, error);
}

bool capture_exec(char const* command, qor::text_base<char>& output, qor::text_base<char>& error)
{
    int exitCode = 0;
    return capture_exec(command, exitCode, output, error);
}

} // namespace Os
