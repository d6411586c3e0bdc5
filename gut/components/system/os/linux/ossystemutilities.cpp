#include "system/os/ossystemutilities.h"

#include "system/os/osprogramrunner.h"

namespace Os {

namespace {

// Starts the program and leaves it to finish on its own: the machine is
// going down, and the runner reaps it so no zombie stays behind.
bool StartUnlessSuppressed(char const* variable, char const* program)
{
    if (IsSuppressedByEnvironment(variable))
        return true;
    int const pid = ProgramRunner::Start(program, {});
    if (pid == 0)
        return false;
    ProgramRunner::Reap(pid);
    return true;
}

} // namespace

bool SystemUtilitiesImpl::SystemShutdown() const
{
    return StartUnlessSuppressed("GUT_NO_SHUTDOWN", "halt");
}

bool SystemUtilitiesImpl::SystemRestart() const
{
    return StartUnlessSuppressed("GUT_NO_REBOOT", "reboot");
}

} // namespace Os
