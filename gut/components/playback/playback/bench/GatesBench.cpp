// The controller gates uncontended: a fader value written as the hardware
// reports it and read back as the main process does (two calls, each under
// the segment's lock), beside the same write and read of a plain byte array
// in shared memory under a robust process-shared pthread mutex. A second
// reference does by hand what a gate call does besides: it checks the id,
// stamps the value with the coarse wall clock and reads the gate flag.
// Each side alone is timed seconds apart from the other, while the load of a
// shared machine moves; the interleaved run alternates the three in short
// chunks, so that all meet the same load, and reports the ratios of their
// totals and of their fastest chunks, and the median and spread of the
// ratios within each turn: a burst of load that hits one chunk moves the
// totals but only one turn's ratio.

#include "playback/playback/pb_ccontroller.h"

#include "testsupport/playback/ScopedControllerGates.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// Steps of two: every value passes the noise filter.
unsigned int NextValue(unsigned int& value)
{
    value = value >= 250 ? 10 : value + 2;
    return value;
}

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

// Connected for the rest of the run; at the exit the segment goes with its
// last user and the key file with the prefix.
void Connect()
{
    static testsupport::ScopedControllerGates const gates;
}

// One round of each side: a value written, then read back.
void GutRound(unsigned int& value, unsigned int& seen)
{
    CController::SetValue(CControllerFader, 0x1004, NextValue(value));
    seen += CController::GetValue(CControllerFader, 0x1004);
}

void ReferenceRound(ReferenceTable& table, unsigned int& value, unsigned int& seen)
{
    Lock(table);
    table.values[2] = static_cast<std::uint8_t>(NextValue(value));
    pthread_mutex_unlock(&table.lock);
    Lock(table);
    seen += table.values[2];
    pthread_mutex_unlock(&table.lock);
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

void SameJobRound(ReferenceTable& table, unsigned int& value, unsigned int& seen)
{
    unsigned int slot = 0;
    Lock(table);
    if (Slot(0x1004, slot) && table.gates[slot] == 0) {
        timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        table.stamps[slot] = static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
        table.values[slot] = static_cast<std::uint8_t>(NextValue(value));
    }
    pthread_mutex_unlock(&table.lock);
    Lock(table);
    if (Slot(0x1004, slot))
        seen += table.gates[slot] != 0 ? 0 : table.values[slot];
    pthread_mutex_unlock(&table.lock);
}

ReferenceTable& Reference()
{
    static ReferenceTable* const table = MakeReference();
    return *table;
}

ReferenceTable& SameJobReference()
{
    static ReferenceTable* const table = MakeReference();
    return *table;
}

// One side alone, for as long as the library times it.
template <class Round>
void Alone(benchmark::State& state, Round const& round)
{
    unsigned int value = 10;
    unsigned int seen = 0;
    for (auto _ : state)
        round(value, seen);
    benchmark::DoNotOptimize(seen);
}

void SetGetGut(benchmark::State& state)
{
    Connect();
    Alone(state, GutRound);
}

void SetGetReference(benchmark::State& state)
{
    ReferenceTable& table = Reference();
    Alone(state, [&](unsigned int& value, unsigned int& seen) { ReferenceRound(table, value, seen); });
}

void SetGetSameJob(benchmark::State& state)
{
    ReferenceTable& table = SameJobReference();
    Alone(state, [&](unsigned int& value, unsigned int& seen) { SameJobRound(table, value, seen); });
}

// The time of one round in a chunk of them, in nanoseconds.
template <class Round>
double Chunk(Round const& round)
{
    constexpr int Rounds = 2000;
    std::chrono::steady_clock::time_point const start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i)
        round();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / Rounds;
}

// The value at `share` (0 to 1) of the sorted ratios.
double Quantile(std::vector<double>& ratios, double share)
{
    if (ratios.empty())
        return 0;
    auto const at = ratios.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(ratios.size() - 1));
    std::nth_element(ratios.begin(), at, ratios.end());
    return *at;
}

// The three sides in turn, a chunk of rounds each (some 100 µs), the one to
// go first rotating, so that none always follows the same neighbour.
void SetGetInterleaved(benchmark::State& state)
{
    Connect();
    ReferenceTable& reference = Reference();
    ReferenceTable& sameJob = SameJobReference();
    struct Side {
        double total = 0;
        double fastest = std::numeric_limits<double>::infinity();
    };
    Side sides[3];
    // Each side its own run of values, so that every value of ours passes
    // the noise filter as in the run alone.
    unsigned int values[3] = {10, 10, 10};
    unsigned int seen = 0;
    unsigned int turn = 0;
    // Each turn's ratios, kept outside the timed chunks; bounded, as the
    // library stops a run after at most a few seconds of turns.
    std::vector<double> turnRatios;
    std::vector<double> turnSameJobRatios;
    turnRatios.reserve(1 << 16);
    turnSameJobRatios.reserve(1 << 16);
    for (auto _ : state) {
        double turnNs[3] = {};
        for (unsigned int k = 0; k < 3; ++k) {
            unsigned int const side = (turn + k) % 3;
            unsigned int& value = values[side];
            double const ns = side == 0   ? Chunk([&] { GutRound(value, seen); })
                              : side == 1 ? Chunk([&] { ReferenceRound(reference, value, seen); })
                                          : Chunk([&] { SameJobRound(sameJob, value, seen); });
            sides[side].total += ns;
            sides[side].fastest = std::min(sides[side].fastest, ns);
            turnNs[side] = ns;
        }
        turnRatios.push_back(turnNs[1] / turnNs[0]);
        turnSameJobRatios.push_back(turnNs[2] / turnNs[0]);
        ++turn;
    }
    benchmark::DoNotOptimize(seen);
    double const chunks = static_cast<double>(state.iterations());
    state.counters["gut_ns"] = sides[0].total / chunks;
    state.counters["reference_ns"] = sides[1].total / chunks;
    state.counters["same_job_ns"] = sides[2].total / chunks;
    state.counters["ratio"] = sides[1].total / sides[0].total;
    state.counters["ratio_fastest"] = sides[1].fastest / sides[0].fastest;
    state.counters["ratio_same_job"] = sides[2].total / sides[0].total;
    state.counters["ratio_same_job_fastest"] = sides[2].fastest / sides[0].fastest;
    state.counters["ratio_turn_median"] = Quantile(turnRatios, 0.5);
    state.counters["ratio_turn_p10"] = Quantile(turnRatios, 0.1);
    state.counters["ratio_turn_p90"] = Quantile(turnRatios, 0.9);
    state.counters["ratio_same_job_turn_median"] = Quantile(turnSameJobRatios, 0.5);
}

} // namespace

BENCHMARK(SetGetGut)->Name("GateSetAndGet/gut");
BENCHMARK(SetGetReference)->Name("GateSetAndGet/reference");
BENCHMARK(SetGetSameJob)->Name("GateSetAndGet/reference_same_job");
BENCHMARK(SetGetInterleaved)->Name("GateSetAndGetInterleaved");
