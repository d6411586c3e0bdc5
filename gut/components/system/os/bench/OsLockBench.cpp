#include "system/os/oscriticalsection.h"
#include "system/os/osmutex.h"
#include "system/os/osrwlock.h"
#include "system/os/ossemaphore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <shared_mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The benchmarks take and give back the locks through loops the analysis
// cannot follow: it is off here.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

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
template <class Lock>
void RwLockRead(benchmark::State& state)
{
    static Lock lock;
    for (auto _ : state) {
        lock.lock_shared();
        benchmark::ClobberMemory();
        lock.unlock_shared();
    }
}

template <class Lock>
void RwLockWrite(benchmark::State& state)
{
    static Lock lock;
    for (auto _ : state) {
        lock.lock_exclusive();
        benchmark::ClobberMemory();
        lock.unlock_exclusive();
    }
}

// Writers on every thread taking the lock as fast as they can: the writers'
// throughput under contention. A writer that lets go may take the lock again
// before a waiting one wakes (both locks allow it), so few passes hand the
// lock to another thread; "handover_share" says what share of them did.
template <class Lock>
void RwLockContendedWrite(benchmark::State& state)
{
    static Lock lock;
    static int owner = -1;
    static std::uint64_t acquisitions = 0;
    static std::uint64_t changes = 0;
    for (auto _ : state) {
        lock.lock_exclusive();
        changes += owner != state.thread_index();
        owner = state.thread_index();
        benchmark::DoNotOptimize(++acquisitions);
        lock.unlock_exclusive();
    }
    if (state.thread_index() == 0) {
        // The other threads may still be running their last passes.
        lock.lock_exclusive();
        state.counters["handover_share"] =
            acquisitions ? static_cast<double>(changes) / static_cast<double>(acquisitions) : 0.0;
        owner = -1;
        acquisitions = changes = 0;
        lock.unlock_exclusive();
    }
}

// Whether the thread sleeps in the kernel, as a writer blocked on the lock does.
bool Sleeping(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    int const fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    char text[512];
    ssize_t const n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    // The state follows the parenthesised command name.
    char const* end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'S';
}

using Clock = std::chrono::steady_clock;

// Puts the calling thread on the n-th CPU it may run on, when it may run on
// more than n; the set it had is returned for Restore.
cpu_set_t PinToNth(unsigned n)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    unsigned seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || seen++ != n)
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        break;
    }
    return allowed;
}

void Restore(cpu_set_t const& allowed)
{
    sched_setaffinity(0, sizeof allowed, &allowed);
}

// The hand-over itself: the time from a writer's unlock to the moment a
// writer that was asleep on the lock holds it, on another thread. Each pass
// lets go only once the waiter sleeps in the kernel, so that every pass is
// an owner change; passes whose waiter never fell asleep are counted apart
// and not timed. Given two CPUs or more, the two writers run on the first two,
// so that every run times the same way: a wake-up on another CPU.
template <class Lock>
void RwLockHandOver(benchmark::State& state)
{
    cpu_set_t const allowed = PinToNth(0);
    Lock lock;
    std::atomic<int> phase{0}; // 1 the waiter may try, 2 it is trying, 3 it held the lock, -1 stop
    std::atomic<pid_t> waiterTid{0};
    Clock::time_point released;
    Clock::time_point taken;
    bool heldByWaiter = false;
    std::thread waiter([&] {
        Restore(allowed);
        PinToNth(1);
        waiterTid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        for (;;) {
            int p;
            while ((p = phase.load(std::memory_order_acquire)) == 0 || p == 3)
                std::this_thread::yield();
            if (p < 0)
                return;
            phase.store(2, std::memory_order_release);
            lock.lock_exclusive();
            taken = Clock::now();
            heldByWaiter = true;
            lock.unlock_exclusive();
            phase.store(3, std::memory_order_release);
        }
    });
    while (waiterTid.load() == 0)
        std::this_thread::yield();

    std::vector<double> latencies;
    std::uint64_t awake = 0;
    for (auto _ : state) {
        lock.lock_exclusive();
        heldByWaiter = false;
        phase.store(1, std::memory_order_release);
        while (phase.load(std::memory_order_acquire) != 2)
            std::this_thread::yield();
        bool asleep = false;
        for (auto const limit = Clock::now() + std::chrono::milliseconds(20); !asleep && Clock::now() < limit;)
            asleep = Sleeping(waiterTid.load());
        released = Clock::now();
        lock.unlock_exclusive();
        while (phase.load(std::memory_order_acquire) != 3)
            std::this_thread::yield();
        if (!heldByWaiter) {
            state.SkipWithError("the waiting writer never held the lock");
            break;
        }
        double const seconds = std::chrono::duration<double>(taken - released).count();
        if (asleep)
            latencies.push_back(seconds);
        else
            ++awake;
        state.SetIterationTime(asleep ? seconds : 0.0);
        phase.store(0, std::memory_order_release);
    }
    phase.store(-1, std::memory_order_release);
    waiter.join();
    Restore(allowed);
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * double(latencies.size() - 1))] * 1e6;
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["untimed"] = static_cast<double>(awake);
}

} // namespace

BENCHMARK(RwLockRead<GutRwLock>)->Name("RwLockRead/gut")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(RwLockRead<ReferenceRwLock>)->Name("RwLockRead/reference")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(RwLockWrite<GutRwLock>)->Name("RwLockWrite/gut");
BENCHMARK(RwLockWrite<ReferenceRwLock>)->Name("RwLockWrite/reference");
BENCHMARK(RwLockContendedWrite<GutRwLock>)->Name("RwLockContendedWrite/gut")->Threads(4)->UseRealTime();
BENCHMARK(RwLockContendedWrite<ReferenceRwLock>)->Name("RwLockContendedWrite/reference")->Threads(4)->UseRealTime();
BENCHMARK(RwLockHandOver<GutRwLock>)->Name("RwLockHandOver/gut")->UseManualTime();
BENCHMARK(RwLockHandOver<ReferenceRwLock>)->Name("RwLockHandOver/reference")->UseManualTime();

#ifdef __clang__
#pragma clang diagnostic pop
#endif
