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

} // namespace testsupport
