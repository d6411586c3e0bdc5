/*
 * Runs a live queue on its own worker thread and checks the order, ids, history, removal and
 * shutdown of its tasks. QueueEvents turns the queue's signals into lines for a test to wait on,
 * and gates hold a task in the middle of its work while the state around it is checked. Ids count
 * from 0 in a fresh queue, so "finished 4" speaks of the fifth task added.
 */
#include "task/queue/Queue.h"

#include "task/queue/tests/ScriptedTask.h"
#include "testsupport/task/RecordingProgress.h"

#include "system/os/osthread.h"
#include "system/qorlib/thread_safety.h"

#include <QCoreApplication>
#include <QMetaType>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

using tasktest::Gate;
using tasktest::ScriptedTask;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr auto limit = std::chrono::seconds(10);

// The queue's signals as lines ("added 3", "running 3", "finished 3",
// "removed 0"), as the worker thread emits them.
class QueueEvents {
public:
    // No receiver object is given, so each lambda runs directly on the emitting thread, without an
    // event loop. That is why Record takes the lock.
    explicit QueueEvents(Task::Queue& queue)
    {
        QObject::connect(&queue, &Task::Queue::TaskAdded, [this](TaskId id) { Record("added", id); });
        QObject::connect(&queue, &Task::Queue::TaskRunning, [this](TaskId id) { Record("running", id); });
        QObject::connect(&queue, &Task::Queue::TaskFinished, [this](TaskId id) { Record("finished", id); });
        QObject::connect(&queue, &Task::Queue::TaskRemoved, [this](TaskId id) { Record("removed", id); });
    }

    // Searches all that was recorded, so an event from before the call counts too. Lines are
    // compared whole: "finished 10" does not answer a wait for "finished 1". False once the limit
    // has passed.
    bool WaitFor(std::string const& event)
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), limit, [&]() GUT_REQUIRES(m_lock) {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }

    // The events whose line starts with `kind`.
    std::vector<std::string> Of(std::string const& kind) const
    {
        qor::checked_lock hold(m_lock);
        std::vector<std::string> found;
        for (std::string const& event : m_events)
            if (event.rfind(kind + " ", 0) == 0)
                found.push_back(event);
        return found;
    }

private:
    void Record(char const* kind, TaskId id)
    {
        qor::checked_lock hold(m_lock);
        m_events.push_back(std::string(kind) + " " + std::to_string(id));
        m_changed.notify_all();
    }

    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events GUT_GUARDED_BY(m_lock);
};

// Done before any queue sees it: it runs here on the caller's thread, so it comes with one
// execution and no Finish.
std::shared_ptr<ScriptedTask> DoneTask()
{
    auto task = std::make_shared<ScriptedTask>();
    task->Run();
    return task;
}

