// The engine's three lookups over a held table, beside the same
// interpolation written by hand over a plain array of 257 entries (the
// effect table's also alternately with it in one run); and the
// building of every built-in item's table on a new show, beside the same
// curves sampled into tables in memory, without the database.

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "system/xtti/xtti.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/lumadex/ShowServer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Lumadex::Curve;

// Lookups in one pass. The position and output vectors have this size, and the item counts
// multiply by it, so the reported rate is for single lookups.
constexpr std::size_t Calls = 4096;

// The seed is fixed, so both sides of a comparison look up the same positions in the same order.
// Random order keeps the access from being a plain walk along the table.
std::vector<std::uint32_t> Positions()
{
    std::mt19937 random(11);
    std::vector<std::uint32_t> positions(Calls);
    // The upper limit keeps p >> 8 at 255 or less, so the entry after it is at most 256, the last
    // of the 257 in Plain. A larger position would read past the array in the reference loops.
    for (std::uint32_t& p : positions)
        p = std::uniform_int_distribution<std::uint32_t>(0, 0xFFFF)(random);
    return positions;
}

// Makes the curve from its generator, owns it while the table is filled, and returns the filled
// table. The kind chooses the entry format and has to suit the type T. A caller passes its own
// table where the size must be given, as SineTable does.
template <class T>
T Built(Lumadex::CurveGenerator shape, Curve::TableKind kind, T table = T())
{
    std::unique_ptr<Curve> const curve(shape());
    Lumadex::FillInterpolationTable(table, *curve, Curve::tableFormatData[kind]);
    return table;
}

// The entries in a plain array, as a hand-written engine would hold them.
struct Plain {
    // Copies 514 bytes without asking for the table's size, so the table must hold at least 257
    // entries of 16 bits. The copy also lets the source be a temporary.
    explicit Plain(Lumadex::InterpolationTable const& table) { std::memcpy(e, table.data(), sizeof e); }
    std::int16_t e[257];
};

void ConvertGut(benchmark::State& state)
{
    Lumadex::ConvTable const table = Built<Lumadex::ConvTable>(&Lumadex::_CreateLinearCurve, Curve::Conversion);
    std::vector<std::uint32_t> const levels = Positions();
    std::vector<std::uint32_t> out(Calls);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Calls; ++i)
            out[i] = table.Convert(levels[i]);
        // These two make the compiler treat the results as read and memory as changed; without
        // them it could drop the loop or move its stores out of the pass.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Calls));
}

void ConvertReference(benchmark::State& state)
{
    Plain const table(Built<Lumadex::ConvTable>(&Lumadex::_CreateLinearCurve, Curve::Conversion));
    std::vector<std::uint32_t> const levels = Positions();
    std::vector<std::uint32_t> out(Calls);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Calls; ++i) {
            std::uint32_t const l = levels[i];
            // Conversion entries are unsigned, so they go through uint16_t before widening;
            // otherwise an entry from 0x8000 up would turn negative. The high byte of the level
            // picks the entry, the low byte the way to the next one.
            std::int32_t const e0 = static_cast<std::uint16_t>(table.e[l >> 8]);
            std::int32_t const e1 = static_cast<std::uint16_t>(table.e[(l >> 8) + 1]);
            // With entries 1000 and 1100 and a low byte of 128, this gives 1000 + (100 * 128 >> 8)
            // = 1050, doubled to 2100.
            out[i] = 2u * static_cast<std::uint16_t>(e0 + (((e1 - e0) * static_cast<std::int32_t>(l & 0xFF)) >> 8));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Calls));
}

void CrossfadeGut(benchmark::State& state)
{
    // The lookups run between the fixed levels 0x1000 and 0xF000, the same pair the reference has
    // written into its formula.
    Lumadex::CrossfadeTable const table =
        Built<Lumadex::CrossfadeTable>(&Lumadex::_CreateDampedCurve, Curve::Crossfade);
    std::vector<std::uint32_t> const positions = Positions();
    std::vector<std::uint32_t> out(Calls);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Calls; ++i)
            out[i] = table.Crossfade(0x1000, 0xF000, positions[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Calls));
}

