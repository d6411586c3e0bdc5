#include "system/os/osprocess.h"

#include "testsupport/system/ProcStat.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

using Os::Process;
using testing::ElementsAre;

namespace {

std::list<qor::string<wchar_t>> Split(wchar_t const* text)
{
    return Process::SplitArguments(text);
}

qor::string<wchar_t> ProcessWide(std::string const& text)
{
    return qor::string<wchar_t>(text.c_str());
}

// The exit code of a program run to its end.
int RunToEnd(wchar_t const* program, wchar_t const* arguments, wchar_t const* directory = nullptr)
{
    Process process(program, arguments, directory);
    int code = -1;
    EXPECT_TRUE(process.GetExitCode(code, 10000)) << program;
    return code;
}

} // namespace

TEST(OsProcessTest, SplitsTheArgumentLine)
{
    EXPECT_THAT(Split(LR"(a b\c "d e" "f\"g\\h" "")"), ElementsAre(L"a", LR"(b\c)", L"d e", LR"(f"g\h)", L""));
    EXPECT_THAT(Split(L"\"a b\""), ElementsAre(L"a b"));
    EXPECT_THAT(Split(L"x \"rest of  it"), ElementsAre(L"x", L"rest of  it"));
    EXPECT_THAT(Split(L"  \t one\ttwo  "), ElementsAre(L"one", L"two"));
    EXPECT_THAT(Split(L"a\"b c\"d"), ElementsAre(L"ab cd"));
    EXPECT_THAT(Split(L"\"ends\\"), ElementsAre(L"ends"));
    EXPECT_TRUE(Split(L"").empty());
    EXPECT_TRUE(Split(L"   ").empty());
    EXPECT_TRUE(Split(nullptr).empty());
}

TEST(OsProcessTest, EscapedTextSplitsBackIntoItself)
{
    for (wchar_t const* text : {L"plain", L"with blank", LR"(back\slash)", LR"(quote"d)", LR"(\"both\\)", L""}) {
        qor::string<wchar_t> const escaped = Process::EscapeString(text);
        EXPECT_THAT(Split(escaped.c_str()), ElementsAre(text)) << std::wstring(escaped);
    }
    EXPECT_EQ(Process::EscapeString(nullptr), L"\"\"");
    EXPECT_EQ(Process::EscapeString(LR"(a\"b)"), LR"("a\\\"b")");
}

TEST(OsProcessTest, ReportsExitCodes)
{
    EXPECT_EQ(RunToEnd(L"/bin/true", nullptr), 0);
    EXPECT_EQ(RunToEnd(L"/bin/false", L""), 1);
    EXPECT_EQ(RunToEnd(L"/bin/sh", L"-c \"exit 3\""), 3);
    EXPECT_EQ(RunToEnd(L"/bin/sh", (L"-c " + Process::EscapeString(L"test \"$1\" = 'a \"b'") + L" sh " +
                                    Process::EscapeString(L"a \"b"))
                                       .c_str()),
              0);
}

TEST(OsProcessTest, ExitCodeOfAChildThatEndedBeforeAnyoneLooked)
{
    Process process(L"/bin/sh", L"-c \"exit 7\"");
    for (int i = 0; i < 5000 && process.IsRunning(); ++i)
        Os::Thread::Sleep(1);
    EXPECT_FALSE(process.IsRunning());
    int code = -1;
    EXPECT_TRUE(process.GetExitCode(code, 0));
    EXPECT_EQ(code, 7);
}

TEST(OsProcessTest, ASignalDeathIsNoExitCode)
{
    Process process(L"/bin/sh", L"-c \"kill -9 $$\"");
    int code = -1;
    EXPECT_FALSE(process.GetExitCode(code, 10000));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(process.IsRunning());
}

