// The overlap check of a definition's feature: on 256 spans that neither
// nest nor overlap, beside a sort of the same spans by start and one sweep
// over neighbours, which gives the same answer; and on 32 spans that each
// hold 7 nested ones, where every pair is compared and each outer span is
// cut around what it holds, beside a hand-written sort and sweep that cuts
// the same pieces with the same DMX values.

#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using testsupport::CompilerShow;

constexpr unsigned int MetaRangeCount = 256;
constexpr unsigned int FuncId = 30;
constexpr int Outers = 32;
constexpr int Inners = 7;
constexpr int OuterExtent = 1000;
constexpr int InnerStep = 100;
constexpr int InnerOffset = 20;
constexpr int InnerExtent = 50;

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

// Outer spans of 0-255 in DMX, each holding inner ones of a fixed value,
// added outer first in a scattered order.
Lumadex::MetaParamFeature const& NestedFeature()
{
    static Lumadex::MetaParamFeature const feature = [] {
        Lumadex::MetaParamFeature f(0, false);
        for (int i = 0; i < Outers; ++i) {
            int const o = (i * 13) % Outers;
            Lumadex::MetaDmxEntry const outer(0, 0, 255, 0, Lumadex::DmxQualifier());
            f.AddMetaParamRange(Lumadex::ActValRange(o * OuterExtent, OuterExtent), &outer);
            for (int j = 0; j < Inners; ++j) {
                Lumadex::MetaDmxEntry const inner(0, static_cast<unsigned int>(j), Lumadex::MetaDmxEntry::FixedValue, 0,
                                                  Lumadex::DmxQualifier());
                f.AddMetaParamRange(Lumadex::ActValRange(o * OuterExtent + j * InnerStep + InnerOffset, InnerExtent),
                                    &inner);
            }
        }
        return f;
    }();
    return feature;
}

// A range as the cut leaves it: its start, extent and first DMX values.
using Piece = std::tuple<std::int64_t, std::int64_t, unsigned int, unsigned int>;

// The nested spans cut by hand: sorted by start and, at one start, longest
// first, each span that holds the ones after it is cut into the gaps
// between them from its start on, each cut taken from what is left of it,
// its continuous DMX value there the share of the way through what is left.
void CutByHand(Lumadex::MetaParamFeature const& feature, std::vector<Piece>& spans, std::vector<Piece>& pieces)
{
    spans.clear();
    pieces.clear();
    for (Lumadex::MetaParamRange const& r : feature.metaParamRanges) {
        Lumadex::MetaDmxEntry const& e = *r.metaDmxEntries.begin();
        spans.emplace_back(r.actValRange.baseOrVal.data, r.actValRange.range.data, e.field1, e.field2);
    }
    std::sort(spans.begin(), spans.end(), [](Piece const& a, Piece const& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) > std::get<1>(b);
    });
    for (std::size_t i = 0; i < spans.size();) {
        // What is left of the span: its start, end and DMX values there.
        // Plain variables: a lambda below takes them, which clang 14 allows
        // no structured binding.
        auto s = std::get<0>(spans[i]);
        auto const l = std::get<1>(spans[i]);
        auto d1 = std::get<2>(spans[i]);
        auto const d2 = std::get<3>(spans[i]);
        std::int64_t const e = s + l;
        std::size_t next = i + 1;
        for (; next < spans.size() && std::get<0>(spans[next]) + std::get<1>(spans[next]) <= e; ++next) {
            std::int64_t const a = std::get<0>(spans[next]);
            std::int64_t const b = a + std::get<1>(spans[next]);
            std::int64_t const left = e - s;
            auto value = [&](std::int64_t at) {
                return static_cast<unsigned int>(d1 + (at - s) * 100 / left * (std::int64_t{d2} - d1) / 100);
            };
            if (a > s)
                pieces.emplace_back(s, a - s, d1, value(a));
            // The piece a held span covers is the held span itself.
            pieces.push_back(spans[next]);
            d1 = value(b);
            s = b;
        }
        if (next == i + 1)
            pieces.push_back(spans[i]);
        else if (s < e)
            pieces.emplace_back(s, e - s, d1, d2);
        i = next;
    }
}

// The ranges the check left, in the hand cut's terms and order.
std::vector<Piece> PiecesOf(Lumadex::MetaParamFeature const& feature)
{
    std::vector<Piece> pieces;
    for (Lumadex::MetaParamRange const& r : feature.metaParamRanges) {
        Lumadex::MetaDmxEntry const& e = *r.metaDmxEntries.begin();
        pieces.emplace_back(r.actValRange.baseOrVal.data, r.actValRange.range.data, e.field1, e.field2);
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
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

void NestedOverlaps_gut(benchmark::State& state)
{
    auto const show = MakeMetaParamShow();
    std::vector<Piece> pieces;
    for (auto _ : state) {
        state.PauseTiming();
        Lumadex::MetaParamFeature feature = NestedFeature();
        state.ResumeTiming();
        feature.CheckRangeOverlaps(FuncId);
        state.PauseTiming();
        pieces = PiecesOf(feature);
        state.ResumeTiming();
    }
    std::vector<Piece> spans;
    std::vector<Piece> byHand;
    CutByHand(NestedFeature(), spans, byHand);
    std::sort(byHand.begin(), byHand.end());
    if (pieces != byHand)
        state.SkipWithError("the check and the hand cut left different ranges");
    state.counters["ranges"] = static_cast<double>(pieces.size());
}

void NestedOverlaps_reference(benchmark::State& state)
{
    std::vector<Piece> spans;
    std::vector<Piece> pieces;
    spans.reserve(NestedFeature().metaParamRanges.size());
    for (auto _ : state) {
        CutByHand(NestedFeature(), spans, pieces);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.counters["ranges"] = static_cast<double>(pieces.size());
}

BENCHMARK(CheckRangeOverlaps_gut)->Name("CheckRangeOverlaps/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(CheckRangeOverlaps_reference)->Name("CheckRangeOverlaps/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(NestedOverlaps_gut)->Name("CheckRangeOverlapsNested/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(NestedOverlaps_reference)->Name("CheckRangeOverlapsNested/reference")->Unit(benchmark::kMicrosecond);

} // namespace
