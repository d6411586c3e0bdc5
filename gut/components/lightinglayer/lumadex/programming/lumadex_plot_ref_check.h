#pragma once

// The repair of a plot reference index against the show, shared by the
// three indexes: each defines its CheckIndex with CheckPlotRefs over its item
// and body classes. Besides the family's names an index class gives the
// texts of its check lines:
//
//   static char const* const CheckPrefix;   before the plot and item lines
//   static char const* const CheckBodyLine; the line for a body that is gone
//   static char const* const CheckTail;     after a removed plot or item

#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"

namespace Lumadex {

// The object as the session sees it, when it is a T; none otherwise.
template <class T>
Comm::ConstObjectRef<T> SessionObjectOf(Comm::EditSession& session, unsigned int array, unsigned int id)
{
    return Comm::ConstObjectRef<T>(session.GetObject(array, id, throw_off).GetObject());
}

// A T of the session that is not in the attic.
template <class T>
bool IsLiveInSession(Comm::EditSession& session, unsigned int array, unsigned int id)
{
    Comm::ConstObjectRef<T> const object = SessionObjectOf<T>(session, array, id);
    return object && !object->IsInAttic();
}

// Makes both sides agree, then drops the pairs of plots, items and bodies
// that are gone and those that the body's look does not hold; never adds a
// pair. The walks run over copies, so a removal made on the way is found
// gone later on. True when either map changed.
template <class Index, class Item, class Body>
bool CheckPlotRefs(Index& index, Comm::EditSession& session)
{
    Os::Log::Context const& log = Index::Log();
    bool changed = false;
    if (index.CheckItemRefIndex()) {
        changed = true;
        OS_LOG(log, Os::Log::Warning, Index::ItemWord << "->PlotSet Index is distorted");
    }
    if (index.CheckPlotRefIndex()) {
        changed = true;
        OS_LOG(log, Os::Log::Warning, "Plot->" << Index::ItemWord << "Set Index is distorted");
    }

    typename Index::PlotItems const plots = index.plotRefs;
    for (auto const& entry : plots) {
        PlotId const plot = entry.first;
        if (IsLiveInSession<Plot>(session, Plot::ArrayId, plot.id))
            continue;
        OS_LOG(log, Os::Log::Warning, Index::CheckPrefix << "Deleted/invalid plot id=" << plot.id << " is indexed");
        if (index.RemovePlot(plot)) {
            OS_LOG(log, Os::Log::Warning,
                   Index::CheckPrefix << "Found and removed dangling plot id=" << plot.id << Index::CheckTail);
            changed = true;
        }
    }

    typename Index::ItemPlots const items = Index::ItemSide(index);
    for (auto const& [item, indexed] : items) {
        if (!IsLiveInSession<Item>(session, Index::ArrayId, item.id)) {
            OS_LOG(log, Os::Log::Warning,
                   Index::CheckPrefix << "Deleted/invalid " << Index::itemWord << " id=" << item.id << " is indexed");
            if (index.RemoveItem(item)) {
                OS_LOG(log, Os::Log::Warning,
                       Index::CheckPrefix << "Found and removed dangling " << Index::itemWord << " id=" << item.id
                                          << Index::CheckTail);
                changed = true;
            }
        }
        // Captured under a name of its own: clang 14 cannot capture a
        // structured binding.
        auto const dropItem = [&, &dropped = item] {
            if (index.RemoveItem(dropped)) {
                OS_LOG(log, Os::Log::Warning,
                       "CheckIndex: Found and removed dangling plot refs from index for " << Index::itemWord
                                                                                          << " id=" << dropped.id);
                changed = true;
            }
        };
        Comm::ConstObjectRef<Body> const body = SessionObjectOf<Body>(session, Body::ArrayId, item.id);
        if (!body) {
            OS_LOG(log, Os::Log::Warning,
                   Index::CheckBodyLine << item.id << " invalid or may have been deleted in this session");
            dropItem();
            continue;
        }
        PlotIdSet inLook;
        if (body->look.GetAllPlots(inLook) == 0) {
            OS_LOG(log, Os::Log::Debug,
                   "CheckIndex: Index suggests plots referred by " << Index::itemWord << " id=" << item.id
                                                                   << " but none found");
            dropItem();
            continue;
        }
        for (PlotId const plot : indexed) {
            if (inLook.count(plot) != 0)
                continue;
            OS_LOG(log, Os::Log::Warning,
                   "CheckIndex: Wrong mapping found for plot id=" << plot.id << " and " << Index::itemWord
                                                                  << " id=" << item.id);
            index.RemovePlot(plot);
            changed = true;
        }
    }
    return changed;
}

} // namespace Lumadex
