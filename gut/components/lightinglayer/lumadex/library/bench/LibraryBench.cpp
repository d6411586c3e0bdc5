// The six conversions of a unit, over the scales of the built-in units,
// beside a straightforward double implementation of the same formulas.

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

GUT_TESTSUPPORT_COUNTING_NEW

namespace {

using Lumadex::Unit;

// actMin and actRange of the built-in units 0 to 5, 14 fraction bits.
constexpr int Scales[][2] = {
    {-6553600, 13107200}, {-11796480, 23592960}, {0, 262144000},
    {-8192000, 16384000}, {0, 1638400},          {-6553600, 13107200},
};
// Six here. Run() reads this many entries from the unit list it is given, so Units() and
// DoubleUnits() must both keep one entry per row of Scales, in the same order.
constexpr unsigned UnitCount = std::size(Scales);
constexpr unsigned InputCount = 1024;

std::vector<Unit> const& Units()
{
    static std::vector<Unit> const units = [] {
        std::vector<Unit> made;
        for (auto const& scale : Scales)
            made.emplace_back(L"", L"", scale[0], scale[1]);
        return made;
    }();
    return units;
}

// 16-bit values, the full scale 0xFFFF among them.
std::vector<unsigned> const& UnitInputs()
{
    // The product wraps modulo 2^32 and its upper 16 bits are kept, which scatters the values: i =
    // 1 gives 40503. Every 64th entry is 0xFFFF instead, 16 of the 1024.
    static std::vector<unsigned> const in = [] {
        std::vector<unsigned> values;
        for (unsigned i = 0; i < InputCount; ++i)
            values.push_back(i % 64 == 0 ? 0xFFFF : (i * 2654435761u) >> 16);
        return values;
    }();
    return in;
}

// Actual values per unit over its scale and an eighth beyond each end, so
// that both clamps are taken.
std::vector<int> const& ActualInputs(unsigned unit)
{
    static std::vector<std::vector<int>> const in = [] {
        std::vector<std::vector<int>> all;
        for (auto const& scale : Scales) {
            std::vector<int>& values = all.emplace_back();
            // For the scale {0, 1638400} the values start at -204800 and span 2048000, so they
            // stay just below 1843200, an eighth past the top.
            double const low = scale[0] - scale[1] / 8.0;
            double const span = scale[1] * 1.25;
            for (unsigned i = 0; i < InputCount; ++i)
                values.push_back(static_cast<int>(low + span * ((i * 2654435761u) % 65536) / 65536.0));
        }
        return all;
    }();
    return in[unit];
}

// Offsets over -actRange to +actRange and a little beyond.
std::vector<int> const& OffsetInputs(unsigned unit)
{
    static std::vector<std::vector<int>> const in = [] {
        std::vector<std::vector<int>> all;
        for (auto const& scale : Scales) {
            // This reference holds only until the next emplace_back on the outer vector, so it is
            // taken anew for each scale.
            std::vector<int>& values = all.emplace_back();
            for (unsigned i = 0; i < InputCount; ++i)
                values.push_back(static_cast<int>(scale[1] * (2.25 * ((i * 2654435761u) % 65536) / 65536.0 - 1.125)));
        }
        return all;
    }();
    return in[unit];
}

// 0xFFFF stands for the whole scale, 65536 steps, so the largest input reaches the end of the
// range exactly. On unit 0 it gives 6553600; counted as 65535 it would stop at 6553400.
double Full(unsigned u)
{
    return u == 0xFFFF ? 65536.0 : double(u);
}

// The cast drops the fraction, which equals rounding down only from zero up; the callers return 0
// for anything below their range before they get here.
unsigned Clamp16(double q)
{
    return q >= 65535.0 ? 0xFFFF : static_cast<unsigned>(q);
}

// The same formulas in double.
struct DoubleUnit {
    double min, range;

