#pragma once

// What a run of a development tool leaves of its shared-memory names: the
// key files and lock objects under its own prefix, which begins with the
// tool's name and its pid.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace toolstest {

inline std::vector<std::string> SharedNamesLeftBy(std::string const& tool, pid_t pid)
{
    std::string const own = tool + "." + std::to_string(pid) + ".";
    std::vector<std::string> left;
    for (auto const& [directory, start] :
         {std::pair<std::string, std::string>{"/tmp", "gutshm_" + std::to_string(::getuid()) + "_" + own},
          std::pair<std::string, std::string>{"/dev/shm", "gut_mutex_" + own}}) {
        DIR* const dir = ::opendir(directory.c_str());
        if (!dir)
            continue;
        while (dirent const* entry = ::readdir(dir))
            if (std::string(entry->d_name).rfind(start, 0) == 0)
                left.push_back(directory + "/" + entry->d_name);
        ::closedir(dir);
    }
    return left;
}

} // namespace toolstest
