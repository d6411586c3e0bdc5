#pragma once

// Header-only: zone sets and secure-object sets as tests write and read
// them.

#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"

#include <initializer_list>
#include <vector>

namespace testsupport {

// A set of `length` bits holding the zones.
inline Lumadex::ZoneSet Zones(unsigned int length, std::initializer_list<unsigned int> zones)
{
    Lumadex::ZoneSet set(length, false);
    for (unsigned int z : zones)
        set.set(z);
    return set;
}

// A set as long as its highest zone needs.
inline Lumadex::ZoneSet Zones(std::initializer_list<unsigned int> zones)
{
    Lumadex::ZoneSet set;
    for (unsigned int z : zones)
        set.Add(z);
    return set;
}

// The set bits, in rising order.
inline std::vector<unsigned int> Members(qor::bitvec const& set)
{
    std::vector<unsigned int> members;
    for (unsigned int z = 0; z < set.size(); ++z)
        if (set.test(z))
            members.push_back(z);
    return members;
}

} // namespace testsupport
