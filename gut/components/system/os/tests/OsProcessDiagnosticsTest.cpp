#include "system/os/osprocessdiagnostics.h"

#include "system/os/osmemorydiagnostics.h"
#include "system/os/osprocess.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Os::ProcessDiagnostics;
using Os::Diagnostics::Tree;

TEST(OsProcessDiagnosticsTest, SizeTexts)
{
    struct Case {
        std::uint64_t bytes;
        char const* text;
    };
    Case const cases[] = {
        {0, "0.00 B"},      {5, "5.00 B"},        {10, "10.0 B"},        {100, "100 B"},
        {999, "999 B"},     {1000, "0.98 KB"},    {1023, "1.00 KB"},     {1536, "1.50 KB"},
        {99999, "97.7 KB"}, {1048576, "1.00 MB"}, {20000000, "19.1 MB"}, {UINT64_MAX, "16.0 EB"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ProcessDiagnostics::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(OsProcessDiagnosticsTest, SelectsNamesByPrefix)
{
    struct Case {
        char const* name;
        bool selected;
    };
    Case const cases[] = {
        {"launcher", true}, {"launcher2", true}, {"server", true},  {"serve", false},
        {"desktopX", true}, {"critical", true},  {"rx5k-io", true}, {"Xorg", true},
        {"xorg", false},    {"", false},         {"bash", false},   {"my-server", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ProcessDiagnostics::IsSelected(c.name), c.selected) << c.name;
}

TEST(OsProcessDiagnosticsTest, FillsSummaryAndFigures)
{
    Os::Process::Statistics stats;
    stats.parentId = 1;
    stats.threadCount = 4;
    stats.memorySize = 1048576;
    stats.residentSetSize = 1536;
    stats.userCpu = 3;
    stats.kernelCpu = 2;
    Tree tree;
    ProcessDiagnostics::Fill(tree["launcher2"], 4242, stats);
    Tree& node = tree["launcher2"];
    EXPECT_EQ(node.value().value, "(Mem: 1.00 MB, Cpu: 5%)");
    EXPECT_EQ(node["Process ID"].value().value, "4242");
    EXPECT_EQ(node["Parent Process ID"].value().value, "1");
    EXPECT_EQ(node["Thread Count"].value().value, "4");
    EXPECT_EQ(node["Memory Size"].value().value, "1.00 MB");
    EXPECT_EQ(node["Memory Resident Set Size"].value().value, "1.50 KB");
    EXPECT_EQ(node["CPU in User Space"].value().value, "3%");
    EXPECT_EQ(node["CPU in Kernel Space"].value().value, "2%");
    EXPECT_EQ(node.size(), 7u);
    for (Tree const& c : node)
        EXPECT_EQ(c.value().status, 1);
}

TEST(OsProcessDiagnosticsTest, LiveProviderListsOnlySelectedProcesses)
{
    // A child whose executable's name the provider selects.
    testsupport::TempDir dir;
    std::string const probe = dir / "launcherProbe";
    std::filesystem::copy_file("/bin/sleep", probe);
    std::wstring const path(probe.begin(), probe.end());
    Os::Process child(path.c_str(), L"30");
    ASSERT_TRUE(child.IsRunning());
    unsigned const pid = child.GetProcessId();

    Tree tree;
    // The process-wide provider answers through the registry.
    bool const answered = Os::Diagnostics::Manager::Get().GetDiagnostics(tree);
    child.Kill();
    ASSERT_TRUE(answered);
    std::vector<std::string> names;
    for (Tree const& c : tree)
        names.push_back(c.name());
    // Every provider libsystem registers when it loads, the fixture-network adapter's among them.
    EXPECT_EQ(names, (std::vector<std::string>{"Hardware", "Memory", "Processes", "Rigwire"}));
    for (Tree const& c : tree["Processes"])
        EXPECT_TRUE(ProcessDiagnostics::IsSelected(c.name())) << c.name();
    Tree& listed = tree["Processes!launcherProbe"];
    EXPECT_EQ(std::string(listed["Process ID"].value().value.c_str()), std::to_string(pid));
    EXPECT_EQ(std::string(listed["Parent Process ID"].value().value.c_str()), std::to_string(getpid()));
}

TEST(OsProcessDiagnosticsTest, MemoryBranch)
{
    Tree tree;
    Os::MemoryDiagnostics::Fill(tree, 1500, 2048, 548);
    EXPECT_EQ(tree["RAM free"].value().value, "1500 MB");
    EXPECT_EQ(tree["RAM total"].value().value, "2048 MB");
    EXPECT_EQ(tree["RAM used"].value().value, "548 MB");
    EXPECT_EQ(tree.size(), 3u);

    Tree live;
    ASSERT_TRUE(Os::Diagnostics::Manager::Get().GetDiagnostics(live));
    std::string const total = live["Memory!RAM total"].value().value;
    ASSERT_GE(total.size(), 4u);
    EXPECT_EQ(total.substr(total.size() - 3), " MB");
    EXPECT_GT(std::stoul(total), 0u);
}
