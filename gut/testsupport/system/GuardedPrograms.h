#pragma once

#include "system/os/osprogramrunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// Sets the switches that keep halt and reboot from running, for the process
// and every child it starts: CTest hands a test only the first variable of
// its environment list, so a test program run without scripts/test would
// otherwise reach the real programs as root. The mains of the test programs
// and fuzz targets call it first.
inline void KeepTheMachineUp()
{
    setenv("GUT_NO_SHUTDOWN", "1", 1);
    setenv("GUT_NO_REBOOT", "1", 1);
}

// Points the programs that reconfigure the machine's network, services and
// disks at paths where nothing is, for the whole test program: a test reaches
// them only through a fake of its own, and one that forgot the fake sees
// them fail to start instead of changing the machine.
class GuardedProgramsEnvironment : public ::testing::Environment {
public:
    static constexpr char const* Programs[] = {
        "ifup", "ifdown", "isc-dhcp-server", "update-inetd", "change_dhcpd_config", "mount", "umount", "eject"};

    void SetUp() override
    {
        for (char const* name : Programs)
            Os::ProgramRunner::SetPath(name, (std::string("/nonexistent/guarded/") + name).c_str());
    }
};

} // namespace testsupport
