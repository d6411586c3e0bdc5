#pragma once

// The channel priorities of each sACN universe a DMX processor sends: one
// entry per universe, in the order they were stored, each with a buffer of
// 512 one-byte priorities. The engine's sACN output asks for its universe's
// buffer each time it refreshes them.

#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"
#include "system/net/acn/acn_address.h"
#include "system/qorlib/value_list.h"
#include "system/xtti/glue.h"

#include <list>

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

struct AcnChannelPriorityPair {
    static constexpr xtti::type_code TypeCode = 1271;

    Acn::UniverseAddress m_universe;
    AcnPriorityBuffer m_acnChannelPriorityList;

    static xtti::member_map const member_list;
};

using AcnChannelPriorityPairList = qor::value_list<AcnChannelPriorityPair>;

// Map never leaves two entries for one universe number and never stores
// universe 0 or one above 63999; a loaded map is taken as stored, and its
// lookups use the first entry of a universe. A buffer's copy keeps each
// priority within the 0-200 that E1.31 allows.
class AcnOutputPriorityMap {
public:
    static constexpr xtti::type_code TypeCode = 1274;
    static constexpr unsigned short LastUniverse = 63999;

    using iterator = AcnChannelPriorityPairList::iterator;
    using const_iterator = AcnChannelPriorityPairList::const_iterator;

    AcnOutputPriorityMap() = default;
    AcnOutputPriorityMap(AcnOutputPriorityMap const&) = default;
    virtual ~AcnOutputPriorityMap() = default;

    bool IsEmpty() const { return m_priorityList.empty(); }
    // The first entry of the universe number, or the end.
    const_iterator Find(Acn::UniverseAddress const& universe) const;
    iterator Find(Acn::UniverseAddress const& universe);
    const_iterator End() const { return m_priorityList.end(); }
    bool IsMapped(Acn::UniverseAddress const& universe) const { return Find(universe) != m_priorityList.end(); }
    std::list<Acn::UniverseAddress> GetUniverseList() const;
    // A copy, or every channel at 100 for a universe without an entry.
    AcnPriorityBuffer GetPriorityList(Acn::UniverseAddress const& universe) const;
    AcnChannelPriorityPairList const& Entries() const { return m_priorityList; }

    // Stores the universe's priorities at the end, replacing its entry;
    // false, changing nothing, for universe 0 or one above 63999.
    bool Map(Acn::UniverseAddress const& universe, AcnPriorityBuffer const& priorities);
    void Destroy() { m_priorityList.clear(); }
    // The first entry of the universe; nothing without one.
    void Destroy(Acn::UniverseAddress const& universe);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;

private:
    AcnChannelPriorityPairList m_priorityList;
};

// "1 - 100 100 ..., 2 - ...": each universe in decimal, " -", then a blank
// and the decimal priority of each of its 512 channels; entries separated
// by ", ". Long: log it through OS_LOG, which builds it only for a line
// that is written.
qor::text_base<char>& operator<<(qor::text_base<char>& text, AcnOutputPriorityMap const& map);

} // namespace Lumadex

// Keeps the unit that registers the map linked.
void AcnOutputPriorityMapLinkControl();

XTTI_DECLARE(Lumadex::AcnChannelPriorityPair);
XTTI_DECLARE(Lumadex::AcnChannelPriorityPairList);
XTTI_DECLARE(Lumadex::AcnOutputPriorityMap);