TEST(OsProcessTest, WaitsAreBoundedAndKillEndsAChild)
{
    Process process(L"/bin/sleep", L"10");
    ASSERT_TRUE(process.IsRunning());
    unsigned int const pid = process.GetProcessId();
    EXPECT_NE(pid, 0u);
    EXPECT_TRUE(process.Start());
    EXPECT_EQ(process.GetProcessId(), pid);

    int code = -1;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(process.GetExitCode(code, 0));
    EXPECT_FALSE(process.GetExitCode(code, 60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

    EXPECT_TRUE(process.Kill());
    EXPECT_EQ(process.GetProcessId(), 0u);
    EXPECT_FALSE(process.IsRunning());
    // Collected: no zombie is left behind.
    EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_FALSE(Process::Kill(0));
}

TEST(OsProcessTest, ADetachedChildRunsOnAndIsCollectedWhenItEnds)
{
    unsigned int pid = 0;
    {
        Process process(L"/bin/sleep", L"10");
        pid = process.GetProcessId();
        ASSERT_NE(pid, 0u);
    }
    std::string const entry = "/proc/" + std::to_string(pid);
    EXPECT_EQ(access(entry.c_str(), F_OK), 0);
    EXPECT_TRUE(Process::Kill(pid));
    // Neither running nor left as a zombie.
    for (int i = 0; i < 5000 && access(entry.c_str(), F_OK) == 0; ++i)
        Os::Thread::Sleep(1);
    EXPECT_NE(access(entry.c_str(), F_OK), 0);
}

TEST(OsProcessTest, RestartRunsTheProgramAgain)
{
    Process process(L"/bin/sleep", L"10");
    unsigned int const first = process.GetProcessId();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(process.Restart());
    EXPECT_NE(process.GetProcessId(), first);
    EXPECT_TRUE(process.IsRunning());
    process.SetCommandLine(L"-c \"exit 4\"");
    EXPECT_EQ(process.GetCommandLine(), L"-c \"exit 4\"");
    EXPECT_EQ(process.GetProcessName(), L"/bin/sleep");
    EXPECT_TRUE(process.Kill());
}

TEST(OsProcessTest, AMissingProgramStartsNothingQuietly)
{
    testsupport::ScopedLogRecorder recorder;
    Process process(L"/nonexistent/gut-test-program", L"a b");
    EXPECT_FALSE(process.IsRunning());
    EXPECT_EQ(process.GetProcessId(), 0u);
    int code = -1;
    EXPECT_FALSE(process.GetExitCode(code, 0));
    EXPECT_FALSE(process.Start());
    EXPECT_TRUE(recorder->Texts().empty());
}

TEST(OsProcessTest, TheProgramIsNotLookedUpOnThePath)
{
    Process process(L"true", nullptr);
    EXPECT_FALSE(process.IsRunning());
}

TEST(OsProcessTest, NoDescriptorAboveTwoIsInherited)
{
    int const fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 3);
    std::wstring const check = L"-c \"test -e /proc/$$/fd/" + std::to_wstring(fd) + L"\"";
    EXPECT_EQ(RunToEnd(L"/bin/sh", check.c_str()), 1);
    std::wstring const standard = L"-c \"test -e /proc/$$/fd/2\"";
    EXPECT_EQ(RunToEnd(L"/bin/sh", standard.c_str()), 0);
    close(fd);
}

TEST(OsProcessTest, TheDirectoryBecomesTheChildsPwd)
{
    // The shell keeps an inherited PWD only when it names its working
    // directory; a link to it gives a name the shell would not make up.
    testsupport::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string const link = dir / "here";
    ASSERT_EQ(symlink(cwd, link.c_str()), 0);
    std::wstring const check = L"-c \"test \\\"$PWD\\\" = " + std::wstring(ProcessWide(link)) + L"\"";
    EXPECT_EQ(RunToEnd(L"/bin/sh", check.c_str(), ProcessWide(link).c_str()), 0);
    EXPECT_EQ(RunToEnd(L"/bin/sh", check.c_str()), 1);
}

TEST(OsProcessTest, ExitCodesOfStrangers)
{
    int code = 5;
    EXPECT_FALSE(Process::GetExitCode(0, code, 0));
    // Not a child of this process: no exit code to be had.
    EXPECT_FALSE(Process::GetExitCode(1, code, 0));
    EXPECT_EQ(code, 5);
}

TEST(OsProcessTest, NamesAndIdsOfProcesses)
{
    EXPECT_EQ(Process::GetId(), static_cast<unsigned int>(getpid()));
    EXPECT_EQ(Process::GetName(), ProcessWide(program_invocation_short_name));

    char exe[4096];
    ssize_t const length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    exe[length] = '\0';
    qor::string<wchar_t> const own = Process::GetName(Process::GetId());
    EXPECT_EQ(own, ProcessWide(std::string(exe).substr(std::string(exe).rfind('/') + 1)));
    EXPECT_TRUE(Process::GetName(0).empty());

    std::list<unsigned int> const all = Process::GetIds();
    EXPECT_NE(std::find(all.begin(), all.end(), Process::GetId()), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), 0u), all.end()); // "self" and others

    std::list<unsigned int> const mine = Process::GetIds(own.c_str());
    EXPECT_NE(std::find(mine.begin(), mine.end(), Process::GetId()), mine.end());
    EXPECT_EQ(std::find(mine.begin(), mine.end(), 0u), mine.end());
}

