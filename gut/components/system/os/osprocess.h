#pragma once

#include "system/os/osdeadline.h"
#include "system/os/osthread.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <list>
#include <memory>

namespace Os {

struct ProcessImpl;

// A child process started from a program path and an argument line, and the
// process queries every other part uses: the current process's id and name,
// the machine's process ids and names, and per-process statistics.
class Process {
public:
    // Stored with the process; nothing on this platform reads it.
    using Priority = Thread::Priority;

    struct Statistics {
        std::int32_t parentId = 0;
        std::int32_t threadCount = 0;
        std::uint64_t memorySize = 0;      // virtual size in bytes
        std::uint64_t residentSetSize = 0; // bytes
        // Processor time since the previous reading of the same process, in
        // percent of one processor: 0 to 100 times the processors online.
        std::int32_t userCpu = 0;
        std::int32_t kernelCpu = 0;
    };

    // Starts `program` (a path; no search of PATH) at once with the
    // arguments split from `arguments` (blanks separate, double quotes group,
    // a backslash inside quotes takes the next character). Null texts are
    // empty. With a directory, the child's PWD is set to it. Whether the
    // start succeeded shows through IsRunning and GetExitCode.
    Process(wchar_t const* program, wchar_t const* arguments, wchar_t const* directory = nullptr, bool option1 = false,
            bool option2 = false, bool option3 = false, Priority priority = Thread::PriorityDefault);
    // Detaches: the child is neither killed nor waited for.
    virtual ~Process();
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    // Starts the program unless the attached child still runs; false when it
    // could not be started.
    bool Start();
    // Kills a running child, then starts again.
    bool Restart();
    // Kills the attached child and collects it.
    bool Kill();
    static bool Kill(unsigned int pid);
    // Forgets a running child, which is collected in the background when it
    // ends.
    void Detach();
    bool IsRunning();

    // Waits up to `ms` milliseconds (Infinite: no limit) for the child to
    // end. True, with its exit status, only when it exited normally; false on
    // time-out, when it was ended by a signal, or when there is no such child.
    bool GetExitCode(int& code, unsigned int ms);
    static bool GetExitCode(unsigned int pid, int& code, unsigned int ms);

    unsigned int GetProcessId() const;
    qor::string<wchar_t> const& GetProcessName() const;
    qor::string<wchar_t> const& GetCommandLine() const;
    void SetCommandLine(wchar_t const* arguments);

    Statistics GetStatistics() const;
    // All zeros when the process cannot be read. The process queries read
    // /proc under the root prefix.
    static Statistics GetStatistics(unsigned int pid);

    static unsigned int GetId();
    // The running program's short name.
    static qor::string<wchar_t> GetName();
    // The file name of a process's executable; empty when unreadable.
    static qor::string<wchar_t> GetName(unsigned int pid);
    // Whether a process of that id exists (one of another user counts).
    static bool IsAlive(unsigned int pid);
    // One entry per entry of /proc, 0 for names that are not numbers.
    static std::list<unsigned int> GetIds();
    // The processes whose executable's file name is `name`.
    static std::list<unsigned int> GetIds(wchar_t const* name);

    // Quotes one argument so that splitting gives it back whole.
    static qor::string<wchar_t> EscapeString(wchar_t const* text);
    // The argument line split as a child gets it.
    static std::list<qor::string<wchar_t>> SplitArguments(wchar_t const* arguments);

private:
    std::unique_ptr<ProcessImpl> m_pImpl;
};

namespace Memory {

// The machine's memory figures from the kernel, in whole MiB rounded down.
std::uint32_t getPhysicalRAMMb();
std::uint32_t getFreeRAMMb();
// Total minus free: buffers and caches count as used.
std::uint32_t getUsedRAMMb();
std::uint32_t getTotalSwapMb();
std::uint32_t getFreeSwapMb();

} // namespace Memory

} // namespace Os
