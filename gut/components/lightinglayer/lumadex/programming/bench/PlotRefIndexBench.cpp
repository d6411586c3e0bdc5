// A palette body's edit in a show of 10,000 palettes that each refer to 10
// of 1,000 plots: the index work of the body's hook (the palette taken out,
// the plots of its look collected, the palette paired with each), beside the
// same pairs kept by hand in a bare std::map of std::set each way.

#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr unsigned int Palettes = 10000;
constexpr unsigned int PlotsPerPalette = 10;
constexpr unsigned int Plots = 1000;

// The plots of each palette, and the looks that map them.
struct Show {
    std::vector<std::vector<unsigned int>> plots;
    std::vector<Lumadex::Look> looks;
};

Show const& TheShow()
{
    static Show const show = [] {
        std::mt19937 random(99);
        Show s;
        s.plots.resize(Palettes);
        s.looks.resize(Palettes);
        for (unsigned int p = 0; p < Palettes; ++p) {
            Lumadex::PackBuilder<Lumadex::Lkel> builder;
            for (unsigned int i = 0; i < PlotsPerPalette; ++i) {
                unsigned int const plot = random() % Plots;
                s.plots[p].push_back(plot);
                builder.Append(testsupport::PlotElement(i, 2, plot));
            }
            builder.Finish(s.looks[p].progPack);
        }
        return s;
    }();
    return show;
}

void HookGut(benchmark::State& state)
{
    Show const& show = TheShow();
    Lumadex::PalettePlotRefIndex index;
    for (unsigned int p = 0; p < Palettes; ++p) {
        Lumadex::PlotIdSet plots;
        show.looks[p].GetAllPlots(plots);
        index.MapPaletteWithPlots(p, plots);
    }
    unsigned int p = 0;
    for (auto _ : state) {
        bool const indexed = index.RemovePalette(p);
        Lumadex::PlotIdSet plots;
        if (show.looks[p].GetAllPlots(plots) != 0 || indexed)
            index.MapPaletteWithPlots(p, plots);
        p = (p + 1) % Palettes;
    }
    benchmark::DoNotOptimize(index.plotRefs.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void HookReference(benchmark::State& state)
{
    Show const& show = TheShow();
    std::map<unsigned int, std::set<unsigned int>> items;
    std::map<unsigned int, std::set<unsigned int>> plots;
    auto pair = [&](unsigned int p) {
        for (unsigned int plot : show.plots[p]) {
            items[p].insert(plot);
            plots[plot].insert(p);
        }
    };
    for (unsigned int p = 0; p < Palettes; ++p)
        pair(p);
    unsigned int p = 0;
    for (auto _ : state) {
        auto const entry = items.find(p);
        if (entry != items.end()) {
            for (unsigned int plot : entry->second) {
                auto const side = plots.find(plot);
                side->second.erase(p);
                if (side->second.empty())
                    plots.erase(side);
            }
            items.erase(entry);
        }
        pair(p);
        p = (p + 1) % Palettes;
    }
    benchmark::DoNotOptimize(plots.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(HookGut)->Name("PaletteBodyHook/gut");
BENCHMARK(HookReference)->Name("PaletteBodyHook/reference");
