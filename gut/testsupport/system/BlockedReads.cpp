/*
 * Finds out from /proc/self which threads of this process sit in a given system call and which
 * descriptors are open, so that a test can wait for a thread to block before it acts. The thread
 * queries filter by the call's first argument, taken as a descriptor, and the two waits poll them
 * until a deadline. Each answer is a snapshot that may be outdated when it returns.
 */
#include "testsupport/system/BlockedReads.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

// The numeric names of a /proc directory.
std::vector<long> Numbers(char const* directory)
{
    std::vector<long> numbers;
    if (DIR* dir = opendir(directory)) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long const n = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", where strtol converts nothing, and names with trailing text.
            if (end != entry->d_name && *end == '\0')
                numbers.push_back(n);
        }
        closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool WaitFor(std::function<bool()> const& done, unsigned int timeoutMs)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so the condition is checked at least once even with a
        // timeout of 0.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

std::vector<pid_t> ThreadsBlockedInRead(std::function<bool(int descriptor)> const& accept)
{
    return ThreadsBlockedIn(SYS_read, accept);
}

std::vector<pid_t> ThreadsBlockedIn(long call, std::function<bool(int descriptor)> const& accept)
{
    std::vector<pid_t> threads;
    for (long const tid : Numbers("/proc/self/task")) {
        // "<number> <first argument> ..." while in a system call, "running" otherwise.
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        std::string argument;
        // Extraction fails for "running" and for a thread that has ended since the listing; both
        // are skipped.
        if (!(in >> number >> argument) || number != call)
            continue;
        unsigned long const descriptor = std::strtoul(argument.c_str(), nullptr, 16);
        if (descriptor <= INT_MAX && accept(static_cast<int>(descriptor)))
            threads.push_back(static_cast<pid_t>(tid));
    }
    return threads;
}

bool WaitForBlockedRead(std::function<bool(int descriptor)> const& accept, unsigned int timeoutMs)
{
    return WaitFor([&] { return !ThreadsBlockedInRead(accept).empty(); }, timeoutMs);
}

bool WaitForNoBlockedRead(std::function<bool(int descriptor)> const& accept, unsigned int timeoutMs)
{
    return WaitFor([&] { return ThreadsBlockedInRead(accept).empty(); }, timeoutMs);
}

void InterruptThread(pid_t thread)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART a blocked read returns with EINTR instead of resuming. The empty
        // handler is needed because SIGURG is ignored by default and would interrupt nothing.
        action.sa_flags = 0;
        sigaction(SIGURG, &action, nullptr);
    });
    syscall(SYS_tgkill, getpid(), thread, SIGURG);
}

std::vector<int> OpenDescriptors(std::function<bool(int descriptor)> const& accept)
{
    std::vector<int> descriptors;
    for (long const fd : Numbers("/proc/self/fd"))
        if (fd <= INT_MAX && accept(static_cast<int>(fd)))
            descriptors.push_back(static_cast<int>(fd));
    return descriptors;
}

int FindDescriptor(std::string const& target)
{
    for (long const fd : Numbers("/proc/self/fd")) {
        char link[256];
        std::string const path = "/proc/self/fd/" + std::to_string(fd);
        ssize_t const n = readlink(path.c_str(), link, sizeof link - 1);
        // readlink adds no terminator, so n sets the length. It returns -1 for a descriptor closed
        // since the listing, such as the listing's own.
        if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target)
            return static_cast<int>(fd);
    }
    return -1;
}

} // namespace testsupport
