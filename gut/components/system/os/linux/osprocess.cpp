#include "system/os/osprocess.h"

#include "system/os/linux/osspawn.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/qorlib/crt_compat.h"

#include <dirent.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace Os {

struct ProcessImpl {
    pid_t processId = 0;
    qor::string<wchar_t> program;
    qor::string<wchar_t> commandLine;
    qor::string<wchar_t> directory;
    bool option1 = false;
    bool option2 = false;
    bool option3 = false;
    Process::Priority priority = Thread::PriorityDefault;
    // The wait status of a child collected by IsRunning, kept so that its
    // exit code can still be asked for.
    bool collected = false;
    int status = 0;
};

namespace {

Log::Context const& ProcessLogContext()
{
    static Log::Context context("Process", OsLogContext(), Log::AllButDebug);
    return context;
}

// A narrow copy in the locale's form; false when it cannot be converted.
bool Narrow(qor::string<wchar_t> const& wide, std::string& narrow)
{
    char* converted = _wcs_to_mbs_dup(wide.c_str());
    if (!converted)
        return false;
    narrow = converted;
    delete[] converted;
    return true;
}

// The status as an exit code: true only for a normal exit.
bool ExitCode(int status, int& code)
{
    if (!WIFEXITED(status))
        return false;
    code = WEXITSTATUS(status);
    return true;
}

// One look, or with `block` one wait, for the child; true when it ended,
// with its wait status.
enum class Reap {
    Ended,
    Running,
    NoChild
};

Reap Collect(pid_t pid, bool block, int& status)
{
    for (;;) {
        pid_t const result = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (result == pid)
            return Reap::Ended;
        if (result == 0)
            return Reap::Running;
        if (errno != EINTR)
            return Reap::NoChild;
    }
}

} // namespace

Process::Process(wchar_t const* program, wchar_t const* arguments, wchar_t const* directory, bool option1, bool option2,
                 bool option3, Priority priority)
    : m_pImpl(std::make_unique<ProcessImpl>())
{
    m_pImpl->program = program;
    m_pImpl->commandLine = arguments;
    m_pImpl->directory = directory;
    m_pImpl->option1 = option1;
    m_pImpl->option2 = option2;
    m_pImpl->option3 = option3;
    m_pImpl->priority = priority;
    Start();
}

Process::~Process()
{
    Detach();
}

