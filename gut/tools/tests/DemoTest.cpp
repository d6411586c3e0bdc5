// The run command itself, in a network namespace of the test's own: the
// demo brings the node up on the served show, the server sends its go, the
// levels of both universes rise to full on the receiver, the front panel is
// written, and Ctrl-C ends the run leaving none of its processes or files;
// as root, as an ordinary user (its loopback mode) and with no OLA daemon.

#include "testsupport/system/ChildProgram.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;

struct DemoRun {
    // Extra words before the script: a user to run as.
    std::vector<std::string> as;
    std::vector<std::pair<std::string, std::string>> environment;
};

std::string After(std::vector<ChildProgram::Line> const& lines, std::string const& start)
{
    for (ChildProgram::Line const& line : lines)
        if (line.text.rfind(start, 0) == 0)
            return line.text.substr(start.size());
    return {};
}

bool Has(std::vector<ChildProgram::Line> const& lines, std::string const& text)
{
    for (ChildProgram::Line const& line : lines)
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The width and height of a PNG file's header; 0, 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> PngSize(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string const head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (head.size() < 24 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(head[i]);
        return value;
    };
    return {word(16), word(20)};
}

// The processes whose command line names the run's directory.
std::vector<std::string> ProcessesOf(std::string const& run)
{
    std::vector<std::string> found;
    DIR* const proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent const* entry = ::readdir(proc)) {
        std::string const name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
        std::string const line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(run) != std::string::npos)
            found.push_back(name);
    }
    ::closedir(proc);
    return found;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for the network namespace the demo runs in";
    }

    // Runs the demo until the go, then Ctrl-C; the lines it wrote.
    std::vector<ChildProgram::Line> RunDemo(DemoRun const& run)
    {
        ChildProgram::Options options;
        // The run's own network namespace, its loopback up for the forwards.
        std::string command = "ip link set lo up && exec";
        for (std::string const& word : run.as)
            command += " " + word;
        command += " bash " GUT_SOURCE_DIR "/scripts/demo";
        options.arguments = {"-n", "sh", "-c", command};
        options.environment = {{"GUT_DEMO_BUILD", GUT_BUILD_DIR}, {"GUT_DEMO_NO_INSTALL", "1"}, {"HOME", "/tmp"}};
        options.environment.insert(options.environment.end(), run.environment.begin(), run.environment.end());
        ChildProgram demo("/usr/bin/unshare", options);
        EXPECT_EQ(demo.StartError(), "");
        auto const awaited = [&](std::string const& text, std::chrono::milliseconds limit) {
            return demo.AwaitLine([&](std::string const& line) { return line.find(text) != std::string::npos; }, limit);
        };
        bool const active = awaited("demo: the node's outputs are active", 150s);
        EXPECT_TRUE(active) << "the node came up";
        EXPECT_TRUE(active && awaited("server: go master=1 cuelist=1 cue=1", 60s)) << "the server's go";
        // Cue 1 fades the dimmers to full in 2 s: both universes reach 255.
        bool const full = active && demo.AwaitLine(
                                        [](std::string const& line) {
                                            std::size_t const artNet = line.find("| Art-Net (universe 2) ");
                                            return line.rfind("demo: channels 1-8: sACN (universe 1) ", 0) == 0 &&
                                                   artNet != std::string::npos && line.find("255") < artNet &&
                                                   line.find("255", artNet) != std::string::npos;
                                        },
                                        30s);
        EXPECT_TRUE(full) << "the levels rise to full on both universes";
        std::vector<ChildProgram::Line> lines = demo.Lines();
        std::string const png = After(lines, "demo: the front panel: ");
        EXPECT_FALSE(png.empty());
        std::pair<std::uint32_t, std::uint32_t> size;
        for (int i = 0; i < 100 && (size = PngSize(png)).first == 0; ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(size, (std::pair<std::uint32_t, std::uint32_t>(160, 40))) << png;

        EXPECT_TRUE(demo.Signal(SIGINT));
        int const status = demo.AwaitExit(60s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        lines = demo.Lines();
        EXPECT_TRUE(Has(lines, "demo: stopped every process, removed the namespaces, the veth pairs"))
            << "the cleanup says so";
        std::string const run_dir = png.substr(0, png.rfind('/'));
        EXPECT_EQ(::access(run_dir.c_str(), F_OK), -1) << run_dir << " is left";
        EXPECT_TRUE(!run_dir.empty() && ProcessesOf(run_dir).empty()) << "a process of the run is left";
        if (HasFailure())
            for (ChildProgram::Line const& line : lines)
                std::printf("demo: %s\n", line.text.c_str());
        return lines;
    }
};

TEST_F(DemoTest, AsRootTheNodeComesUpAndCtrlCLeavesNothingOfTheRun)
{
    std::vector<ChildProgram::Line> const lines = RunDemo({});
    EXPECT_TRUE(Has(lines, "demo: namespaces: show 192.0.2.1, node 192.0.2.2"));
    EXPECT_FALSE(Has(lines, "loopback mode"));
}

TEST_F(DemoTest, WithoutOlaItNamesThePackageAndShowsTheLevelsOfItsOwnReceiver)
{
    std::vector<ChildProgram::Line> const lines = RunDemo({{}, {{"GUT_DEMO_OLAD", "/nonexistent/olad"}}});
    EXPECT_TRUE(Has(lines, "olad is missing (Debian's package ola; scripts/install-deps installs it)"));
    EXPECT_TRUE(Has(lines, "demo: channels 1-8: sACN (universe 1) "));
}

TEST_F(DemoTest, AnOrdinaryUserGetsTheLoopbackMode)
{
    ChildProgram::Options probe;
    probe.arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "unshare", "-rn", "true"};
    ChildProgram userNamespace("/usr/bin/setpriv", probe);
    int const status = userNamespace.AwaitExit(30s);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "this machine gives ordinary users no user namespaces";
    // A tree checked out under a private directory (root's home) is closed
    // to the user the demo runs as: nothing of the demo to test there.
    ChildProgram::Options open;
    open.arguments = {"--reuid=nobody",
                      "--regid=nogroup",
                      "--clear-groups",
                      "sh",
                      "-c",
                      "test -r " GUT_SOURCE_DIR "/scripts/demo && test -x " GUT_BUILD_DIR
                      "/gut/programs/rx5k/gut_rx5k_under_test"};
    ChildProgram reach("/usr/bin/setpriv", open);
    int const reached = reach.AwaitExit(30s);
    if (!WIFEXITED(reached) || WEXITSTATUS(reached) != 0)
        GTEST_SKIP() << "the source or build tree is closed to an ordinary user";
    std::vector<ChildProgram::Line> const lines =
        RunDemo({{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}, {}});
    EXPECT_TRUE(Has(lines, "demo: not root: loopback mode"));
    EXPECT_TRUE(Has(lines, "demo: channels 1-8: sACN (universe 1) "));
}

} // namespace
