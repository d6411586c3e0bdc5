#pragma once

#include "lightinglayer/lumadex/programming/lumadex_plot_ref_index.h"

namespace Comm {
class EditSession;
}

namespace Lumadex {

// "PaletteBody" below "Lumadex": the palette bodies and their index.
Os::Log::Context const& PaletteBodyLogContext();

// Which palettes refer to which plots: object 6 of the palettes array.
class PalettePlotRefIndex : public Comm::Object,
                            public PlotRefIndexFamily<PalettePlotRefIndex, PaletteId, PaletteIdSet> {
public:
    static constexpr xtti::type_code TypeCode = 1548;
    static constexpr unsigned int ArrayId = 4;
    static constexpr unsigned int IndexObject = 6;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool MapPaletteWithPlot(PaletteId item, PlotId plot) { return MapItemWithPlot(item, plot); }
    bool MapPlotWithPalette(PlotId plot, PaletteId item) { return MapPlotWithItem(plot, item); }
    void MapPaletteWithPlots(PaletteId item, PlotIdSet const& plots) { MapItemWithPlots(item, plots); }
    bool RemovePalette(PaletteId item) { return RemoveItem(item); }
    PaletteIdSet const& GetPalettes(PlotId plot) const { return GetItems(plot); }
    bool CheckPaletteRefIndex() { return CheckItemRefIndex(); }

    // Repairs the index against the show as `session` sees it: drops the
    // pairs of plots, palettes and bodies that are gone or whose look does not
    // hold the plot. True when it changed anything.
    bool CheckIndex(Comm::EditSession* session);

    PlotItems plotRefs;
    ItemPlots paletteRefs;

    static ItemPlots& ItemSide(PalettePlotRefIndex& index) { return index.paletteRefs; }
    static constexpr char const* ClassName = "PalettePlotRefIndex";
    static constexpr char const* ItemWord = "Palette";
    static constexpr char const* itemWord = "palette";
    static constexpr char const* itemsWord = "palettes";
    static Os::Log::Context const& Log() { return PaletteBodyLogContext(); }
    static constexpr char const* CheckPrefix = "PaletteIndexChecker: ";
    static constexpr char const* CheckBodyLine = "PaletteIndexChecker: Palette body with for id=";
    static constexpr char const* CheckTail = " refs from index";

    static xtti::member_map const member_list;
};

using PalettePlotIdRefIndex = PalettePlotRefIndex::ItemPlots;
using PlotPaletteIdRefIndex = PalettePlotRefIndex::PlotItems;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PalettePlotRefIndex::ItemPlots);
XTTI_DECLARE(Lumadex::PalettePlotRefIndex::PlotItems);
XTTI_DECLARE(Lumadex::PalettePlotRefIndex);
