#pragma once

#include "system/os/ossharedmemory.h"
#include "testsupport/system/UniqueName.h"

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Puts a name of this test program alone before every shared segment and
// lock made in the scope, so that machine-wide segments such as the program
// table are the test's own and parallel runs never share one. Children forked
// in the scope inherit it. Afterwards the key files and lock objects made
// under the prefix are removed; segments go with their last user.
class ScopedSharedMemoryPrefix {
public:
    ScopedSharedMemoryPrefix() : m_previous(Os::SharedMemory::GetNamePrefix()), m_prefix(UniqueName(NamePrefix) + "_")
    {
        RemoveStaleNames("/tmp", NamePrefix, KeyFileLead());
        RemoveStaleNames("/dev/shm", NamePrefix, MutexLead);
        Os::SharedMemory::SetNamePrefix(m_prefix);
    }
    ~ScopedSharedMemoryPrefix()
    {
        Os::SharedMemory::SetNamePrefix(m_previous);
        RemoveStartingWith("/tmp", KeyFileLead() + m_prefix);
        RemoveStartingWith("/dev/shm", MutexLead + m_prefix);
    }
    ScopedSharedMemoryPrefix(ScopedSharedMemoryPrefix const&) = delete;
    ScopedSharedMemoryPrefix& operator=(ScopedSharedMemoryPrefix const&) = delete;

    std::string const& Prefix() const { return m_prefix; }

    // The key files and lock objects under this process's prefixes that are
    // still there: each scope removes its own as it ends, so any left is one
    // that a test made after its scope ended. Other processes' names, and
    // other runs', are not looked at.
    static std::vector<std::string> NamesLeftByThisProcess()
    {
        std::string const own = std::string(NamePrefix) + "_" + std::to_string(getpid()) + "_";
        std::vector<std::string> left;
        for (auto const& [directory, lead] : {std::pair<std::string, std::string>{"/tmp", KeyFileLead()},
                                              std::pair<std::string, std::string>{"/dev/shm", MutexLead}})
            if (DIR* dir = ::opendir(directory.c_str())) {
                while (dirent* entry = ::readdir(dir))
                    if (std::string(entry->d_name).starts_with(lead + own))
                        left.push_back(directory + "/" + entry->d_name);
                ::closedir(dir);
            }
        return left;
    }

private:
    static constexpr char NamePrefix[] = "gut_test";
    static constexpr char MutexLead[] = "gut_mutex_";
    static std::string KeyFileLead() { return "gutshm_" + std::to_string(getuid()) + "_"; }

    static void RemoveStartingWith(std::string const& directory, std::string const& start)
    {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir)
            return;
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).starts_with(start))
                ::unlink((directory + "/" + entry->d_name).c_str());
        ::closedir(dir);
    }

    std::string m_previous;
    std::string m_prefix;
};

} // namespace testsupport