TEST(OsProcessTest, StatisticsOfALiveProcess)
{
    Process::Statistics const first = Process::GetStatistics(Process::GetId());
    EXPECT_EQ(first.parentId, getppid());
    EXPECT_GE(first.threadCount, 1);
    EXPECT_GT(first.memorySize, 0u);
    EXPECT_GT(first.residentSetSize, 0u);
    EXPECT_EQ(first.residentSetSize % static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)), 0u);

    // Busy until this process has used 100 ms of processor time, bounded by
    // 10 s however loaded the machine is: the next reading shows that load,
    // at least 1% of a processor.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::clock_t const start = std::clock();
    unsigned long spin = 0;
    while (std::chrono::steady_clock::now() < until && std::clock() - start < CLOCKS_PER_SEC / 10)
        spin = spin + 1;
    Process::Statistics const second = Process::GetStatistics(Process::GetId());
    EXPECT_GT(second.userCpu + second.kernelCpu, 0) << spin;
    EXPECT_GE(second.userCpu, 0);
    EXPECT_GE(second.kernelCpu, 0);
}

TEST(OsProcessTest, StatisticsOfAProcessWithABlankInItsName)
{
    testsupport::TempDir dir;
    std::string const program = dir / "my sleep";
    ASSERT_EQ(symlink("/bin/sleep", program.c_str()), 0);
    Process process(ProcessWide(program).c_str(), L"10");
    ASSERT_TRUE(process.IsRunning());
    // The kernel shows the new name once the program runs.
    Process::Statistics statistics;
    for (int i = 0; i < 2000; ++i) {
        statistics = process.GetStatistics();
        char comm[64] = {};
        std::string const path = "/proc/" + std::to_string(process.GetProcessId()) + "/comm";
        int const fd = open(path.c_str(), O_RDONLY);
        bool renamed = fd >= 0 && read(fd, comm, sizeof comm - 1) > 0 && std::string(comm) == "my sleep\n";
        if (fd >= 0)
            close(fd);
        if (renamed)
            break;
        Os::Thread::Sleep(1);
    }
    statistics = process.GetStatistics();
    EXPECT_EQ(statistics.parentId, getpid());
    EXPECT_EQ(statistics.threadCount, 1);
    EXPECT_EQ(statistics.userCpu, 0);
    EXPECT_EQ(statistics.kernelCpu, 0);
    EXPECT_TRUE(process.Kill());
}

TEST(OsProcessTest, StatisticsOfNoProcessAreZero)
{
    Process process(L"/bin/true", nullptr);
    unsigned int const pid = process.GetProcessId();
    int code = -1;
    ASSERT_TRUE(process.GetExitCode(code, 10000));
    for (unsigned int id : {0u, pid}) {
        Process::Statistics const statistics = Process::GetStatistics(id);
        EXPECT_EQ(statistics.parentId, 0) << id;
        EXPECT_EQ(statistics.threadCount, 0) << id;
        EXPECT_EQ(statistics.memorySize, 0u) << id;
        EXPECT_EQ(statistics.residentSetSize, 0u) << id;
    }
}

namespace {

// /proc under a root prefix, with the machine's line and processes' lines.
class FakeProc {
public:
    FakeProc() : m_prefix(m_root.Path()) { std::filesystem::create_directories(m_root / "proc"); }

    void Machine(std::string const& line) { m_root.WriteFile("proc/stat", line); }
    void Process(testsupport::ProcessStat const& stat)
    {
        std::filesystem::create_directories(m_root / ("proc/" + std::to_string(stat.pid)));
        m_root.WriteFile("proc/" + std::to_string(stat.pid) + "/stat", testsupport::ProcessStatLine(stat));
    }
    void Gone(std::uint32_t pid) { std::filesystem::remove_all(m_root / ("proc/" + std::to_string(pid))); }
    std::string Path(std::string const& name) const { return m_root / name; }

private:
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
};

// Above the kernel's largest pid, so that no live process shares the samples.
constexpr std::uint32_t fake_pid = 4194400;

} // namespace

TEST(OsProcessTest, QueriesReadProcUnderTheRootPrefix)
{
    FakeProc proc;
    long const pageSize = sysconf(_SC_PAGESIZE);
    long const processors = sysconf(_SC_NPROCESSORS_ONLN);
    testsupport::ProcessStat stat{fake_pid, "fake prog)", 5, 10, 5, 3, 1 << 20, 7};
    proc.Machine(testsupport::MachineStatLine(100, 0, 100, 800));
    proc.Process(stat);
    ASSERT_EQ(symlink("/usr/bin/fake prog", proc.Path("proc/" + std::to_string(fake_pid) + "/exe").c_str()), 0);

    Process::Statistics const first = Process::GetStatistics(fake_pid);
    EXPECT_EQ(first.parentId, 5);
    EXPECT_EQ(first.threadCount, 3);
    EXPECT_EQ(first.memorySize, 1u << 20);
    EXPECT_EQ(first.residentSetSize, 7u * static_cast<std::uint64_t>(pageSize));
    EXPECT_EQ(first.userCpu, 0);

    // 50 of 1000 ticks of all processors: 5 % of each, in percent of one.
    stat.userTicks += 50;
    proc.Machine(testsupport::MachineStatLine(200, 0, 200, 1600));
    proc.Process(stat);
    Process::Statistics const second = Process::GetStatistics(fake_pid);
    EXPECT_EQ(second.userCpu, 5 * processors);
    EXPECT_EQ(second.kernelCpu, 0);

    EXPECT_EQ(Process::GetName(fake_pid), L"fake prog");
    std::list<unsigned int> const ids = Process::GetIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), fake_pid), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 3); // ".", ".." and "stat"
}

