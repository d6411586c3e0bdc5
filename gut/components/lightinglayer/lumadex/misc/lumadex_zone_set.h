#pragma once

#include "system/qorlib/bitvec.h"
#include "system/xtti/glue.h"

namespace qor {
class file_istream;
class file_ostream;
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// The zones an item belongs to or a right covers: bit n is zone n, the object
// id of that zone in the zone array. Missing bits count as clear, so sets of
// different lengths combine as the bit vector does.
class ZoneSet : public qor::bitvec {
public:
    static constexpr xtti::type_code TypeCode = 4;
    // Zone ids are object ids of the zone array, whose archive ids the
    // server maps below 0x10000: a stored zone at or above this, and a stored
    // count or bit length above it, are refused rather than grown into a set
    // the bit vector cannot hold.
    static constexpr unsigned int MaxZones = 0x10000;

    ZoneSet() = default;
    ZoneSet(unsigned int count, bool value) : qor::bitvec(count, value) {}
    explicit ZoneSet(qor::bitvec const& bits) : qor::bitvec(bits) {}

    // Adds zone z, growing the set to hold it.
    void Add(unsigned int zone);

    // Untagged streams carry the bit vector; files carry the zones' ids, so
    // that a zone keeps its bit through the archive ids of the zone array.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ZoneSet);