bool Process::Start()
{
    ProcessImpl& impl = *m_pImpl;
    if (IsRunning())
        return true;

    // Everything the child needs is built here: between the start and the
    // exec nothing may allocate.
    std::vector<std::string> arguments;
    std::string program;
    if (!Narrow(impl.program, program))
        return false;
    arguments.push_back(program);
    for (qor::string<wchar_t> const& argument : SplitArguments(impl.commandLine.c_str())) {
        std::string narrow;
        if (Narrow(argument, narrow))
            arguments.push_back(std::move(narrow));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::string pwd;
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry)
        if (impl.directory.empty() || std::strncmp(*entry, "PWD=", 4) != 0)
            envp.push_back(*entry);
    if (!impl.directory.empty() && Narrow(impl.directory, pwd)) {
        pwd.insert(0, "PWD=");
        envp.push_back(pwd.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    int const result = SpawnChild(program.c_str(), argv.data(), envp.data(), nullptr, pid);

    if (result != 0) {
        // A program that cannot be executed is the caller's to see; only a
        // failure to create a process at all is worth a line.
        if (result == EAGAIN || result == ENOMEM)
            OS_LOG(ProcessLogContext(), Log::Critical,
                   "Failed to start process '" << impl.program.c_str() << "': " << std::strerror(result));
        return false;
    }
    impl.processId = pid;
    impl.collected = false;
    return true;
}

bool Process::Restart()
{
    if (IsRunning() && !Kill())
        return false;
    return Start();
}

bool Process::Kill()
{
    ProcessImpl& impl = *m_pImpl;
    if (!Kill(static_cast<unsigned int>(impl.processId)))
        return false;
    // Collect it, or it stays a zombie for as long as this process runs.
    int status = 0;
    if (Collect(impl.processId, true, status) == Reap::Ended) {
        impl.collected = true;
        impl.status = status;
    }
    impl.processId = 0;
    return true;
}

bool Process::Kill(unsigned int pid)
{
    if (pid == 0)
        return false;
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0 || errno == ESRCH)
        return true;
    int const error = errno;
    OS_LOG(ProcessLogContext(), Log::Error, "kill() failed on PID " << pid << ": " << std::strerror(error));
    return false;
}

void Process::Detach()
{
    if (!IsRunning())
        return;
    // Collected in the background when it ends, so that it never lingers
    // as a zombie.
    ProgramRunner::Reap(m_pImpl->processId);
    m_pImpl->processId = 0;
}

bool Process::IsRunning()
{
    ProcessImpl& impl = *m_pImpl;
    if (impl.processId == 0)
        return false;
    int status = 0;
    switch (Collect(impl.processId, false, status)) {
    case Reap::Running:
        return true;
    case Reap::Ended:
        impl.collected = true;
        impl.status = status;
        break;
    case Reap::NoChild:
        break;
    }
    impl.processId = 0;
    return false;
}

bool Process::GetExitCode(int& code, unsigned int ms)
{
    ProcessImpl& impl = *m_pImpl;
    if (impl.processId == 0)
        return impl.collected && ExitCode(impl.status, code);
    int status = 0;
    Deadline const deadline(ms);
    for (;;) {
        Reap const reap = Collect(impl.processId, ms == Infinite, status);
        if (reap == Reap::NoChild)
            return false;
        if (reap == Reap::Ended) {
            // The id is free for reuse by an unrelated process once the
            // child is collected: forget it and keep the status instead.
            impl.collected = true;
            impl.status = status;
            impl.processId = 0;
            return ExitCode(status, code);
        }
        unsigned int const left = deadline.Remaining();
        if (left == 0)
            return false;
        // Looks again every 50 ms, and once more at the deadline.
        Thread::Sleep(std::min(50u, left));
    }
}

bool Process::GetExitCode(unsigned int pid, int& code, unsigned int ms)
{
    if (pid == 0)
        return false;
    int status = 0;
    Deadline const deadline(ms);
    for (;;) {
        Reap const reap = Collect(static_cast<pid_t>(pid), ms == Infinite, status);
        if (reap == Reap::NoChild)
            return false;
        if (reap == Reap::Ended)
            return ExitCode(status, code);
        unsigned int const left = deadline.Remaining();
        if (left == 0)
            return false;
        // Looks again every 50 ms, and once more at the deadline.
        Thread::Sleep(std::min(50u, left));
    }
}

unsigned int Process::GetProcessId() const
{
    return static_cast<unsigned int>(m_pImpl->processId);
}

qor::string<wchar_t> const& Process::GetProcessName() const
{
    return m_pImpl->program;
}

qor::string<wchar_t> const& Process::GetCommandLine() const
{
    return m_pImpl->commandLine;
}

void Process::SetCommandLine(wchar_t const* arguments)
{
    m_pImpl->commandLine = arguments;
}

Process::Statistics Process::GetStatistics() const
{
    return GetStatistics(GetProcessId());
}

namespace {

// The previous reading of one process, for its processor share.
struct Sample {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    std::uint64_t processUser = 0;
    std::uint64_t processKernel = 0;
    // When the process started, in ticks after boot: a pid used again by a
    // later process starts its share afresh.
    std::uint64_t processStart = 0;
};

struct SampleTable {
    CriticalSection lock;
    std::map<std::int32_t, Sample> samples;
    // Entries of processes that have gone are dropped when the table has
    // grown to this size, so that a long-running monitor does not keep one
    // entry for every pid it ever asked about.
    std::size_t sweepAt = 64;
};

// Drops the samples of processes that no longer exist.
void Sweep(SampleTable& table)
{
    for (auto entry = table.samples.begin(); entry != table.samples.end();) {
        std::string const path = "/proc/" + std::to_string(entry->first);
        if (::access(SystemPath(path.c_str()).c_str(), F_OK) != 0 && errno == ENOENT)
            entry = table.samples.erase(entry);
        else
            ++entry;
    }
    table.sweepAt = std::max<std::size_t>(64, 2 * table.samples.size());
}

SampleTable& Samples()
{
    static SampleTable table;
    return table;
}

// Percent of one processor, clamped to every processor busy: counters that
// a crafted or inconsistent reading gives would otherwise overflow the figure
// (and the sum of user and kernel time that callers show).
std::int32_t Share(std::uint64_t now, std::uint64_t before, long processors, std::uint64_t total)
{
    if (now < before || total == 0 || processors < 1)
        return 0;
    long double const all = static_cast<long double>(processors) * 100;
    long double const share = static_cast<long double>(now - before) * processors * 100 / total;
    return static_cast<std::int32_t>(std::min(share, all) + 0.5L);
}

} // namespace

Process::Statistics Process::GetStatistics(unsigned int pid)
{
    Statistics statistics;
    if (pid == 0)
        return statistics;

    Sample now;
    FILE* machine = std::fopen(SystemPath("/proc/stat").c_str(), "re");
    if (!machine)
        return statistics;
    int const machineFields = std::fscanf(machine, "%*s %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64, &now.user,
                                          &now.nice, &now.system, &now.idle);
    std::fclose(machine);
    if (machineFields != 4)
        return statistics;

    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* process = std::fopen(SystemPath(path).c_str(), "re");
    if (!process)
        return statistics;
    char line[1024];
    bool const read = std::fgets(line, sizeof line, process) != nullptr;
    std::fclose(process);
    if (!read)
        return statistics;

    // The command name may hold blanks and parentheses: the fields after it
    // start behind its last closing parenthesis.
    int processId = 0;
    char const* close = std::strrchr(line, ')');
    if (std::sscanf(line, "%d", &processId) != 1 || !close)
        return statistics;
    int parentId = 0;
    long threads = 0;
    std::uint64_t virtualSize = 0;
    std::uint64_t residentPages = 0;
    int const fields = std::sscanf(close + 1,
                                   " %*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %" SCNu64 " %" SCNu64
                                   " %*d %*d %*d %*d %ld %*d %" SCNu64 " %" SCNu64 " %" SCNu64,
                                   &parentId, &now.processUser, &now.processKernel, &threads, &now.processStart,
                                   &virtualSize, &residentPages);
    if (fields != 7)
        return statistics;

    static long const processors = sysconf(_SC_NPROCESSORS_ONLN);
    static long const pageSize = sysconf(_SC_PAGESIZE);

    {
        SampleTable& table = Samples();
        Key key(table.lock);
        auto [entry, added] = table.samples.try_emplace(processId);
        Sample& before = entry->second;
        if (!added && before.system != 0 && before.processStart == now.processStart) {
            std::uint64_t const totalNow = now.user + now.nice + now.system + now.idle;
            std::uint64_t const totalBefore = before.user + before.nice + before.system + before.idle;
            std::uint64_t const total = totalNow > totalBefore ? totalNow - totalBefore : 0;
            statistics.userCpu = Share(now.processUser, before.processUser, processors, total);
            statistics.kernelCpu = Share(now.processKernel, before.processKernel, processors, total);
        }
        before = now;
        if (added && table.samples.size() >= table.sweepAt)
            Sweep(table);
    }
    statistics.parentId = parentId;
    statistics.threadCount = static_cast<std::int32_t>(threads);
    statistics.memorySize = virtualSize;
    statistics.residentSetSize = residentPages * static_cast<std::uint64_t>(pageSize);
    return statistics;
}

bool Process::IsAlive(unsigned int pid)
{
    if (pid == 0 || pid > static_cast<unsigned int>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

unsigned int Process::GetId()
{
    return static_cast<unsigned int>(getpid());
}

qor::string<wchar_t> Process::GetName()
{
    return qor::string<wchar_t>(program_invocation_short_name);
}

qor::string<wchar_t> Process::GetName(unsigned int pid)
{
    char path[24];
    std::snprintf(path, sizeof path, "/proc/%u/exe", pid);
    char target[1024];
    ssize_t const length = readlink(SystemPath(path).c_str(), target, 1022);
    if (length < 1)
        return {};
    target[length] = '\0';
    char const* slash = std::strrchr(target, '/');
    return qor::string<wchar_t>(slash ? slash + 1 : target);
}

std::list<unsigned int> Process::GetIds()
{
    std::list<unsigned int> ids;
    DIR* directory = opendir(SystemPath("/proc").c_str());
    if (!directory)
        return ids;
    while (dirent* entry = readdir(directory))
        ids.push_back(static_cast<unsigned int>(std::strtol(entry->d_name, nullptr, 10)));
    closedir(directory);
    return ids;
}

std::list<unsigned int> Process::GetIds(wchar_t const* name)
{
    qor::string<wchar_t> const wanted(name);
    std::list<unsigned int> ids = GetIds();
    ids.remove_if([&](unsigned int id) { return GetName(id) != wanted; });
    return ids;
}

qor::string<wchar_t> Process::EscapeString(wchar_t const* text)
{
    qor::string<wchar_t> escaped(L"\"");
    for (; text && *text; ++text) {
        if (*text == L'\\' || *text == L'"')
            escaped.push_back(L'\\');
        escaped.push_back(*text);
    }
    escaped.push_back(L'"');
    return escaped;
}

std::list<qor::string<wchar_t>> Process::SplitArguments(wchar_t const* text)
{
    std::list<qor::string<wchar_t>> arguments;
    if (!text)
        return arguments;
    bool quoted = false;
    for (;;) {
        while (*text == L' ' || *text == L'\t')
            ++text;
        if (!*text)
            break;
        qor::string<wchar_t> argument;
        while (*text) {
            wchar_t const c = *text;
            if (quoted && c == L'\\') {
                if (!text[1]) {
                    ++text;
                    break;
                }
                argument.push_back(text[1]);
                text += 2;
            } else if (c == L'"') {
                quoted = !quoted;
                ++text;
            } else if (!quoted && (c == L' ' || c == L'\t')) {
                ++text;
                break;
            } else {
                argument.push_back(c);
                ++text;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

namespace Memory {

namespace {

std::uint32_t Megabytes(unsigned long count, unsigned int unit)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) * unit / 1048576);
}

struct sysinfo Summary()
{
    struct sysinfo summary {};
    sysinfo(&summary);
    return summary;
}

} // namespace

std::uint32_t getPhysicalRAMMb()
{
    struct sysinfo const summary = Summary();
    return Megabytes(summary.totalram, summary.mem_unit);
}

std::uint32_t getFreeRAMMb()
{
    struct sysinfo const summary = Summary();
    return Megabytes(summary.freeram, summary.mem_unit);
}

std::uint32_t getUsedRAMMb()
{
    struct sysinfo const summary = Summary();
    return Megabytes(summary.totalram - summary.freeram, summary.mem_unit);
}

std::uint32_t getTotalSwapMb()
{
    struct sysinfo const summary = Summary();
    return Megabytes(summary.totalswap, summary.mem_unit);
}

std::uint32_t getFreeSwapMb()
{
    struct sysinfo const summary = Summary();
    return Megabytes(summary.freeswap, summary.mem_unit);
}

} // namespace Memory

} // namespace Os
