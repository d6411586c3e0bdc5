#include "system/os/osqtthread.h"

#include "system/os/oslog.h"
#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"
#include "system/qorlib/thread_safety.h"

#include <QMetaObject>
#include <QThread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace Os {

namespace {

Log::Context const& QtThreadLogContext()
{
    static Log::Context context("QtThread", OsLogContext(), true);
    return context;
}

// The calling thread's name and nice value, as the kernel knows them.
void TakeNameAndNice(std::string const& name, int niceAbove)
{
    std::string const shown = name.substr(0, 15);
    if (int const error = pthread_setname_np(pthread_self(), shown.c_str()); error != 0)
        OS_LOG(QtThreadLogContext(), Log::Warning,
               "cannot name the thread " << shown.c_str() << ": " << strerror(error));
    ThreadName::Set(Thread::GetId(), qor::string<wchar_t>(name.c_str()));
    // Under SCHED_OTHER the nice value is the thread's own, by its kernel id.
    if (niceAbove == 0)
        return;
    auto const tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int const inherited = ::getpriority(PRIO_PROCESS, tid);
    int const nice = std::min(19, inherited + niceAbove);
    if (errno != 0 || ::setpriority(PRIO_PROCESS, tid, nice) != 0)
        OS_LOG(QtThreadLogContext(), Log::Warning,
               "cannot give the thread " << shown.c_str() << " nice value " << nice << ": " << strerror(errno));
}

} // namespace

// Taken by the thread's end (its finished signal) after the loop and before
// Qt deletes the thread's event dispatcher.
struct QtThread::Ending {
    qor::checked_mutex lock;
    bool ended GUT_GUARDED_BY(lock) = false;
    bool letGo GUT_GUARDED_BY(lock) = false;
};

QtThread::QtThread(std::string name, int niceAbove)
    : m_name(std::move(name)), m_niceAbove(niceAbove), m_thread(new QThread), m_anchor(std::make_unique<QObject>()),
      m_ending(std::make_shared<Ending>())
{
    m_thread->setObjectName(QString::fromStdString(m_name));
}

QtThread::~QtThread()
{
    if (!m_thread)
        return;
    Stop();
    delete m_thread;
}

void QtThread::Start(QObject* worker, std::function<void()> started)
{
    Verify(m_thread && !m_thread->isRunning());
    m_anchor->moveToThread(m_thread);
    if (worker)
        worker->moveToThread(m_thread);
    QObject::connect(
        m_thread, &QThread::started, m_anchor.get(),
        [name = m_name, niceAbove = m_niceAbove, started = std::move(started)] {
            TakeNameAndNice(name, niceAbove);
            if (started)
                started();
        },
        Qt::DirectConnection);
    // The thread's last work reaches the owner through QThread::wait.
    QObject::connect(
        m_thread, &QThread::finished, m_thread,
        [thread = m_thread, anchor = m_anchor.get(), ending = m_ending] {
            ThreadName::Erase(Thread::GetId());
            qor::checked_lock hold(ending->lock);
            ending->ended = true;
            if (ending->letGo) {
                delete anchor;
                // The thread object lives in its owner's thread.
                thread->deleteLater();
                return;
            }
            qor::AnnounceRelease(thread);
        },
        Qt::DirectConnection);
    m_thread->start();
}

void QtThread::Stop(std::function<void()> last)
{
    if (!m_thread || !m_thread->isRunning())
        return;
    // A thread cannot wait for its own end.
    Verify(QThread::currentThread() != m_thread);
    {
        // Qt wakes the thread's event dispatcher after the post, outside its
        // own locks, and a thread that is awake (or not yet in its loop) can
        // run the call, end and delete its dispatcher in between. The end
        // takes this lock before it deletes the dispatcher, so the post is
        // done by then; a thread that ended by itself is not posted to.
        qor::checked_lock const hold(m_ending->lock);
        if (!m_ending->ended)
            // Queued behind the work already posted to the thread, so that runs first.
            QMetaObject::invokeMethod(
                m_anchor.get(),
                [this, owner = QThread::currentThread(), last = std::move(last)] {
                    if (last)
                        last();
                    m_anchor->moveToThread(owner);
                    m_thread->quit();
                },
                Qt::QueuedConnection);
    }
    Await(ULONG_MAX);
}

void QtThread::Quit()
{
    if (m_thread)
        m_thread->quit();
}

bool QtThread::Await(unsigned long ms)
{
    if (!m_thread)
        return true;
    if (!m_thread->wait(ms))
        return false;
    qor::AnnounceAcquire(m_thread);
    return true;
}

void QtThread::LetGo()
{
    if (!m_thread)
        return;
    {
        qor::checked_lock hold(m_ending->lock);
        if (!m_ending->ended) {
            m_ending->letGo = true;
            m_thread = nullptr;
            (void)m_anchor.release();
            return;
        }
    }
    // It ended meanwhile: the owner keeps it, as after a wait.
    Await(ULONG_MAX);
}

bool QtThread::IsRunning() const
{
    return m_thread && m_thread->isRunning();
}

} // namespace Os
