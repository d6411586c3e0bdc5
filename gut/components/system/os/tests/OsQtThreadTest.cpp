#include "system/os/osqtthread.h"

#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/QtCore.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The kernel ids of this process's threads that carry the name.
std::vector<std::string> TasksNamed(std::string const& name)
{
    std::vector<std::string> found;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            found.push_back(task.path().filename().string());
    }
    return found;
}

// What a dispatcher's wake-up and end saw, kept apart from the dispatcher so
// that a wake-up that outlives it still reads and writes it soundly.
struct WakeUpWatch {
    qor::checked_mutex lock;
    std::condition_variable changed;
    bool armed GUT_GUARDED_BY(lock) = false;
    bool destroyed GUT_GUARDED_BY(lock) = false;
    bool overlapped GUT_GUARDED_BY(lock) = false;
};

// An event dispatcher that never sleeps for long, so its thread finds posted
// events without a wake-up, and whose armed wake-up holds the poster inside
// it until the dispatcher's end or a bound: an end that overlaps a post's
// wake-up is then seen, where with Qt's own dispatcher it is a rare crash.
// It serves queued calls only: no timers, no socket notifiers.
class HeldWakeUpDispatcher : public QAbstractEventDispatcher {
public:
    explicit HeldWakeUpDispatcher(std::shared_ptr<WakeUpWatch> watch) : m_watch(std::move(watch)) {}
    ~HeldWakeUpDispatcher() override
    {
        qor::checked_lock const hold(m_watch->lock);
        m_watch->destroyed = true;
        m_watch->changed.notify_all();
    }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        QCoreApplication::sendPostedEvents();
        if (flags & QEventLoop::WaitForMoreEvents) {
            qor::checked_lock hold(m_lock);
            m_woken.wait_for(hold.native(), std::chrono::milliseconds(1),
                             [this]() GUT_REQUIRES(m_lock) { return m_wake; });
            m_wake = false;
        }
        return true;
    }
    void wakeUp() override
    {
        // Copied first: the dispatcher may be gone once the hold ends.
        std::shared_ptr<WakeUpWatch> const watch = m_watch;
        {
            qor::checked_lock hold(watch->lock);
            if (watch->armed) {
                watch->armed = false;
                watch->changed.wait_for(hold.native(), std::chrono::milliseconds(500),
                                        [&]() GUT_REQUIRES(watch->lock) { return watch->destroyed; });
                if (watch->destroyed) {
                    watch->overlapped = true;
                    return;
                }
            }
        }
        interrupt();
    }
    void interrupt() override
    {
        qor::checked_lock const hold(m_lock);
        m_wake = true;
        m_woken.notify_all();
    }

    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }

private:
    std::shared_ptr<WakeUpWatch> const m_watch;
    qor::checked_mutex m_lock;
    std::condition_variable m_woken;
    bool m_wake GUT_GUARDED_BY(m_lock) = false;
};

} // namespace

TEST(OsQtThreadTest, TheThreadRunsUnderItsNameAtItsNiceValue)
{
    testsupport::ScopedQtCore const core;
    int const own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    int const nice = std::min(19, own + 3);
    std::atomic<long> tid{0};
    std::atomic<Os::ThreadId> id{0};
    QObject worker;
    {
        Os::QtThread thread("a rather long thread name", 3);
        thread.Start(&worker, [&] {
            tid = ::syscall(SYS_gettid);
            id = Os::Thread::GetId();
        });
        ASSERT_TRUE(thread.IsRunning());
        bool ran = false;
        QMetaObject::invokeMethod(
            &worker, [&] { ran = QThread::currentThread() == thread.Get(); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(ran);
        // The kernel keeps 15 bytes; the system's table the whole name.
        EXPECT_EQ(TasksNamed("a rather long t"), std::vector<std::string>{std::to_string(tid.load())});
        EXPECT_EQ(Os::ThreadName::Get(id), L"a rather long thread name");
        errno = 0;
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), nice);
        EXPECT_EQ(errno, 0);
        // The caller's own nice value is left as it was.
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), own);
        QThread* const owner = QThread::currentThread();
        thread.Stop([&] { worker.moveToThread(owner); });
        EXPECT_FALSE(thread.IsRunning());
        // The kernel's task goes a moment after the wait returns.
        EXPECT_TRUE(testsupport::Eventually([] { return TasksNamed("a rather long t").empty(); }, 5000));
        EXPECT_EQ(Os::ThreadName::Get(id), std::to_wstring(id.load()).c_str());
    }
}

