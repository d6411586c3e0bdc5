// The controller gates uncontended: a fader value written as the hardware
// reports it and read back as the main process does (two calls, each under
// the segment's lock), beside the same write and read of a plain byte array
// in shared memory under a robust process-shared pthread mutex. A second
// reference does by hand what a gate call does besides: it checks the id,
// stamps the value with the coarse wall clock and reads the gate flag.

#include "playback/playback/pb_ccontroller.h"

#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

// Steps of two: every value passes the noise filter.
unsigned int NextValue(unsigned int& value)
{
    value = value >= 250 ? 10 : value + 2;
    return value;
}

struct GatesBenchSegment {
    GatesBenchSegment() { CController::Initialise(); }
    testsupport::ScopedSharedMemoryPrefix prefix;
};

struct ReferenceTable {
    pthread_mutex_t lock;
    std::uint8_t values[512];
    std::uint8_t gates[512];
    std::uint32_t stamps[512];
};

ReferenceTable* MakeReference()
{
    void* const area =
        ::mmap(nullptr, sizeof(ReferenceTable), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* const table = static_cast<ReferenceTable*>(area);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&table->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return table;
}

void Lock(ReferenceTable& table)
{
    if (pthread_mutex_lock(&table.lock) == EOWNERDEAD)
        pthread_mutex_consistent(&table.lock);
}

void SetGetGut(benchmark::State& state)
{
    static GatesBenchSegment* const segment = new GatesBenchSegment();
    benchmark::DoNotOptimize(segment);
    unsigned int value = 10;
    unsigned int seen = 0;
    for (auto _ : state) {
        CController::SetValue(CControllerFader, 0x1004, NextValue(value));
        seen += CController::GetValue(CControllerFader, 0x1004);
    }
    benchmark::DoNotOptimize(seen);
}

void SetGetReference(benchmark::State& state)
{
    static ReferenceTable* const table = MakeReference();
    unsigned int value = 10;
    unsigned int seen = 0;
    for (auto _ : state) {
        Lock(*table);
        table->values[2] = static_cast<std::uint8_t>(NextValue(value));
        pthread_mutex_unlock(&table->lock);
        Lock(*table);
        seen += table->values[2];
        pthread_mutex_unlock(&table->lock);
    }
    benchmark::DoNotOptimize(seen);
}

// Surface 1 to 15, fader code 2 to 12, as the gates take them.
bool Slot(unsigned int id, unsigned int& slot)
{
    unsigned int const surface = (id >> 12) & 0xF;
    unsigned int const code = id & 0xFFF;
    if (id > 0xFFFF || surface < 1 || code < 2 || code > 12)
        return false;
    slot = (surface - 1) * 11 + (code - 2);
    return true;
}

void SetGetSameJob(benchmark::State& state)
{
    static ReferenceTable* const table = MakeReference();
    unsigned int value = 10;
    unsigned int seen = 0;
    for (auto _ : state) {
        unsigned int slot = 0;
        Lock(*table);
        if (Slot(0x1004, slot) && table->gates[slot] == 0) {
            timespec now;
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            table->stamps[slot] = static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
            table->values[slot] = static_cast<std::uint8_t>(NextValue(value));
        }
        pthread_mutex_unlock(&table->lock);
        Lock(*table);
        if (Slot(0x1004, slot))
            seen += table->gates[slot] != 0 ? 0 : table->values[slot];
        pthread_mutex_unlock(&table->lock);
    }
    benchmark::DoNotOptimize(seen);
}

} // namespace

BENCHMARK(SetGetGut)->Name("GateSetAndGet/gut");
BENCHMARK(SetGetReference)->Name("GateSetAndGet/reference");
BENCHMARK(SetGetSameJob)->Name("GateSetAndGet/reference_same_job");
