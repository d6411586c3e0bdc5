#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "system/comm/database/comm_edit_session.h"

namespace Lumadex {

namespace {

// The session's writable copy of the index; none, logged, without one.
Comm::ObjectRef<PalettePlotRefIndex> SessionIndex(Comm::EditSession& session, char const* hook)
{
    Comm::ObjectRef<PalettePlotRefIndex> index(
        session.GetObject(PalettePlotRefIndex::ArrayId, PalettePlotRefIndex::IndexObject, throw_off).GetObject());
    if (!index)
        OS_LOG(PaletteBodyLogContext(), Os::Log::Error, hook << ": Plot reference index object not found");
    else
        index.clone();
    return index;
}

void StoreIndex(Comm::EditSession& session, Comm::ObjectRef<PalettePlotRefIndex> const& index)
{
    session.UpdateObject(PalettePlotRefIndex::ArrayId, PalettePlotRefIndex::IndexObject,
                         Comm::ObjectRef<Comm::Object>(index.get()), throw_off);
}

} // namespace

void PaletteBody::Reindex(Comm::EditSession& session, unsigned int id, char const* hook) const
{
    Comm::ObjectRef<PalettePlotRefIndex> index = SessionIndex(session, hook);
    if (!index)
        return;
    bool const wasIndexed = index->RemovePalette(id);
    PlotIdSet plots;
    if (look.GetAllPlots(plots) != 0 || wasIndexed) {
        index->MapPaletteWithPlots(id, plots);
        StoreIndex(session, index);
    }
}

void PaletteBody::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    Reindex(session, id, "OnAdd");
}

void PaletteBody::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    Reindex(session, id, "OnUpdate");
}

void PaletteBody::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    Comm::ObjectRef<PalettePlotRefIndex> index = SessionIndex(session, "OnRemove");
    if (!index || !index->RemovePalette(id))
        return;
    OS_LOG(PaletteBodyLogContext(), Os::Log::Debug, "OnRemove: Palette id=" << id << " removed");
    StoreIndex(session, index);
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
