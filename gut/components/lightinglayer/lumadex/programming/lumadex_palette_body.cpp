#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_hooks.h"

namespace Lumadex {

void PaletteBody::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<PalettePlotRefIndex>::Reindex(session, id, look, "OnAdd");
}

void PaletteBody::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<PalettePlotRefIndex>::Reindex(session, id, look, "OnUpdate");
}

void PaletteBody::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<PalettePlotRefIndex>::Remove(session, id);
}

Comm::SchemaRef PaletteBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> PaletteBody::parray;

xtti::member_map const PaletteBody::member_list =
    XTTI_MEMBERS(PaletteBody, XTTI_BASE(LookBody, LookBody::TypeCode, 932, L"LookBody"));

} // namespace Lumadex

XTTI_CLASS(PaletteBody, Lumadex::PaletteBody, 479, "PaletteBody", Lumadex::PaletteBody::member_list, heap);