TEST(QueueTest, RunsTasksInOrderOnItsThreadAndTimesThem)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    qor::checked_mutex orderLock;
    std::vector<int> order;
    bool allOnWorker = true;
    std::vector<std::shared_ptr<ScriptedTask>> tasks;
    QDateTime const before = QDateTime::currentDateTime();
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(std::make_shared<ScriptedTask>([&, i](ScriptedTask& self) {
            qor::checked_lock hold(orderLock);
            order.push_back(i);
            // The task was made on the test's thread, so its own thread() equals the worker only
            // if the queue has moved it there before running it.
            allOnWorker = allOnWorker && QThread::currentThread() == &queue && self.thread() == &queue;
            if (i == 2)
                Os::Thread::Sleep(20);
            self.GetProgress().AddString(L"done " + std::to_wstring(i), Task::Progress::Information);
            return Task::Progress::Success;
        }));
        EXPECT_EQ(TaskId(i), queue.AddTask(tasks.back()));
    }
    // Taken without waiting for the tasks. Task 2's sleep can put off the runs of 3 and 4 until
    // after this moment, yet their start times must not lie beyond it: the time is stamped by the
    // time AddTask returns.
    QDateTime const after = QDateTime::currentDateTime();
    ASSERT_TRUE(events.WaitFor("finished 4"));
    // Finish comes after the signal; once the worker has ended it has run.
    queue.Close();
    ASSERT_TRUE(queue.wait(QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(limit))));

    // The worker has ended, so order and allOnWorker are read without orderLock.
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_TRUE(allOnWorker);
    EXPECT_THAT(events.Of("running"), ElementsAre("running 0", "running 1", "running 2", "running 3", "running 4"));
    EXPECT_THAT(events.Of("finished"),
                ElementsAre("finished 0", "finished 1", "finished 2", "finished 3", "finished 4"));
    EXPECT_THAT(queue.GetAllTasks(), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_FALSE(queue.HasReadyTasks());
    for (TaskId id = 0; id < 5; ++id) {
        EXPECT_EQ(1, tasks[id]->finishes);
        EXPECT_EQ(tasks[id], queue.GetTask(id));
        EXPECT_LE(before, queue.GetTaskStartTime(id));
        EXPECT_GE(after, queue.GetTaskStartTime(id));
    }
    EXPECT_LE(20, queue.GetTaskExecutionTime(2));
    // Id 5 was never given out: the answers are null, a duration of 0 and a start time no earlier
    // than `after`.
    EXPECT_EQ(nullptr, queue.GetTask(5));
    EXPECT_EQ(0, queue.GetTaskExecutionTime(5));
    EXPECT_LE(after, queue.GetTaskStartTime(5));

    // A watcher that comes to a finished task learns everything.
    testsupport::RecordingProgress late;
    queue.GetTask(4)->AddWatcher(&late);
    EXPECT_THAT(late.Calls(), ElementsAre("total 100", "current 0", "text 0 done 4", "finished 1"));
    // The task was given a plain pointer and outlives `late`, so the watcher must be detached
    // before it goes out of scope.
    queue.GetTask(4)->RemoveWatcher(&late);
}

TEST(QueueTest, TaskThatHasRunIsRecordedButNotRunAgain)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    auto const done = DoneTask();
    TaskId const id = queue.AddTask(done);
    EXPECT_TRUE(events.WaitFor("added " + std::to_string(id)));
    EXPECT_FALSE(queue.HasReadyTasks());
    // The queue's worker is idle, not busy with the finished task.
    queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("finished 1"));
    EXPECT_EQ(1, done->executions);
    EXPECT_EQ(0, done->finishes);
    EXPECT_THAT(events.Of("running"), ElementsAre("running 1"));
    EXPECT_THAT(queue.GetAllTasks(), ElementsAre(0, 1));
}

// A run by the queue lets go of at most one task over the limit of 100, the oldest. Tasks already
// done when added start no run and so discard nothing.
TEST(QueueTest, HistoryKeepsTheNewestHundredOneDiscardPerRun)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    std::weak_ptr<ScriptedTask> oldest;
    for (int i = 0; i < 100; ++i) {
        auto task = DoneTask();
        if (i == 0)
            oldest = task;
        queue.AddTask(task);
    }
    // A caller holding the oldest task keeps it alive past its discarding.
    std::shared_ptr<Task::TaskBase> held = queue.GetTask(0);
    queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("removed 0"));
    EXPECT_EQ(100, queue.GetAllTasks().size());
    EXPECT_EQ(1u, queue.GetAllTasks().front());
    EXPECT_EQ(nullptr, queue.GetTask(0));
    EXPECT_FALSE(oldest.expired());
    EXPECT_EQ(Task::TaskBase::Done, held->GetState());
    // The test's reference was the last one, so expiry now shows that the queue had kept none.
    held.reset();
    EXPECT_TRUE(oldest.expired());

    // Five more over the limit: one run discards only one of them.
    for (int i = 0; i < 5; ++i)
        queue.AddTask(DoneTask());
    TaskId const runner = queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(runner)));
    ASSERT_TRUE(events.WaitFor("removed 1"));
    // 100 tasks, the five added and the runner make 106; the one discard, of id 1, leaves 105.
    EXPECT_EQ(105, queue.GetAllTasks().size());
    EXPECT_THAT(events.Of("removed"), ElementsAre("removed 0", "removed 1"));
}

