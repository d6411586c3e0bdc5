#pragma once

#include "task/progress/Progress.h"
#include "task/progress/ProgressLog.h"
#include "task/progress/ProgressSplitter.h"

#include "system/os/oscriticalsection.h"

#include <QObject>

#include <atomic>
#include <string>

namespace Task {

// The base of a long operation that runs once, apart from the thread that
// started it. It keeps a complete log of what it reported, so that watchers
// attached at any time catch up on what they missed; watchers are not owned
// and must be removed before they go.
class TaskBase : public QObject {
    Q_OBJECT

public:
    enum State : int {
        NotStarted = 0,
        Running = 1,
        Done = 2,
    };

    TaskBase();

    virtual std::wstring GetDescription() = 0;
    // Does the work, reporting to GetProgress().
    virtual Progress::Result Execute() = 0;
    // Called by the queue once the task has run.
    virtual void Finish() {}
    virtual bool WantsDetailsButton() { return true; }

    Progress& GetProgress() { return m_progress; }

    void ProgressAddString(std::wstring const& text, Progress::Severity severity);
    void ProgressSetTotal(long long total);
    void ProgressSetCurrent(long long current);
    void ProgressMoveCurrent(long long steps);
    // True when a watcher is cancelled, or a cancelled watcher was removed.
    bool ProgressIsCancelled();

    // Attaches the watcher and replays the log into it. False for null.
    bool AddWatcher(Progress* progress);
    // False when the watcher was not attached.
    bool RemoveWatcher(Progress* progress);

    // Read without the task's lock, so that a queue may ask under its own
    // lock while a watcher, called under the task's lock, calls the queue.
    State GetState() const { return m_state.load(); }
    Progress::Result GetResult() const;
    ProgressLog GetLog() const;

    // Runs Execute once; true when it ran to the end in this call.
    bool Run();

private:
    class TaskProgress : public Progress {
    public:
        explicit TaskProgress(TaskBase& task) : m_task(task) {}
        using Progress::AddString;
        void AddString(std::wstring const& text, Severity severity) override
        {
            m_task.ProgressAddString(text, severity);
        }
        void SetTotal(long long total) override { m_task.ProgressSetTotal(total); }
        void SetCurrent(long long current) override { m_task.ProgressSetCurrent(current); }
        void MoveCurrent(long long steps) override { m_task.ProgressMoveCurrent(steps); }
        bool IsCancelled() override { return m_task.ProgressIsCancelled(); }

    private:
        TaskBase& m_task;
    };

    Os::CriticalSection m_lock;
    std::atomic<State> m_state{NotStarted};
    Progress::Result m_result = Progress::None;
    ProgressLog m_log;
    ProgressSplitter m_watchers;
    TaskProgress m_progress{*this};
    bool m_cancelledByRemovedWatcher = false;
};

} // namespace Task