void CrossfadeReference(benchmark::State& state)
{
    Plain const table(Built<Lumadex::CrossfadeTable>(&Lumadex::_CreateDampedCurve, Curve::Crossfade));
    std::vector<std::uint32_t> const positions = Positions();
    std::vector<std::uint32_t> out(Calls);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Calls; ++i) {
            std::uint32_t const p = positions[i];
            // Unlike the conversion entries these are signed, so a curve may go below its start.
            std::int32_t const e0 = table.e[p >> 8];
            std::int32_t const e1 = table.e[(p >> 8) + 1];
            std::int32_t const v = e0 + (((e1 - e0) * static_cast<std::int32_t>(p & 0xFF)) >> 8);
            // An entry of 0x4000 is the full way: times 4 it is 0x10000, and the shift leaves the
            // whole difference 0xE000, which gives 0xF000. The product can pass 32 bits, hence the
            // 64-bit step.
            auto const r = static_cast<std::int32_t>(0x1000 + ((std::int64_t{v} * 4 * (0xF000 - 0x1000)) >> 16));
            // Entries above 0x4000 or below 0 overshoot the two levels, so the result is limited.
            // An entry of 0x5000 gives 0x1000 + 0x11800 = 0x12800, which becomes 0xFFFF.
            out[i] = r > 0xFFFF ? 0xFFFFu : r < 0 ? 0u : static_cast<std::uint32_t>(r);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Calls));
}

Lumadex::EffectTable SineTable()
{
    // The 8 matches the shift by 8 in the reference: 256 intervals and one closing entry, the 257
    // that Plain copies.
    return Built<Lumadex::EffectTable>(&Lumadex::_CreateSineCurve, Curve::Effect, Lumadex::EffectTable(8));
}

// The effect table's lookups of the phases, one call a pass.
class Lookups {
public:
    void operator()()
    {
        for (std::size_t i = 0; i < Calls; ++i)
            m_out[i] = m_table.Lookup(1000, m_phases[i]);
        benchmark::DoNotOptimize(m_out.data());
        benchmark::ClobberMemory();
    }

private:
    // Table, phases and output are made with the object, so a call does nothing but lookups and
    // allocates nothing.
    Lumadex::EffectTable const m_table = SineTable();
    std::vector<std::uint32_t> const m_phases = Positions();
    std::vector<std::int32_t> m_out = std::vector<std::int32_t>(Calls);
};

// The same interpolation by hand over the plain array.
class LookupsReference {
public:
    void operator()()
    {
        for (std::size_t i = 0; i < Calls; ++i) {
            std::uint32_t const p = m_phases[i];
            std::int32_t const e0 = m_table.e[p >> 8];
            std::int32_t const e1 = m_table.e[(p >> 8) + 1];
            std::int32_t const v = e0 + (((e1 - e0) * static_cast<std::int32_t>(p & 0xFF)) >> 8);
            // Here 0x8000 stands for the full amplitude: an entry of 0x4000 gives 16384 * 2 * 1000
            // >> 16 = 500. Negative entries give negative results, and nothing is limited.
            m_out[i] = static_cast<std::int32_t>((std::int64_t{v} * 2 * 1000) >> 16);
        }
        benchmark::DoNotOptimize(m_out.data());
        benchmark::ClobberMemory();
    }

private:
    Plain const m_table{SineTable()};
    std::vector<std::uint32_t> const m_phases = Positions();
    std::vector<std::int32_t> m_out = std::vector<std::int32_t>(Calls);
};

void LookupGut(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, Lookups(), Calls);
}

void LookupReference(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, LookupsReference(), Calls);
}

// Times both functors in one run, so a change in the machine's speed between two separate runs
// weighs less on the comparison.
void LookupPaired(benchmark::State& state)
{
    testsupport::PairedTiming::Run(state, Lookups(), LookupsReference());
}