    // On unit 0 one step is 13107200 / 65536 = 200, so 0x8000 gives -6553600 + 6553600 = 0. Each
    // range in Scales is a multiple of 65536, so these products are whole and floor changes
    // nothing for them.
    int UnitVal2ActVal(unsigned u) const { return static_cast<int>(std::floor(min + range * Full(u) / 65536.0)); }
    unsigned ActVal2UnitVal(int a) const
    {
        if (a < min)
            return 0;
        if (a >= min + range)
            return 0xFFFF;
        // Multiplying before dividing is exact in double for these scales, while the product would
        // not fit a 32-bit int. On unit 0, a = 0 gives 6553600 * 65536 / 13107200 = 32768.
        return Clamp16((a - min) * 65536.0 / range);
    }
    int UnitRange2ActVal(unsigned u) const { return static_cast<int>(std::floor(range * Full(u) / 65536.0)); }
    unsigned ActVal2UnitRange(int a) const
    {
        if (a < 0)
            return 0;
        if (a >= range)
            return 0xFFFF;
        return Clamp16(a * 65536.0 / range);
    }
    int UnitOffset2ActVal(unsigned u) const
    {
        // Zero offset sits at 0x8000: 0 maps to -range, 0xFFFF to +range, and on unit 0 each step
        // is worth 400, twice that of the plain range.
        return static_cast<int>(std::floor(2 * range * Full(u) / 65536.0) - range);
    }
    unsigned ActVal2UnitOffset(int a) const
    {
        if (a < -range)
            return 0;
        if (a >= range)
            return 0xFFFF;
        return Clamp16((a + range) * 65536.0 / (2 * range));
    }
};

std::vector<DoubleUnit> const& DoubleUnits()
{
    static std::vector<DoubleUnit> const units = [] {
        std::vector<DoubleUnit> made;
        for (auto const& scale : Scales)
            made.push_back({double(scale[0]), double(scale[1])});
        return made;
    }();
    return units;
}

// Calls `convert(unit, input)` for each unit in turn and the inputs of each
// in turn: the call of the loop, one per iteration.
template <class UnitT, class Inputs, class Convert>
void Run(benchmark::State& state, std::vector<UnitT> const& units, Inputs inputs, Convert convert)
{
    // Fetching the pointers here builds the input tables before the loop is timed. They stay valid
    // because `inputs` returns references to static vectors that nothing changes afterwards; each
    // must hold at least InputCount values.
    std::vector<typename std::remove_cvref_t<decltype(inputs(0u))>::value_type const*> data;
    for (unsigned u = 0; u < UnitCount; ++u)
        data.push_back(inputs(u).data());
    unsigned i = 0;
    testsupport::AllocationCounter const counter;
    for (auto _ : state) {
        // The unit changes on every call and the input after each round of units: i = 0 to 5 put
        // input 0 to units 0 to 5, and i = 6 puts input 1 to unit 0. The pattern repeats after
        // 6144 calls.
        unsigned const u = i % UnitCount;
        benchmark::DoNotOptimize(convert(units[u], data[u][(i / UnitCount) % InputCount]));
        ++i;
    }
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

// The return types are spelled out as references because a deduced one would return a copy,
// leaving Run() with pointers into a destroyed vector.
auto const unitValues = [](unsigned) -> std::vector<unsigned> const& { return UnitInputs(); };
auto const actualValues = [](unsigned u) -> std::vector<int> const& { return ActualInputs(u); };
auto const offsetValues = [](unsigned u) -> std::vector<int> const& { return OffsetInputs(u); };

// `name` is both the method called and the benchmark's label, so DoubleUnit has to spell its
// methods exactly as Unit does.
#define UNIT_BENCH(name, inputs)                                                                                       \
    void name##_gut(benchmark::State& state)                                                                           \
    {                                                                                                                  \
        Run(state, Units(), inputs, [](Unit const& unit, auto v) { return unit.name(v); });                            \
    }                                                                                                                  \
    BENCHMARK(name##_gut)->Name(#name "/gut");                                                                         \
    void name##_reference(benchmark::State& state)                                                                     \
    {                                                                                                                  \
        Run(state, DoubleUnits(), inputs, [](DoubleUnit const& unit, auto v) { return unit.name(v); });                \
    }                                                                                                                  \
    BENCHMARK(name##_reference)->Name(#name "/reference");

// ActVal2UnitRange takes the offset inputs because their negative half exercises its return of 0
// and those from actRange up its return of 0xFFFF.
UNIT_BENCH(UnitVal2ActVal, unitValues)
UNIT_BENCH(ActVal2UnitVal, actualValues)
UNIT_BENCH(UnitRange2ActVal, unitValues)
UNIT_BENCH(ActVal2UnitRange, offsetValues)
UNIT_BENCH(UnitOffset2ActVal, unitValues)
UNIT_BENCH(ActVal2UnitOffset, offsetValues)

} // namespace
