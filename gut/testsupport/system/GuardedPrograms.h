#pragma once

#include "system/os/osprogramrunner.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Points the programs that reconfigure the machine's network, services and
// disks at paths where nothing is, for the whole test program: a test reaches
// them only through a fake of its own, and one that forgot the fake sees
// them fail to start instead of changing the machine.
class GuardedProgramsEnvironment : public ::testing::Environment {
public:
    static constexpr char const* Programs[] = {"ifup", "ifdown", "isc-dhcp-server", "update-inetd",
                                               "change_dhcpd_config", "mount", "umount", "eject"};

    void SetUp() override
    {
        for (char const* name : Programs)
            Os::ProgramRunner::SetPath(name, (std::string("/nonexistent/guarded/") + name).c_str());
    }
};

} // namespace testsupport
