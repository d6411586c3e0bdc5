#pragma once

// Header-only: the lines of the kernel's processor and process statistics
// files (/proc/stat, /proc/PID/stat), for fixtures under a root prefix.

#include <cstdint>
#include <string>

namespace testsupport {

struct ProcessStat {
    std::uint32_t pid = 0;
    std::string name = "prog";
    std::int32_t parent = 1;
    std::uint64_t userTicks = 0;
    std::uint64_t kernelTicks = 0;
    std::int64_t threads = 1;
    std::uint64_t virtualBytes = 0;
    std::uint64_t residentPages = 0;
    std::uint64_t startTicks = 12345;
};

// The first line of /proc/stat: the ticks of all processors.
inline std::string MachineStatLine(std::uint64_t user, std::uint64_t nice, std::uint64_t system, std::uint64_t idle)
{
    return "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) + " " +
           std::to_string(idle) + " 0 0 0 0 0 0\n";
}

// /proc/PID/stat: the fields up to the resident set, the rest cut off.
inline std::string ProcessStatLine(ProcessStat const& p)
{
    return std::to_string(p.pid) + " (" + p.name + ") S " + std::to_string(p.parent) + " 1 1 0 -1 4194304 10 0 0 0 " +
           std::to_string(p.userTicks) + " " + std::to_string(p.kernelTicks) + " 0 0 20 0 " +
           std::to_string(p.threads) + " 0 " + std::to_string(p.startTicks) + " " + std::to_string(p.virtualBytes) +
           " " + std::to_string(p.residentPages) + "\n";
}

} // namespace testsupport