TEST(QueueTest, OldestTaskStillRunningIsNotDiscarded)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    Gate started, release;
    auto const elsewhere = std::make_shared<ScriptedTask>(tasktest::Held(started, release));
    std::thread runner([&] { elsewhere->Run(); });
    // The task must be running before the queue gets it; still unstarted, it could be taken by the
    // worker as one to run.
    ASSERT_TRUE(started.Wait());
    queue.AddTask(elsewhere);
    for (int i = 0; i < 99; ++i)
        queue.AddTask(DoneTask());
    // Id 100 makes 101 tasks. The discard of this run falls on id 0, which is still running, and
    // no younger task goes in its place.
    TaskId const first = queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(first)));
    EXPECT_EQ(101, queue.GetAllTasks().size());
    EXPECT_EQ(nullptr, queue.RemoveTask(0));

    // The run's discard comes after its "finished": the oldest is let go only
    // once the next run has started, so that the refusal above is the one
    // discard of the run before.
    Gate nextStarted, nextRelease;
    TaskId const second = queue.AddTask(std::make_shared<ScriptedTask>(tasktest::Held(nextStarted, nextRelease)));
    ASSERT_TRUE(nextStarted.Wait());
    release.Open();
    // Joined before the held run may end, so that id 0 is done when that run's discard looks at
    // it.
    runner.join();
    nextRelease.Open();
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(second)));
    ASSERT_TRUE(events.WaitFor("removed 0"));
    EXPECT_EQ(101, queue.GetAllTasks().size());
    EXPECT_EQ(0, elsewhere->finishes);
}

TEST(QueueTest, RemovingHandsBackOnlyTasksThatAreNotRunning)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    Gate started, release;
    TaskId const finished = queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(finished)));
    auto const running = std::make_shared<ScriptedTask>(tasktest::Held(started, release));
    TaskId const runningId = queue.AddTask(running);
    auto const waiting = std::make_shared<ScriptedTask>();
    TaskId const waitingId = queue.AddTask(waiting);
    ASSERT_TRUE(started.Wait());

    EXPECT_EQ(nullptr, queue.RemoveTask(runningId));
    EXPECT_EQ(nullptr, queue.RemoveTask(77));
    EXPECT_EQ(waiting, queue.RemoveTask(waitingId));
    std::shared_ptr<Task::TaskBase> const back = queue.RemoveTask(finished);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(Task::TaskBase::Done, back->GetState());
    EXPECT_THAT(queue.GetAllTasks(), ElementsAre(runningId));
    EXPECT_EQ(nullptr, queue.GetTask(finished));

    release.Open();
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(runningId)));
    // Nothing else is left to run: an added task comes straight after.
    TaskId const next = queue.AddTask(std::make_shared<ScriptedTask>());
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(next)));
    // Tasks run in the order they were added, so a removed task still in line would have run
    // before `next`.
    EXPECT_EQ(0, waiting->executions);
    EXPECT_THAT(events.Of("removed"),
                ElementsAre("removed " + std::to_string(waitingId), "removed " + std::to_string(finished)));
}

TEST(QueueTest, CloseLeavesWaitingTasksKnownAndNeverRun)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    Gate started, release;
    queue.AddTask(std::make_shared<ScriptedTask>(tasktest::Held(started, release)));
    auto const b = std::make_shared<ScriptedTask>();
    auto const c = std::make_shared<ScriptedTask>();
    queue.AddTask(b);
    queue.AddTask(c);
    // Closing before the first task has started could end the worker with nothing run, and
    // "finished 0" would never come.
    ASSERT_TRUE(started.Wait());

    queue.Close();
    EXPECT_TRUE(queue.HasReadyTasks());
    release.Open();
    ASSERT_TRUE(queue.wait(QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(limit))));
    auto const d = std::make_shared<ScriptedTask>();
    TaskId const late = queue.AddTask(d);
    EXPECT_TRUE(events.WaitFor("added " + std::to_string(late)));

    // With the worker gone nothing counts as ready, though the unrun tasks keep their ids and the
    // late one still got 3.
    EXPECT_FALSE(queue.HasReadyTasks());
    EXPECT_THAT(queue.GetAllTasks(), ElementsAre(0, 1, 2, 3));
    for (auto const& task : {b, c, d}) {
        EXPECT_EQ(Task::TaskBase::NotStarted, task->GetState());
        EXPECT_EQ(0, task->executions);
    }
    EXPECT_THAT(events.Of("finished"), ElementsAre("finished 0"));
}

