// A look's summaries and its filtered copy at editing sizes. The kind
// letters and the timing cache of a 10,000-element look, each beside a loop
// over the same elements with a hash-map look-up per element; and 1,000
// fixtures of 20 functions copied to 1,000 others through mappings, their
// references to 10 palettes of 2,000 elements each checked against the
// destination, beside a plain copy of the pack.

#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::Lkel;
using Lumadex::Look;
using testsupport::MiniShow;

constexpr unsigned int summaryElements = 10000;
constexpr unsigned int copiedFixtures = 1000;
constexpr unsigned int copiedFunctions = 20;
constexpr unsigned int palettes = 10;
constexpr unsigned int paletteFixtures = 1000;
// Function ids of the look: the mini show's, again and again.
constexpr unsigned int summaryFunctions[] = {MiniShow::Intensity, MiniShow::Pan,         MiniShow::Tilt,
                                             MiniShow::Cyan,      MiniShow::Magenta,     MiniShow::ColourWheel,
                                             MiniShow::Gobo,      MiniShow::GoboRotation};

// 1,250 targets of 8 functions, a quarter of them timed with one of four
// timings.
Look SummaryLook()
{
    std::vector<Lkel> elements;
    for (unsigned int i = 0; i < summaryElements; ++i) {
        Lkel element = testsupport::ValueElement(i / std::size(summaryFunctions),
                                                 summaryFunctions[i % std::size(summaryFunctions)], 0, i);
        if (i % 4 == 0)
            element = testsupport::TimedElement(element, 1000 * (i % 16 / 4), 100);
        elements.push_back(element);
    }
    Look look;
    testsupport::BuildPack(look.progPack, elements);
    return look;
}

// Palette p programs functions 1 and 2 of fixtures 1 to 1,000.
void StorePalettes(testsupport::CurrentShow& show)
{
    for (unsigned int p = 0; p < palettes; ++p) {
        std::vector<Lkel> elements;
        for (unsigned int fixture = 1; fixture <= paletteFixtures; ++fixture)
            for (unsigned int funcId : {1u, 2u})
                elements.push_back(testsupport::ValueElement(fixture, funcId, 0, p));
        auto* body = new Lumadex::PaletteBody;
        testsupport::BuildPack(body->look.progPack, elements);
        show.Store(Lumadex::PaletteBody::ArrayId, p, body);
    }
}

// Fixtures 1 to 1,000 of functions 1 to 20, those of functions 1 and 2
// referring to a palette.
Look CopiedLook()
{
    std::vector<Lkel> elements;
    for (unsigned int fixture = 1; fixture <= copiedFixtures; ++fixture)
        for (unsigned int funcId = 1; funcId <= copiedFunctions; ++funcId) {
            Lkel element = testsupport::ValueElement(fixture, funcId, 0, fixture);
            if (funcId <= 2)
                element.Header().SetSettingPaletteId(fixture % palettes);
            elements.push_back(element);
        }
    Look look;
    testsupport::BuildPack(look.progPack, elements);
    return look;
}

void KindGut(benchmark::State& state)
{
    MiniShow show;
    Look const look = SummaryLook();
    for (auto _ : state)
        benchmark::DoNotOptimize(look.GenerateKind(false).data);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

// The kinds by function in a hash map, looked up for every element.
void KindReference(benchmark::State& state)
{
    Look const look = SummaryLook();
    std::unordered_map<std::uint32_t, unsigned int> kinds;
    for (unsigned int funcId : summaryFunctions)
        kinds[funcId] = 1u << (funcId % 7);
    for (auto _ : state) {
        unsigned int kind = 0;
        for (Lkel const& lkel : look.progPack) {
            auto const found = kinds.find(lkel.Header().GetFuncId());
            if (found != kinds.end())
                kind |= found->second;
            if (lkel.Header().GetTimingType() != Basic::NO_TIMING)
                kind |= Lumadex::Kind::Time;
        }
        benchmark::DoNotOptimize(kind);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

void TimingGut(benchmark::State& state)
{
    MiniShow show;
    Look const look = SummaryLook();
    Lumadex::TimeCache cache;
    for (auto _ : state) {
        look.GetCachedTiming(cache);
        benchmark::DoNotOptimize(cache.totalTimeIn.data);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

// Each element's timing read, its fade pair looked up in a hash set, the
// totals kept.
void TimingReference(benchmark::State& state)
{
    Look const look = SummaryLook();
    std::unordered_set<std::uint64_t> fades;
    for (auto _ : state) {
        fades.clear();
        unsigned int totalIn = 0, totalOut = 0;
        for (Lkel const& lkel : look.progPack) {
            Lumadex::Timing const timing = lkel.GetTiming();
            fades.insert(std::uint64_t{timing.inTimeData.fade.data} << 32 | timing.outTimeData.fade.data);
            totalIn = std::max(totalIn, timing.inTimeData.fade.data + timing.inTimeData.delay.data);
            totalOut = std::max(totalOut, timing.outTimeData.fade.data + timing.outTimeData.delay.data);
        }
        benchmark::DoNotOptimize(totalIn + totalOut + fades.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

void MappedCopyGut(benchmark::State& state)
{
    MiniShow show({Lumadex::PaletteBody::ArrayId}, &StorePalettes);
    Lumadex::PaletteBody::parray = show.Show().Array(Lumadex::PaletteBody::ArrayId);
    Look const look = CopiedLook();
    qor::vector<Lumadex::FOGMapping> mappings;
    for (unsigned int fixture = 1; fixture <= copiedFixtures; ++fixture)
        mappings.push_back({fixture, fixture + copiedFixtures});
    for (auto _ : state) {
        Look copy;
        Look::smart_iterator it = look.GetSmartIterator();
        it.SetSelectionMask(mappings, false);
        copy.Merge(it, false, true);
        benchmark::DoNotOptimize(copy.progPack.size());
    }
    Lumadex::PaletteBody::parray = Comm::ArrayRef();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

void MappedCopyReference(benchmark::State& state)
{
    Look const look = CopiedLook();
    for (auto _ : state) {
        Lumadex::Pack<Lkel> copy;
        copy.Copy(look.progPack);
        benchmark::DoNotOptimize(copy.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * look.progPack.size()));
}

} // namespace

BENCHMARK(KindGut)->Name("LookKind/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(KindReference)->Name("LookKind/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(TimingGut)->Name("LookTiming/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(TimingReference)->Name("LookTiming/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(MappedCopyGut)->Name("MappedCopy/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(MappedCopyReference)->Name("MappedCopy/reference")->Unit(benchmark::kMillisecond);
