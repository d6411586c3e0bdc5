#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"

namespace Lumadex {

// The edit hooks of the look bodies that a plot reference index follows.
// Each takes the index of the body's item array in the edit session that
// makes the change and writes it back only when it changed; a show without
// the index logs an Error and the edit goes on.
template <class Index>
class PlotRefHooks {
public:
    // Enters the item with the plots of its look (OnAdd, OnUpdate).
    static void Reindex(Comm::EditSession& session, unsigned int id, Look const& look, char const* hook)
    {
        Comm::ObjectRef<Index> index = SessionIndex(session, hook);
        if (!index)
            return;
        bool const wasIndexed = index->RemoveItem(id);
        PlotIdSet plots;
        if (look.GetAllPlots(plots) != 0 || wasIndexed) {
            index->MapItemWithPlots(id, plots);
            Store(session, index);
        }
    }

    // Takes the item out of the index (OnRemove).
    static void Remove(Comm::EditSession& session, unsigned int id)
    {
        Comm::ObjectRef<Index> index = SessionIndex(session, "OnRemove");
        if (!index || !index->RemoveItem(id))
            return;
        OS_LOG(Index::Log(), Os::Log::Debug, "OnRemove: " << Index::ItemWord << " id=" << id << " removed");
        Store(session, index);
    }

private:
    // The session's writable copy of the index; none, logged, without one.
    static Comm::ObjectRef<Index> SessionIndex(Comm::EditSession& session, char const* hook)
    {
        Comm::ObjectRef<Index> index(session.GetObject(Index::ArrayId, Index::IndexObject, throw_off).GetObject());
        if (!index)
            OS_LOG(Index::Log(), Os::Log::Error, hook << ": Plot reference index object not found");
        else
            index.clone();
        return index;
    }

    static void Store(Comm::EditSession& session, Comm::ObjectRef<Index> const& index)
    {
        session.UpdateObject(Index::ArrayId, Index::IndexObject, Comm::ObjectRef<Comm::Object>(index.get()), throw_off);
    }
};

} // namespace Lumadex
