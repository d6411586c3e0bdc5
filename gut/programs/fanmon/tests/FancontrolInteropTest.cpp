#include "system/qorlib/thread_safety.h"
#include "testsupport/fanmon/FakeFanTree.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/MountNamespace.h"
#include "testsupport/system/TempDir.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using testsupport::ChildProgram;
using testsupport::Eventually;
using testsupport::FakeFanTree;
using testsupport::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char fancontrolPath[] = "/usr/sbin/fancontrol";
char const* const fanmonPath = FANMON_PATH;
// fanmon's ten seconds a pass at a tenth: a pass a second, as fancontrol's
// interval of 1 gives; its kick steps hold 50 ms.
constexpr char fanmonScale[] = "0.1";

// Every write to one PWM file, as inotify reports it: when, the value the file
// held then, and whether the writer closed it (the end of one write by a
// shell's "echo >", or of one pass's setting by fanmon).
class WriteLog {
public:
    struct Write {
        Clock::time_point at;
        std::string value;
        bool closed;
    };

    explicit WriteLog(std::string path)
        : m_path(std::move(path)), m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          m_watch(inotify_add_watch(m_fd, m_path.c_str(), IN_MODIFY | IN_CLOSE_WRITE)), m_reader([this] { Read(); })
    {}
    ~WriteLog()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_fd);
    }
    WriteLog(WriteLog const&) = delete;
    WriteLog& operator=(WriteLog const&) = delete;

    bool Watching() const { return m_watch >= 0; }
    std::vector<Write> Writes() const
    {
        qor::checked_lock hold(m_lock);
        return m_writes;
    }
    // The values the file went through, each change once.
    std::vector<Write> Changes() const
    {
        std::vector<Write> changes;
        for (Write const& write : Writes())
            if (!write.value.empty() && (changes.empty() || changes.back().value != write.value))
                changes.push_back(write);
        return changes;
    }
    std::vector<Clock::time_point> Closes(Clock::time_point from) const
    {
        std::vector<Clock::time_point> closes;
        for (Write const& write : Writes())
            if (write.closed && write.at >= from)
                closes.push_back(write.at);
        return closes;
    }

private:
    void Read()
    {
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            ssize_t const count = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < count;) {
                auto const* event = reinterpret_cast<inotify_event const*>(buffer + at);
                std::string value = TempDir::ReadFile(m_path);
                while (!value.empty() && value.back() == '\n')
                    value.pop_back();
                qor::checked_lock hold(m_lock);
                m_writes.push_back({Clock::now(), std::move(value), (event->mask & IN_CLOSE_WRITE) != 0});
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::string m_path;
    int m_fd;
    int m_watch;
    std::atomic<bool> m_stop{false};
    mutable qor::checked_mutex m_lock;
    std::vector<Write> m_writes GUT_GUARDED_BY(m_lock);
    std::thread m_reader;
};

// fancontrol's own tree: one sensor, one fan and its output, named by
// absolute paths in its configuration.
struct PeerTree {
    PeerTree()
    {
        temperature = dir.WriteFile("temp1_input", "56000\n");
        fan = dir.WriteFile("fan1_input", "0\n");
        pwm = dir.WriteFile("pwm1", "0\n");
        // 56 degrees between 40 and 80: (56 - 40) * (255 - 30) / (80 - 40) + 30 = 120.
        config = dir.WriteFile("fancontrol", "INTERVAL=1\n"
                                             "FCTEMPS=" +
                                                 pwm + "=" + temperature + "\n" + "FCFANS=" + pwm + "=" + fan + "\n" +
                                                 "MINTEMP=" + pwm + "=40\n" + "MAXTEMP=" + pwm + "=80\n" +
                                                 "MINSTART=" + pwm + "=150\n" + "MINSTOP=" + pwm + "=30\n");
    }

    TempDir dir;
    std::string temperature;
    std::string fan;
    std::string pwm;
    std::string config;
};

double Seconds(Clock::duration time)
{
    return std::chrono::duration<double>(time).count();
}

int ExitStatus(ChildProgram& child)
{
    child.Signal(SIGTERM);
    int const status = child.AwaitExit(15s);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The gaps between the passes' writes after `from`, past the first, which
// may fall in the middle of a pass.
std::vector<double> Gaps(WriteLog const& log, Clock::time_point from)
{
    std::vector<Clock::time_point> const closes = log.Closes(from);
    std::vector<double> gaps;
    for (std::size_t i = 2; i < closes.size(); ++i)
        gaps.push_back(Seconds(closes[i] - closes[i - 1]));
    return gaps;
}

} // namespace

