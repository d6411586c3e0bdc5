#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

namespace testsupport {

// A name for a shared-memory segment, semaphore or named mutex that no other
// test, test program or run on the machine uses at the same time: the prefix,
// the process id and a count of the program's names. The test still removes
// the object it made under it.
inline std::string UniqueName(std::string const& prefix)
{
    static std::atomic<unsigned> counter{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

} // namespace testsupport
