#include "testsupport/lan/NodeDrivers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace testsupport {

std::string DriverLine::Field(std::string const& key) const
{
    for (std::string const& word : Words())
        if (word.size() > key.size() && word.compare(0, key.size(), key) == 0 && word[key.size()] == '=')
            return word.substr(key.size() + 1);
    return {};
}

std::vector<std::string> DriverLine::Words() const
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    for (int skipped = 0; skipped < 2 && in >> word; ++skipped) {
    }
    while (in >> word)
        words.push_back(word);
    return words;
}

struct NodeDrivers::Driver {
    pid_t pid = -1;
    // A socket, so that a command to a driver that died fails instead of
    // raising SIGPIPE in the test.
    int input = -1;
    int output = -1;
    std::thread reader;

    std::mutex askLock;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<DriverLine> answers;
    std::vector<DriverLine> journal;
    bool ended = true;
};

NodeDrivers::NodeDrivers(LanTopology& topology, std::string program)
    : m_topology(topology), m_program(std::move(program))
{
    for (unsigned int i = 0; i < topology.Size(); ++i)
        m_drivers.push_back(std::make_unique<Driver>());
}

NodeDrivers::~NodeDrivers()
{
    // Every driver sees its input end at once and quits on its own; the ones
    // still there after a second are killed.
    for (auto& driver : m_drivers)
        if (driver->input >= 0) {
            ::close(driver->input);
            driver->input = -1;
        }
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& driver : m_drivers) {
        Collect(*driver, end);
        End(*driver);
    }
}