TEST(OsProcessTest, ProcessorShareIsClampedToEveryProcessorBusy)
{
    FakeProc proc;
    int const all = static_cast<int>(100 * sysconf(_SC_NPROCESSORS_ONLN));
    struct Case {
        char const* what;
        std::uint64_t userTicks;
        std::uint64_t kernelTicks;
        int user;
        int kernel;
    };
    std::uint64_t const huge = 1ull << 62;
    Case const cases[] = {
        {"user ticks far beyond the machine's", huge, 0, all, 0},
        {"kernel ticks at the counter's end", 0, ~0ull, 0, all},
        {"both beyond", huge, huge, all, all},
    };
    std::uint32_t pid = fake_pid + 1;
    for (Case const& c : cases) {
        testsupport::ProcessStat stat{pid++};
        proc.Machine(testsupport::MachineStatLine(100, 0, 100, 800));
        proc.Process(stat);
        Process::GetStatistics(stat.pid);
        stat.userTicks = c.userTicks;
        stat.kernelTicks = c.kernelTicks;
        proc.Machine(testsupport::MachineStatLine(100, 0, 100, 801));
        proc.Process(stat);
        Process::Statistics const statistics = Process::GetStatistics(stat.pid);
        EXPECT_EQ(statistics.userCpu, c.user) << c.what;
        EXPECT_EQ(statistics.kernelCpu, c.kernel) << c.what;
    }
}

// The share is the difference to the last reading of the same process: a
// later process under the same pid, or one that comes back after the
// readings of gone processes were dropped, has no share on its first reading.
TEST(OsProcessTest, ProcessorShareStartsAfreshForANewProcessUnderAnOldPid)
{
    FakeProc proc;
    long const processors = sysconf(_SC_NPROCESSORS_ONLN);
    std::uint64_t machineTicks = 1000;
    auto read = [&](testsupport::ProcessStat const& stat) {
        machineTicks += 1000;
        proc.Machine(testsupport::MachineStatLine(0, 0, machineTicks / 2, machineTicks / 2));
        proc.Process(stat);
        return Process::GetStatistics(stat.pid).userCpu;
    };

    testsupport::ProcessStat stat{fake_pid + 10};
    EXPECT_EQ(read(stat), 0);
    stat.userTicks += 50;
    EXPECT_EQ(read(stat), 5 * processors) << "same process";

    stat.startTicks += 1;
    stat.userTicks += 50;
    EXPECT_EQ(read(stat), 0) << "pid used again";
    stat.userTicks += 50;
    EXPECT_EQ(read(stat), 5 * processors);

    // The process goes; others are asked about until the table is swept.
    proc.Gone(stat.pid);
    for (std::uint32_t other = fake_pid + 100; other < fake_pid + 300; ++other) {
        proc.Process(testsupport::ProcessStat{other});
        Process::GetStatistics(other);
    }
    stat.userTicks += 50;
    EXPECT_EQ(read(stat), 0) << "reading of the gone process kept";
    stat.userTicks += 50;
    EXPECT_EQ(read(stat), 5 * processors);
}

TEST(OsProcessTest, MemoryFiguresAreWholeMegabytes)
{
    struct sysinfo summary {};
    ASSERT_EQ(sysinfo(&summary), 0);
    std::uint64_t const total = static_cast<std::uint64_t>(summary.totalram) * summary.mem_unit / 1048576;
    EXPECT_EQ(Os::Memory::getPhysicalRAMMb(), total);
    EXPECT_GT(Os::Memory::getPhysicalRAMMb(), 0u);
    EXPECT_LE(Os::Memory::getFreeRAMMb(), Os::Memory::getPhysicalRAMMb());
    std::uint32_t const used = Os::Memory::getUsedRAMMb();
    std::uint32_t const free = Os::Memory::getFreeRAMMb();
    EXPECT_NEAR(static_cast<double>(used + free), static_cast<double>(total), 512.0);
    EXPECT_LE(Os::Memory::getFreeSwapMb(), Os::Memory::getTotalSwapMb());
}
