// The overlap check of a definition's feature of 256 spans, which compares
// every pair, beside a sort of the same spans by start and one sweep over
// neighbours, which gives the same answer for spans that neither nest nor
// overlap.

#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using testsupport::CompilerShow;

constexpr unsigned int MetaRangeCount = 256;
constexpr unsigned int FuncId = 30;

// Spans that touch but never overlap, added in a scattered order.
Lumadex::MetaParamFeature const& Feature()
{
    static Lumadex::MetaParamFeature const feature = [] {
        Lumadex::MetaParamFeature f(0, false);
        for (unsigned int i = 0; i < MetaRangeCount; ++i) {
            int const slot = static_cast<int>((i * 97u) % MetaRangeCount);
            Lumadex::MetaDmxEntry const entry(0, i, i + 1, 0, Lumadex::DmxQualifier());
            f.AddMetaParamRange(Lumadex::ActValRange(slot * 100, 100), &entry);
        }
        return f;
    }();
    return feature;
}

// Whether no two spans overlap: sorted by start, each ends where or before
// the next starts.
bool SweepAccepts(Lumadex::MetaParamFeature const& feature, std::vector<std::pair<std::int64_t, std::int64_t>>& spans)
{
    spans.clear();
    for (Lumadex::MetaParamRange const& r : feature.metaParamRanges)
        spans.emplace_back(r.actValRange.baseOrVal.data,
                           std::int64_t{r.actValRange.baseOrVal.data} + r.actValRange.range.data);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i - 1].second > spans[i].first)
            return false;
    return true;
}

// The show the check looks its function up in, made and owned by the
// benchmark, so that benchmarks run in any order each on its own show.
std::unique_ptr<CompilerShow> MakeMetaParamShow()
{
    auto s = std::make_unique<CompilerShow>();
    s->AddFunction(FuncId, L"Zoom", {{L"Width", CompilerShow::Span}});
    s->Open();
    return s;
}

void CheckRangeOverlaps_gut(benchmark::State& state)
{
    auto const show = MakeMetaParamShow();
    Lumadex::MetaParamFeature feature = Feature();
    for (auto _ : state) {
        feature.CheckRangeOverlaps(FuncId);
        benchmark::DoNotOptimize(feature.metaParamRanges.size());
    }
    if (feature.metaParamRanges.size() != MetaRangeCount)
        state.SkipWithError("the check changed the ranges");
    state.SetItemsProcessed(state.iterations());
}

void CheckRangeOverlaps_reference(benchmark::State& state)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(MetaRangeCount);
    for (auto _ : state)
        if (!SweepAccepts(Feature(), spans))
            state.SkipWithError("the sweep refused the spans");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(CheckRangeOverlaps_gut)->Name("CheckRangeOverlaps/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(CheckRangeOverlaps_reference)->Name("CheckRangeOverlaps/reference")->Unit(benchmark::kMicrosecond);

} // namespace
