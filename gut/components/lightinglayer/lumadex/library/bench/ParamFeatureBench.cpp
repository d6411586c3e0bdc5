// The range queries of a parameter feature of 32 ranges, as the fixtures and
// the playback engine put them, beside a binary search (std::lower_bound)
// over the same ranges that gives the same answers.

#include "lightinglayer/lumadex/library/lumadex_param_feature.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Lumadex::ParamFeature;
using Lumadex::unitval;

constexpr unsigned int FeatureRangeCount = 32;
// 32 ranges at this pitch cover 65536 values, the whole 16-bit scale, so v / Pitch is a valid
// range index for every 16-bit v.
constexpr unsigned int Pitch = 2048;
// Gaps between the ranges, so that correction has work to do.
constexpr unsigned int Width = 1500;
// Run() wraps its index at this count, so Inputs() and InRange() must both hold this many values.
constexpr unsigned int FeatureInputCount = 1024;

// The ranges are added in ascending order without overlap, which the binary search in SortedRanges
// depends on.
ParamFeature const& RangedFeature()
{
    static ParamFeature const feature = [] {
        ParamFeature f;
        for (unsigned int i = 0; i < FeatureRangeCount; ++i) {
            Lumadex::ParamRange range;
            range.unitMin.Set(3, i * Pitch);
            range.unitRange.Set(3, Width);
            f.paramRanges.push_back(range);
        }
        f.offsetVal.Set(3, 0x8000);
        return f;
    }();
    return feature;
}

// Values over the whole scale, in the ranges and between them.
std::vector<unitval> const& Inputs()
{
    static std::vector<unitval> const in = [] {
        std::vector<unitval> values;
        for (unsigned int i = 0; i < FeatureInputCount; ++i)
            values.push_back((i * 2654435761u) >> 16);
        return values;
    }();
    return in;
}

// Values in a range, for stepping.
std::vector<unitval> const& InRange()
{
    static std::vector<unitval> const in = [] {
        std::vector<unitval> values;
        // The quotient picks the range and the remainder a place from 0 to Width in it. 40503 lies
        // in the gap after range 19, and becomes 38912 + 40503 % 1501 = 40389, inside that range.
        for (unitval v : Inputs())
            values.push_back(v / Pitch * Pitch + v % (Width + 1));
        return values;
    }();
    return in;
}

// The same ranges as sorted ends, searched by halving.
struct SortedRanges {
    // Both lists ascend and run in parallel: entry i of each belongs to range i, so a position
    // found in one is the range's id.
    std::vector<unitval> lows;
    std::vector<unitval> highs;

    SortedRanges()
    {
        for (Lumadex::ParamRange const& range : RangedFeature().paramRanges) {
            lows.push_back(range.Low());
            highs.push_back(range.High());
        }
    }

    // The first range whose end is not below the value.
    unsigned int Candidate(unitval v) const
    {
        // A value above the last end gives highs.size(), so callers test the index before reading
        // lows with it.
        return static_cast<unsigned int>(std::lower_bound(highs.begin(), highs.end(), v) - highs.begin());
    }
    unsigned int Val2RangeId(unitval v) const
    {
        unsigned int const i = Candidate(v);
        // The candidate's end is known to be high enough, so only its start is left to test. 40503
        // gets candidate 20, which starts at 40960, and so lies in no range: 0xFFFFFFFF.
        return i < highs.size() && lows[i] <= v ? i : 0xFFFFFFFF;
    }
    void CorrectValueToRange(unitval v, unitval& corrected) const
    {
        unsigned int const i = Candidate(v);
        if (i < highs.size() && lows[i] <= v) {
            corrected = v;
            return;
        }
        // Between range i - 1 and range i: the nearer end, the earlier on a tie.
        unitval const below = i > 0 ? v - highs[i - 1] : 0xFFFFFFFF;
        // A missing neighbour counts as 0xFFFFFFFF away, so the one that exists wins; at least one
        // range is needed. With range 19 ending at 40412, the value 40503 is 91 above it and 457
        // below range 20, and is corrected to 40412.
        unitval const above = i < highs.size() ? lows[i] - v : 0xFFFFFFFF;
        corrected = below <= above ? highs[i - 1] : lows[i];
    }
    unitval BumpRangeValue(unitval v, bool up) const
    {
        unsigned int const i = Val2RangeId(v);
        if (i == 0xFFFFFFFF)
            return 0xFFFFFFFF;
        unsigned int const last = static_cast<unsigned int>(lows.size()) - 1;
        // The result is the start of the neighbouring range, whatever the place of v in its own,
        // and it wraps round: up from range 31 gives 0, down from range 0 gives 63488.
        return lows[up ? (i == last ? 0 : i + 1) : (i == 0 ? last : i - 1)];
    }
};

