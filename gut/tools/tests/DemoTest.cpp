// The run command itself, in a network namespace of the test's own: the
// demo brings the node up on the served show, the server sends its go, the
// levels of both universes rise to full on the receiver, the front panel is
// written, and Ctrl-C ends the run leaving none of its processes, network
// namespaces or files; as root, as an ordinary user (its loopback mode) and
// with no OLA daemon. Its check goes on to the browser's GO, whose cue falls
// to half, and ends by itself.

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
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
    // `scripts/demo --check`, which ends by itself.
    bool check = false;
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

// Channels 1-8 of both universes, sACN's first, from a line of the levels;
// nothing for another line.
std::optional<std::vector<int>> LevelsOf(std::string const& line)
{
    std::string const sacn = "demo: channels 1-8: sACN (universe 1) ";
    std::string const artNet = " | Art-Net (universe 2) ";
    std::size_t const split = line.find(artNet);
    if (line.rfind(sacn, 0) != 0 || split == std::string::npos)
        return std::nullopt;
    std::istringstream words(line.substr(sacn.size(), split - sacn.size()) + " " + line.substr(split + artNet.size()));
    std::vector<int> levels;
    for (int level = 0; levels.size() < 17 && words >> level;)
        levels.push_back(level);
    if (levels.size() != 16)
        return std::nullopt;
    return levels;
}

