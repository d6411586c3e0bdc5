// The task engine: a task taken runs on the queue, its body the host's or
// the default, and its receiver's slot runs once on the receiver's thread
// after DoTask returned, with the task's tag and outcome.

#include "system/qorlib/thread_safety.h"
#include "task/queue/Queue.h"
#include "testsupport/system/QtCore.h"
#include "web/appengine/appengine_task.h"
#include "web/appengine/selection_man.h"
#include "web/appengine/task_manager.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using AppEngine::Task;

// What a completion slot saw.
struct Seen {
    std::string tag;
    bool ok = false;
    std::string error;
    QThread* thread = nullptr;
    bool afterDoTask = false;
};

// Lives on the test thread, where its slot also runs, so `seen` needs no lock.
class Receiver : public QObject {
    Q_OBJECT

public:
    // Set by Start once DoTask is back; Done copies it, which shows whether the slot ran too
    // early.
    std::atomic<bool> doTaskReturned{false};
    std::vector<Seen> seen;

public slots:
    void Done()
    {
        // Each run of the slot takes one completion, the oldest, so `seen` follows the order in
        // which the tasks finished.
        std::optional<AppEngine::Completion> const done = TaskManager::TakeCompletion(*this);
        ASSERT_TRUE(done);
        seen.push_back(
            {done->tag, done->outcome.ok, done->outcome.error, QThread::currentThread(), doTaskReturned.load()});
    }
    // A slot that exists but takes an argument, for the test of refused tasks.
    void WithArgument(int) {}
};

// Runs the test thread's events until the receiver has seen `count`
// completions or the time is up.
bool AwaitCompletions(Receiver const& receiver, std::size_t count, int ms = 10000)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A queued slot runs only while this thread processes events, so the wait has to pump them;
    // sleeping alone would never let Done run.
    while (receiver.seen.size() < count && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // More completions than asked for also count as success; a test that needs an exact number
    // checks the size itself.
    return receiver.seen.size() >= count;
}

// Installs bodies for the test and puts the defaults back after it.
class ScopedBodies {
public:
    ~ScopedBodies()
    {
        // Bodies are installed per kind, not per task, so one left behind would reach later tests.
        // Every kind is reset, whether or not this test installed it.
        for (int kind = 0; kind < Task::KindCount; ++kind)
            Task::InstallBody(static_cast<Task::Kind>(kind), nullptr);
    }
    void Install(Task::Kind kind, Task::Body body) { Task::InstallBody(kind, std::move(body)); }
};

class TaskManagerTest : public ::testing::Test {
protected:
    TaskManagerTest() { testsupport::EnsureQtCore(); }

    bool Start(Task* made, std::string const& tag, char const* slot = "1Done()")
    {
        qor::ptr<Task> task(made);
        // Tagged before DoTask, since afterwards the pointer is empty and the task may already be
        // running.
        task->SetTag(tag);
        circ counter = 0;
        bool const taken = TaskManager::DoTask(task, counter, false, nullptr, &m_receiver, slot, nullptr);
        // Done cannot slip in before this line: it waits for this thread's events, which are
        // processed only later.
        m_receiver.doTaskReturned = true;
        return taken && !task;
    }

    Receiver m_receiver;
    // Declared after the receiver and so destroyed first: the default bodies are back before the
    // receiver goes.
    ScopedBodies m_bodies;
};

TEST_F(TaskManagerTest, AHostBodyRunsOnTheQueueAndTheSlotOnceOnTheReceiversThreadAfterDoTask)
{
    std::atomic<QThread*> ranOn{nullptr};
    m_bodies.Install(Task::Kind::AutoUserKinds, [&ranOn](Task& task) {
        ranOn = QThread::currentThread();
        // Keeps the first body busy for a while, so that the second task can be queued behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return task.Tag() == "first" ? AppEngine::Outcome() : AppEngine::Outcome::Failed("second went wrong");
    });
    ASSERT_TRUE(Start(new AppEngine::AutoUserKindsTask, "first"));
    ASSERT_TRUE(Start(new AppEngine::AutoUserKindsTask, "second"));
    ASSERT_TRUE(AwaitCompletions(m_receiver, 2));
    // Nothing more comes for either.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // The exact count, after the extra round of events, would expose a slot invoked twice for one
    // task.
    ASSERT_EQ(m_receiver.seen.size(), 2u);
    // The queue is itself a QThread, so a body running on it sees the queue as its current thread.
    EXPECT_EQ(ranOn.load(), static_cast<QThread*>(&TaskManager::Queue()));
    EXPECT_EQ(m_receiver.seen[0].tag, "first");
    EXPECT_TRUE(m_receiver.seen[0].ok);
    EXPECT_EQ(m_receiver.seen[1].tag, "second");
    EXPECT_FALSE(m_receiver.seen[1].ok);
    EXPECT_EQ(m_receiver.seen[1].error, "second went wrong");
    for (Seen const& seen : m_receiver.seen) {
        EXPECT_EQ(seen.thread, QThread::currentThread());
        EXPECT_TRUE(seen.afterDoTask);
    }
    // A slot run by another finds no completion.
    EXPECT_FALSE(TaskManager::TakeCompletion(m_receiver));
}

