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

// A map of ids to sets of ids laid out flat, key by key: reading it costs
// no walk through the tree, and it keeps the map as it was while the map
// changes.
template <class Map>
struct FlatIdSets {
    explicit FlatIdSets(Map const& map)
    {
        keys.reserve(map.size());
        ends.reserve(map.size());
        for (auto const& [key, set] : map) {
            keys.push_back(key);
            ids.insert(ids.end(), set.begin(), set.end());
            ends.push_back(ids.size());
        }
    }
    std::size_t Begin(std::size_t key) const { return key == 0 ? 0 : ends[key - 1]; }

    std::vector<typename Map::key_type> keys;
    std::vector<std::size_t> ends; // where each key's run ends in `ids`
    std::vector<typename Map::mapped_type::value_type> ids;
};

// True when `other` holds exactly the pairs of `own` turned round and no
// set of either is empty: the sets hold no pair twice, so every pair of
// `other` found in `own`, and as many pairs on both sides, make them equal.
// The nodes of one set lie far apart and each step through it waits for
// the last, so several sets of `other` are read side by side.
template <class Own, class Other>
bool PlotRefSidesMirror(FlatIdSets<Own> const& own, Other const& other)
{
    for (std::size_t key = 0; key < own.keys.size(); ++key)
        if (own.Begin(key) == own.ends[key])
            return false;
    using Partners = typename Other::mapped_type;
    struct Reading {
        typename Other::key_type key;
        typename Partners::const_iterator next;
        typename Partners::const_iterator end;
    };
    constexpr std::size_t sideBySide = 8;
    Reading reading[sideBySide];
    std::size_t pairs = 0;
    auto entry = other.begin();
    while (entry != other.end()) {
        std::size_t count = 0;
        for (; count < sideBySide && entry != other.end(); ++entry) {
            if (entry->second.empty())
                return false;
            reading[count++] = {entry->first, entry->second.begin(), entry->second.end()};
        }
        for (std::size_t left = count; left != 0;) {
            for (std::size_t at = 0; at < count; ++at) {
                Reading& r = reading[at];
                if (r.next == r.end)
                    continue;
                auto const partner = *r.next;
                if (++r.next == r.end)
                    --left;
                auto const found = std::lower_bound(own.keys.begin(), own.keys.end(), partner);
                if (found == own.keys.end() || *found != partner)
                    return false;
                std::size_t const run = static_cast<std::size_t>(found - own.keys.begin());
                auto const first = own.ids.begin() + static_cast<std::ptrdiff_t>(own.Begin(run));
                auto const last = own.ids.begin() + static_cast<std::ptrdiff_t>(own.ends[run]);
                if (!std::binary_search(first, last, r.key))
                    return false;
                ++pairs;
            }
        }
    }
    return pairs == own.ids.size();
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
    // When the sides mirror each other neither completion has anything to
    // do, and the layout stands for the item side the item pass reads.
    FlatIdSets<ItemPlots> items(Index::ItemSide(index));
    if (!PlotRefSidesMirror(items, index.plotRefs)) {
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

    // Removing a plot here also takes it out of later items' sets: the walk
    // reads the item side laid out as it stood after the plot pass.
    if (changed)
        items = FlatIdSets<ItemPlots>(Index::ItemSide(index));
    for (std::size_t run = 0; run < items.keys.size(); ++run) {
        typename Index::ItemId const item = items.keys[run];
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
        auto const dropItem = [&] {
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
        for (std::size_t at = items.Begin(run); at < items.ends[run]; ++at) {
            PlotId const plot = items.ids[at];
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
