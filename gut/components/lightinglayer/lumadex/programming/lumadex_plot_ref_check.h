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

#include <algorithm>
#include <cstddef>
#include <vector>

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

// True when each map holds exactly the pairs of the other and no set is
// empty, so that neither completion would change or log anything. The plot
// side is laid out item by item in one vector, each item's run filled in
// ascending plot order, and the runs are compared with the item sets.
template <class Index>
bool PlotRefSidesAgree(Index& index)
{
    struct Run {
        std::size_t next; // where the run's next plot goes
        std::size_t end;
    };
    typename Index::ItemPlots const& items = Index::ItemSide(index);
    std::vector<typename Index::ItemId> keys;
    std::vector<Run> runs;
    keys.reserve(items.size());
    runs.reserve(items.size());
    std::size_t pairs = 0;
    for (auto const& [item, plots] : items) {
        if (plots.empty())
            return false;
        keys.push_back(item);
        runs.push_back({pairs, pairs + plots.size()});
        pairs += plots.size();
    }
    std::vector<PlotId> laidOut(pairs);
    for (auto const& [plot, owners] : index.plotRefs) {
        if (owners.empty())
            return false;
        for (auto const item : owners) {
            auto const key = std::lower_bound(keys.begin(), keys.end(), item);
            if (key == keys.end() || *key != item)
                return false;
            Run& run = runs[static_cast<std::size_t>(key - keys.begin())];
            if (run.next == run.end)
                return false;
            laidOut[run.next++] = plot;
        }
    }
    auto run = runs.begin();
    for (auto const& entry : items) {
        std::size_t const start = run->end - entry.second.size();
        if (run->next != run->end ||
            !std::equal(entry.second.begin(), entry.second.end(), laidOut.begin() + static_cast<std::ptrdiff_t>(start)))
            return false;
        ++run;
    }
    return true;
}

// Makes both sides agree, then drops the pairs of plots, items and bodies
// that are gone and those that the body's look does not hold; never adds a
// pair. Each pass sees the entries as they stood when it began, so a removal
// made on the way is found gone later on. True when either map changed.
template <class Index, class Item, class Body>
bool CheckPlotRefs(Index& index, Comm::EditSession& session)
{
    using ItemPlots = typename Index::ItemPlots;
    Os::Log::Context const& log = Index::Log();
    bool changed = false;
    if (!PlotRefSidesAgree(index)) {
        if (index.CheckItemRefIndex()) {
            changed = true;
            OS_LOG(log, Os::Log::Warning, Index::ItemWord << "->PlotSet Index is distorted");
        }
        if (index.CheckPlotRefIndex()) {
            changed = true;
            OS_LOG(log, Os::Log::Warning, "Plot->" << Index::ItemWord << "Set Index is distorted");
        }
    }

    // Removing a plot erases only its own entry here, so the live map is
    // walked as it stood.
    for (auto entry = index.plotRefs.begin(); entry != index.plotRefs.end();) {
        PlotId const plot = entry->first;
        ++entry;
        if (IsLiveInSession<Plot>(session, Plot::ArrayId, plot.id))
            continue;
        OS_LOG(log, Os::Log::Warning, Index::CheckPrefix << "Deleted/invalid plot id=" << plot.id << " is indexed");
        if (index.RemovePlot(plot)) {
            OS_LOG(log, Os::Log::Warning,
                   Index::CheckPrefix << "Found and removed dangling plot id=" << plot.id << Index::CheckTail);
            changed = true;
        }
    }

    // Removing a plot here also takes it out of later items' sets, so the
    // walk goes on over a copy of the entries left, taken before the first
    // removal; a clean index is never copied.
    ItemPlots rest;
    bool copied = false;
    auto entry = Index::ItemSide(index).begin();
    auto end = Index::ItemSide(index).end();
    auto const copyRest = [&] {
        if (copied)
            return;
        rest = ItemPlots(entry, end);
        entry = rest.begin();
        end = rest.end();
        copied = true;
    };
    for (; entry != end; ++entry) {
        typename Index::ItemId const item = entry->first;
        if (!IsLiveInSession<Item>(session, Index::ArrayId, item.id)) {
            OS_LOG(log, Os::Log::Warning,
                   Index::CheckPrefix << "Deleted/invalid " << Index::itemWord << " id=" << item.id << " is indexed");
            copyRest();
            if (index.RemoveItem(item)) {
                OS_LOG(log, Os::Log::Warning,
                       Index::CheckPrefix << "Found and removed dangling " << Index::itemWord << " id=" << item.id
                                          << Index::CheckTail);
                changed = true;
            }
        }
        auto const dropItem = [&] {
            copyRest();
            if (index.RemoveItem(item)) {
                OS_LOG(log, Os::Log::Warning,
                       "CheckIndex: Found and removed dangling plot refs from index for " << Index::itemWord
                                                                                          << " id=" << item.id);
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
        for (auto plot = entry->second.begin(); plot != entry->second.end(); ++plot) {
            if (inLook.count(*plot) != 0)
                continue;
            OS_LOG(log, Os::Log::Warning,
                   "CheckIndex: Wrong mapping found for plot id=" << plot->id << " and " << Index::itemWord
                                                                  << " id=" << item.id);
            if (!copied) {
                PlotId const at = *plot;
                copyRest();
                plot = entry->second.find(at);
            }
            index.RemovePlot(*plot);
            changed = true;
        }
    }
    return changed;
}

} // namespace Lumadex
