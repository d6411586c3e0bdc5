#include "system/os/osprocesstable.h"

#include "testsupport/system/FakeProcessTable.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using Os::ProcessTable;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

TEST(OsProcessTableTest, FindsProcessesByExecutableAndWholeArgument)
{
    testsupport::FakeProcessTable table({{1, "dhcpd", {"-4", "-q"}},
                                         {2, "dhcpd-helper", {}},
                                         {3, "sh", {"-c", "dhcpd"}},
                                         {4, "dhclient", {"-pf", "/run/dhclient.eth0.pid", "eth0"}},
                                         {5, "dhclient", {"eth0.5"}},
                                         {6, "dhclient", {"-v", "xeth0"}}});
    EXPECT_THAT(ProcessTable::Find("dhcpd"), ElementsAre(1u));
    EXPECT_THAT(ProcessTable::Find("dhclient", "eth0"), ElementsAre(4u));
    EXPECT_THAT(ProcessTable::Find("dhclient"), ElementsAre(4u, 5u, 6u));
    EXPECT_THAT(ProcessTable::Find("inetd"), ElementsAre());
}

// The system's table reads /proc under the root prefix: executables by
// their link, arguments from the command line.
TEST(OsProcessTableTest, ReadsTheProcTableUnderTheRootPrefix)
{
    testsupport::TempDir root;
    auto process = [&](std::string const& pid, char const* exe, std::string const& cmdline) {
        std::filesystem::create_directories(root / ("proc/" + pid));
        if (exe)
            std::filesystem::create_symlink(exe, root / ("proc/" + pid + "/exe"));
        root.WriteFile("proc/" + pid + "/cmdline", cmdline);
    };
    process("120", "/usr/sbin/dhcpd", std::string("dhcpd\0-4\0-cf\0/etc/dhcp/dhcpd.conf\0", 34));
    process("121", "/sbin/dhclient", std::string("/sbin/dhclient\0eth0\0", 20));
    // A kernel thread has no executable; a process without arguments has its name only.
    process("2", nullptr, "");
    process("122", "/usr/sbin/inetd", std::string("/usr/sbin/inetd\0", 16));
    std::filesystem::create_directories(root / "proc/self");
    testsupport::ScopedRootPrefix prefix(root.Path());

    std::vector<ProcessTable::Entry> const entries = ProcessTable::Get().List();
    std::vector<std::string> seen;
    for (ProcessTable::Entry const& entry : entries) {
        std::string line = std::to_string(entry.pid) + " " + entry.executable;
        for (auto const& argument : entry.arguments)
            line += " [" + argument + "]";
        seen.push_back(line);
    }
    EXPECT_THAT(
        seen, UnorderedElementsAre("120 dhcpd [-4] [-cf] [/etc/dhcp/dhcpd.conf]", "121 dhclient [eth0]", "122 inetd"));
}

// On the machine itself: a child of the test's own, named like a DHCP client
// for an interface no machine has, is found and ended; nothing else is.
TEST(OsProcessTableTest, FindsAndSignalsAChildOnTheMachine)
{
    testsupport::TempDir dir;
    std::string const client = dir / "dhclient";
    std::filesystem::copy_file("/bin/sh", client);
    ::chmod(client.c_str(), 0700);
    // The shell waits, under its own name, for a line it never gets.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        ::execl(client.c_str(), client.c_str(), "-c", "read line", "dhclient", "gutvtest9", nullptr);
        _exit(127);
    }
    ::close(input[0]);
    ASSERT_GT(child, 0);
    std::vector<unsigned int> found;
    for (int i = 0; i < 300 && found.empty(); ++i) {
        found = ProcessTable::Find("dhclient", "gutvtest9");
        if (found.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_THAT(found, ElementsAre(static_cast<unsigned int>(child)));
    EXPECT_THAT(ProcessTable::Find("dhclient", "gutvtest"), ElementsAre());
    for (ProcessTable::Entry const& entry : ProcessTable::Get().List())
        EXPECT_NE(entry.pid, static_cast<unsigned int>(::getpid()));

    EXPECT_TRUE(ProcessTable::Get().Signal(static_cast<unsigned int>(child), SIGTERM));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    ::close(input[1]);
}
