#pragma once

#include "task/queue/TaskBase.h"

#include "system/os/oscriticalsection.h"
#include "system/os/ossemaphore.h"

#include <QDateTime>
#include <QList>
#include <QThread>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

// A task's number in its queue; travels in queued signals as "TaskId".
using TaskId = std::uint32_t;

namespace Task {

// A worker thread that runs its tasks one at a time in the order they were
// added, times them, and keeps the finished ones for inspection until 100
// newer ones push them out. Any thread may add, remove, inspect and close.
// Tasks are shared: one that a caller still holds (from GetTask, or to detach
// its watcher) outlives its discarding.
class Queue : public QThread {
    Q_OBJECT

public:
    static constexpr TaskId NoTask = 0xFFFFFFFF;
    static constexpr std::size_t HistoryLimit = 100;

    // Starts the worker at once; the name becomes the thread's.
    Queue(QString const& name, QThread::Priority priority);
    // Closes the queue, waits for the task being run and lets go of every task.
    ~Queue() override;

    // Records the task and, when it has not run yet and the queue is not
    // closed, queues it. Call it from the thread the task lives in, so that
    // it can be moved to the worker.
    virtual TaskId AddTask(std::shared_ptr<TaskBase> task);
    // Hands a task that is not running back to the caller; null otherwise.
    virtual std::shared_ptr<TaskBase> RemoveTask(TaskId id);
    std::shared_ptr<TaskBase> GetTask(TaskId id) const;
    // The time the task was added; now for an unknown id.
    virtual QDateTime GetTaskStartTime(TaskId id) const;
    // Milliseconds the task ran; 0 until it has run, and for an unknown id.
    virtual std::int64_t GetTaskExecutionTime(TaskId id) const;
    // Every task held, oldest first.
    QList<TaskId> GetAllTasks() const;
    // A task is running or waiting.
    bool HasReadyTasks() const;
    // Drops the waiting tasks (they stay known, never to run) and lets the
    // worker end after the task it is running.
    void Close();

signals:
    void TaskAdded(TaskId id);
    void TaskRemoved(TaskId id);
    void TaskFinished(TaskId id);
    void TaskRunning(TaskId id);

protected:
    void run() override;
    // Where numbering goes on: lets a test reach the wrap without adding
    // four billion tasks.
    void SetNextId(TaskId id);

private:
    struct TaskMetadata {
        std::shared_ptr<TaskBase> task;
        std::int64_t executionTime = 0;
        QDateTime startTime;
    };

    // Takes the next task to run; null once the worker is to end.
    std::shared_ptr<TaskBase> Next(TaskId& id);
    // Lets go of the oldest task once more than the limit are held; true and
    // its id when one went.
    bool Discard(TaskId& id);

    Os::Semaphore m_wakeUp{0};
    Os::CriticalSection m_lock;
    TaskId m_nextId = 0;
    TaskId m_runningId = NoTask;
    bool m_closed = false;
    std::deque<TaskId> m_ready;
    std::deque<TaskId> m_all;
    std::map<TaskId, TaskMetadata> m_tasks;
};

} // namespace Task
