/*
 * Supplies the out-of-line parts of the index between cues and plots: its log context, the call
 * into the shared repair template, and the member tables and type registrations that describe it
 * to the type system. The two maps hold the same relation from either side, so both are registered
 * here beside the class.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"

namespace Lumadex {

Os::Log::Context const& CueBodyLogContext()
{
    // Built on the first call, so code that runs during static initialisation can log through it
    // too.
    static Os::Log::Context const context("CueBody", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The session must not be null, as it is dereferenced without a test.
bool CuePlotRefIndex::CheckIndex(Comm::EditSession* session)
{
    return CheckPlotRefs<CuePlotRefIndex, Cue, CueBody>(*this, *session);
}

xtti::member_map const CuePlotRefIndex::member_list =
    XTTI_MEMBERS(CuePlotRefIndex, XTTI_MEMBER(plotRefs, 1557, 3099), XTTI_MEMBER(cueRefs, 1542, 3100),
                 XTTI_BASE(Comm::Object, 54, 3098, L"Comm::Object"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show.
LUMADEX_PLOT_REF_MAP(std_mapTCueIdPlotIdSetT, Lumadex::CuePlotRefIndex::ItemPlots, 1541,
                     "std::map< CueId XCOMMA PlotIdSet >", 115, 1539, 1542)
LUMADEX_PLOT_REF_MAP(std_mapTPlotIdCueIdSetT, Lumadex::CuePlotRefIndex::PlotItems, 1556,
                     "std::map< PlotId XCOMMA CueIdSet >", 1515, 1550, 1557)
XTTI_CLASS(Lumadex_CuePlotRefIndex, Lumadex::CuePlotRefIndex, 1547, "CuePlotRefIndex",
           Lumadex::CuePlotRefIndex::member_list, heap);
