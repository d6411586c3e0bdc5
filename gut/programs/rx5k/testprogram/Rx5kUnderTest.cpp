// The node program as its tests run it: the same entry, with every program
// that would change the machine (its socket limits, adapters, mounts,
// power) pointed where nothing is, or at the recording fake that
// GUT_TEST_FAKE_PROGRAM names, the shared segments named under
// GUT_TEST_SHM_PREFIX and the fixed system paths under GUT_TEST_ROOT.
// Never installed.

#include "programs/rx5k/app/Rx5kApplication.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/os/ossharedmemory.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    setenv("GUT_NO_SHUTDOWN", "1", 1);
    setenv("GUT_NO_REBOOT", "1", 1);
    char const* const fake = std::getenv("GUT_TEST_FAKE_PROGRAM");
    for (char const* name : {"sysctl", "ifup", "ifdown", "isc-dhcp-server", "update-inetd", "change_dhcpd_config",
                             "mount", "umount", "eject", "halt", "reboot", "shutdown", "udevadm"}) {
        std::string const path = fake && *fake ? std::string(fake) : std::string("/nonexistent/guarded/") + name;
        Os::ProgramRunner::SetPath(name, path.c_str());
    }
    if (char const* const prefix = std::getenv("GUT_TEST_SHM_PREFIX"))
        Os::SharedMemory::SetNamePrefix(prefix);
    if (char const* const root = std::getenv("GUT_TEST_ROOT"))
        Os::SetRootPrefix(root);
    return Rx5kMain(argc, argv);
}
