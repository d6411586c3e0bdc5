// Packing and unpacking of the 16- and 14-bit time codes over times spread
// across every band, beside the single division and multiplication of the
// first band alone (the least any packing can cost); and the copy of one
// universe's priorities into an outgoing frame, beside memcpy of 512 bytes.

#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"
#include "lightinglayer/lumadex/basics/lumadex_timecode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Times = 4096;

// Picks a band first and then a time up to its top. A single draw over the whole range would fall
// below 17243900 only about once in twenty times and hardly ever reach the lower bands. The fixed
// seed gives both time code benchmarks the same inputs on each run.
std::vector<unsigned int> SpreadTimes()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned int> band(0, 3);
    unsigned int const tops[] = {40959, 860099, 17243899, 344919899};
    std::vector<unsigned int> times(Times);
    for (unsigned int& t : times)
        t = std::uniform_int_distribution<unsigned int>(0, tops[band(random)])(random);
    return times;
}

// Times a full round trip through both codes. The two results are added so that neither conversion
// can be dropped as unused.
void TimeCodeGut(benchmark::State& state)
{
    std::vector<unsigned int> const times = SpreadTimes();
    std::vector<unsigned int> back(Times);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Times; ++i)
            back[i] = Lumadex::_Time16ToMillisecs(Lumadex::_MillisecsToTime16(times[i])) +
                      Lumadex::_Time14ToMillisecs(Lumadex::_MillisecsToTime14(times[i]));
        // Exposing the array and then clobbering memory makes the compiler carry out the stores in
        // every iteration.
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    // Each item is one pack and one unpack in each code.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Times * 2));
}

// Rounds down to a multiple of 5, as 40959 to 40955, with the same loop and item count as above,
// so the two rates compare directly.
void TimeCodeReference(benchmark::State& state)
{
    std::vector<unsigned int> const times = SpreadTimes();
    std::vector<unsigned int> back(Times);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Times; ++i)
            back[i] = (times[i] / 5) * 5 + (times[i] / 5) * 5;
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Times * 2));
}

// Built once on first use and shared by both copy benchmarks, outside their timed loops.
Lumadex::AcnPriorityBuffer const& Priorities()
{
    static Lumadex::AcnPriorityBuffer const buffer = [] {
        Lumadex::AcnPriorityBuffer b;
        // The product is cut to a byte: i = 7 gives 259, stored as 3. As 37 is odd, every byte
        // value occurs once in each run of 256 entries.
        for (unsigned int i = 0; i < Lumadex::AcnPriorityBuffer::Length; ++i)
            b[i] = static_cast<unsigned char>(i * 37);
        return b;
    }();
    return buffer;
}

void CopyToGut(benchmark::State& state)
{
    Lumadex::AcnPriorityBuffer const& buffer = Priorities();
    unsigned char frame[Lumadex::AcnPriorityBuffer::Length];
    for (auto _ : state) {
        buffer.CopyTo(frame, sizeof frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof frame));
}

void CopyToReference(benchmark::State& state)
{
    unsigned char source[Lumadex::AcnPriorityBuffer::Length];
    Priorities().CopyTo(source, sizeof source);
    unsigned char frame[sizeof source];
    for (auto _ : state) {
        // Makes the compiler assume that the source may have changed, so the copy can't be moved
        // out of the loop.
        benchmark::DoNotOptimize(source);
        std::memcpy(frame, source, sizeof frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof frame));
}

} // namespace

// The part before the slash pairs each benchmark with its reference in the results.
BENCHMARK(TimeCodeGut)->Name("TimeCode/gut");
BENCHMARK(TimeCodeReference)->Name("TimeCode/reference");
BENCHMARK(CopyToGut)->Name("CopyTo/gut");
BENCHMARK(CopyToReference)->Name("CopyTo/reference");