TEST(FancontrolInteropTest, BothKickAStoppedFanRegulateSteadilyAndLeaveFullSpeed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace of its own, where fancontrol keeps its pid file";
    if (::access(fancontrolPath, X_OK) != 0)
        GTEST_SKIP() << "fancontrol is not installed (scripts/install-deps installs it)";

    PeerTree peer;
    FakeFanTree const tree;
    tree.SetCoreDegrees(1, 56);
    WriteLog peerWrites(peer.pwm);
    WriteLog fanmonWrites(tree.ChipPath("pwm3"));
    ASSERT_TRUE(peerWrites.Watching() && fanmonWrites.Watching());

    TempDir logs;
    std::unique_ptr<ChildProgram> fancontrol;
    std::string mountError;
    std::string const error = testsupport::RunInMountNamespace([&] {
        // Its pid file is "/var/run/fancontrol.pid", a link into /run.
        mountError = testsupport::MountEmptyDirectory("/run");
        if (mountError.empty())
            fancontrol = std::make_unique<ChildProgram>(
                fancontrolPath, ChildProgram::Options{{peer.config}, {}, logs / "fancontrol.err"});
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
    ASSERT_EQ(mountError, "");
    ASSERT_EQ(fancontrol->StartError(), "");
    ChildProgram fanmon(
        fanmonPath, ChildProgram::Options{
                        {}, {{"FANMON_ROOT", tree.Root()}, {"FANMON_PAUSE_SCALE", fanmonScale}}, logs / "fanmon.err"});
    ASSERT_EQ(fanmon.StartError(), "");

    // A stopped fan that must run: each holds a start value before its own.
    auto const has = [](WriteLog const& log, char const* first, char const* then) {
        std::vector<WriteLog::Write> const changes = log.Changes();
        for (std::size_t i = 1; i < changes.size(); ++i)
            if (changes[i - 1].value == first && changes[i].value == then)
                return true;
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return has(peerWrites, "150", "120"); }, 20000))
        << TempDir::ReadFile(logs / "fancontrol.err");
    ASSERT_TRUE(Eventually([&] { return has(fanmonWrites, "26", "25"); }, 20000))
        << TempDir::ReadFile(logs / "fanmon.err");
    auto const held = [](WriteLog const& log, char const* start, char const* then) {
        std::vector<WriteLog::Write> const changes = log.Changes();
        Clock::time_point startAt{};
        for (WriteLog::Write const& change : changes) {
            if (change.value == start && startAt == Clock::time_point{})
                startAt = change.at;
            if (change.value == then && startAt != Clock::time_point{})
                return Seconds(change.at - startAt);
        }
        return 0.0;
    };
    // fancontrol holds its start value 1 s; fanmon counts down from 40 in 15
    // steps of 50 ms.
    double const peerHold = held(peerWrites, "150", "120");
    double const fanmonHold = held(fanmonWrites, "40", "25");
    EXPECT_GE(peerHold, 0.95);
    EXPECT_GE(fanmonHold, 0.70);

    // Both fans turn from now on: each pass writes its value once.
    peer.dir.WriteFile("fan1_input", "3000\n");
    for (std::string const fan : {"1", "2", "3"})
        tree.SetChipFile("fan" + fan + "_input", "3000\n");
    auto const turning = Clock::now();
    constexpr std::size_t passes = 6;
    EXPECT_TRUE(Eventually(
        [&] { return Gaps(peerWrites, turning).size() >= passes && Gaps(fanmonWrites, turning).size() >= passes; },
        30000));

    // Taken before the stop, whose own writes close the files once more.
    std::vector<double> const peerGaps = Gaps(peerWrites, turning);
    std::vector<double> const fanmonGaps = Gaps(fanmonWrites, turning);

    EXPECT_EQ(ExitStatus(*fancontrol), 0);
    EXPECT_EQ(ExitStatus(fanmon), 0);
    EXPECT_EQ(TempDir::ReadFile(peer.pwm), "255\n");
    for (char const* pwm : {"pwm1", "pwm2", "pwm3"})
        EXPECT_EQ(tree.ChipFile(pwm), "255") << pwm;

    // A steady interval: never sooner than the second a pass waits, and no
    // pass far behind, however loaded the machine.
    for (auto const& [name, gaps, hold] :
         {std::tuple<char const*, std::vector<double> const&, double>{"fancontrol", peerGaps, peerHold},
          {"fanmon", fanmonGaps, fanmonHold}}) {
        ASSERT_GE(gaps.size(), passes) << name;
        double sum = 0;
        for (double gap : gaps) {
            EXPECT_GE(gap, 0.95) << name;
            EXPECT_LE(gap, 3.0) << name;
            sum += gap;
        }
        std::printf("%s: %zu passes, %.3f s apart on average; start value held %.3f s\n", name, gaps.size(),
                    sum / static_cast<double>(gaps.size()), hold);
    }
}
