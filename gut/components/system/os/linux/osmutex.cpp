#include "system/os/osmutex.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace Os {

namespace {

// The part of a named mutex that lives in a shared-memory object. `ready`
// turns 1 once the creating process has set the mutex up.
struct Shared {
    std::atomic<std::uint32_t> ready;
    pthread_mutex_t mutex;
};

std::string SharedName(char const* name)
{
    while (*name == '/')
        ++name;
    return std::string("/gut_mutex_") + name;
}

// How long an opener waits for the creating process to finish setting up.
constexpr unsigned int SetUpLimitMs = 5000;

// The timed lock against the monotonic clock. The thread sanitizer does not
// intercept pthread_mutex_clocklock, so it is told of the lock by hand; left
// unseen, the lock would make every access it guards look like a race, and an
// unlock look like one of a mutex never locked.
int ClockLock(pthread_mutex_t* mutex, timespec const& deadline)
{
#ifdef GUT_THREAD_SANITIZER
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    int const result = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    bool const locked = result == 0 || result == EOWNERDEAD;
    __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    return result;
#else
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

} // namespace

struct Mutex::Impl {
    explicit Impl(char const* name);
    ~Impl();

    pthread_mutex_t local;
    Shared* shared = nullptr;
    pthread_mutex_t* mutex = &local;
};

Mutex::Impl::Impl(char const* name)
{
    pthread_mutexattr_t attributes;
    Trap( pthread_mutexattr_init( &attributes ) != 0 );
    if (!name) {
        Trap( pthread_mutexattr_settype( &attributes, PTHREAD_MUTEX_ERRORCHECK ) != 0 );
        Trap( pthread_mutex_init( &local, &attributes ) != 0 );
        pthread_mutexattr_destroy(&attributes);
        return;
    }

    std::string const path = SharedName(name);
    bool creator = true;
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        creator = false;
        fd = shm_open(path.c_str(), O_RDWR, 0);
    }
    Verify( fd >= 0 );
    if (creator)
        Verify( ftruncate( fd, sizeof( Shared ) ) == 0 );

    Deadline const deadline(SetUpLimitMs);
    struct stat status {};
    // A new object may not have its size yet; mapping it early would fault.
    while (fstat(fd, &status) == 0 && static_cast<std::size_t>(status.st_size) < sizeof(Shared)) {
        Verify( deadline.Remaining() != 0 );
        Thread::Sleep(1);
    }
    void* address = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    Verify( address != MAP_FAILED );
    shared = static_cast<Shared*>(address);
    mutex = &shared->mutex;

    if (creator) {
        Trap( pthread_mutexattr_setpshared( &attributes, PTHREAD_PROCESS_SHARED ) != 0 );
        Trap( pthread_mutexattr_setrobust( &attributes, PTHREAD_MUTEX_ROBUST ) != 0 );
        Trap( pthread_mutexattr_settype( &attributes, PTHREAD_MUTEX_ERRORCHECK ) != 0 );
        Trap( pthread_mutex_init( mutex, &attributes ) != 0 );
        shared->ready.store(1, std::memory_order_release);
    } else {
        while (shared->ready.load(std::memory_order_acquire) != 1) {
            Verify( deadline.Remaining() != 0 );
            Thread::Sleep(1);
        }
    }
    pthread_mutexattr_destroy(&attributes);
}

Mutex::Impl::~Impl()
{
    if (shared)
        munmap(shared, sizeof(Shared));
    else
        pthread_mutex_destroy(&local);
}

Mutex::Mutex(char const* name) : m_pImpl(std::make_unique<Impl>(name)), m_mutex(m_pImpl->mutex) {}

Mutex::~Mutex() = default;

int Mutex::Wait(unsigned int ms) const
{
    if (ms == 0)
        return pthread_mutex_trylock(m_mutex);
    timespec const deadline = Deadline(ms).AsTimespec();
    return ClockLock(m_mutex, deadline);
}

bool Mutex::TakenOver(int result) const
{
    if (result == EBUSY || result == ETIMEDOUT)
        return false;
    Trap( result != EOWNERDEAD );
    // The holder died: take the lock over. Data it guards is repaired by
    // its users (shared memory checks its unfinished-write count).
    Trap( pthread_mutex_consistent( m_mutex ) != 0 );
    return true;
}

void Mutex::Unlink(char const* name)
{
    if (name)
        shm_unlink(SharedName(name).c_str());
}

void Mutex::UnlinkStartingWith(char const* prefix)
{
    if (!prefix || !*prefix)
        return;
    // shm_open keeps its objects in /dev/shm, without the leading '/'.
    std::string const start = SharedName(prefix).substr(1);
    DIR* const dir = opendir("/dev/shm");
    if (!dir)
        return;
    while (dirent const* entry = readdir(dir))
        if (std::string_view(entry->d_name).starts_with(start))
            shm_unlink(("/" + std::string(entry->d_name)).c_str());
    closedir(dir);
}

} // namespace Os
