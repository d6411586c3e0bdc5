#include "system/os/osprocesstable.h"

#include "system/os/osprocess.h"
#include "system/os/osrootprefix.h"
#include "system/os/ostextfile.h"
#include "system/qorlib/text.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Os {

namespace {

std::atomic<ProcessTable const*> installed{nullptr};

qor::string<char> NarrowName(qor::string<wchar_t> const& wide)
{
    qor::string<char> narrow;
    narrow.reserve(wide.size());
    for (wchar_t c : wide)
        narrow.push_back(qor::to_narrow(c));
    return narrow;
}

// The command line's zero-separated words after the first.
std::vector<qor::string<char>> Arguments(unsigned int pid)
{
    std::vector<qor::string<char>> arguments;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
    std::string line;
    if (!file_read_all(SystemPath(path).c_str(), line))
        return arguments;
    std::string::size_type start = line.find('\0');
    while (start != std::string::npos && start + 1 < line.size()) {
        std::string::size_type const end = line.find('\0', start + 1);
        arguments.emplace_back(line.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        start = end;
    }
    return arguments;
}

} // namespace

std::vector<ProcessTable::Entry> ProcessTable::List() const
{
    std::vector<Entry> entries;
    unsigned int const self = Process::GetId();
    for (unsigned int pid : Process::GetIds()) {
        if (pid == 0 || pid == self)
            continue;
        // Kernel threads, and processes this one may not inspect, have none.
        qor::string<wchar_t> const name = Process::GetName(pid);
        if (name.empty())
            continue;
        entries.push_back({pid, NarrowName(name), Arguments(pid)});
    }
    return entries;
}

bool ProcessTable::Signal(unsigned int pid, int signal) const
{
    return pid != 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

ProcessTable const& ProcessTable::Get()
{
    static ProcessTable const system;
    ProcessTable const* table = installed.load(std::memory_order_acquire);
    return table ? *table : system;
}

void ProcessTable::Set(ProcessTable const* table)
{
    installed.store(table, std::memory_order_release);
}

std::vector<unsigned int> ProcessTable::Find(char const* executable, char const* argument)
{
    std::vector<unsigned int> found;
    for (Entry const& entry : Get().List()) {
        if (entry.executable != executable)
            continue;
        bool named = !argument;
        for (std::size_t i = 0; !named && i < entry.arguments.size(); ++i)
            named = entry.arguments[i] == argument;
        if (named)
            found.push_back(entry.pid);
    }
    return found;
}

} // namespace Os
