#include "system/os/osprocessdiagnostics.h"

#include "system/qorlib/globals.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace Os {

ProcessDiagnostics::ProcessDiagnostics() : m_func(this, &ProcessDiagnostics::GetDiagnostics)
{
    Verify(Diagnostics::Manager::Get().Register(m_func, "Processes"));
}

bool ProcessDiagnostics::IsSelected(qor::string<char> const& name)
{
    static char const* const names[] = {"launcher", "server", "desktop", "critical", "rx5k", "Xorg"};
    for (char const* entry : names)
        if (name.rfind(entry, 0) == 0)
            return true;
    return false;
}

qor::string<char> ProcessDiagnostics::SizeText(std::uint64_t bytes)
{
    static char const* const units[] = {" B", " KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    int digits = 1;
    for (std::uint64_t v = bytes; v >= 10; v /= 10)
        ++digits;
    int const f = digits - 1;
    int const n = f / 3;
    int const p = 3 * n - f + 2;
    long double scaled = static_cast<long double>(bytes);
    for (int i = 0; i < n; ++i)
        scaled /= 1024;
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", p, scaled);
    return qor::string<char>(buffer) + units[n];
}

void ProcessDiagnostics::Fill(Diagnostics::Tree& node, unsigned int pid, Process::Statistics const& stats)
{
    node.value().value =
        "(Mem: " + SizeText(stats.memorySize) + ", Cpu: " + std::to_string(stats.userCpu + stats.kernelCpu) + "%)";
    node["Process ID"].value().value = std::to_string(pid);
    node["Parent Process ID"].value().value = std::to_string(static_cast<std::uint32_t>(stats.parentId));
    node["Thread Count"].value().value = std::to_string(stats.threadCount);
    node["Memory Size"].value().value = SizeText(stats.memorySize);
    node["Memory Resident Set Size"].value().value = SizeText(stats.residentSetSize);
    node["CPU in User Space"].value().value = std::to_string(stats.userCpu) + "%";
    node["CPU in Kernel Space"].value().value = std::to_string(stats.kernelCpu) + "%";
}

bool ProcessDiagnostics::GetDiagnostics(Diagnostics::Tree& tree)
{
    for (unsigned int pid : Process::GetIds()) {
        qor::string<wchar_t> const wide = Process::GetName(pid);
        qor::string<char> name(wide.size(), '\0');
        for (std::size_t i = 0; i < wide.size(); ++i)
            name[i] = static_cast<char>(wide[i] & 0xFF);
        if (!IsSelected(name))
            continue;
        Fill(tree[name], pid, Process::GetStatistics(pid));
    }
    return true;
}

} // namespace Os
