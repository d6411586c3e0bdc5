#include "system/os/osthread.h"
#include "system/os/osthreadpriority.h"

#include "system/os/oserror.h"
#include "system/os/oslog.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/globals.h"

#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Os {

struct Thread::Impl {
    pthread_t threadId = 0;
};

namespace {

// Every severity on: thread failures are rare and always worth a line.
Log::Context const& ThreadLogContext()
{
    static Log::Context context("Thread", OsLogContext(), true);
    return context;
}

#define THREAD_LOG(message) OS_LOG(ThreadLogContext(), Log::Error, message)

// The entry function returns unsigned int, the POSIX start routine void*:
// a small record bridges the two without casting function types.
struct Start {
    Thread::Entry entry;
    void* argument;
};

void* Run(void* p)
{
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.entry(start.argument);
    return nullptr;
}

// The scheduling a priority value gives under a policy; what cannot be
// computed is logged and left as `parameter` holds it. Real time changes the
// policy too.
void SchedulingFor(Thread::Priority priority, int& policy, sched_param& parameter)
{
    switch (priority) {
    case Thread::PriorityLowest: {
        int const lowest = sched_get_priority_min(policy);
        if (lowest == -1)
            THREAD_LOG("Cannot get minimum priority value");
        else
            parameter.sched_priority = lowest;
        break;
    }
    case Thread::PriorityMiddle: {
        int const lowest = sched_get_priority_min(policy);
        int const highest = sched_get_priority_max(policy);
        if (lowest == -1)
            THREAD_LOG("Cannot get minimum priority value");
        else if (highest == -1)
            THREAD_LOG("Cannot get maximum priority value");
        else
            parameter.sched_priority = (lowest + highest) / 2;
        break;
    }
    case Thread::PriorityHighest: {
        int const highest = sched_get_priority_max(policy);
        if (highest == -1)
            THREAD_LOG("Cannot get maximum priority value");
        else
            parameter.sched_priority = highest;
        break;
    }
    case Thread::PriorityRealTime: {
        policy = SCHED_RR;
        int const highest = sched_get_priority_max(SCHED_RR);
        if (highest == -1)
            THREAD_LOG("Cannot get maximum priority value");
        else
            parameter.sched_priority = highest;
        break;
    }
    default:
        break;
    }
}

// Adjusts the attributes' scheduling for a priority value; what cannot be
// computed or set is logged and left as the attributes give it.
void ApplyPriority(pthread_attr_t& attributes, Thread::Priority priority, char const* name)
{
    sched_param parameter{};
    int policy = 0;
    int res = pthread_attr_getschedparam(&attributes, &parameter);
    Trap( res );
    res = pthread_attr_getschedpolicy(&attributes, &policy);
    Trap( res );
    int const before = policy;
    SchedulingFor(priority, policy, parameter);
    if (policy != before && pthread_attr_setschedpolicy(&attributes, policy) != 0) {
        THREAD_LOG("Cannot change scheduling policy of thread " << name << ", using default policy and priority");
        return;
    }
    if (pthread_attr_setschedparam(&attributes, &parameter) != 0)
        THREAD_LOG("Cannot set thread scheduling parameter");
}

} // namespace

Thread::Thread(Entry entry, void* argument, char const* name, Priority priority, unsigned int /*slice*/,
               unsigned int /*stack*/)
    : m_pImpl(std::make_unique<Impl>())
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ApplyPriority(attributes, priority, name);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);

    auto* start = new Start{entry, argument};
    int result = pthread_create(&m_pImpl->threadId, &attributes, Run, start);
    pthread_attr_destroy(&attributes);

    if (result != 0) {
        // Real-time scheduling needs a privilege many machines do not give.
        THREAD_LOG("pthread_create() error " << result << ", retrying with default attributes");
        result = pthread_create(&m_pImpl->threadId, nullptr, Run, start);
        if (result != 0) {
            delete start;
            m_pImpl->threadId = 0;
            THREAD_LOG("pthread_create() error " << result);
            ThrowError(result, false, false);
        }
    }
    ThreadName::Set(GetThreadId(), qor::string<wchar_t>(name));
}

