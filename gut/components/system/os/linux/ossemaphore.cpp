#include "system/os/ossemaphore.h"

#include "system/os/osprocess.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Os {

struct Semaphore::Impl {
    std::string name;
    bool named = false;
    sem_t* handle = nullptr;
    sem_t storage;
};

namespace {

// Semaphores report on standard error, never through the log: the log itself
// waits on them.
[[noreturn]] void Fail(char const* what, std::string const& name, int error)
{
    qor::string<wchar_t> const wide = Process::GetName();
    std::string const process(wide.begin(), wide.end());
    std::fprintf(stderr, "%s - %s%s semaphore: %s\n", process.c_str(), what, name.c_str(), std::strerror(error));
    std::fflush(stderr);
    std::abort();
}

} // namespace

Semaphore::Semaphore(std::uint32_t count, char const* name) : m_pImpl(std::make_unique<Impl>())
{
    Impl& impl = *m_pImpl;
    if (name) {
        impl.name = name;
        impl.named = true;
        impl.handle = sem_open(name, O_CREAT, 0600, count);
        if (impl.handle == SEM_FAILED)
            Fail("Error creating ", impl.name, errno);
    } else {
        impl.name = "unnamed";
        if (sem_init(&impl.storage, 0, count) != 0)
            Fail("Error creating ", impl.name, errno);
        impl.handle = &impl.storage;
    }
}

Semaphore::~Semaphore()
{
    if (m_pImpl->named)
        sem_close(m_pImpl->handle);
    else
        sem_destroy(m_pImpl->handle);
}

bool Semaphore::Get(unsigned int ms) const
{
    Impl& impl = *m_pImpl;
    if (ms == Infinite) {
        while (sem_wait(impl.handle) != 0)
            if (errno != EINTR)
                Fail("Error getting ", impl.name, errno);
        return true;
    }
    if (sem_trywait(impl.handle) == 0)
        return true;
    if (errno != EAGAIN)
        Fail("Error getting ", impl.name, errno);
    if (ms == 0)
        return false;

    // The deadline lies on the monotonic clock, so setting the system time
    // neither shortens nor stretches the wait; a signal does not end it early.
    timespec const deadline = Deadline(ms).AsTimespec();
    while (sem_clockwait(impl.handle, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT)
            return false;
        if (errno != EINTR)
            Fail("Error getting ", impl.name, errno);
    }
    return true;
}

void Semaphore::Put() const
{
    if (sem_post(m_pImpl->handle) != 0)
        Fail("Error putting ", m_pImpl->name, errno);
}

void Semaphore::Reset() const
{
    while (Get(0)) {
    }
}

} // namespace Os
