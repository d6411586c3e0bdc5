#pragma once

// Header-only: the process's resident memory as the kernel counts it, and
// its peak, which a benchmark lowers before the work it measures.

#include <fstream>
#include <string>

namespace testsupport {

// A "Vm...:" line of /proc/self/status in KiB, or -1.
inline long long StatusKiB(char const* field)
{
    std::ifstream in("/proc/self/status");
    std::string const prefix = field;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

inline long long ResidentKiB()
{
    return StatusKiB("VmRSS:");
}

// The resident set's peak in KiB since the last reset.
inline long long PeakResidentKiB()
{
    return StatusKiB("VmHWM:");
}

// Lowers the peak to what is resident now.
inline void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace testsupport