namespace {

unsigned int RunDetachedBody(void* argument)
{
    std::unique_ptr<std::function<void()>> const body(static_cast<std::function<void()>*>(argument));
    try {
        (*body)();
    } catch (qor::exception const& e) {
        THREAD_LOG("caught qor exception " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        THREAD_LOG("caught std exception " << e.what());
    }
    return 0;
}

} // namespace

bool Thread::StartDetached(char const* name, std::function<void()> body, Priority priority, unsigned int slice,
                           unsigned int stack)
{
    auto* owned = new std::function<void()>(std::move(body));
    try {
        Thread thread(RunDetachedBody, owned, name, priority, slice, stack);
        return thread.Detach();
    } catch (os_exception const&) {
        // No thread was made, so the body was never handed over.
        delete owned;
        return false;
    }
}

ThreadGroup::~ThreadGroup()
{
    Await(ExitWaitMs);
}

void SetThreadPriority(Thread::Priority priority)
{
    sched_param parameter{};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &parameter) != 0)
        return;
    SchedulingFor(priority, policy, parameter);
    if (pthread_setschedparam(pthread_self(), policy, &parameter) != 0)
        THREAD_LOG("Cannot set thread scheduling parameter");
}

bool ThreadGroup::StartDetached(char const* name, std::function<void()> body, Thread::Priority priority,
                                unsigned int slice, unsigned int stack)
{
    {
        qor::checked_lock const hold(m_lock);
        ++m_running;
    }
    auto counted = [this, body = std::move(body)]() mutable {
        // The body and what it captured go before the count does.
        struct Leaving {
            ThreadGroup& group;
            ~Leaving() { group.Leave(); }
        } const leaving{*this};
        std::function<void()> const run = std::move(body);
        run();
    };
    if (Thread::StartDetached(name, std::move(counted), priority, slice, stack))
        return true;
    Leave();
    return false;
}

bool ThreadGroup::Await(unsigned int ms) const
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    qor::checked_lock hold(m_lock);
    while (m_running != 0)
        if (m_ended.wait_until(hold.native(), deadline) == std::cv_status::timeout)
            return m_running == 0;
    return true;
}

void ThreadGroup::Leave()
{
    // Told under the lock: a waiter that sees none running may destroy the group.
    qor::checked_lock const hold(m_lock);
    --m_running;
    m_ended.notify_all();
}

Thread::~Thread()
{
    Join();
}

bool Thread::Join()
{
    if (m_pImpl->threadId == 0)
        return true;
    Trap( m_pImpl->threadId == pthread_self( ) );
    int const result = pthread_join(m_pImpl->threadId, nullptr);
    if (result != 0) {
        THREAD_LOG("Error " << result << " joining thread " << GetThreadName().c_str());
        return false;
    }
    ThreadName::Erase(GetThreadId());
    m_pImpl->threadId = 0;
    return true;
}

bool Thread::Detach()
{
    if (m_pImpl->threadId == 0 || pthread_equal(m_pImpl->threadId, pthread_self()))
        return false;
    int const result = pthread_detach(m_pImpl->threadId);
    if (result != 0) {
        THREAD_LOG("Error " << result << " detaching thread " << GetThreadName().c_str());
        return false;
    }
    ThreadName::Erase(GetThreadId());
    m_pImpl->threadId = 0;
    return true;
}

ThreadId Thread::GetThreadId() const
{
    return static_cast<ThreadId>(m_pImpl->threadId);
}

qor::string<wchar_t> Thread::GetThreadName() const
{
    return ThreadName::Get(GetThreadId());
}

void Thread::Yield()
{
    if (sched_yield() != 0) {
        int const error = errno;
        THREAD_LOG("Error " << error << " yielding thread " << GetName(GetId()).c_str());
    }
}

} // namespace Os
