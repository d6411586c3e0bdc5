#pragma once

#include "lightinglayer/lumadex/programming/lumadex_plot_ref_index.h"

namespace Comm {
class EditSession;
}

namespace Lumadex {

// "CueBody" below "Lumadex": the cue bodies and their index.
Os::Log::Context const& CueBodyLogContext();

// Which cues refer to which plots: object 0 of the cues array.
class CuePlotRefIndex : public Comm::Object, public PlotRefIndexFamily<CuePlotRefIndex, CueId, CueIdSet> {
public:
    static constexpr xtti::type_code TypeCode = 1547;
    static constexpr unsigned int ArrayId = 3;
    static constexpr unsigned int IndexObject = 0;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool MapCueWithPlot(CueId item, PlotId plot) { return MapItemWithPlot(item, plot); }
    bool MapPlotWithCue(PlotId plot, CueId item) { return MapPlotWithItem(plot, item); }
    void MapCueWithPlots(CueId item, PlotIdSet const& plots) { MapItemWithPlots(item, plots); }
    bool RemoveCue(CueId item) { return RemoveItem(item); }
    CueIdSet const& GetCues(PlotId plot) const { return GetItems(plot); }
    bool CheckCueRefIndex() { return CheckItemRefIndex(); }

    // Repairs the index against the show as `session` sees it: drops the
    // pairs of plots, cues and bodies that are gone or whose look does not
    // hold the plot. True when it changed anything.
    bool CheckIndex(Comm::EditSession* session);

    PlotItems plotRefs;
    ItemPlots cueRefs;

    static ItemPlots& ItemSide(CuePlotRefIndex& index) { return index.cueRefs; }
    static constexpr char const* ClassName = "CuePlotRefIndex";
    static constexpr char const* ItemWord = "Cue";
    static constexpr char const* itemWord = "cue";
    static constexpr char const* itemsWord = "cues";
    static Os::Log::Context const& Log() { return CueBodyLogContext(); }
    static constexpr char const* CheckPrefix = "CheckIndex: ";
    static constexpr char const* CheckBodyLine = "CheckIndex: Cuebody for id=";
    static constexpr char const* CheckTail = " references from index";

    static xtti::member_map const member_list;
};

using CuePlotIdRefIndex = CuePlotRefIndex::ItemPlots;
using PlotCueIdRefIndex = CuePlotRefIndex::PlotItems;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CuePlotRefIndex::ItemPlots);
XTTI_DECLARE(Lumadex::CuePlotRefIndex::PlotItems);
XTTI_DECLARE(Lumadex::CuePlotRefIndex);
