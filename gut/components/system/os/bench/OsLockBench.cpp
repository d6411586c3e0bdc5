#include "system/os/oscriticalsection.h"
#include "system/os/osmutex.h"
#include "system/os/osrwlock.h"
#include "system/os/ossemaphore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <shared_mutex>

// Uncontended costs: what every guarded table pays per access.

static void CriticalSectionLockUnlock(benchmark::State& state)
{
    Os::CriticalSection lock;
    for (auto _ : state) {
        lock.Lock();
        lock.Unlock();
    }
}
BENCHMARK(CriticalSectionLockUnlock);

static void CriticalSectionKey(benchmark::State& state)
{
    Os::CriticalSection lock;
    for (auto _ : state) {
        Os::Key key(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CriticalSectionKey);

static void MutexLockUnlock(benchmark::State& state)
{
    Os::Mutex mutex;
    for (auto _ : state) {
        mutex.Lock();
        mutex.Unlock();
    }
}
BENCHMARK(MutexLockUnlock);

static void SemaphoreGetPut(benchmark::State& state)
{
    Os::Semaphore semaphore(1, nullptr);
    for (auto _ : state) {
        semaphore.Get(0);
        semaphore.Put();
    }
}
BENCHMARK(SemaphoreGetPut);

// The reader/writer lock beside std::shared_mutex. Both sides go through the
// same templates, so the figures differ only by the lock.

namespace {

struct GutRwLock {
    Os::RwLock lock{10};
    void lock_shared() { lock.ReadLock(); }
    void unlock_shared() { lock.ReadUnlock(); }
    void lock_exclusive() { lock.WriteLock(); }
    void unlock_exclusive() { lock.WriteUnlock(); }
};

struct ReferenceRwLock {
    std::shared_mutex lock;
    void lock_shared() { lock.lock_shared(); }
    void unlock_shared() { lock.unlock_shared(); }
    void lock_exclusive() { lock.lock(); }
    void unlock_exclusive() { lock.unlock(); }
};

// Uncontended with one thread; with four, every reader takes the lock at once.
template <class Lock> void RwLockRead(benchmark::State& state)
{
    static Lock lock;
    for (auto _ : state) {
        lock.lock_shared();
        benchmark::ClobberMemory();
        lock.unlock_shared();
    }
}

template <class Lock> void RwLockWrite(benchmark::State& state)
{
    static Lock lock;
    for (auto _ : state) {
        lock.lock_exclusive();
        benchmark::ClobberMemory();
        lock.unlock_exclusive();
    }
}

// Writers on every thread: each pass hands the lock over to another writer
// and changes the data it guards.
template <class Lock> void RwLockWriteHandOver(benchmark::State& state)
{
    static Lock lock;
    static std::uint64_t guarded = 0;
    for (auto _ : state) {
        lock.lock_exclusive();
        benchmark::DoNotOptimize(++guarded);
        lock.unlock_exclusive();
    }
}

} // namespace

BENCHMARK(RwLockRead<GutRwLock>)->Name("RwLockRead/gut")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(RwLockRead<ReferenceRwLock>)->Name("RwLockRead/reference")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(RwLockWrite<GutRwLock>)->Name("RwLockWrite/gut");
BENCHMARK(RwLockWrite<ReferenceRwLock>)->Name("RwLockWrite/reference");
BENCHMARK(RwLockWriteHandOver<GutRwLock>)->Name("RwLockWriteHandOver/gut")->Threads(4)->UseRealTime();
BENCHMARK(RwLockWriteHandOver<ReferenceRwLock>)->Name("RwLockWriteHandOver/reference")->Threads(4)->UseRealTime();
