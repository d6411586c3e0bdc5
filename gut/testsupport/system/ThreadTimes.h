#pragma once

// Header-only: a process's threads and their processor time, by name, from
// /proc/self/task.

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace testsupport {

// The processor time the process's threads of a name ran, and how long they
// waited for a processor, in nanoseconds.
struct ThreadTimes {
    long long ran = 0;
    long long waited = 0;
};
inline ThreadTimes TimesOfThreadsNamed(std::string const& name)
{
    ThreadTimes times;
    std::string const comm = name.substr(0, 15);
    DIR* const tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return times;
    while (dirent const* task = ::readdir(tasks)) {
        std::string const at = std::string("/proc/self/task/") + task->d_name;
        char text[64] = {};
        FILE* const file = std::fopen((at + "/comm").c_str(), "r");
        if (!file)
            continue;
        bool const named = std::fgets(text, sizeof text, file) && std::string(text) == comm + "\n";
        std::fclose(file);
        if (!named)
            continue;
        if (FILE* const stat = std::fopen((at + "/schedstat").c_str(), "r")) {
            long long ran = 0;
            long long waited = 0;
            if (std::fscanf(stat, "%lld %lld", &ran, &waited) == 2) {
                times.ran += ran;
                times.waited += waited;
            }
            std::fclose(stat);
        }
    }
    ::closedir(tasks);
    return times;
}

// How many threads the process has.
inline int ThreadCount()
{
    int count = 0;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent const* task = ::readdir(tasks))
        count += task->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// The ids of the process's threads.
inline std::set<int> ThreadIds()
{
    std::set<int> ids;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return ids;
    while (dirent const* task = ::readdir(tasks))
        if (task->d_name[0] != '.')
            ids.insert(std::atoi(task->d_name));
    ::closedir(tasks);
    return ids;
}

// The threads started since `before` that still run: a thread of an earlier
// test still leaving the process's list neither adds one nor hides one.
inline std::set<int> ThreadsSince(std::set<int> const& before)
{
    std::set<int> started;
    for (int const id : ThreadIds())
        if (!before.contains(id))
            started.insert(id);
    return started;
}

} // namespace testsupport
