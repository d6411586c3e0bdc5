#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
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

// Removes the files and folders of the folder whose names start with what
// UniqueName gives for the prefix, `lead` before it, of a process that no
// longer runs: a test killed on its time-out never reaches its own clean-up.
inline void RemoveStaleNames(std::string const& directory, std::string const& prefix, std::string const& lead = "")
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    std::string const start = lead + prefix + "_";
    while (dirent* entry = ::readdir(dir)) {
        std::string const name = entry->d_name;
        if (!name.starts_with(start))
            continue;
        char const* const digits = name.c_str() + start.size();
        char* end = nullptr;
        long const pid = std::strtol(digits, &end, 10);
        if (end == digits || *end != '_' || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(directory + "/" + name, ignored);
        }
    }
    ::closedir(dir);
}

} // namespace testsupport
