#include "system/os/osprogramrunner.h"

#include "system/os/linux/osspawn.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace Os {

namespace {

// The programs the system starts, by name. Later libraries add their rows
// here; tests replace a path with SetPath.
struct ProgramRow {
    char const* name;
    char const* path;
};

// The system's own programs stand where the build installs them.
#ifndef GUT_INSTALL_SBINDIR
#error "GUT_INSTALL_SBINDIR names the directory the system's own programs are installed in"
#endif

constexpr ProgramRow programs[] = {
    {"change_dhcpd_config", GUT_INSTALL_SBINDIR "/change_dhcpd_config"},
    {"dialogue", "/usr/bin/dialogue"},
    {"eject", "/usr/bin/eject"},
    {"halt", "/sbin/halt"},
    {"ifdown", "/sbin/ifdown"},
    {"ifup", "/sbin/ifup"},
    {"isc-dhcp-server", "/etc/init.d/isc-dhcp-server"},
    {"mount", "/bin/mount"},
    {"reboot", "/sbin/reboot"},
    {"sensors", "/usr/bin/sensors"},
    {"sh", "/bin/sh"},
    {"shutdown", "/sbin/shutdown"},
    {"sysctl", "/sbin/sysctl"},
    {"udevadm", "/sbin/udevadm"},
    {"umount", "/bin/umount"},
    {"update-inetd", "/usr/sbin/update-inetd"},
};

ProgramRow const* FindRow(char const* name)
{
    if (name)
        for (ProgramRow const& row : programs)
            if (std::strcmp(row.name, name) == 0)
                return &row;
    return nullptr;
}

ProgramRow const& Row(char const* name)
{
    ProgramRow const* row = FindRow(name);
    if (!row) {
        std::string const text = std::string("Unknown program ") + (name ? name : "(null)");
        _FatalError(text.c_str(), __LINE__, GUT_SOURCE_FILE);
    }
    return *row;
}

struct Overrides {
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex lock;
    std::map<std::string, std::string> paths GUT_GUARDED_BY(lock);
};

Overrides& TheOverrides()
{
    static Overrides overrides;
    return overrides;
}

Log::Context const& ProgramLogContext()
{
    static Log::Context context("Program", OsLogContext(), Log::AllButDebug);
    return context;
}

std::string ErrorText(int error)
{
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

// The length of the name in a "NAME=value" entry; 0 when it has none.
std::size_t NameLength(char const* entry)
{
    char const* const equals = std::strchr(entry, '=');
    return equals ? static_cast<std::size_t>(equals - entry) : 0;
}

// This process's environment with the given entries in place of the
// variables of their names; of two entries with one name the later wins.
std::vector<char*> ChildEnvironment(ProgramRunner::Environment const& entries)
{
    auto const replacedFrom = [&entries](char const* entry, std::size_t first) {
        std::size_t const length = NameLength(entry);
        for (std::size_t i = first; i < entries.size(); ++i)
            if (NameLength(entries[i].c_str()) == length && std::strncmp(entries[i].c_str(), entry, length) == 0)
                return true;
        return false;
    };
    std::vector<char*> result;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!replacedFrom(*entry, 0))
            result.push_back(*entry);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool const namedEntry = NameLength(entries[i].c_str()) > 0;
        Verify(namedEntry);
        if (!replacedFrom(entries[i].c_str(), i + 1))
            result.push_back(const_cast<char*>(entries[i].c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// Starts the program; 0 or the error number. With `redirect`, the child's
// descriptors 0 to 2 are taken from it.
int Spawn(char const* name, ProgramRunner::Arguments const& arguments, int const* redirect,
          ProgramRunner::Environment const& environment, qor::string<char>& path, pid_t& pid)
{
    path = ProgramRunner::GetPath(name);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name));
    for (qor::string<char> const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> childEnvironment;
    if (!environment.empty())
        childEnvironment = ChildEnvironment(environment);
    char* const* const envp = environment.empty() ? environ : childEnvironment.data();

    return SpawnChild(path.c_str(), argv.data(), envp, redirect, pid);
}

// Whether the spawn failed for want of resources rather than because the
// program could not be executed.
bool NoChildCreated(int error)
{
    return error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE;
}

int Collect(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

void AppendPiece(qor::text_base<char>& text, char* piece, ssize_t count)
{
    ssize_t kept = 0;
    for (ssize_t i = 0; i < count; ++i)
        if (piece[i] != '\0')
            piece[kept++] = piece[i];
    piece[kept] = '\0';
    text.append(piece);
}

} // namespace

qor::string<char> ProgramRunner::GetPath(char const* name)
{
    ProgramRow const& row = Row(name);
    Overrides& overrides = TheOverrides();
    qor::checked_lock const hold(overrides.lock);
    auto const found = overrides.paths.find(row.name);
    return found != overrides.paths.end() ? qor::string<char>(found->second) : qor::string<char>(row.path);
}

void ProgramRunner::SetPath(char const* name, char const* path)
{
    ProgramRow const& row = Row(name);
    // A relative path would run whatever the working directory holds.
    Verify( !path || path[0] == '/' );
    Overrides& overrides = TheOverrides();
    qor::checked_lock const hold(overrides.lock);
    if (path)
        overrides.paths[row.name] = path;
    else
        overrides.paths.erase(row.name);
}

int ProgramRunner::Start(char const* name, Arguments const& arguments)
{
    qor::string<char> path;
    pid_t pid = 0;
    int const result = Spawn(name, arguments, nullptr, {}, path, pid);
    if (result != 0) {
        OS_LOG(ProgramLogContext(), Log::Error, path.c_str() << " failed to execute: " << ErrorText(result).c_str());
        return 0;
    }
    return pid;
}

bool ProgramRunner::Wait(int pid, int& exitCode)
{
    if (pid <= 0)
        return false;
    int const status = Collect(pid);
    if (status < 0 || !WIFEXITED(status))
        return false;
    exitCode = WEXITSTATUS(status);
    return true;
}

void ProgramRunner::Reap(int pid)
{
    if (pid <= 0)
        return;
    try {
        std::thread([pid] { Collect(pid); }).detach();
    } catch (std::system_error const& e) {
        // Without a thread, the child is collected once it has ended if it
        // already has; otherwise it stays until this process ends.
        int status = 0;
        waitpid(pid, &status, WNOHANG);
        OS_LOG(ProgramLogContext(), Log::Warning, "cannot watch process " << pid << ": " << e.what());
    }
}

bool ProgramRunner::Run(char const* name, Arguments const& arguments, int& exitCode)
{
    return Wait(Start(name, arguments), exitCode);
}

bool ProgramRunner::Capture(char const* name, Arguments const& arguments, int& exitCode, qor::text_base<char>& output,
                            qor::text_base<char>& error, Environment const& environment, bool* executed)
{
    if (executed)
        *executed = false;
    // Pipes for the child's standard input, output and error: [0] is the
    // read end, [1] the write end. Close-on-exec keeps them out of children
    // that other threads start meanwhile.
    int pipes[3][2];
    for (int i = 0; i < 3; ++i) {
        if (pipe2(pipes[i], O_CLOEXEC) != 0) {
            int const failure = errno;
            for (int k = 0; k < i; ++k) {
                close(pipes[k][0]);
                close(pipes[k][1]);
            }
            OS_LOG(OsLogContext(), Log::Error, "pipe create failed: " << ErrorText(failure).c_str());
            return false;
        }
    }

    int const redirect[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    qor::string<char> path;
    pid_t pid = 0;
    int const result = Spawn(name, arguments, redirect, environment, path, pid);
    if (result != 0 && NoChildCreated(result)) {
        for (auto& pair : pipes) {
            close(pair[0]);
            close(pair[1]);
        }
        OS_LOG(OsLogContext(), Log::Error, "fork failed: " << ErrorText(result).c_str());
        return false;
    }

    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    // The child reads end-of-file at once.
    close(pipes[0][1]);
    error.erase();
    output.erase();

    if (result != 0) {
        // What a child that cannot execute the program reports on its error
        // descriptor before it ends with 255.
        close(pipes[1][0]);
        close(pipes[2][0]);
        error << path.c_str() << " failed to execute: " << ErrorText(result).c_str() << "\n";
        exitCode = 255;
        return true;
    }
    if (executed)
        *executed = true;

    pollfd streams[2] = {{pipes[2][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
    qor::text_base<char>* texts[2] = {&error, &output};
    char piece[8192 + 1];
    int open = 2;
    while (open > 0) {
        if (poll(streams, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t const count = read(streams[i].fd, piece, sizeof piece - 1);
            if (count > 0) {
                AppendPiece(*texts[i], piece, count);
            } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End-of-file, or a read error that ends this stream.
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd const& stream : streams)
        if (stream.fd >= 0)
            close(stream.fd);

    int const status = Collect(pid);
    if (status >= 0 && WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (status >= 0 && WIFSIGNALED(status))
        exitCode = (128 + WTERMSIG(status)) & 0xFF;
    else
        exitCode = 255;
    return true;
}

} // namespace Os
