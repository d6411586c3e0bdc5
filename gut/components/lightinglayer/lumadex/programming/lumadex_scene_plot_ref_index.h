#pragma once

#include "lightinglayer/lumadex/programming/lumadex_plot_ref_index.h"

namespace Comm {
class EditSession;
}

namespace Lumadex {

// "SceneBody" below "Lumadex": the scene bodies and their index.
Os::Log::Context const& SceneBodyLogContext();

// Which scenes refer to which plots: object 2 of the scenes array.
class ScenePlotRefIndex : public Comm::Object, public PlotRefIndexFamily<ScenePlotRefIndex, SceneId, SceneIdSet> {
public:
    static constexpr xtti::type_code TypeCode = 1549;
    static constexpr unsigned int ArrayId = 5;
    static constexpr unsigned int IndexObject = 2;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool MapSceneWithPlot(SceneId item, PlotId plot) { return MapItemWithPlot(item, plot); }
    bool MapPlotWithScene(PlotId plot, SceneId item) { return MapPlotWithItem(plot, item); }
    void MapSceneWithPlots(SceneId item, PlotIdSet const& plots) { MapItemWithPlots(item, plots); }
    bool RemoveScene(SceneId item) { return RemoveItem(item); }
    SceneIdSet const& GetScenes(PlotId plot) const { return GetItems(plot); }
    bool CheckSceneRefIndex() { return CheckItemRefIndex(); }

    // Repairs the index against the show as `session` sees it: drops the
    // pairs of plots, scenes and bodies that are gone or whose look does not
    // hold the plot. True when it changed anything.
    bool CheckIndex(Comm::EditSession* session);

    PlotItems plotRefs;
    ItemPlots sceneRefs;

    static ItemPlots& ItemSide(ScenePlotRefIndex& index) { return index.sceneRefs; }
    static constexpr char const* ClassName = "ScenePlotRefIndex";
    static constexpr char const* ItemWord = "Scene";
    static constexpr char const* itemWord = "scene";
    static constexpr char const* itemsWord = "scenes";
    static Os::Log::Context const& Log() { return SceneBodyLogContext(); }
    static constexpr char const* CheckPrefix = "CheckIndex: ";
    static constexpr char const* CheckBodyLine = "CheckIndex: Scene body with for id=";
    static constexpr char const* CheckTail = " refs from index";

    static xtti::member_map const member_list;
};

using ScenePlotIdRefIndex = ScenePlotRefIndex::ItemPlots;
using PlotSceneIdRefIndex = ScenePlotRefIndex::PlotItems;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ScenePlotRefIndex::ItemPlots);
XTTI_DECLARE(Lumadex::ScenePlotRefIndex::PlotItems);
XTTI_DECLARE(Lumadex::ScenePlotRefIndex);
