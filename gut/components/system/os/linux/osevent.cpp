/*
 * Gives threads an event they can set, reset and wait for, built from a flag, a mutex and a
 * condition variable. Create, Set, Reset and Wait take the mutex through Hold, so the flags are
 * read and changed under that lock alone. Set raises the flag and wakes waiters; Wait sleeps until
 * the flag is up or its time has run out. With automatic reset, the waiter that gets through
 * lowers the flag again before it lets go of the mutex.
 */
#include "system/os/osevent.h"

#include "system/os/oserror.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace Os {

struct Event::Impl {
    pthread_cond_t condition;
    pthread_mutex_t mutex;
    bool autoReset = false;
    bool set = false;
};

namespace {

// Holds the event's mutex; a mutex that cannot be locked means the event is
// used outside its life.
class Hold {
public:
    // The throw leaves the constructor, so the destructor does not run and a mutex that was not
    // locked is not unlocked.
    explicit Hold(pthread_mutex_t& mutex) : m_mutex(mutex)
    {
        if (pthread_mutex_lock(&m_mutex) != 0)
            throw qor::invalid(L"Os::Event called incorrectly");
    }
    ~Hold()
    {
        int const r = pthread_mutex_unlock(&m_mutex);
        Trap( r );
    }
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

} // namespace

Event::Event() : m_pImpl(std::make_unique<Impl>())
{
    pthread_mutexattr_t mutexAttributes;
    int r = pthread_mutexattr_init(&mutexAttributes);
    Trap( r );
    // With error checking, a thread that locks the mutex twice gets an error, which Hold turns
    // into an exception, where a plain mutex would hang.
    r = pthread_mutexattr_settype(&mutexAttributes, PTHREAD_MUTEX_ERRORCHECK);
    Trap( r );
    r = pthread_mutex_init(&m_pImpl->mutex, &mutexAttributes);
    Trap( r );
    pthread_mutexattr_destroy(&mutexAttributes);

    pthread_condattr_t conditionAttributes;
    r = pthread_condattr_init(&conditionAttributes);
    Trap( r );
    // Timed waits are measured on the monotonic clock, so setting the system time neither shortens
    // nor stretches them. The deadline in Wait has to be on this same clock.
    r = pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    Trap( r );
    r = pthread_cond_init(&m_pImpl->condition, &conditionAttributes);
    Trap( r );
    pthread_condattr_destroy(&conditionAttributes);
}

Event::~Event()
{
    // Destructors must not throw: failures are only logged.
    if (int const r = pthread_cond_destroy(&m_pImpl->condition))
        ThrowError(r, true, false);
    if (int const r = pthread_mutex_destroy(&m_pImpl->mutex))
        ThrowError(r, true, false);
}

// Changes the flags and wakes nobody, so it belongs before the first Wait. The name is ignored.
void Event::Create(bool set, char const*, bool autoReset)
{
    Hold hold(m_pImpl->mutex);
    m_pImpl->set = set;
    m_pImpl->autoReset = autoReset;
}

void Event::Set()
{
    Hold hold(m_pImpl->mutex);
    m_pImpl->set = true;
    // One waiter is enough for automatic reset, since it clears the flag for the rest; otherwise
    // all may pass. With nobody waiting, the flag stays up for the next Wait.
    int const r =
        m_pImpl->autoReset ? pthread_cond_signal(&m_pImpl->condition) : pthread_cond_broadcast(&m_pImpl->condition);
    Trap( r );
}

void Event::Reset()
{
    Hold hold(m_pImpl->mutex);
    m_pImpl->set = false;
}

bool Event::Wait(unsigned int ms)
{
    Impl& impl = *m_pImpl;
    Hold hold(impl.mutex);
    if (!impl.set && ms == 0)
        return false;

    if (impl.set) {
    } else if (ms == Infinite) {
        // A condition wait may return without a signal, or after another waiter has cleared the
        // flag, so the flag decides.
        while (!impl.set) {
            int const r = pthread_cond_wait(&impl.condition, &impl.mutex);
            Trap( r );
        }
    } else {
        timespec const deadline = Deadline(ms).AsTimespec();
        while (!impl.set) {
            int const r = pthread_cond_timedwait(&impl.condition, &impl.mutex, &deadline);
            if (r == ETIMEDOUT)
                break;
            Trap( r );
        }
        // Tested once more after a timeout: an event set just as the time ran out still counts.
        if (!impl.set)
            return false;
    }
    // A waiter that takes an automatic-reset event clears it, also when it
    // found the event set without waiting.
    if (impl.autoReset)
        impl.set = false;
    return true;
}

} // namespace Os
