#pragma once

#include "system/os/osprogramrunner.h"
#include "testsupport/system/TempDir.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Points the runner's path for a program elsewhere for a scope and puts the
// path before it back afterwards.
class ScopedProgramPath {
public:
    ScopedProgramPath(char const* name, char const* path) : m_name(name), m_previous(Os::ProgramRunner::GetPath(name))
    {
        Os::ProgramRunner::SetPath(name, path);
    }
    ~ScopedProgramPath() { Os::ProgramRunner::SetPath(m_name.c_str(), m_previous.c_str()); }
    ScopedProgramPath(ScopedProgramPath const&) = delete;
    ScopedProgramPath& operator=(ScopedProgramPath const&) = delete;

private:
    std::string m_name;
    std::string m_previous;
};

// One start of a fake program: its process id and its arguments (without
// the program's own name).
struct FakeCall {
    int pid = 0;
    std::vector<std::string> arguments;
};

// Stands in for one of the programs the runner starts ("sysctl",
// "shutdown", "dialogue", ...): a shell script in a temporary directory that
// records every start and then runs `body` (shell commands, e.g. a sleep)
// and exits with `exitStatus`. While the object lives, the runner's path for
// the name points at the script.
class FakeProgram {
public:
    FakeProgram(char const* name, int exitStatus = 0, std::string const& body = "")
        : m_log(m_dir / "calls"), m_path(WriteScript(m_dir, name, m_log, exitStatus, body)),
          m_pointed(name, m_path.c_str())
    {}
    FakeProgram(FakeProgram const&) = delete;
    FakeProgram& operator=(FakeProgram const&) = delete;

    std::string const& Path() const { return m_path; }
    // A directory the body may write to.
    TempDir const& Dir() const { return m_dir; }

    // Every start recorded so far, in order.
    std::vector<FakeCall> Calls() const
    {
        std::string const log = TempDir::ReadFile(m_log);
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = log.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(log.substr(start, end - start));
        std::vector<FakeCall> calls;
        for (std::size_t i = 0; i + 1 < fields.size();) {
            FakeCall call;
            call.pid = std::stoi(fields[i]);
            std::size_t const count = std::stoul(fields[i + 1]);
            i += 2;
            for (std::size_t k = 0; k < count && i < fields.size(); ++k)
                call.arguments.push_back(fields[i++]);
            calls.push_back(std::move(call));
        }
        return calls;
    }

    // The arguments of every start so far, in order.
    std::vector<std::vector<std::string>> Arguments() const
    {
        std::vector<std::vector<std::string>> arguments;
        for (FakeCall& call : Calls())
            arguments.push_back(std::move(call.arguments));
        return arguments;
    }

    // Waits, at most 5 s, until the program was started `count` times, for a
    // start on a thread of its own; false when it was not.
    bool AwaitCalls(std::size_t count) const
    {
        for (int i = 0; i < 500 && Calls().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Calls().size() >= count;
    }

private:
    static std::string WriteScript(TempDir const& dir, char const* name, std::string const& log, int exitStatus,
                                   std::string const& body)
    {
        std::string const path =
            dir.WriteFile(name, "#!/bin/sh\n"
                                "printf '%s\\0' \"$$\" \"$#\" \"$@\" >> '" +
                                    log + "'\n" + body + "\nexit " + std::to_string(exitStatus) + "\n");
        chmod(path.c_str(), 0700);
        return path;
    }

    TempDir m_dir;
    std::string m_log;
    std::string m_path;
    ScopedProgramPath m_pointed;
};

} // namespace testsupport
