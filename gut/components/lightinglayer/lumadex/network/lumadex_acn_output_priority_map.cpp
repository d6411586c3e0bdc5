/*
 * Keeps the channel priorities of sACN universes in a plain list that is searched from the front
 * by universe number. Both forms of Find share one predicate, and Map, Destroy and GetPriorityList
 * go through Find, so they agree on which entry belongs to a universe. Storing is a removal
 * followed by an append, which makes the list order the order of the last store. The tables at the
 * end describe the entry, the list and the map to the xtti type system.
 */
#include "lightinglayer/lumadex/network/lumadex_acn_output_priority_map.h"

#include "system/qorlib/text.h"
#include "system/xtti/containers.h"

#include <algorithm>

void AcnOutputPriorityMapLinkControl() {}

namespace Lumadex {

namespace {

// Copies the number into the predicate, so the search compares plain numbers and does not hold on
// to the caller's address object.
auto UniverseIs(Acn::UniverseAddress const& universe)
{
    return [id = universe.GetUniverseId()](AcnChannelPriorityPair const& entry) {
        return entry.m_universe.GetUniverseId() == id;
    };
}

} // namespace

AcnOutputPriorityMap::const_iterator AcnOutputPriorityMap::Find(Acn::UniverseAddress const& universe) const
{
    return std::find_if(m_priorityList.begin(), m_priorityList.end(), UniverseIs(universe));
}

AcnOutputPriorityMap::iterator AcnOutputPriorityMap::Find(Acn::UniverseAddress const& universe)
{
    return std::find_if(m_priorityList.begin(), m_priorityList.end(), UniverseIs(universe));
}

std::list<Acn::UniverseAddress> AcnOutputPriorityMap::GetUniverseList() const
{
    // A separate list, so a caller can walk it while mapping or destroying universes; Entries
    // gives a reference to the live list instead.
    std::list<Acn::UniverseAddress> universes;
    for (AcnChannelPriorityPair const& entry : m_priorityList)
        universes.push_back(entry.m_universe);
    return universes;
}

AcnPriorityBuffer AcnOutputPriorityMap::GetPriorityList(Acn::UniverseAddress const& universe) const
{
    auto const entry = Find(universe);
    return entry == m_priorityList.end() ? AcnPriorityBuffer() : entry->m_acnChannelPriorityList;
}

bool AcnOutputPriorityMap::Map(Acn::UniverseAddress const& universe, AcnPriorityBuffer const& priorities)
{
    // Checked before anything is removed, so a refused call keeps an existing entry. 63999 is
    // accepted, 64000 is not.
    if (universe.GetUniverseId() == 0 || universe.GetUniverseId() > LastUniverse)
        return false;
    // Removing first is what keeps one entry per universe. With universes 1, 2, 3 stored, mapping
    // 1 again leaves the order 2, 3, 1.
    Destroy(universe);
    m_priorityList.push_back(AcnChannelPriorityPair{universe, priorities});
    return true;
}

void AcnOutputPriorityMap::Destroy(Acn::UniverseAddress const& universe)
{
    auto const entry = Find(universe);
    // The end iterator must not be erased; Map relies on this check when the universe is new.
    if (entry != m_priorityList.end())
        m_priorityList.erase(entry);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, AcnOutputPriorityMap const& map)
{
    bool first = true;
    for (AcnChannelPriorityPair const& entry : map.Entries()) {
        if (!first)
            text << ", ";
        first = false;
        text << static_cast<unsigned int>(entry.m_universe.GetUniverseId()) << " -";
        // The cast makes each one-byte priority print as a number instead of a character.
        for (unsigned int channel = 0; channel < AcnPriorityBuffer::Length; ++channel)
            text << ' ' << static_cast<unsigned int>(entry.m_acnChannelPriorityList[channel]);
    }
    return text;
}

xtti::member_map const AcnChannelPriorityPair::member_list = XTTI_MEMBERS(
    AcnChannelPriorityPair, XTTI_MEMBER(m_universe, 1207, 2695), XTTI_MEMBER(m_acnChannelPriorityList, 1279, 2696));
// The member is declared with code 1272, which the typedef registration below ties to 1273, the
// list of 1271 entries.
xtti::member_map const AcnOutputPriorityMap::member_list =
    XTTI_MEMBERS(AcnOutputPriorityMap, XTTI_MEMBER(m_priorityList, 1272, 2691));

} // namespace Lumadex

XTTI_CLASS(AcnChannelPriorityPair, Lumadex::AcnChannelPriorityPair, 1271, "AcnChannelPriorityPair",
           Lumadex::AcnChannelPriorityPair::member_list, heap);
XTTI_STD_CONTAINER(qor_value_listTAcnChannelPriorityPairT, Lumadex::AcnChannelPriorityPairList, 1273,
                   "qor::value_list<AcnChannelPriorityPair>", 1271);
xtti::typedef_reg AcnChannelPriorityPairList_reg(1272, 1273);
XTTI_CLASS(AcnOutputPriorityMap, Lumadex::AcnOutputPriorityMap, 1274, "AcnOutputPriorityMap",
           Lumadex::AcnOutputPriorityMap::member_list, heap);
