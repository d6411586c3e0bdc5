#pragma once

// Header-only: include from tests that link libsystem.

#include "system/application/gutapplication.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What an application object touches, moved into a test's own directory:
// HOME (by default home/ inside it, so the home directories are made there),
// GUT_PACKAGE (unset by default) and the root prefix of the fixed system
// paths (the directory itself, with an empty etc/network/interfaces and, by
// default, a link to the real /proc, so that adapters can be read).
struct SandboxOptions {
    char const* package = nullptr;
    // Inside the directory; null leaves HOME unset.
    char const* home = "home";
    bool proc = true;
};

class ApplicationSandbox {
public:
    explicit ApplicationSandbox(SandboxOptions const& options = {})
        : m_home("HOME", options.home ? (m_dir / options.home).c_str() : nullptr),
          m_package("GUT_PACKAGE", options.package), m_prefix(m_dir.Path())
    {
        ::mkdir((m_dir / "etc").c_str(), 0755);
        ::mkdir((m_dir / "etc/network").c_str(), 0755);
        m_dir.WriteFile("etc/network/interfaces", "");
        if (options.proc)
            LinkProc();
    }

    void LinkProc() const { EXPECT_EQ(::symlink("/proc", (m_dir / "proc").c_str()), 0); }
    TempDir const& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_package;
    ScopedRootPrefix m_prefix;
};

// A concrete application for tests, inside a sandbox: its loop runs an
// in-memory queue of messages posted to itself, and its timers run on a
// clock of their own that jumps to the next due timer whenever the queue is
// empty, so a test of timed behaviour never sleeps. Posts to other programs
// are recorded, not sent.
//
// The loop is bounded: it fails the test and quits with -2 when it waits
// longer than IdleLimit for a message with no timer due, or after
// TimerLimit timer events.
class TestApplication : public ApplicationSandbox, public GutApplication {
public:
    static constexpr std::chrono::seconds IdleLimit{10};
    static constexpr unsigned int TimerLimit = 10000;

    struct Timer {
        unsigned int interval;
        std::uint64_t due;
        Gut::MessageHandler* handler;
    };

    explicit TestApplication(wchar_t const* name = L"test", int argc = 0, char const* const* argv = nullptr,
                             SystemObjectID id = Desktop, SandboxOptions const& options = {})
        : ApplicationSandbox(options), GutApplication(name, argc, argv, id)
    {}

    ~TestApplication() override
    {
        if (m_pump)
            Os::PseudoBlockEvent::UnregisterHandler();
    }

    // Makes this application the pump of pseudo-blocking waits on the calling
    // thread, as a console application does.
    void PumpWaits()
    {
        Os::PseudoBlockEvent::RegisterHandler(*this);
        m_pump = true;
    }

    using GutApplication::GetName;
    using GutApplication::Post;

    // Messages waiting in the queue.
    std::vector<Gut::Message> Pending() const
    {
        qor::checked_lock lock(m_lock);
        return {m_queue.begin(), m_queue.end()};
    }
    // Posts to other programs, in order.
    std::vector<std::pair<Gut::Message, SystemObjectID>> Elsewhere() const
    {
        qor::checked_lock lock(m_lock);
        return m_elsewhere;
    }
    // The interval of every timer started, in order.
    std::vector<unsigned int> TimerIntervals() const { return m_intervals; }
    std::map<unsigned int, Timer> const& Timers() const { return m_timers; }
    // The timers' clock, in milliseconds from the start.
    std::uint64_t Now() const { return m_now; }

    bool IsPresent(SystemObjectID id) const override { return id == Self || id == GetId(); }
    qor::string<wchar_t> GetName(SystemObjectID id) const override
    {
        return IsPresent(id) ? GetName() : qor::string<wchar_t>();
    }
    unsigned int GetGroups(SystemObjectID) const override { return 0; }

    bool Post(Gut::Message const& message, SystemObjectID target) override
    {
        {
            qor::checked_lock lock(m_lock);
            if (target == Self || target == GetId())
                m_queue.push_back(message);
            else
                m_elsewhere.emplace_back(message, target);
        }
        m_wake.notify_all();
        return true;
    }
    bool Post(Gut::Message const& message, unsigned int) override
    {
        qor::checked_lock lock(m_lock);
        m_elsewhere.emplace_back(message, Invalid);
        return true;
    }
    void ClearQueue(SystemObjectID id) override
    {
        qor::checked_lock lock(m_lock);
        if (IsPresent(id))
            m_queue.clear();
    }

    unsigned int StartTimer(unsigned int interval) override { return StartTimer(interval, *this); }
    unsigned int StartTimer(unsigned int interval, Gut::MessageHandler& handler) override
    {
        m_intervals.push_back(interval);
        unsigned int const id = m_nextTimer++;
        m_timers[id] = Timer{interval, m_now + interval, &handler};
        return id;
    }
    void KillTimer(unsigned int id) override { m_timers.erase(id); }

    void PseudoBlockProcess(unsigned int ms) override
    {
        if (std::optional<Gut::Message> message = Take(std::chrono::milliseconds(ms)))
            RouteMessage(*message, *this);
    }
    void PseudoBlockWakeup() override { Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), Self); }

protected:
    void DoQuit() override { Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), Self); }

    void DoRun() override
    {
        while (!IsQuitting()) {
            if (std::optional<Gut::Message> message = Take(std::chrono::milliseconds(0))) {
                RouteMessage(*message, *this);
            } else if (!m_timers.empty()) {
                if (++m_timerEvents > TimerLimit) {
                    ADD_FAILURE() << "more than " << TimerLimit << " timer events";
                    Quit(-2);
                    break;
                }
                FireNextTimer();
            } else if (std::optional<Gut::Message> late = Take(IdleLimit)) {
                RouteMessage(*late, *this);
            } else {
                ADD_FAILURE() << "the loop waited for a message for " << IdleLimit.count() << " s";
                Quit(-2);
            }
        }
    }

private:
    std::optional<Gut::Message> Take(std::chrono::milliseconds wait)
    {
        qor::checked_lock lock(m_lock);
        if (!m_wake.wait_for(lock.native(), wait, [&] { return !m_queue.empty(); }))
            return std::nullopt;
        Gut::Message message = m_queue.front();
        m_queue.pop_front();
        return message;
    }

    void FireNextTimer()
    {
        auto next = m_timers.begin();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due < next->second.due)
                next = it;
        unsigned int const id = next->first;
        Timer& timer = next->second;
        m_now = timer.due;
        timer.due = m_now + timer.interval;
        RouteMessage(Gut::Message(Gut::MID_TIMER_EVENT, id, 0), *timer.handler);
    }

    mutable qor::checked_mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Gut::Message> m_queue;
    std::vector<std::pair<Gut::Message, SystemObjectID>> m_elsewhere;
    std::map<unsigned int, Timer> m_timers;
    std::vector<unsigned int> m_intervals;
    unsigned int m_nextTimer = 0;
    std::uint64_t m_now = 0;
    unsigned int m_timerEvents = 0;
    bool m_pump = false;
};

// The application a test object needs: the one already up, else one of its
// own for as long as the object lives. A second application would take the
// process's pointer and leave it dangling when it dies first, while the
// first owner's threads still call through it.
class ApplicationIfNone {
public:
    explicit ApplicationIfNone(wchar_t const* name)
    {
        if (!GutApplication::Is())
            m_own.emplace(name);
    }

private:
    std::optional<TestApplication> m_own;
};

} // namespace testsupport
