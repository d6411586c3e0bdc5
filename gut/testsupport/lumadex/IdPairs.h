#pragma once

// Header-only.

#include <map>
#include <set>

namespace testsupport {

using IdPairs = std::map<unsigned int, std::set<unsigned int>>;

// A map of ids to sets of ids, such as a plot reference index side, as
// plain numbers.
template <class Map>
IdPairs IdPairsOf(Map const& map)
{
    IdPairs pairs;
    for (auto const& [key, set] : map)
        for (auto const& id : set)
            pairs[key].insert(id);
    return pairs;
}

// Fills both sides of a plot reference index as given, one-sided pairs and
// empty sets included.
template <class Index>
void FillIndex(Index& index, IdPairs const& items, IdPairs const& plots)
{
    for (auto const& [item, set] : items) {
        auto& entry = Index::ItemSide(index)[item];
        for (unsigned int plot : set)
            entry.insert(plot);
    }
    for (auto const& [plot, set] : plots) {
        auto& entry = index.plotRefs[plot];
        for (unsigned int item : set)
            entry.insert(item);
    }
}

} // namespace testsupport
