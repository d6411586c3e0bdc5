#include "web/appengine/task_manager.h"

#include "system/os/osprocessend.h"
#include "task/queue/Queue.h"
#include "web/appengine/appengine_log.h"

#include <QByteArray>
#include <QMetaObject>

#include <mutex>

namespace {

// The process's queue; made on first use. A leaf lock.
struct QueueState {
    std::mutex lock;
    std::unique_ptr<Task::Queue> queue;
};

QueueState& State()
{
    // Never destroyed: a host ends the queue with Shutdown while Qt still runs.
    static QueueState& state = *new QueueState;
    return state;
}

thread_local AppEngine::Completion const* t_current = nullptr;

// The slot of the receiver that the signature in Qt's notation names, or an
// invalid method.
QMetaMethod SlotOf(QObject const& receiver, char const* member)
{
    if (!member || member[0] != '1')
        return QMetaMethod();
    QByteArray const signature = QMetaObject::normalizedSignature(member + 1);
    int const index = receiver.metaObject()->indexOfSlot(signature.constData());
    return index < 0 ? QMetaMethod() : receiver.metaObject()->method(index);
}

} // namespace

bool TaskManager::DoTask(qor::ptr<AppEngine::Task>& task, circ& counter, bool, QWidget*, QObject* receiver,
                         char const* member, char const*)
{
    if (!task || !receiver)
        return false;
    QMetaMethod const slot = SlotOf(*receiver, member);
    // A slot with arguments could not be invoked with none.
    if (!slot.isValid() || slot.parameterCount() != 0) {
        OS_LOG(AppEngine::AppEngineLogContext(), Os::Log::Error,
               "no slot " << (member ? member : "(null)") << " on " << receiver->metaObject()->className());
        return false;
    }
    task->m_receiver = receiver;
    task->m_slot = slot;
    task->Prepare();
    AppEngine::Task* const taken = task.release();
    std::shared_ptr<::Task::TaskBase> shared(taken);
    counter = Queue().AddTask(shared);
    {
        std::lock_guard const hold(taken->m_handLock);
        taken->m_handedOver = true;
    }
    taken->m_handed.notify_all();
    return true;
}

AppEngine::Completion const* TaskManager::CurrentCompletion()
{
    return t_current;
}

Task::Queue& TaskManager::Queue()
{
    QueueState& state = State();
    std::lock_guard const hold(state.lock);
    if (!state.queue) {
        state.queue = std::make_unique<Task::Queue>("AppEngine", QThread::LowPriority);
        // Ended with the process's Qt core, not by the exit's destructors.
        Os::AtProcessEnd(&TaskManager::Shutdown);
    }
    return *state.queue;
}

void TaskManager::Shutdown()
{
    std::unique_ptr<Task::Queue> queue;
    {
        QueueState& state = State();
        std::lock_guard const hold(state.lock);
        queue.swap(state.queue);
    }
    // Outside the lock: the task it waits for may take a new task.
    queue.reset();
}

void TaskManager::InvokeCompletion(QObject& receiver, QMetaMethod const& slot, AppEngine::Completion const& completion)
{
    AppEngine::Completion const* const outer = t_current;
    t_current = &completion;
    slot.invoke(&receiver, Qt::DirectConnection);
    t_current = outer;
}
