/*
 * Supplies the log context shared by scene bodies and their index, the repair of the index against
 * the show, and the type registrations of the index and its two maps.
 */
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"

namespace Lumadex {

Os::Log::Context const& SceneBodyLogContext()
{
    static Os::Log::Context const context("SceneBody", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The session is dereferenced untested, so it must not be null. The template arguments name the
// classes whose objects the index is checked against.
bool ScenePlotRefIndex::CheckIndex(Comm::EditSession* session)
{
    return CheckPlotRefs<ScenePlotRefIndex, Scene, SceneBody>(*this, *session);
}

// 1561 and 1544 recur as the last numbers of the map registrations below; a change on one side has
// to be made on the other.
xtti::member_map const ScenePlotRefIndex::member_list =
    XTTI_MEMBERS(ScenePlotRefIndex, XTTI_MEMBER(plotRefs, 1561, 3105), XTTI_MEMBER(sceneRefs, 1544, 3106),
                 XTTI_BASE(Comm::Object, 54, 3104, L"Comm::Object"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show.
LUMADEX_PLOT_REF_MAP(std_mapTSceneIdPlotIdSetT, Lumadex::ScenePlotRefIndex::ItemPlots, 1543,
                     "std::map< SceneId XCOMMA PlotIdSet >", 120, 1539, 1544)
LUMADEX_PLOT_REF_MAP(std_mapTPlotIdSceneIdSetT, Lumadex::ScenePlotRefIndex::PlotItems, 1560,
                     "std::map< PlotId XCOMMA SceneIdSet >", 1515, 1554, 1561)
XTTI_CLASS(Lumadex_ScenePlotRefIndex, Lumadex::ScenePlotRefIndex, 1549, "ScenePlotRefIndex",
           Lumadex::ScenePlotRefIndex::member_list, heap);