int NodeDrivers::Collect(Driver& driver, std::chrono::steady_clock::time_point end)
{
    while (driver.pid > 0) {
        int status = 0;
        pid_t const done = ::waitpid(driver.pid, &status, WNOHANG);
        if (done == driver.pid) {
            driver.pid = -1;
            return status;
        }
        if (done < 0 && errno != EINTR) {
            driver.pid = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int NodeDrivers::AwaitExit(unsigned int index, std::chrono::milliseconds limit)
{
    Driver& driver = *m_drivers.at(index);
    int const status = Collect(driver, std::chrono::steady_clock::now() + limit);
    if (driver.pid <= 0)
        End(driver);
    return status;
}

std::string NodeDrivers::Launch(unsigned int index, Options const& options)
{
    Driver& driver = *m_drivers.at(index);
    if (driver.pid > 0)
        return "node " + std::to_string(index) + " has a driver already";
    End(driver);

    int commands[2];
    int answers[2] = {-1, -1};
    // Closed by a successful exec; otherwise the child writes its error there.
    int exec[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0)
        return std::string("socketpair: ") + std::strerror(errno);
    if (::pipe2(answers, O_CLOEXEC) != 0 || ::pipe2(exec, O_CLOEXEC) != 0) {
        int const error = errno;
        ::close(commands[0]);
        ::close(commands[1]);
        if (answers[0] >= 0) {
            ::close(answers[0]);
            ::close(answers[1]);
        }
        return std::string("pipe: ") + std::strerror(error);
    }

    // Everything the child needs is built before the fork: after it, in a
    // process of many threads, the child may only make system calls.
    std::vector<std::string> arguments{m_program,
                                       "--root",
                                       m_topology.Root(),
                                       "--adapter",
                                       LanTopology::NodeInterface,
                                       "--netnum",
                                       std::to_string(options.netnum)};
    // A driver killed leaves its temporary directory to the topology's.
    std::vector<std::pair<std::string, std::string>> environment = options.environment;
    environment.emplace_back("TMPDIR", m_topology.Root());
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        std::string const entry(*v);
        bool replaced = false;
        for (auto const& [name, value] : environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            variables.push_back(entry);
    }
    for (auto const& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t const parent = ::getpid();
    pid_t child = -1;
    int forkError = 0;
    m_topology.Node(index).Run([&] {
        // Forked on the namespace's thread: the child starts in the node's
        // namespace, and its death signal comes when that thread ends.
        child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                _exit(127);
            ::dup2(commands[1], 0);
            ::dup2(answers[1], 1);
            ::dup2(exec[1], 3);
            ::close_range(4, ~0u, 0);
            ::fcntl(3, F_SETFD, FD_CLOEXEC);
            ::execve(argv[0], argv.data(), envp.data());
            int const error = errno;
            (void)!::write(3, &error, sizeof error);
            _exit(127);
        }
        forkError = errno;
        return std::string();
    });
    ::close(commands[1]);
    ::close(answers[1]);
    ::close(exec[1]);
    int execError = 0;
    if (child > 0) {
        while (::read(exec[0], &execError, sizeof execError) < 0 && errno == EINTR) {
        }
    }
    ::close(exec[0]);
    if (child < 0 || execError != 0) {
        ::close(commands[0]);
        ::close(answers[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return child < 0 ? std::string("fork: ") + std::strerror(forkError)
                         : "cannot run " + m_program + ": " + std::strerror(execError);
    }
    driver.pid = child;
    driver.input = commands[0];
    driver.output = answers[0];
    {
        std::lock_guard<std::mutex> hold(driver.lock);
        driver.answers.clear();
        driver.journal.clear();
        driver.ended = false;
    }
    driver.reader = std::thread([this, &driver] { Read(driver); });
    return {};
}

void NodeDrivers::Read(Driver& driver)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t const count = ::read(driver.output, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        auto const now = std::chrono::steady_clock::now();
        pending.append(buffer, static_cast<std::size_t>(count));
        std::lock_guard<std::mutex> hold(driver.lock);
        for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            DriverLine line{pending.substr(0, newline), now};
            pending.erase(0, newline + 1);
            if (line.IsEvent())
                driver.journal.push_back(std::move(line));
            else
                driver.answers.push_back(std::move(line));
        }
        driver.changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(driver.lock);
    driver.ended = true;
    driver.changed.notify_all();
}

DriverLine NodeDrivers::Ask(unsigned int index, std::string const& command, std::chrono::milliseconds limit)
{
    Driver& driver = *m_drivers.at(index);
    std::string const name = command.substr(0, command.find(' '));
    auto failure = [&](std::string const& why) {
        return DriverLine{"error " + name + " node " + std::to_string(index) + ": " + why,
                          std::chrono::steady_clock::now()};
    };
    std::lock_guard<std::mutex> asking(driver.askLock);
    if (driver.pid <= 0 || driver.input < 0)
        return failure("no driver");
    std::string const line = command + "\n";
    if (::send(driver.input, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return failure(std::string("cannot send: ") + std::strerror(errno));
    std::unique_lock<std::mutex> hold(driver.lock);
    if (!driver.changed.wait_for(hold, limit, [&] { return !driver.answers.empty() || driver.ended; })) {
        hold.unlock();
        // A late answer would be taken for the next command's: the stuck driver goes.
        Kill(index);
        return failure("no answer within " + std::to_string(limit.count()) + " ms; killed");
    }
    if (driver.answers.empty())
        return failure("the driver ended");
    DriverLine answer = std::move(driver.answers.front());
    driver.answers.pop_front();
    return answer;
}

std::vector<DriverLine> NodeDrivers::Journal(unsigned int index) const
{
    Driver const& driver = *m_drivers.at(index);
    std::lock_guard<std::mutex> hold(driver.lock);
    return driver.journal;
}

DriverLine NodeDrivers::AwaitJournal(unsigned int index, std::function<bool(DriverLine const&)> const& condition,
                                     std::chrono::milliseconds limit, std::size_t from)
{
    Driver& driver = *m_drivers.at(index);
    std::unique_lock<std::mutex> hold(driver.lock);
    std::size_t seen = from;
    DriverLine found;
    driver.changed.wait_for(hold, limit, [&] {
        for (; seen < driver.journal.size(); ++seen)
            if (condition(driver.journal[seen])) {
                found = driver.journal[seen];
                return true;
            }
        return driver.ended;
    });
    return found;
}

bool NodeDrivers::Signal(unsigned int index, int signal)
{
    Driver const& driver = *m_drivers.at(index);
    return driver.pid > 0 && ::kill(driver.pid, signal) == 0;
}

void NodeDrivers::Kill(unsigned int index)
{
    End(*m_drivers.at(index));
}

pid_t NodeDrivers::Pid(unsigned int index) const
{
    return m_drivers.at(index)->pid;
}

void NodeDrivers::End(Driver& driver)
{
    if (driver.pid > 0) {
        ::kill(driver.pid, SIGKILL);
        int status = 0;
        while (::waitpid(driver.pid, &status, 0) < 0 && errno == EINTR) {
        }
        driver.pid = -1;
    }
    if (driver.input >= 0) {
        ::close(driver.input);
        driver.input = -1;
    }
    // The driver is gone, so its end of the pipe is closed and the reader sees the end.
    if (driver.reader.joinable())
        driver.reader.join();
    if (driver.output >= 0) {
        ::close(driver.output);
        driver.output = -1;
    }
}

} // namespace testsupport