// Built on the first call, from RangedFeature(), so both sides search the same bounds.
SortedRanges const& Sorted()
{
    static SortedRanges const sorted;
    return sorted;
}

// Times `query` over the inputs, one call per iteration, after checking
// that both sides agree on every input.
template <class Query, class Check>
void Run(benchmark::State& state, std::vector<unitval> const& inputs, Query query, Check agrees)
{
    // This pass also builds the static tables on both sides, so their construction falls neither
    // in the timing nor after the counter is made.
    for (unitval v : inputs)
        if (!agrees(v)) {
            state.SkipWithError("the reference gives another answer");
            return;
        }
    unsigned int i = 0;
    testsupport::AllocationCounter const counter;
    for (auto _ : state) {
        // The query also gets i, from which the bump benchmarks take their direction. As the input
        // count is even, a given input is always stepped the same way.
        benchmark::DoNotOptimize(query(inputs[i % FeatureInputCount], i));
        ++i;
    }
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

// The ids are compared as they are, so a value in no range agrees only if the feature reports
// 0xFFFFFFFF too.
auto const sameRange = [](unitval v) { return RangedFeature().Val2RangeId(v).id == Sorted().Val2RangeId(v); };
auto const sameCorrection = [](unitval v) {
    unitval ours = 0;
    unitval theirs = 0;
    RangedFeature().CorrectValueToRange(v, ours);
    Sorted().CorrectValueToRange(v, theirs);
    return ours == theirs;
};
// Both directions are checked for every input, though the timed loop takes just one for each.
auto const sameBump = [](unitval v) {
    return RangedFeature().BumpRangeValue(v, true) == Sorted().BumpRangeValue(v, true) &&
           RangedFeature().BumpRangeValue(v, false) == Sorted().BumpRangeValue(v, false);
};

void Val2RangeId_gut(benchmark::State& state)
{
    Run(
        state, Inputs(), [](unitval v, unsigned int) { return RangedFeature().Val2RangeId(v).id; }, sameRange);
}
void Val2RangeId_reference(benchmark::State& state)
{
    Run(
        state, Inputs(), [](unitval v, unsigned int) { return Sorted().Val2RangeId(v); }, sameRange);
}

void CorrectValueToRange_gut(benchmark::State& state)
{
    Run(
        state, Inputs(),
        [](unitval v, unsigned int) {
            // Returning the corrected value hands it to DoNotOptimize in Run(), so the work behind
            // it cannot be dropped.
            unitval corrected = 0;
            RangedFeature().CorrectValueToRange(v, corrected);
            return corrected;
        },
        sameCorrection);
}
void CorrectValueToRange_reference(benchmark::State& state)
{
    Run(
        state, Inputs(),
        [](unitval v, unsigned int) {
            unitval corrected = 0;
            Sorted().CorrectValueToRange(v, corrected);
            return corrected;
        },
        sameCorrection);
}

void BumpRangeValue_gut(benchmark::State& state)
{
    // The inputs all lie in ranges: for any other value the reference returns before it steps, and
    // the stepping would go unmeasured. Odd calls go up, even ones down.
    Run(
        state, InRange(), [](unitval v, unsigned int i) { return RangedFeature().BumpRangeValue(v, i & 1); }, sameBump);
}
void BumpRangeValue_reference(benchmark::State& state)
{
    Run(
        state, InRange(), [](unitval v, unsigned int i) { return Sorted().BumpRangeValue(v, i & 1); }, sameBump);
}

BENCHMARK(Val2RangeId_gut)->Name("Val2RangeId/gut");
BENCHMARK(Val2RangeId_reference)->Name("Val2RangeId/reference");
BENCHMARK(CorrectValueToRange_gut)->Name("CorrectValueToRange/gut");
BENCHMARK(CorrectValueToRange_reference)->Name("CorrectValueToRange/reference");
BENCHMARK(BumpRangeValue_gut)->Name("BumpRangeValue/gut");
BENCHMARK(BumpRangeValue_reference)->Name("BumpRangeValue/reference");

} // namespace
