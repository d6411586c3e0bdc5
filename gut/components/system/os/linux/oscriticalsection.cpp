#include "system/os/oscriticalsection.h"

#include "system/qorlib/globals.h"

#include <pthread.h>

#include <cerrno>

namespace Os {

struct _CriticalSectionImpl {
    _CriticalSectionImpl()
    {
        pthread_mutexattr_t mutexAttr;
        Trap( pthread_mutexattr_init( &mutexAttr ) != 0 );
        Trap( pthread_mutexattr_settype( &mutexAttr, PTHREAD_MUTEX_RECURSIVE ) != 0 );
        Trap( pthread_mutex_init( &mutex, &mutexAttr ) != 0 );
        pthread_mutexattr_destroy(&mutexAttr);
    }
    ~_CriticalSectionImpl() { pthread_mutex_destroy(&mutex); }

    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection() : m_pImpl(std::make_unique<_CriticalSectionImpl>()) {}

CriticalSection::CriticalSection(CriticalSection const&) : m_pImpl(std::make_unique<_CriticalSectionImpl>()) {}

CriticalSection::~CriticalSection() = default;

// The lock itself: the analysis cannot see that the system mutex is this
// capability, which the three below take and give back.
GUT_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Lock() const
{
    Trap( pthread_mutex_lock( &m_pImpl->mutex ) != 0 );
}

GUT_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Unlock() const
{
    Trap( pthread_mutex_unlock( &m_pImpl->mutex ) != 0 );
}

GUT_NO_THREAD_SAFETY_ANALYSIS bool CriticalSection::TryLock() const
{
    int const ret = pthread_mutex_trylock(&m_pImpl->mutex);
    if (ret == 0)
        return true;
    Trap( ret != EBUSY );
    return false;
}

} // namespace Os
