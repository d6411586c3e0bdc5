#include "os/osrwlock.h"

#include "qorlib/globals.h"

#include <pthread.h>

#include <vector>

namespace Os {

namespace {

// One thread's read hold; the lock admits at most N of them.
struct Reader {
    ThreadId thread = 0;
    std::uint32_t depth = 0;
};

class Guard {
public:
    explicit Guard(pthread_mutex_t& mutex) : m_mutex(mutex)
    {
        int const r = pthread_mutex_lock(&m_mutex);
        Trap( r );
    }
    ~Guard()
    {
        int const r = pthread_mutex_unlock(&m_mutex);
        Trap( r );
    }
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

} // namespace

struct RwLock::Impl {
    explicit Impl(unsigned int limit) : readers(limit) {}
    ~Impl()
    {
        pthread_cond_destroy(&writerTurn);
        pthread_cond_destroy(&readerTurn);
        pthread_mutex_destroy(&mutex);
    }

    Reader* Find(ThreadId thread)
    {
        for (Reader& reader : readers)
            if (reader.thread == thread)
                return &reader;
        return nullptr;
    }

    bool ReaderMayEnter() const { return writer == 0 && writersWaiting == 0 && readerCount < readers.size(); }

    void Enter(ThreadId thread)
    {
        Reader* free = Find(0);
        free->thread = thread;
        free->depth = 1;
        ++readerCount;
    }

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t readerTurn = PTHREAD_COND_INITIALIZER;
    pthread_cond_t writerTurn = PTHREAD_COND_INITIALIZER;
    std::vector<Reader> readers;
    std::size_t readerCount = 0;
    ThreadId writer = 0;
    std::uint32_t writersWaiting = 0;
};

RwLock::RwLock(unsigned int readers) : m_pImpl(std::make_unique<Impl>(readers)) {}

RwLock::~RwLock() = default;

bool RwLock::ReadLock() const
{
    Impl& impl = *m_pImpl;
    ThreadId const self = Thread::GetId();
    Guard guard(impl.mutex);
    if (Reader* held = impl.Find(self)) {
        ++held->depth;
        return true;
    }
    bool const holdsWriteLock = impl.writer == self;
    Trap( holdsWriteLock );
    while (!impl.ReaderMayEnter()) {
        int const r = pthread_cond_wait(&impl.readerTurn, &impl.mutex);
        Trap( r );
    }
    impl.Enter(self);
    return true;
}

bool RwLock::TryReadLock() const
{
    Impl& impl = *m_pImpl;
    ThreadId const self = Thread::GetId();
    Guard guard(impl.mutex);
    if (Reader* held = impl.Find(self)) {
        ++held->depth;
        return true;
    }
    if (!impl.ReaderMayEnter())
        return false;
    impl.Enter(self);
    return true;
}

void RwLock::ReadUnlock() const
{
    Impl& impl = *m_pImpl;
    Guard guard(impl.mutex);
    Reader* held = impl.Find(Thread::GetId());
    Trap( !held );
    if (--held->depth > 0)
        return;
    held->thread = 0;
    --impl.readerCount;
    int r = 0;
    if (impl.writersWaiting > 0) {
        if (impl.readerCount == 0)
            r = pthread_cond_signal(&impl.writerTurn);
    } else {
        r = pthread_cond_signal(&impl.readerTurn);
    }
    Trap( r );
}

void RwLock::WriteLock() const
{
    Impl& impl = *m_pImpl;
    ThreadId const self = Thread::GetId();
    Guard guard(impl.mutex);
    bool const holdsWriteLock = impl.writer == self;
    Trap( holdsWriteLock );
    bool const holdsReadLock = impl.Find(self) != nullptr;
    Trap( holdsReadLock );
    ++impl.writersWaiting;
    while (impl.writer != 0 || impl.readerCount > 0) {
        int const r = pthread_cond_wait(&impl.writerTurn, &impl.mutex);
        Trap( r );
    }
    --impl.writersWaiting;
    impl.writer = self;
}

bool RwLock::TryWriteLock() const
{
    Impl& impl = *m_pImpl;
    Guard guard(impl.mutex);
    if (impl.writer != 0 || impl.readerCount > 0)
        return false;
    impl.writer = Thread::GetId();
    return true;
}

void RwLock::WriteUnlock() const
{
    Impl& impl = *m_pImpl;
    Guard guard(impl.mutex);
    bool const holdsWriteLock = impl.writer == Thread::GetId();
    Verify( holdsWriteLock );
    impl.writer = 0;
    int const r = impl.writersWaiting > 0 ? pthread_cond_signal(&impl.writerTurn)
                                          : pthread_cond_broadcast(&impl.readerTurn);
    Trap( r );
}

} // namespace Os
