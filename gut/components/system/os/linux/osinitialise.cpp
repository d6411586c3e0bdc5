#include "system/os/osinitialise.h"
#include "system/os/ossystemutilities.h"

#include "system/os/osdirnotify.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>

namespace Os {

namespace {

constexpr unsigned int text_no_directory_notification = 2216;

void IgnoreHangUp(int) {}

} // namespace

void Initialise()
{
    rlimit const unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);

    ThreadName::Set(Thread::GetId(), L"Main");

    // Failures leave the limits as they were.
    int code = 0;
    ProgramRunner::Run("sysctl", {"-w", "net.core.rmem_max=1048576"}, code);
    ProgramRunner::Run("sysctl", {"-w", "net.core.rmem_default=1048576"}, code);

    // Losing the controlling terminal must not end the process.
    struct sigaction action {};
    action.sa_handler = IgnoreHangUp;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);

    if (!directory_notify_init()) {
        unsigned int const id = text_no_directory_notification;
        throw qor::invalid(id < _string_table_size ? _string_table[id] : nullptr);
    }

    Watchdog::Initialize();
}

void Cleanup()
{
    Watchdog::Shutdown();
}

void Reboot()
{
    if (IsSuppressedByEnvironment("GUT_NO_REBOOT"))
        return;
    int code = -1;
    if (ProgramRunner::Run("shutdown", {"-r", "0"}, code) && code == 0)
        Thread::Sleep(100000);
}

} // namespace Os
