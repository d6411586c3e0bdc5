/*
 * Checks that mounting and unmounting run the external tools with the path as a single argument
 * and turn their exit status into a bool. A shell script in a temporary directory stands in for
 * both tools.
 */
#include "system/os/osvolume.h"

#include "system/os/osprogramrunner.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Points the mount tools at a fake that records its arguments, one a line,
// and exits with the status in the file "status".
class OsVolumeTest : public ::testing::Test {
protected:
    OsVolumeTest()
    {
        // The script appends, so the arguments of successive calls add up, and it reads the status
        // on each run, so a test can change the result without writing the script again.
        std::string const script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                   (m_dir / "args") + "'\nexit $(cat '" + (m_dir / "status") + "')\n";
        std::string const fake = m_dir.WriteFile("tool", script);
        ::chmod(fake.c_str(), 0700);
        m_dir.WriteFile("status", "0");
        Os::ProgramRunner::SetPath("mount", fake.c_str());
        Os::ProgramRunner::SetPath("umount", fake.c_str());
    }
    ~OsVolumeTest() override
    {
        // The paths are set for the whole process, so they are reset before the directory with the
        // fake disappears.
        Os::ProgramRunner::SetPath("mount", nullptr);
        Os::ProgramRunner::SetPath("umount", nullptr);
    }
    std::string Args() const { return testsupport::TempDir::ReadFile(m_dir / "args"); }

    testsupport::TempDir m_dir;
};

TEST_F(OsVolumeTest, ThePathIsTheToolsOneArgument)
{
    // The space and the semicolon would split the path or start a second command in a shell; here
    // they arrive as one line.
    EXPECT_TRUE(do_mount_vol(L"/media/usb stick;reboot"));
    EXPECT_EQ(Args(), "/media/usb stick;reboot\n");
    EXPECT_TRUE(do_unmount_vol("/dev/sdb1 $(halt)"));
    EXPECT_EQ(Args(), "/media/usb stick;reboot\n/dev/sdb1 $(halt)\n");
}

TEST_F(OsVolumeTest, AFailureOfTheToolIsReported)
{
    m_dir.WriteFile("status", "32");
    EXPECT_FALSE(do_mount_vol("/media/x"));
    EXPECT_FALSE(do_unmount_vol(L"/media/x"));
    EXPECT_FALSE(do_mount_vol(static_cast<char const*>(nullptr)));
    EXPECT_FALSE(do_unmount_vol(static_cast<wchar_t const*>(nullptr)));
}

} // namespace
