/*
 * Passes a task's reports to its watchers under one lock and takes the task through its states
 * once. Reports made through GetProgress end in m_watchers, where the log comes first and so has
 * each report before the other watchers. Run changes the state under the lock but calls Execute
 * without it, so watchers can come and go meanwhile.
 */
#include "task/queue/TaskBase.h"

#include "task/queue/TaskLog.h"

#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

#include <exception>

namespace Task {

TaskBase::TaskBase()
{
    m_watchers.Add(&m_log);
}

void TaskBase::ProgressAddString(std::wstring const& text, Progress::Severity severity)
{
    Os::Key hold(m_lock);
    m_watchers.AddString(text, severity);
}

void TaskBase::ProgressSetTotal(long long total)
{
    Os::Key hold(m_lock);
    m_watchers.SetTotal(total);
}

void TaskBase::ProgressSetCurrent(long long current)
{
    Os::Key hold(m_lock);
    m_watchers.SetCurrent(current);
}

void TaskBase::ProgressMoveCurrent(long long steps)
{
    Os::Key hold(m_lock);
    m_watchers.MoveCurrent(steps);
}

bool TaskBase::ProgressIsCancelled()
{
    Os::Key hold(m_lock);
    return m_cancelledByRemovedWatcher || m_watchers.IsCancelled();
}

bool TaskBase::AddWatcher(Progress* progress)
{
    if (!progress)
        return false;
    Os::Key hold(m_lock);
    // Adding and replaying under one hold means that no report from another thread falls between
    // them or arrives twice.
    m_watchers.Add(progress);
    m_log.Replay(*progress);
    return true;
}

bool TaskBase::RemoveWatcher(Progress* progress)
{
    Os::Key hold(m_lock);
    // Only a watcher that was attached may cancel the task on its way out.
    if (!m_watchers.Remove(progress))
        return false;
    if (progress->IsCancelled())
        m_cancelledByRemovedWatcher = true;
    return true;
}

Progress::Result TaskBase::GetResult() const
{
    Os::Key hold(m_lock);
    return m_result;
}

ProgressLog TaskBase::GetLog() const
{
    Os::Key hold(m_lock);
    // A copy made under the lock, which the caller can replay while the task goes on reporting.
    return m_log;
}

bool TaskBase::Run()
{
    {
        Os::Key hold(m_lock);
        if (m_state != NotStarted)
            return false;
        // Set under the same hold as the test, so only one of two simultaneous callers goes on.
        m_state = Running;
    }
    Progress::Result result = Progress::Failure;
    // A task that throws has failed; it must still finish, or it would hold
    // its queue's history for ever.
    try {
        result = Execute();
    } catch (qor::exception const& e) {
        OS_LOG(TaskLogContext(), Os::Log::Error,
               "caught qor exception " << e.gwhat().c_str() << "\n"
                                       << e.gcallstack(0).c_str());
    } catch (std::exception const& e) {
        OS_LOG(TaskLogContext(), Os::Log::Error, "caught std exception " << e.what());
    }
    Os::Key hold(m_lock);
    if (m_state != Running)
        return false;
    // State and result are set before the watchers hear of the end, so one that asks GetState is
    // told Done.
    m_state = Done;
    m_result = result;
    m_watchers.Finished(result);
    return true;
}

} // namespace Task
