#pragma once

#include "system/qorlib/thread_safety.h"
#include "task/queue/TaskBase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>

namespace tasktest {

// Opened once by one thread, waited for by others, never for more than 10 s.
class Gate {
public:
    void Open()
    {
        qor::checked_lock hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool Wait()
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::seconds(10),
                                  [&]() GUT_REQUIRES(m_lock) { return m_open; });
    }

private:
    qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    bool m_open GUT_GUARDED_BY(m_lock) = false;
};

// A task whose work is the test's function; it counts its runs and finishes.
class ScriptedTask : public Task::TaskBase {
public:
    using Work = std::function<Task::Progress::Result(ScriptedTask&)>;

    explicit ScriptedTask(Work work = {}) : m_work(std::move(work)) {}

    std::wstring GetDescription() override { return L"scripted"; }
    Task::Progress::Result Execute() override
    {
        ++executions;
        return m_work ? m_work(*this) : Task::Progress::Success;
    }
    void Finish() override { ++finishes; }

    std::atomic<int> executions{0};
    std::atomic<int> finishes{0};

private:
    Work m_work;
};

// A task that, once running, lets `started` open and waits for `release`.
inline ScriptedTask::Work Held(Gate& started, Gate& release)
{
    return [&](ScriptedTask&) {
        started.Open();
        release.Wait();
        return Task::Progress::Success;
    };
}

} // namespace tasktest
