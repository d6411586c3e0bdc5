/*
 * Starts a program through posix_spawn, with one end of a socket pair as its input and a pipe as
 * its output. The constructor hands the pipe's read end to a thread running Read, which adds
 * finished lines to m_lines under m_lock and signals m_changed, where AwaitLineFrom sleeps.
 * m_ended says that no more lines can come, after a failed start too. AwaitExit reaps the process
 * and then joins the reader, so Lines is complete once the program is collected.
 */
#include "testsupport/system/ChildProgram.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/LeftSegments.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace testsupport {

ChildProgram::ChildProgram(std::string const& program, Options const& options)
{
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        m_startError = std::string("pipe: ") + std::strerror(errno);
        // No reader thread will run to set this, and without it AwaitLine would wait out its whole
        // limit.
        m_ended = true;
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        m_startError = std::string("socketpair: ") + std::strerror(errno);
        m_ended = true;
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        std::string const entry(*v);
        bool replaced = false;
        // The "=" keeps longer names apart: an option for HOME replaces HOME=/root but leaves
        // HOMEDIR=/srv.
        for (auto const& [name, value] : options.environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            variables.push_back(entry);
    }
    for (auto const& [name, value] : options.environment)
        variables.push_back(name + "=" + value);
    bool const ownTemporary = std::none_of(options.environment.begin(), options.environment.end(),
                                           [](auto const& variable) { return variable.first == "TMPDIR"; });
    if (ownTemporary) {
        m_temporary = std::make_unique<TempDir>();
        std::erase_if(variables, [](std::string const& entry) { return entry.rfind("TMPDIR=", 0) == 0; });
        variables.push_back("TMPDIR=" + m_temporary->Path());
    }
    // envp and argv point into the strings themselves, so variables and arguments must not change
    // from here until the spawn.
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The actions run in the order they are added: the dup2 calls need input[1] and output[1]
    // still open, so closing everything from 3 up comes last.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (!options.errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A socket or pipe of the test held open by the program would outlive what the test closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int const error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[1]);
    // Set before the error is looked at, so that CloseInput can release it when the spawn failed.
    m_input = input[0];
    if (error != 0) {
        m_startError = program + ": " + std::strerror(error);
        m_ended = true;
        ::close(output[0]);
        CloseInput();
        return;
    }
    m_pid = pid;
    m_reader = std::thread([this, fd = output[0]] { Read(fd); });
}

ChildProgram::~ChildProgram()
{
    // For a program already collected or never started m_pid is -1, and neither this nor AwaitExit
    // does anything.
    Kill();
    AwaitExit(std::chrono::seconds(10));
    CloseInput();
    if (m_reader.joinable())
        m_reader.join();
}

bool ChildProgram::Send(std::string const& line)
{
    std::string const whole = line + "\n";
    std::size_t done = 0;
    // One send may take only part of the line, so the loop goes on from done. With the input
    // closed the loop is skipped, and done stays below the size, which is at least 1 for the
    // newline.
    while (m_input >= 0 && done < whole.size()) {
        ssize_t const n = ::send(m_input, whole.data() + done, whole.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return done == whole.size();
}

void ChildProgram::CloseInput()
{
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

void ChildProgram::Read(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // Taken only after the read, which may block for long. From "ab\ncd" the loop records "ab"
        // and leaves "cd" in pending until its newline comes.
        qor::checked_lock const hold(m_lock);
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            m_lines.push_back({pending.substr(0, end), std::chrono::steady_clock::now()});
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    ::close(fd);
    qor::checked_lock const hold(m_lock);
    // Set after the last lines went in; AwaitLineFrom scans the lines before it looks at this, so
    // a final line still counts. Text without a closing newline is not recorded.
    m_ended = true;
    m_changed.notify_all();
}

bool ChildProgram::AwaitLine(std::function<bool(std::string const&)> const& condition, std::chrono::milliseconds limit)
{
    return AwaitLineFrom(
               0, [&](Line const& line) { return condition(line.text); }, limit)
        .has_value();
}

std::optional<ChildProgram::Found> ChildProgram::AwaitLineFrom(std::size_t from,
                                                               std::function<bool(Line const&)> const& condition,
                                                               std::chrono::milliseconds limit)
{
    // The condition runs with this lock held, so it must not call Lines or OutputEnded of the same
    // object.
    qor::checked_lock hold(m_lock);
    std::size_t seen = from;
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; seen < m_lines.size(); ++seen)
            if (condition(m_lines[seen]))
                return Found{seen, m_lines[seen]};
        if (m_ended || m_changed.wait_until(hold.native(), end) == std::cv_status::timeout)
            return std::nullopt;
    }
}

std::vector<ChildProgram::Line> ChildProgram::Lines() const
{
    qor::checked_lock const hold(m_lock);
    return m_lines;
}

bool ChildProgram::OutputEnded() const
{
    qor::checked_lock const hold(m_lock);
    return m_ended;
}

bool ChildProgram::Signal(int signal)
{
    // Read once, so that the value tested is the value used: AwaitExit may set m_pid to -1
    // meanwhile, and kill with -1 signals every process it may reach.
    pid_t const pid = m_pid;
    return pid > 0 && ::kill(pid, signal) == 0;
}

void ChildProgram::Kill()
{
    Signal(SIGKILL);
}

int ChildProgram::AwaitExit(std::chrono::milliseconds limit)
{
    pid_t const pid = m_pid;
    if (pid <= 0)
        return -1;
    auto const end = std::chrono::steady_clock::now() + limit;
    // The raw wait status, to be read with WIFEXITED and the like: an exit code of 3 arrives as
    // 768. It stays -1 when the limit forces the kill below.
    int status = -1;
    bool reaped = false;
    for (;;) {
        int wait = 0;
        pid_t const done = ::waitpid(pid, &wait, WNOHANG);
        if (done == pid) {
            status = wait;
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            reaped = ::waitpid(pid, &wait, 0) == pid;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_pid = -1;
    // One killed while attached (a test's kill, a limit, the end of the
    // object) detached without removing its segments.
    if (reaped)
        RemoveSegmentsLeftBy(pid);
    // Its output ends with it.
    if (m_reader.joinable())
        m_reader.join();
    return status;
}

std::string OwnProgram()
{
    std::array<char, 4096> path{};
    ssize_t const length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

void TellParent(std::string const& line)
{
    std::string const whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    // Standard output is fully buffered on a pipe, so without the flush the parent would not see
    // the line until much later.
    std::fflush(stdout);
}

} // namespace testsupport
