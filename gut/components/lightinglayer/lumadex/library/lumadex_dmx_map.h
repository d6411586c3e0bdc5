#pragma once

// The show-wide index of which fixture occupies which DMX channels of which
// universe of which output box, and the patch-collision check over it.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/text.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Comm {
class Database;
class EditSession;
} // namespace Comm

namespace Lumadex {

// The channels of one universe, counted from 0.
inline constexpr unsigned int DmxUniverseSize = 512;

// One 32-bit unsigned value.
class UnsignedInt {
public:
    static constexpr xtti::type_code TypeCode = 873;

    constexpr UnsignedInt() = default;
    constexpr UnsignedInt(unsigned int value) : value_(value) {}
    constexpr operator unsigned int() const { return value_; }

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    unsigned int value_ = 0;

    static xtti::member_map const member_list;
};

// A DMX channel number; its text is the number in decimal.
class DmxChan : public UnsignedInt {
public:
    static constexpr xtti::type_code TypeCode = 844;

    constexpr DmxChan() = default;
    constexpr DmxChan(unsigned int value) : UnsignedInt(value) {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    static xtti::member_map const member_list;
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DmxChan const& channel);
// Skips leading white space, reads an unsigned decimal number and consumes
// exactly its digits.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, DmxChan& channel);

// One patched patch point of one fixture in a universe: `footprint`
// channels from `startChan`.
class DmxMapFixture : public qor::dlist_node<DmxMapFixture> {
public:
    static constexpr xtti::type_code TypeCode = 258;
    // Archives before this version hold the start channel as a plain
    // unsigned int under data label 213.
    static constexpr unsigned int StartChanVersion = 4;
    static constexpr xtti::data_code OldStartChanLabel = 213;
    static constexpr xtti::type_code OldStartChanType = 22;

    DmxMapFixture() = default;
    DmxMapFixture(FixId fixture, unsigned int start, unsigned int count, DmxPatchPointId patchPoint)
        : startChan(start), footprint(count), fixId(fixture), patchPointId(patchPoint)
    {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // One past the last channel, wide enough that no stored value wraps.
    std::uint64_t End() const { return std::uint64_t(startChan) + footprint; }

    // The old member of label 213 to and from the start channel; false for
    // any other label, and for a stored value of any other type.
    bool ConvertTo(void* storage, xtti::data_code data) const;
    bool ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data);

    DmxChan startChan;
    unsigned int footprint = 0;
    FixId fixId;
    DmxPatchPointId patchPointId = DmxPatchPointId::Fixture;

    static xtti::member_map const member_list;
};

using DmxMapFixtures = qor::owner_dlist<DmxMapFixture>;

// One universe of one output box, with its patched patch points ordered by
// start channel and never overlapping.
class DmxMapUniverse : public qor::dlist_node<DmxMapUniverse> {
public:
    static constexpr xtti::type_code TypeCode = 272;

    DmxMapUniverse() = default;
    DmxMapUniverse(OBId box, unsigned int universe) : obId(box), universeId(universe) {}
    // Copies of every entry, in order.
    DmxMapUniverse(DmxMapUniverse const& other);
    DmxMapUniverse& operator=(DmxMapUniverse const& other);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The sum of the entries' footprints.
    unsigned int GetUsedChannelCount() const;

    DmxMapFixtures fixtures;
    OBId obId;
    unsigned int universeId = 0;

    static xtti::member_map const member_list;
};

using DmxMapUniverses = qor::owner_dlist<DmxMapUniverse>;

// The occupant of every channel of one universe (the invalid id for a free
// one) and one past the highest channel occupied.
struct ChannelMap {
    qor::vector<FixId> fixIds;
    std::uint32_t used = 0;
};

// The map, object 0 of the public objects. Its universes travel only in
// untagged streams: a show file holds none, and the fixtures' schema
// rebuilds them from the patch records when the show starts.
//
// Nothing in it keeps a cursor between calls, so that readers of a shared
// map never disturb each other; writers work on their own copy.
class DmxMap : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 274;

    DmxMap() = default;
    // The show item and deep copies of every universe and entry, in order.
    DmxMap(DmxMap const& other);
    DmxMap& operator=(DmxMap const& other);
    ~DmxMap() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    DmxMapUniverses const& GetUniverses() const { return universes; }
    DmxMapUniverses& GetUniverses() { return universes; }

    // Records `fixId`'s patch point at the record's address when its
    // channels are free: true when added; false when the type has no such
    // patch point or a footprint of 0, or when the fixture already starts
    // there (`next` then grows by the footprint). On success `next` is one
    // past the new channels. Throws qor::runtime, leaving the map unchanged,
    // for an output box or universe the map lacks, a missing type body, a
    // patch that does not fit on the universe, or a collision.
    bool CheckAdd(Comm::EditSession& session, DMXRecord const& record, Comm::ObjectId fixId, Comm::ObjectId typeId,
                  unsigned int& next);
    // The same in an edit session of its own, committed when it holds edits.
    bool CheckAdd(Comm::Database& database, DMXRecord const& record, Comm::ObjectId fixId, Comm::ObjectId typeId,
                  unsigned int& next);

    // The fixture whose patch starts exactly at the channel, filling the
    // record's address and patch point, or an invalid id; `next` is where a
    // scan should go on.
    FixId Find(OBId ob, unsigned int universe, unsigned int channel, DMXRecord& record, unsigned int& next) const;
    // Deletes the entry that starts at the record's channel of its universe.
    void Remove(DMXRecord const& record);
    // The occupant of every channel of that universe.
    void FillChannelMap(ChannelMap& map, OBId ob, unsigned int universe) const;

    DmxMapUniverses universes;

    static xtti::member_map const member_list;

private:
    // The first universe of that box and number, null when the map lacks it.
    DmxMapUniverse* FindUniverse(OBId ob, unsigned int universe);
    DmxMapUniverse const* FindUniverse(OBId ob, unsigned int universe) const;
};

// "DmxMap" below "Lumadex", every severity but Debug.
Os::Log::Context const& DmxMapLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UnsignedInt);
XTTI_DECLARE(Lumadex::DmxChan);
XTTI_DECLARE(Lumadex::DmxMapFixture);
XTTI_DECLARE(Lumadex::DmxMapFixtures);
XTTI_DECLARE(Lumadex::DmxMapUniverse);
XTTI_DECLARE(Lumadex::DmxMapUniverses);
XTTI_DECLARE(Lumadex::DmxMap);
