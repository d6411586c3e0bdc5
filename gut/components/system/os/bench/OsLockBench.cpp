#include "os/oscriticalsection.h"
#include "os/osmutex.h"
#include "os/osrwlock.h"
#include "os/ossemaphore.h"

#include <benchmark/benchmark.h>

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

static void RwLockReadLockUnlock(benchmark::State& state)
{
    Os::RwLock lock(10);
    for (auto _ : state) {
        lock.ReadLock();
        lock.ReadUnlock();
    }
}
BENCHMARK(RwLockReadLockUnlock);

static void RwLockWriteLockUnlock(benchmark::State& state)
{
    Os::RwLock lock(10);
    for (auto _ : state) {
        lock.WriteLock();
        lock.WriteUnlock();
    }
}
BENCHMARK(RwLockWriteLockUnlock);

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

// Readers on several threads at once share the lock without waiting for
// each other beyond its internal guard.
static void RwLockReadersInParallel(benchmark::State& state)
{
    static Os::RwLock lock(10);
    for (auto _ : state) {
        Os::ReadKey key(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RwLockReadersInParallel)->Threads(1)->Threads(4);