// Makes SetNextId public, so that a test can set the counter close to its end instead of adding
// billions of tasks.
class NumberedQueue : public Task::Queue {
public:
    using Task::Queue::Queue;
    using Task::Queue::SetNextId;
};

TEST(QueueTest, IdsWrapBeforeNoTaskAndPassOverHeldOnes)
{
    NumberedQueue queue("worker", QThread::NormalPriority);
    std::vector<TaskId> ids{queue.AddTask(DoneTask())};
    // The four ids from here: 0xFFFFFFFD, 0xFFFFFFFE, then 0xFFFFFFFF is left out as the mark of
    // no task and 0 because the first task still holds it, so 1 and 2 follow.
    queue.SetNextId(0xFFFFFFFD);
    for (int i = 0; i < 4; ++i)
        ids.push_back(queue.AddTask(DoneTask()));
    EXPECT_THAT(ids, ElementsAre(0u, 0xFFFFFFFDu, 0xFFFFFFFEu, 1u, 2u));
    // The list keeps the order of adding, so after the wrap the small ids 1 and 2 stand last.
    EXPECT_THAT(queue.GetAllTasks(), ElementsAreArray(ids));
}

TEST(QueueTest, DestructionLetsGoOfItsTasks)
{
    std::weak_ptr<Task::TaskBase> owned;
    std::shared_ptr<Task::TaskBase> held;
    auto const waiting = std::make_shared<ScriptedTask>();
    {
        Task::Queue queue("worker", QThread::NormalPriority);
        Gate started, release;
        queue.AddTask(std::make_shared<ScriptedTask>(tasktest::Held(started, release)));
        // Kept as a weak pointer: the test has no share in this task, so it must end with the
        // queue, while `held` shares the next one and survives.
        owned = queue.GetTask(0);
        queue.AddTask(DoneTask());
        held = queue.GetTask(1);
        queue.AddTask(waiting);
        ASSERT_TRUE(started.Wait());
        // Closed first, so that the worker ends after the task it runs.
        queue.Close();
        release.Open();
    }
    EXPECT_TRUE(owned.expired());
    EXPECT_EQ(Task::TaskBase::Done, held->GetState());
    EXPECT_EQ(0, waiting->executions);
}

TEST(QueueTest, TaskAddedFromAnotherThreadThanItsOwnKeepsItsThread)
{
    Task::Queue queue("worker", QThread::NormalPriority);
    QueueEvents events(queue);
    Gate made, done;
    std::shared_ptr<ScriptedTask> foreign;
    QThread* home = nullptr;
    std::thread maker([&] {
        foreign = std::make_shared<ScriptedTask>();
        home = QThread::currentThread();
        made.Open();
        // Keeps the thread alive during the checks: `home` points to the QThread object that Qt
        // made for it, which goes when the thread ends.
        done.Wait();
    });
    ASSERT_TRUE(made.Wait());
    TaskId const id = queue.AddTask(foreign);
    ASSERT_TRUE(events.WaitFor("finished " + std::to_string(id)));
    // Qt lets an object be moved only from the thread it lives in. AddTask is called on another
    // one, so the affinity stays, though the worker runs the task.
    EXPECT_EQ(home, foreign->thread());
    EXPECT_EQ(1, foreign->executions);
    done.Open();
    maker.join();
}

TEST(QueueTest, TaskIdTravelsInQueuedSignals)
{
    int argc = 1;
    char name[] = "task_queue_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    Task::Queue queue("worker", QThread::NormalPriority);
    // Queued arguments are copied through their metatype, so the alias must be known under its own
    // name.
    EXPECT_EQ(QMetaType::fromType<unsigned int>(), QMetaType::fromName("TaskId"));
    QObject receiver;
    std::vector<TaskId> received;
    QObject::connect(
        &queue, &Task::Queue::TaskFinished, &receiver, [&](TaskId id) { received.push_back(id); },
        Qt::QueuedConnection);
    queue.AddTask(std::make_shared<ScriptedTask>());
    auto const end = std::chrono::steady_clock::now() + limit;
    // The receiver lives on this thread, so its slot runs only inside processEvents; that is why
    // `received` needs no lock.
    while (received.empty() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_THAT(received, ElementsAre(0u));
}

} // namespace