// Every built-in item's table: the items are made once, the tables removed
// and built again each time.
void BuildTablesGut(benchmark::State& state)
{
    xtti::initialise();
    // The items' zone sets name zones, which the store maps.
    constexpr unsigned int zones = 10;
    testsupport::ShowServer show{{Lumadex::ConvTable::GetSchema(), Lumadex::ConvCurve::GetSchema(), Curve::GetSchema(),
                                  Lumadex::CrossfadeTable::GetSchema(), Lumadex::EffectTable::GetSchema(),
                                  Lumadex::CrossfadePath::GetSchema(), Lumadex::EffectCurve::GetSchema(),
                                  Lumadex::Directory::GetSchema(), Lumadex::MakeShowSchema(zones)}};
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed before the arrays are used.
    if (!show.Open()) {
        state.SkipWithError("the show did not open");
        return;
    }
    for (auto _ : state) {
        // Removing the old tables is left out of the time, so just the building from a show
        // without tables is measured.
        state.PauseTiming();
        for (unsigned int array :
             {Lumadex::ConvTable::ArrayId, Lumadex::CrossfadeTable::ArrayId, Lumadex::EffectTable::ArrayId}) {
            Comm::ObjectMap tables;
            // The entries are gathered in a local map first, so the loop does not walk the array
            // it is removing from.
            show.Array(array)->GetCache(tables);
            for (auto const& entry : tables)
                show.Array(array)->RemoveObject(entry.first, throw_off);
        }
        state.ResumeTiming();
        Lumadex::ConvCurve::BuildTables(show.Server());
        Lumadex::CrossfadePath::BuildTables(show.Server());
        Lumadex::EffectCurve::BuildTables(show.Server());
    }
    // One conversion curve, nine crossfade paths and twelve effect curves, as in the reference.
    // Both counts have to follow the built-in items, or the rates no longer compare.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 22));
}

void BuildTablesReference(benchmark::State& state)
{
    Lumadex::CurveGenerator const fades[] = {
        &Lumadex::_CreateLinearCurve, &Lumadex::_CreateStartCurve,   &Lumadex::_CreateEndCurve,
        &Lumadex::_CreateOverCurve,   &Lumadex::_CreateUnderCurve,   &Lumadex::_CreateDampedCurve,
        &Lumadex::_CreateBrakeCurve,  &Lumadex::_CreateSpeedupCurve, &Lumadex::_CreateShakeCurve};
    Lumadex::CurveGenerator const effects[] = {
        &Lumadex::_CreateSineCurve,     &Lumadex::_CreateTangentCurve, &Lumadex::_CreateStepCurve,
        &Lumadex::_CreateSawToothCurve, &Lumadex::_CreateRampCurve,    &Lumadex::_CreateInvRampCurve,
        &Lumadex::_CreateMarkOnCurve,   &Lumadex::_CreateMarkOffCurve, &Lumadex::_CreateSpiralCurve,
        &Lumadex::_CreateRand1Curve,    &Lumadex::_CreateRand2Curve,   &Lumadex::_CreateRand3Curve};
    std::vector<std::unique_ptr<Curve>> curves;
    // The order matters: the kind is chosen below by index, with the conversion curve at 0, the
    // fades at 1 to 9 and the effects from 10 to 21. A shape added to the fades moves that limit.
    curves.emplace_back(Lumadex::_CreateLinearCurve());
    for (auto const& shape : fades)
        curves.emplace_back(shape());
    for (auto const& shape : effects)
        curves.emplace_back(shape());
    for (auto _ : state) {
        for (std::size_t i = 0; i < curves.size(); ++i) {
            // A new table for each curve, so its allocation is part of the time. One table type
            // serves all three kinds, since the format is passed to the fill separately.
            Lumadex::EffectTable table(8);
            Curve::TableKind const kind = i == 0 ? Curve::Conversion : i <= 9 ? Curve::Crossfade : Curve::Effect;
            Lumadex::FillInterpolationTable(table, *curves[i], Curve::tableFormatData[kind]);
            benchmark::DoNotOptimize(table.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 22));
}

} // namespace

BENCHMARK(ConvertGut)->Name("Convert/gut");
BENCHMARK(ConvertReference)->Name("Convert/reference");
BENCHMARK(CrossfadeGut)->Name("Crossfade/gut");
BENCHMARK(CrossfadeReference)->Name("Crossfade/reference");
BENCHMARK(LookupGut)->Name("Lookup/gut");
BENCHMARK(LookupReference)->Name("Lookup/reference");
BENCHMARK(LookupPaired)->Name("Lookup/paired");
// Wall-clock time also counts waiting and work done on other threads, which the CPU time of the
// calling thread would miss.
BENCHMARK(BuildTablesGut)->Name("BuildTables/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTablesReference)->Name("BuildTables/reference")->UseRealTime()->Unit(benchmark::kMillisecond);
