#include "web/appengine/task_manager.h"

#include "system/os/osprocessend.h"
#include "system/qorlib/thread_safety.h"
#include "task/queue/Queue.h"
#include "web/appengine/appengine_log.h"

#include <QByteArray>
#include <QMetaObject>

#include <deque>
#include <map>

namespace {

// The process's queue; made on first use. A leaf lock.
struct QueueState {
    qor::checked_mutex lock;
    std::unique_ptr<Task::Queue> queue GUT_GUARDED_BY(lock);
};

QueueState& State()
{
    // Never destroyed: a host ends the queue with Shutdown while Qt still runs.
    static QueueState& state = *new QueueState;
    return state;
}

// The completions whose slots are queued, by receiver, in the order the
// slots were queued, which is the order Qt runs them in. A leaf lock: the
// hand-off goes through it rather than through Qt's event, which the thread
// sanitizer cannot see.
struct Completions {
    qor::checked_mutex lock;
    std::map<QObject const*, std::deque<AppEngine::Completion>> byReceiver GUT_GUARDED_BY(lock);
};

Completions& Pending()
{
    static Completions& pending = *new Completions;
    return pending;
}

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
        qor::checked_lock const hold(taken->m_handLock);
        taken->m_handedOver = true;
    }
    taken->m_handed.notify_all();
    return true;
}

std::optional<AppEngine::Completion> TaskManager::TakeCompletion(QObject const& receiver)
{
    Completions& pending = Pending();
    qor::checked_lock const hold(pending.lock);
    auto const found = pending.byReceiver.find(&receiver);
    if (found == pending.byReceiver.end())
        return std::nullopt;
    AppEngine::Completion completion = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty())
        pending.byReceiver.erase(found);
    return completion;
}

Task::Queue& TaskManager::Queue()
{
    QueueState& state = State();
    qor::checked_lock const hold(state.lock);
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
        qor::checked_lock const hold(state.lock);
        queue.swap(state.queue);
    }
    // Outside the lock: the task it waits for may take a new task.
    queue.reset();
}

void TaskManager::PostCompletion(QObject& receiver, QMetaMethod const& slot, AppEngine::Completion completion)
{
    Completions& pending = Pending();
    qor::checked_lock const hold(pending.lock);
    std::deque<AppEngine::Completion>& queued = pending.byReceiver[&receiver];
    queued.push_back(std::move(completion));
    // Under the lock, so that the slot's take finds its completion.
    if (!slot.invoke(&receiver, Qt::QueuedConnection)) {
        queued.pop_back();
        if (queued.empty())
            pending.byReceiver.erase(&receiver);
    }
}
