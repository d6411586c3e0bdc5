#pragma once

// The design shared by the indexes of which palettes, scenes and cues refer
// to which plots. Each index is one object of its item array holding the
// pairs in both directions, an item's plots and a plot's items, so that a
// plot or an item leaves the bookkeeping in one step without a scan of the
// other side. No set is ever left empty.
//
// An index class derives from Comm::Object and from PlotRefIndexFamily over
// itself, holds the members `plotRefs` and its item side, and names the
// item side and its log words for the family:
//
//   static ItemPlots& ItemSide(Index&);            its item-to-plots map
//   static char const* const ClassName, ItemWord, itemWord, itemsWord;
//   static Os::Log::Context const& Log();

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/programming/lumadex_id_map_forms.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/xtti/containers.h"
#include "system/xtti/defaults.h"

#include <map>

namespace Lumadex {

// What `Pair` recorded anew: the item's side (1), the plot's side (2), both
// (3) or nothing (0).
enum PAIR_RESULT : unsigned int {
    PAIR_ALREADY_RECORDED = 0,
    PAIR_ITEM_SIDE_ADDED = 1,
    PAIR_PLOT_SIDE_ADDED = 2,
    PAIR_ADDED = 3,
};

template <class Index, class ItemIdT, class ItemIdSetT>
class PlotRefIndexFamily {
public:
    using ItemId = ItemIdT;
    using ItemIdSet = ItemIdSetT;
    using ItemPlots = std::map<ItemId, PlotIdSet>;
    using PlotItems = std::map<PlotId, ItemIdSet>;

    // True when the plot is new to the item's set.
    bool MapItemWithPlot(ItemId item, PlotId plot) { return ItemSide()[item].insert(plot).second; }
    // True when the item is new to the plot's set.
    bool MapPlotWithItem(PlotId plot, ItemId item) { return PlotSide()[plot].insert(item).second; }

    PAIR_RESULT Pair(ItemId item, PlotId plot)
    {
        unsigned int result = PAIR_ALREADY_RECORDED;
        bool const itemAdded = MapItemWithPlot(item, plot);
        if (itemAdded)
            result |= PAIR_ITEM_SIDE_ADDED;
        OS_LOG(Index::Log(), Os::Log::Debug,
               Index::ClassName << "::Pair" << Index::ItemWord << "Plot: " << Index::ItemWord << " Id " << item.id
                                << (itemAdded ? " now" : " already") << " refers Plot Id " << plot.id);
        bool const plotAdded = MapPlotWithItem(plot, item);
        if (plotAdded)
            result |= PAIR_PLOT_SIDE_ADDED;
        OS_LOG(Index::Log(), Os::Log::Debug,
               Index::ClassName << "::Pair" << Index::ItemWord << "Plot: Plot Id " << plot.id
                                << (plotAdded ? " now" : " already") << " refers " << Index::ItemWord << " Id "
                                << item.id);
        return static_cast<PAIR_RESULT>(result);
    }

    void MapItemWithPlots(ItemId item, PlotIdSet const& plots)
    {
        for (PlotId const plot : plots)
            Pair(item, plot);
    }

    // True when the item had an entry, even one with no plots.
    bool RemoveItem(ItemId item)
    {
        bool const removed = Unpair(ItemSide(), PlotSide(), item);
        if (removed)
            OS_LOG(Index::Log(), Os::Log::Debug,
                   Index::ClassName << "::Remove" << Index::ItemWord << ": " << Index::ItemWord << " id=" << item.id
                                    << " removed");
        return removed;
    }

    bool RemovePlot(PlotId plot)
    {
        bool const removed = Unpair(PlotSide(), ItemSide(), plot);
        if (removed)
            OS_LOG(Index::Log(), Os::Log::Debug, Index::ClassName << "::RemovePlot: Plot id=" << plot.id << " removed");
        return removed;
    }

    // The items of the plot; a plot without entry gets the one empty set of
    // the index class. Valid until the index next changes.
    ItemIdSet const& GetItems(PlotId plot) const
    {
        auto const found = PlotSide().find(plot);
        if (found != PlotSide().end())
            return found->second;
        OS_LOG(Index::Log(), Os::Log::Debug, "Plot id " << plot.id << " not referenced by any " << Index::itemsWord);
        static ItemIdSet const none;
        return none;
    }

    // Completes the item side from the plot side, dropping empty plot
    // entries; true when anything changed.
    bool CheckItemRefIndex()
    {
        bool changed = false;
        PlotItems& plots = PlotSide();
        for (auto entry = plots.begin(); entry != plots.end();) {
            if (entry->second.empty()) {
                OS_LOG(Index::Log(), Os::Log::Information,
                       "Plot id=" << entry->first.id << " is not mapped to any " << Index::itemsWord << ", removing");
                entry = plots.erase(entry);
                changed = true;
                continue;
            }
            for (ItemId const item : entry->second) {
                if (MapItemWithPlot(item, entry->first)) {
                    OS_LOG(Index::Log(), Os::Log::Information,
                           Index::ItemWord << " id=" << item.id
                                           << " is missing mapping for plot id=" << entry->first.id);
                    changed = true;
                }
            }
            ++entry;
        }
        return changed;
    }

    // The mirror: completes the plot side from the item side.
    bool CheckPlotRefIndex()
    {
        bool changed = false;
        ItemPlots& items = ItemSide();
        for (auto entry = items.begin(); entry != items.end();) {
            if (entry->second.empty()) {
                OS_LOG(Index::Log(), Os::Log::Information,
                       Index::ItemWord << " id=" << entry->first.id << " is not mapped to any plots, removing");
                entry = items.erase(entry);
                changed = true;
                continue;
            }
            for (PlotId const plot : entry->second) {
                if (MapPlotWithItem(plot, entry->first)) {
                    OS_LOG(Index::Log(), Os::Log::Information,
                           "Plot id=" << plot.id << " is missing mapping for " << Index::itemWord
                                      << " id=" << entry->first.id);
                    changed = true;
                }
            }
            ++entry;
        }
        return changed;
    }

private:
    ItemPlots& ItemSide() { return Index::ItemSide(static_cast<Index&>(*this)); }
    ItemPlots const& ItemSide() const { return Index::ItemSide(const_cast<Index&>(static_cast<Index const&>(*this))); }
    PlotItems& PlotSide() { return static_cast<Index&>(*this).plotRefs; }
    PlotItems const& PlotSide() const { return static_cast<Index const&>(*this).plotRefs; }

    // Drops `key` from `own` and from the sets its own set names on the
    // `other` side, erasing those that become empty; only the entries it
    // names are touched.
    template <class Own, class Other, class Key>
    static bool Unpair(Own& own, Other& other, Key key)
    {
        auto const entry = own.find(key);
        if (entry == own.end())
            return false;
        for (auto const& partner : entry->second) {
            auto const side = other.find(partner);
            if (side == other.end())
                continue;
            side->second.erase(key);
            if (side->second.empty())
                other.erase(side);
        }
        own.erase(entry);
        return true;
    }
};

} // namespace Lumadex

// Registers an index map type `T` under `code` and `name`, keys of
// `key_code`, sets of `set_code`, and its typedef `alias_code`.
#define LUMADEX_PLOT_REF_MAP(prefix, T, code, name, key_code, set_code, alias_code)                                    \
    template <class C>                                                                                                 \
    using prefix##_object_map = xtti::object_map<C, key_code, set_code>;                                               \
    LUMADEX_ID_MAP_(prefix, T, code, name, set_code, alias_code, prefix##_object_map<T>)
