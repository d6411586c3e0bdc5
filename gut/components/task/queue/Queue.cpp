/*
 * Runs tasks on a worker thread. AddTask records a task under a new id, puts the id in m_ready and
 * raises m_wakeUp; the worker waits in Next, runs the task without the lock, stores its time and
 * lets Discard trim the history. m_lock guards the containers, the ids and m_closed. Signals are
 * emitted after it is released, so a directly connected slot may call back into the queue.
 */
#include "task/queue/Queue.h"

#include "task/queue/TaskLog.h"

#include "system/os/oslock.h"
#include "system/qorlib/globals.h"

#include <QElapsedTimer>
#include <QMetaType>

#include <algorithm>

namespace Task {

namespace {

// Ids run up to 0xFFFFFFFE and start again at 0; NoTask is never given out.
TaskId Following(TaskId id)
{
    return id >= Queue::NoTask - 1 ? 0 : id + 1;
}

void Erase(std::deque<TaskId>& ids, TaskId id)
{
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

} // namespace

Queue::Queue(QString const& name, QThread::Priority priority)
{
    // Queued connections copy their arguments through Qt's meta type system, so the type must be
    // registered under the name used in the signals.
    static int const registered = qRegisterMetaType<TaskId>("TaskId");
    static_cast<void>(registered);
    // Qt names the thread after the object when it starts, so the name has to be set first.
    setObjectName(name);
    start(priority);
}

Queue::~Queue()
{
    Close();
    wait();
    // Declared before the lock's holder and so destroyed after it: the queue's references to the
    // tasks go with the lock released.
    std::map<TaskId, TaskMetadata> tasks;
    Os::Key hold(m_lock);
    tasks.swap(m_tasks);
    m_all.clear();
}

TaskId Queue::AddTask(std::shared_ptr<TaskBase> task)
{
    Verify(task);
    // Qt moves an object only from the thread it lives in, or one that lives
    // in none.
    QThread* const home = task->thread();
    if (!home || home == QThread::currentThread())
        task->moveToThread(this);
    else
        OS_LOG(TaskLogContext(), Os::Log::Warning,
               "a task added from a thread it does not live in stays in its thread");

    TaskId id;
    {
        Os::Key hold(m_lock);
        // After a wrap, ids that older tasks still hold are passed over.
        id = m_nextId;
        while (m_tasks.count(id))
            id = Following(id);
        m_nextId = Following(id);
        // A closed queue runs nothing more: its tasks are only recorded.
        if (!m_closed && task->GetState() == TaskBase::NotStarted) {
            m_ready.push_back(id);
            m_wakeUp.Put();
        }
        m_all.push_back(id);
        m_tasks[id] = TaskMetadata{std::move(task), 0, QDateTime::currentDateTime()};
    }
    // The worker may have started the task by now, so TaskRunning can come before TaskAdded.
    emit TaskAdded(id);
    return id;
}

std::shared_ptr<TaskBase> Queue::RemoveTask(TaskId id)
{
    std::shared_ptr<TaskBase> task;
    {
        Os::Key hold(m_lock);
        auto const found = m_tasks.find(id);
        // Next sets m_runningId before Run changes the state; testing both covers the moment in
        // between.
        if (found == m_tasks.end() || id == m_runningId || found->second.task->GetState() == TaskBase::Running)
            return nullptr;
        task = std::move(found->second.task);
        m_tasks.erase(found);
        Erase(m_ready, id);
        Erase(m_all, id);
    }
    emit TaskRemoved(id);
    return task;
}

std::shared_ptr<TaskBase> Queue::GetTask(TaskId id) const
{
    Os::Key hold(m_lock);
    auto const found = m_tasks.find(id);
    return found == m_tasks.end() ? nullptr : found->second.task;
}

QDateTime Queue::GetTaskStartTime(TaskId id) const
{
    Os::Key hold(m_lock);
    auto const found = m_tasks.find(id);
    return found == m_tasks.end() ? QDateTime::currentDateTime() : found->second.startTime;
}

std::int64_t Queue::GetTaskExecutionTime(TaskId id) const
{
    Os::Key hold(m_lock);
    auto const found = m_tasks.find(id);
    return found == m_tasks.end() ? 0 : found->second.executionTime;
}

QList<TaskId> Queue::GetAllTasks() const
{
    Os::Key hold(m_lock);
    return QList<TaskId>(m_all.begin(), m_all.end());
}

bool Queue::HasReadyTasks() const
{
    Os::Key hold(m_lock);
    return m_runningId != NoTask || !m_ready.empty();
}

void Queue::Close()
{
    Os::Key hold(m_lock);
    m_ready.clear();
    // The extra wake-up makes a worker waiting in Next notice m_closed; repeated calls add no
    // more.
    if (!m_closed) {
        m_closed = true;
        m_wakeUp.Put();
    }
}

void Queue::SetNextId(TaskId id)
{
    Os::Key hold(m_lock);
    m_nextId = id;
}

void Queue::run()
{
    TaskId id;
    // This pointer keeps the task alive through Finish, even when a slot of TaskFinished removes
    // it from the queue.
    while (std::shared_ptr<TaskBase> const task = Next(id)) {
        emit TaskRunning(id);
        QElapsedTimer timer;
        timer.start();
        task->Run();
        std::int64_t const elapsed = timer.elapsed();
        {
            Os::Key hold(m_lock);
            auto const found = m_tasks.find(id);
            if (found != m_tasks.end())
                found->second.executionTime = elapsed;
            // Cleared, and the time stored, before TaskFinished is emitted, so that a slot can
            // read the time and take the task out.
            m_runningId = NoTask;
        }
        emit TaskFinished(id);
        task->Finish();
        TaskId discarded;
        if (Discard(discarded))
            emit TaskRemoved(discarded);
    }
}

std::shared_ptr<TaskBase> Queue::Next(TaskId& id)
{
    for (;;) {
        {
            Os::Key hold(m_lock);
            if (m_closed && m_ready.empty())
                return nullptr;
        }
        m_wakeUp.Get(Os::Infinite);
        Os::Key hold(m_lock);
        // RemoveTask takes an id out but leaves its wake-up: with two tasks added and one removed,
        // the second wake-up finds nothing and the worker waits again.
        if (m_ready.empty()) {
            if (m_closed)
                return nullptr;
            continue;
        }
        id = m_ready.front();
        m_ready.pop_front();
        m_runningId = id;
        return m_tasks.at(id).task;
    }
}

bool Queue::Discard(TaskId& id)
{
    // Declared before the lock's holder, so the task goes after the lock is
    // released: its destructor may call anything.
    std::shared_ptr<TaskBase> released;
    Os::Key hold(m_lock);
    // Called once after each run, this lets go of one task at most: with 101 ids held the oldest
    // may go, with 100 none.
    if (m_all.size() <= HistoryLimit)
        return false;
    id = m_all.front();
    auto const found = m_tasks.find(id);
    if (id == m_runningId || (found != m_tasks.end() && found->second.task->GetState() == TaskBase::Running))
        return false;
    if (found != m_tasks.end()) {
        released = std::move(found->second.task);
        m_tasks.erase(found);
    }
    m_all.pop_front();
    Erase(m_ready, id);
    return true;
}

} // namespace Task