// Whether the line shows every channel of both universes from `low` to `high`.
bool AllAt(std::string const& line, int low, int high)
{
    std::optional<std::vector<int>> const levels = LevelsOf(line);
    if (!levels)
        return false;
    for (int const level : *levels)
        if (level < low || level > high)
            return false;
    return true;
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

// Whether the check's browser step can run here.
bool HasBrowser()
{
    return ::access("/usr/bin/chromium", X_OK) == 0 && ::access("/usr/bin/chromedriver", X_OK) == 0;
}

// The names in a directory.
std::vector<std::string> Entries(std::string const& directory)
{
    std::vector<std::string> names;
    DIR* const dir = ::opendir(directory.c_str());
    if (!dir)
        return names;
    while (dirent const* entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// The parent of each process.
std::map<std::string, std::string> Parents()
{
    std::map<std::string, std::string> parents;
    DIR* const proc = ::opendir("/proc");
    if (!proc)
        return parents;
    while (dirent const* entry = ::readdir(proc)) {
        std::string const name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in("/proc/" + name + "/stat");
        std::string const stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command's name may hold spaces and parentheses: the fields
        // after it start past its last ')'.
        std::size_t const end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state, parent;
        if (fields >> state >> parent)
            parents[name] = parent;
    }
    ::closedir(proc);
    return parents;
}

// Where a link points; empty for none.
std::string LinkOf(std::string const& path)
{
    char link[128] = {};
    ssize_t const length = ::readlink(path.c_str(), link, sizeof link - 1);
    return length > 0 ? std::string(link, static_cast<std::size_t>(length)) : std::string();
}

std::string NetNamespaceOf(std::string const& pid)
{
    return LinkOf("/proc/" + pid + "/ns/net");
}

// A process and its descendants.
std::set<std::string> TreeOf(pid_t root)
{
    std::map<std::string, std::string> const parents = Parents();
    std::set<std::string> tree = {std::to_string(root)};
    // Each pass adds the children of the processes found; a tree is no
    // deeper than the processes there are.
    for (std::size_t pass = 0, before = 0; pass < parents.size() && tree.size() != before; ++pass) {
        before = tree.size();
        for (auto const& [pid, parent] : parents)
            if (tree.count(parent))
                tree.insert(pid);
    }
    return tree;
}

// The network namespaces of a process and its descendants but the test's
// own, each held open: a namespace's inode, by which a process names it, is
// another's once it is gone, and a held one is not gone until let go.
class HeldNamespaces {
public:
    explicit HeldNamespaces(pid_t root)
    {
        std::string const own = NetNamespaceOf("self");
        for (std::string const& pid : TreeOf(root)) {
            std::string const name = NetNamespaceOf(pid);
            if (name.empty() || name == own || m_names.count(name))
                continue;
            int const fd = ::open(("/proc/" + pid + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
            // The process may have gone between the two looks.
            if (fd >= 0 && LinkOf("/proc/self/fd/" + std::to_string(fd)) == name) {
                m_names.insert(name);
                m_fds.push_back(fd);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~HeldNamespaces()
    {
        for (int const fd : m_fds)
            ::close(fd);
    }
    HeldNamespaces(HeldNamespaces const&) = delete;
    HeldNamespaces& operator=(HeldNamespaces const&) = delete;

    std::set<std::string> const& Names() const { return m_names; }

private:
    std::set<std::string> m_names;
    std::vector<int> m_fds;
};

// The processes still in one of the namespaces, each with its command line.
std::vector<std::string> ProcessesIn(std::set<std::string> const& namespaces)
{
    std::vector<std::string> found;
    for (auto const& [pid, parent] : Parents())
        if (namespaces.count(NetNamespaceOf(pid))) {
            std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
            std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::replace(line.begin(), line.end(), '\0', ' ');
            found.push_back(pid + " " + line);
        }
    return found;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for the network namespace the demo runs in";
    }

    // Runs the demo until the go, then Ctrl-C, or its check to its end; the
    // lines it wrote.
    std::vector<ChildProgram::Line> RunDemo(DemoRun const& run)
    {
        ChildProgram::Options options;
        // The run's own network namespace, its loopback up for the forwards.
        std::string command = "ip link set lo up && exec";
        for (std::string const& word : run.as)
            command += " " + word;
        command += " bash " GUT_SOURCE_DIR "/scripts/demo";
        if (run.check)
            command += " --check";
        options.arguments = {"-n", "sh", "-c", command};
        // A home of the test's own, open to the user the demo runs as, where
        // nothing of the run may stay.
        testsupport::TempDir const home;
        ::chmod(home.Path().c_str(), 0777);
        options.environment = {{"GUT_DEMO_BUILD", GUT_BUILD_DIR}, {"GUT_DEMO_NO_INSTALL", "1"}, {"HOME", home.Path()}};
        options.environment.insert(options.environment.end(), run.environment.begin(), run.environment.end());
        ChildProgram demo("/usr/bin/unshare", options);
        EXPECT_EQ(demo.StartError(), "");
        // Every wait of the run draws on one budget, so that a slow or stuck
        // run fails here, its lines printed, before CTest's limit (120 s)
        // ends the test with nothing to show: the budget, the front panel's
        // 10 s and the cleanup's 15 s and 5 s fit in it. A normal run takes
        // 13-29 s on a loaded machine.
        auto const deadline = std::chrono::steady_clock::now() + 80s;
        auto const left = [&](std::chrono::milliseconds limit) {
            auto const rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            return std::clamp(rest, 0ms, limit);
        };
        // The lines written so far, once, as soon as something failed:
        // ending a stuck run may itself take long.
        std::size_t printed = 0;
        auto const printLines = [&] {
            std::vector<ChildProgram::Line> const lines = demo.Lines();
            for (; printed < lines.size(); ++printed)
                std::printf("demo: %s\n", lines[printed].text.c_str());
            std::fflush(stdout);
        };
        auto const awaited = [&](std::string const& text, std::chrono::milliseconds limit) {
            return demo.AwaitLine([&](std::string const& line) { return line.find(text) != std::string::npos; },
                                  left(limit));
        };
        bool const active = awaited("demo: the node's outputs are active", 150s);
        EXPECT_TRUE(active) << "the node came up";
        EXPECT_TRUE(active && awaited("server: go master=1 cuelist=1 cue=1", 60s)) << "the server's go";
        // Cue 1 fades the dimmers to full in 2 s: both universes reach 255.
        bool const full =
            active && demo.AwaitLine([](std::string const& line) { return AllAt(line, 255, 255); }, left(30s));
        EXPECT_TRUE(full) << "the levels rise to full on both universes";
        // Every namespace of the run is there while it plays.
        HeldNamespaces const namespaces(demo.Pid());
        EXPECT_GE(namespaces.Names().size(), 3u) << "the run's own, the show's and the node's";
        std::vector<ChildProgram::Line> lines = demo.Lines();
        std::string const png = After(lines, "demo: the front panel: ");
        EXPECT_FALSE(png.empty());

        int status = -1;
        if (run.check && HasBrowser()) {
            // The browser's GO sends cue 2, which fades the dimmers to half;
            // cue 1's rise may pass half in a reading before it.
            std::optional<ChildProgram::Found> const go =
                full ? demo.AwaitLineFrom(
                           0,
                           [](ChildProgram::Line const& line) {
                               return line.text.find("server: go master=1 cuelist=1 cue=2") != std::string::npos;
                           },
                           left(90s))
                     : std::nullopt;
            EXPECT_TRUE(go) << "the browser's go";
            EXPECT_TRUE(go && demo.AwaitLineFrom(
                                  go->index + 1,
                                  [](ChildProgram::Line const& line) { return AllAt(line.text, 127, 128); }, left(30s)))
                << "the levels fall to half on both universes";
        } else if (run.check) {
            EXPECT_TRUE(awaited("no chromium or chromium-driver here: the browser's GO is left out", 90s));
        }
        bool const failed = HasFailure();
        if (failed) {
            printLines();
            // Its own cleanup ends what it started; a kill would leave that.
            demo.Signal(SIGINT);
        }
        // Past the budget, still time for the cleanup. Its output ends when
        // the demo and all it started have gone; a demo wedged past that
        // time goes with its tree and what is left in its namespaces, as
        // killing the demo alone would leave the processes that hold its
        // output open, and the test waiting for them.
        auto const awaitExit = [&] {
            demo.AwaitLine([](std::string const&) { return false; },
                           std::max(left(90s), std::chrono::milliseconds(15s)));
            if (!demo.OutputEnded()) {
                std::set<std::string> wedged = demo.Pid() > 0 ? TreeOf(demo.Pid()) : std::set<std::string>{};
                for (auto const& [pid, parent] : Parents())
                    if (namespaces.Names().count(NetNamespaceOf(pid)))
                        wedged.insert(pid);
                for (std::string const& pid : wedged)
                    ::kill(std::stoi(pid), SIGKILL);
            }
            return demo.AwaitExit(5s);
        };
        if (run.check) {
            status = awaitExit();
            lines = demo.Lines();
            EXPECT_TRUE(Has(lines, "demo: the front panel reads as 160 x 40"));
            EXPECT_TRUE(Has(lines, "demo: check passed"));
        } else {
            if (!failed) {
                std::pair<std::uint32_t, std::uint32_t> size;
                for (int i = 0; i < 100 && (size = PngSize(png)).first == 0; ++i)
                    std::this_thread::sleep_for(100ms);
                EXPECT_EQ(size, (std::pair<std::uint32_t, std::uint32_t>(160, 40))) << png;
                EXPECT_TRUE(demo.Signal(SIGINT));
            }
            status = awaitExit();
            lines = demo.Lines();
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(Has(lines, "demo: stopped every process, removed the namespaces, the veth pairs"))
            << "the cleanup says so";
        std::string const run_dir = png.substr(0, png.rfind('/'));
        EXPECT_EQ(::access(run_dir.c_str(), F_OK), -1) << run_dir << " is left";
        EXPECT_TRUE(!run_dir.empty() && ProcessesOf(run_dir).empty()) << "a process of the run is left";
        // A namespace, and the veth pairs in it, go with its last process.
        EXPECT_EQ(ProcessesIn(namespaces.Names()), std::vector<std::string>{}) << "a namespace of the run is left";
        EXPECT_EQ(Entries(home.Path()), std::vector<std::string>{}) << "files of the run are left in its home";
        if (HasFailure())
            printLines();
        return lines;
    }
};

TEST_F(DemoTest, AsRootTheNodeComesUpAndCtrlCLeavesNothingOfTheRun)
{
    std::vector<ChildProgram::Line> const lines = RunDemo({});
    EXPECT_TRUE(Has(lines, "demo: namespaces: show 192.0.2.1, node 192.0.2.2"));
    EXPECT_FALSE(Has(lines, "loopback mode"));
}

TEST_F(DemoTest, TheCheckPressesGoInTheBrowserAndTheLevelsFallToHalf)
{
    if (!HasBrowser())
        GTEST_SKIP() << "no chromium or chromedriver: the check leaves the browser's GO out";
    std::vector<ChildProgram::Line> const lines = RunDemo({{}, {}, true});
    EXPECT_FALSE(Has(lines, "the browser's GO is left out"));
    EXPECT_FALSE(Has(lines, "FAILED"));
}

TEST_F(DemoTest, WithoutOlaItNamesThePackageAndItsCheckPassesOnItsOwnReceiver)
{
    std::vector<ChildProgram::Line> const lines = RunDemo({{}, {{"GUT_DEMO_OLAD", "/nonexistent/olad"}}, true});
    EXPECT_TRUE(Has(lines, "olad is missing (Debian's package ola; scripts/install-deps installs it)"));
    EXPECT_TRUE(Has(lines, "demo: channels 1-8: sACN (universe 1) "));
}

TEST_F(DemoTest, AnOrdinaryUserGetsTheLoopbackModeAndItsCheckPasses)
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
        RunDemo({{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}, {}, true});
    EXPECT_TRUE(Has(lines, "demo: not root: loopback mode"));
    EXPECT_TRUE(Has(lines, "demo: channels 1-8: sACN (universe 1) "));
}

} // namespace
