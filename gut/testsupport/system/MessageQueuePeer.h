#pragma once

// Header-only: include from tests and benchmarks that link libsystem.

#include "system/messaging/gutmessagequeue.h"
#include "testsupport/system/LeftSegments.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// Another program of the machine: a forked child that registers a message
// queue under an id and echoes every message it receives to `replyTo` (none
// for Invalid) until it receives a quit request (MID_SYSTEM_EVENT, code 0)
// or its time runs out; then it destroys its queue, clearing its entry, and
// exits. Fork only from a single-threaded test.
class MessageQueuePeer {
public:
    MessageQueuePeer(SystemObjectID id, unsigned int groups, wchar_t const* name, SystemObjectID replyTo = Invalid,
                     std::chrono::seconds limit = std::chrono::seconds(30))
    {
        int report[2];
        if (::pipe(report) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            _exit(RunChild(id, groups, name, replyTo, limit, report[1]));
        }
        ::close(report[1]);
        // The child answers its port once registered, or closes the pipe.
        pollfd ready{report[0], POLLIN, 0};
        if (m_pid > 0 && ::poll(&ready, 1, 10000) == 1 &&
            ::read(report[0], &m_port, sizeof m_port) != static_cast<ssize_t>(sizeof m_port))
            m_port = 0;
        ::close(report[0]);
    }
    ~MessageQueuePeer() { Kill(); }
    MessageQueuePeer(MessageQueuePeer const&) = delete;
    MessageQueuePeer& operator=(MessageQueuePeer const&) = delete;

    // Registered and running.
    bool IsStarted() const { return m_pid > 0 && m_port != 0; }
    pid_t Pid() const { return m_pid; }
    Net::HostPort Port() const { return m_port; }

    // Ends it as a crash would, leaving its entry behind.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // The last of a table's users to go, it leaves the table behind.
        RemoveSegmentsLeftBy(m_pid);
        m_pid = 0;
    }

    // Its exit status once it ended, at most `limit` from now; -1 when it
    // did not end in time (it is killed then) or died of a signal.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                RemoveSegmentsLeftBy(m_pid);
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end)
                break;
            ::usleep(2000);
        }
        Kill();
        return -1;
    }

private:
    static int RunChild(SystemObjectID id, unsigned int groups, wchar_t const* name, SystemObjectID replyTo,
                        std::chrono::seconds limit, int report)
    {
        try {
            Gut::MessageQueue queue(id, groups, name);
            Net::HostPort const port = queue.GetPort();
            if (::write(report, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
                return 2;
            ::close(report);
            auto const end = std::chrono::steady_clock::now() + limit;
            while (std::chrono::steady_clock::now() < end) {
                Gut::Message message;
                if (!queue.GetGutMessage(message, 100))
                    continue;
                if (message.GetMID() == Gut::MID_SYSTEM_EVENT && (message.GetData1() & 0xFFFF) == 0)
                    return 0;
                if (replyTo != Invalid)
                    queue.PostGutMessage(message, replyTo);
            }
            return 3;
        } catch (...) {
            return 4;
        }
    }

    pid_t m_pid = -1;
    Net::HostPort m_port = 0;
};

} // namespace testsupport