TEST(OsQtThreadTest, AStopRunsTheQueuedWorkThenTheLastCallThenWaits)
{
    testsupport::ScopedQtCore const core;
    QObject worker;
    Os::QtThread thread("queued work", 0);
    thread.Start(&worker);
    std::vector<int> done;
    // The thread is held on its first call while the rest queue up behind it.
    std::atomic<bool> release{false};
    QMetaObject::invokeMethod(&worker, [&] {
        for (int i = 0; i < 5000 && !release; ++i)
            QThread::msleep(1);
        done.push_back(0);
    });
    for (int i = 1; i <= 100; ++i)
        QMetaObject::invokeMethod(&worker, [&done, i] { done.push_back(i); });
    QThread* const owner = QThread::currentThread();
    release = true;
    thread.Stop([&] {
        done.push_back(-1);
        worker.moveToThread(owner);
    });
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_EQ(done.size(), 102u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(done[i], i);
    EXPECT_EQ(done.back(), -1);
    EXPECT_EQ(worker.thread(), owner);
    // A second stop, and the destructor's, find nothing to do.
    thread.Stop();
}

TEST(OsQtThreadTest, AThreadEndedByItsWorkIsAwaitedAndOneLetGoEndsByItself)
{
    testsupport::ScopedQtCore const core;
    QObject worker;
    {
        Os::QtThread thread("quits itself", 0);
        thread.Start(&worker);
        QThread* const owner = QThread::currentThread();
        QMetaObject::invokeMethod(&worker, [&] {
            worker.moveToThread(owner);
            thread.Quit();
        });
        EXPECT_TRUE(thread.Await(10000));
        EXPECT_FALSE(thread.IsRunning());
    }
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    {
        Os::QtThread thread("let go", 0);
        thread.Start(nullptr, [&] {
            for (int i = 0; i < 10000 && !release; ++i)
                QThread::msleep(1);
        });
        EXPECT_FALSE(thread.Await(10));
        QObject::connect(thread.Get(), &QThread::finished, [&] { ended = true; });
        // Asked before its loop runs, the loop ends as soon as it starts.
        thread.Quit();
        thread.LetGo();
        EXPECT_EQ(thread.Get(), nullptr);
    }
    release = true;
    for (int i = 0; i < 10000 && !ended; ++i)
        QThread::msleep(1);
    EXPECT_TRUE(ended);
    // The let-go thread's object goes in this thread's next events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Qt wakes a thread's dispatcher after the post that the stop makes, outside
// its own locks. A thread that is awake (busy, or not yet in its loop) runs
// the stop's call without that wake-up, and its end deletes the dispatcher:
// the end must wait for the post, or the wake-up writes into a dispatcher
// being deleted.
TEST(OsQtThreadTest, TheThreadsEndWaitsForTheStopsWakeUp)
{
    testsupport::ScopedQtCore const core;
    auto const watch = std::make_shared<WakeUpWatch>();
    QObject worker;
    {
        Os::QtThread thread("held wake-up", 0);
        thread.Get()->setEventDispatcher(new HeldWakeUpDispatcher(watch));
        thread.Start(&worker);
        QMetaObject::invokeMethod(
            &worker, [] {}, Qt::BlockingQueuedConnection);
        {
            qor::checked_lock const hold(watch->lock);
            watch->armed = true;
        }
        QThread* const owner = QThread::currentThread();
        thread.Stop([&] { worker.moveToThread(owner); });
        EXPECT_FALSE(thread.IsRunning());
    }
    qor::checked_lock const hold(watch->lock);
    EXPECT_FALSE(watch->armed) << "the stop's post woke the thread";
    EXPECT_TRUE(watch->destroyed);
    EXPECT_FALSE(watch->overlapped) << "the thread deleted its dispatcher while the stop's wake-up ran";
}
