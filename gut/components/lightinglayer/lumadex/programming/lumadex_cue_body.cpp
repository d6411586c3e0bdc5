#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_load_notes.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_hooks.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

#include <cstdint>

namespace Lumadex {

namespace {

// A cue body that fails to load is reported with its cue (misc/lumadex_show_item.h).
bool FillCueBodyError()
{
    ShowItem::reportCueBodyError = [](unsigned int objectId) {
        if (!Cue::parray)
            return false;
        Comm::ConstObjectRef<Cue> const cue(Cue::parray->GetObject(objectId, throw_off));
        if (!cue)
            return false;
        qor::gtext message(255, 0);
        message << L"Failed to load " << L"cue:\n"
                << ShowItemId(CUELIST_ID_SPACE, cue->cuelistId) << L", " << cue->GetName().c_str()
                << L".\nIt will be replaced by an empty Look.";
        message.newline();
        Os::Error(message.c_str(), nullptr);
        return true;
    };
    return true;
}

[[maybe_unused]] bool const cueBodyErrorFilled = FillCueBodyError();

// What a body read from an old archive noted for its cue: the kind of its
// look, the kind with layers that its cuelist counts, and its timing.
struct NotedLook {
    unsigned int cue;
    Kind kind;
    Kind counted;
    TimeCache timing;
};

LoadNotes<NotedLook>& Noted()
{
    static LoadNotes<NotedLook> noted;
    return noted;
}

// The counters of a cuelist for the kinds I, P, C, B and E, in bit order.
std::int16_t Cuelist::*const kindCounters[] = {&Cuelist::kindUsageI, &Cuelist::kindUsageP, &Cuelist::kindUsageC,
                                               &Cuelist::kindUsageB, &Cuelist::kindUsageE};

// Fills a cue that has no kind yet from its old body and counts it once in
// its cuelist. A cue or cuelist that is gone passes the body over.
void FillCue(Comm::EditSession& session, NotedLook const& noted)
{
    Comm::ObjectRef<Cue> cue(session.GetObject(CUE_ID_SPACE, noted.cue, throw_off).GetObject());
    if (!cue) {
        OS_LOG(CueBodyLogContext(), Os::Log::Warning,
               "The body of cue " << noted.cue << " has no cue: its kind and timing are not set");
        return;
    }
    if (cue->kind.data != 0)
        return;
    auto const cuelistId = static_cast<unsigned int>(cue->cuelistId);
    Comm::ObjectRef<Cuelist> cuelist(session.GetObject(CUELIST_ID_SPACE, cuelistId, throw_off).GetObject());
    if (!cuelist) {
        OS_LOG(CueBodyLogContext(), Os::Log::Warning,
               "Cue " << noted.cue << " has no cuelist " << cuelistId << ": its kind and timing are not set");
        return;
    }
    cuelist.clone();
    for (unsigned int bit = 0; bit < std::size(kindCounters); ++bit)
        if ((noted.counted.data & (1u << bit)) != 0)
            ++((*cuelist).*kindCounters[bit]);
    cue.clone();
    cue->kind = noted.kind;
    cue->timing = noted.timing;
    session.UpdateObject(CUELIST_ID_SPACE, cuelistId, Comm::ObjectRef<Comm::Object>(cuelist.get()), throw_off);
    session.UpdateObject(CUE_ID_SPACE, noted.cue, Comm::ObjectRef<Comm::Object>(cue.get()), throw_off);
}

class CueBodySchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool postInit(Comm::Server& server) const override
    {
        return Noted().ApplyAfterReading(server, CueBody::ArrayId, &FillCue);
    }

    bool Finalize(Comm::Server& server) const override
    {
        Noted().Forget(server);
        return true;
    }
};

} // namespace

void CueBody::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<CuePlotRefIndex>::Reindex(session, id, look, "OnAdd");
}

void CueBody::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<CuePlotRefIndex>::Reindex(session, id, look, "OnUpdate");
}

void CueBody::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<CuePlotRefIndex>::Remove(session, id);
}

void CueBody::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void CueBody::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // Only a body read for a show has a cue to note its look for.
    unsigned int cue = 0;
    void const* const database = KindlessArchiveItem(s, CUE_ID_SPACE, cue);
    if (!database)
        return;
    NotedLook noted{cue, look.GenerateKind(false), look.GenerateKind(true), TimeCache()};
    look.GetCachedTiming(noted.timing);
    Noted().Add(database, noted);
}

Comm::SchemaRef CueBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<CueBodySchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> CueBody::parray;

xtti::member_map const CueBody::member_list =
    XTTI_MEMBERS(CueBody, XTTI_BASE(LookBody, LookBody::TypeCode, 931, L"LookBody"));

} // namespace Lumadex

void CueBody_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::CueBody const*>(p)->save(s);
}

void CueBody_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::CueBody*>(p)->load(s);
}

XTTI_CLASS(CueBody, Lumadex::CueBody, 415, "CueBody", Lumadex::CueBody::member_list, heap, user_save, user_load);