TEST_F(TaskManagerTest, AQuickTaskStillCompletesOnlyAfterDoTaskReturned)
{
    // Returns at once, so the task may be done before DoTask is; its slot still has to wait for
    // AwaitCompletions to process events.
    m_bodies.Install(Task::Kind::Unpatch, [](Task&) { return AppEngine::Outcome(); });
    ASSERT_TRUE(Start(new AppEngine::UnpatchTask, "quick"));
    ASSERT_TRUE(AwaitCompletions(m_receiver, 1));
    EXPECT_TRUE(m_receiver.seen[0].afterDoTask);
}

TEST_F(TaskManagerTest, WithoutABodyTheConsolesOwnWorkIsNotAvailable)
{
    // Without an installed body DoTask still takes the task; the failure arrives through the
    // completion.
    ASSERT_TRUE(Start(new AppEngine::AutoUserKindsTask, "kinds"));
    ASSERT_TRUE(Start(new AppEngine::GenerateAutoPalettesTask({}), "palettes"));
    ASSERT_TRUE(Start(new AppEngine::FixtureReplicateTask, "replicate"));
    ASSERT_TRUE(AwaitCompletions(m_receiver, 3));
    for (Seen const& seen : m_receiver.seen) {
        EXPECT_FALSE(seen.ok) << seen.tag;
        EXPECT_EQ(seen.error, AppEngine::NotAvailable) << seen.tag;
    }
}

TEST_F(TaskManagerTest, WhatABodyThrowsIsAFailureWithItsText)
{
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    m_bodies.Install(Task::Kind::AutoUserKinds, [](Task& task) -> AppEngine::Outcome {
        if (task.Tag() == "standard")
            throw std::runtime_error("out of palettes");
        if (task.Tag() == "text")
            throw std::string("no kinds");
        throw 7;
    });
    for (char const* tag : {"standard", "text", "other"})
        ASSERT_TRUE(Start(new AppEngine::AutoUserKindsTask, tag));
    ASSERT_TRUE(AwaitCompletions(m_receiver, 3));
    // The queue runs one task at a time in order, so the indexes match the order of the tags
    // above.
    EXPECT_EQ(m_receiver.seen[0].error, "out of palettes");
    EXPECT_EQ(m_receiver.seen[1].error, "no kinds");
    EXPECT_EQ(m_receiver.seen[2].error, "the task failed");
}

TEST_F(TaskManagerTest, ATaskNotTakenStaysWithTheCaller)
{
    struct Case {
        QObject* receiver;
        char const* slot;
    } const cases[] = {
        {nullptr, "1Done()"},     {&m_receiver, "1Missing()"}, {&m_receiver, "Done()"},
        {&m_receiver, "2Done()"}, {&m_receiver, nullptr},      {&m_receiver, "1WithArgument(int)"},
    };
    // In turn: no receiver, no such slot, no leading 1, a leading 2 instead, no name at all, and a
    // slot with an argument.
    for (Case const& c : cases) {
        qor::ptr<Task> task(new AppEngine::AutoUserKindsTask);
        circ counter = 0;
        EXPECT_FALSE(TaskManager::DoTask(task, counter, false, nullptr, c.receiver, c.slot, nullptr))
            << (c.slot ? c.slot : "(null)");
        EXPECT_TRUE(task) << (c.slot ? c.slot : "(null)");
    }
    qor::ptr<Task> none;
    circ counter = 0;
    EXPECT_FALSE(TaskManager::DoTask(none, counter, false, nullptr, &m_receiver, "1Done()", nullptr));
}

TEST_F(TaskManagerTest, ASelectionTaskWorksOnTheSelectionItWasTakenWith)
{
    // Guards `worked`, which the body fills on the queue's thread and the test reads on its own.
    qor::checked_mutex lock;
    std::vector<std::vector<unsigned int>> worked;
    std::atomic<bool> release{false};
    m_bodies.Install(Task::Kind::DeleteFixtures, [&](Task& task) {
        // Waits at most 500 times 10 ms, about 5 s, so a test that stops early does not hold the
        // queue forever.
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        qor::checked_lock const hold(lock);
        worked.push_back(static_cast<AppEngine::SelectionTask&>(task).Fixtures());
        return AppEngine::Outcome();
    });
    auto select = [](std::vector<unsigned int> const& ids) {
        AppEngine::SelectionCache cache;
        for (unsigned int id : ids)
            cache.AddFixture(Lumadex::FixId(id), true);
        AppEngine::SelectionMan::Get().ReplaceSelection(cache);
    };
    // The repeated 12 is ignored by AddFixture, which leaves 12, 14.
    select({12, 14, 12});
    EXPECT_EQ(AppEngine::SelectionMan::Get().GetSelection(), (std::vector<unsigned int>{12, 14}));
    ASSERT_TRUE(Start(new AppEngine::DeleteFixturesTask, "first"));
    // The first task cannot have finished its wait yet, so a body that read the current selection
    // would see this one instead of 12, 14.
    select({3});
    ASSERT_TRUE(Start(new AppEngine::DeleteFixturesTask, "second"));
    select({});
    release = true;
    ASSERT_TRUE(AwaitCompletions(m_receiver, 2));
    // Taken only after both completions have arrived; held during the wait, it would block the
    // bodies.
    qor::checked_lock const hold(lock);
    EXPECT_EQ(worked, (std::vector<std::vector<unsigned int>>{{12, 14}, {3}}));
}

} // namespace

#include "TaskManagerTest.moc"
