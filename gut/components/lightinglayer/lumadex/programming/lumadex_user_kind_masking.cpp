// The removal of a user kind from the masking options of the cuelists and
// scenes, filled into the user kinds' hook (UserKind::unmaskRemovedKind) when
// the library loads.

#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/comm/database/comm_edit_session.h"

namespace Lumadex {

namespace {

// Takes the kind out of the masking of each holder in the session's view of
// the array that its options say.
template <class Holder, class Options>
void Unmask(Comm::EditSession& session, unsigned int array, Options Holder::*options, unsigned int kindId)
{
    Comm::ObjectMap holders;
    session.GetCache(array, holders, throw_off);
    for (auto& [id, ref] : holders) {
        Comm::ObjectRef<Holder> holder = As<Holder>(ref);
        if (!holder || !(holder.get()->*options).maskingOptions.GetKindIds().count(kindId))
            continue;
        Holder& changed = *holder;
        (changed.*options).maskingOptions.RemoveKindId(kindId);
        session.UpdateObject(array, id, Comm::ObjectRef<Comm::Object>(holder.GetObject()), throw_off);
    }
}

void UnmaskKind(Comm::EditSession& session, unsigned int kindId)
{
    Unmask(session, CUELIST_ID_SPACE, &Cuelist::options, kindId);
    Unmask(session, Scene::ArrayId, &Scene::options, kindId);
}

[[maybe_unused]] bool const userKindUnmaskFilled = (UserKind::unmaskRemovedKind = &UnmaskKind, true);

} // namespace

} // namespace Lumadex
