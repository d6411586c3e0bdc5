#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"

namespace Lumadex {

Os::Log::Context const& PaletteBodyLogContext()
{
    static Os::Log::Context const context("PaletteBody", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool PalettePlotRefIndex::CheckIndex(Comm::EditSession* session)
{
    return CheckPlotRefs<PalettePlotRefIndex, Palette, PaletteBody>(*this, *session);
}

xtti::member_map const PalettePlotRefIndex::member_list =
    XTTI_MEMBERS(PalettePlotRefIndex, XTTI_MEMBER(plotRefs, 1559, 3102), XTTI_MEMBER(paletteRefs, 1546, 3103),
                 XTTI_BASE(Comm::Object, 54, 3101, L"Comm::Object"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show.
LUMADEX_PLOT_REF_MAP(std_mapTPaletteIdPlotIdSetT, Lumadex::PalettePlotRefIndex::ItemPlots, 1545,
                     "std::map< PaletteId XCOMMA PlotIdSet >", 134, 1539, 1546)
LUMADEX_PLOT_REF_MAP(std_mapTPlotIdPaletteIdSetT, Lumadex::PalettePlotRefIndex::PlotItems, 1558,
                     "std::map< PlotId XCOMMA PaletteIdSet >", 1515, 1552, 1559)
XTTI_CLASS(Lumadex_PalettePlotRefIndex, Lumadex::PalettePlotRefIndex, 1548, "PalettePlotRefIndex",
           Lumadex::PalettePlotRefIndex::member_list, heap);
