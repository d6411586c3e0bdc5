// The integrity check's rebuild of the palettes' usage records: 10,000 cues
// that each refer to 10 of 200 palettes, every cue added to the record of
// each of its palettes, one cue after another, beside plain vectors of the
// same ids that skip an id when it is the vector's last.

#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr unsigned int Cues = 10000;
constexpr unsigned int PalettesPerCue = 10;
constexpr unsigned int RecordPalettes = 200;

// The palettes of each cue, a few of them named twice.
std::vector<std::vector<unsigned int>> const& CuePalettes()
{
    static std::vector<std::vector<unsigned int>> const uses = [] {
        std::mt19937 random(86);
        std::vector<std::vector<unsigned int>> all(Cues);
        for (auto& palettes : all)
            for (unsigned int i = 0; i < PalettesPerCue; ++i)
                palettes.push_back(random() % RecordPalettes);
        return all;
    }();
    return uses;
}

void RebuildGut(benchmark::State& state)
{
    auto const& uses = CuePalettes();
    for (auto _ : state) {
        std::vector<Lumadex::UsageRecords> records(RecordPalettes);
        for (unsigned int cue = 0; cue < Cues; ++cue)
            for (unsigned int palette : uses[cue])
                records[palette].AddRebuiltUsage(Lumadex::CUE_ID_SPACE, cue);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Cues * PalettesPerCue));
}

void RebuildReference(benchmark::State& state)
{
    auto const& uses = CuePalettes();
    for (auto _ : state) {
        std::vector<std::vector<unsigned int>> records(RecordPalettes);
        for (unsigned int cue = 0; cue < Cues; ++cue)
            for (unsigned int palette : uses[cue]) {
                std::vector<unsigned int>& ids = records[palette];
                if (ids.empty() || ids.back() != cue)
                    ids.push_back(cue);
            }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Cues * PalettesPerCue));
}

} // namespace

BENCHMARK(RebuildGut)->Name("UsageRebuild/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildReference)->Name("UsageRebuild/reference")->Unit(benchmark::kMillisecond);
