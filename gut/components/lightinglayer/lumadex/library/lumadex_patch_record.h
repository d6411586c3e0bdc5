#pragma once

// Where a fixture is patched: one small polymorphic record per destination,
// owned by the fixture's list and stored, loaded and replicated with it.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// The id of an output box, a DMX processor node of the logical-node array.
class OBId : public LogicalNodeId {
public:
    static constexpr xtti::type_code TypeCode = 254;

    constexpr OBId() = default;
    constexpr OBId(unsigned int value) : LogicalNodeId(value) {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;
};

// Patch protocols; registered for other users of the registry, carried by no
// record.
enum class ProtocolType : unsigned int {
    Unknown = 0,
    Dmx = 1,
    Kestrine = 2,
    CITP = 3,
    Video = 4,
};

// The base of every patch record: a node of the owning list, so that the
// list needs no nodes of its own.
class PatchRecord : public qor::dlist_node<PatchRecord> {
public:
    static constexpr xtti::type_code TypeCode = 256;

    PatchRecord() = default;
    PatchRecord(PatchRecord const&) = default;
    PatchRecord& operator=(PatchRecord const&) = default;
    virtual ~PatchRecord() = default;

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // A new record of the same concrete class and values, in no list, owned
    // by the caller; made by the registered copy of the dynamic type.
    PatchRecord* Clone() const;

    // Output box and comment alone, whatever the kinds of the two records.
    bool operator==(PatchRecord const& other) const { return obId == other.obId && comment == other.comment; }

    qor::gstring comment;
    OBId obId;

    static xtti::member_map const member_list;
};

// A DMX address: a patch point of the fixture's type on a channel of a
// universe of an output box, both counted from 0.
class DMXRecord : public PatchRecord {
public:
    static constexpr xtti::type_code TypeCode = 257;

    DMXRecord() = default;
    DMXRecord(OBId ob, unsigned int universe, unsigned int channel,
              DmxPatchPointId patchPoint = DmxPatchPointId::Fixture)
        : dmxPatchPointId(patchPoint), dmxUniverseId(universe), dmxChannelId(channel)
    {
        obId = ob;
    }

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool operator==(DMXRecord const& other) const
    {
        return PatchRecord::operator==(other) && dmxPatchPointId == other.dmxPatchPointId &&
               dmxUniverseId == other.dmxUniverseId && dmxChannelId == other.dmxChannelId;
    }

    // "<box user number>/<universe>/<channel>", or, for a box the show does
    // not hold, "(Unknown OB number - object ID <id>)/<universe>/<channel>".
    qor::string<char> toString() const;

    DmxPatchPointId dmxPatchPointId = DmxPatchPointId::Fixture;
    unsigned int dmxUniverseId = 0;
    unsigned int dmxChannelId = 0;

    static xtti::member_map const member_list;
};

// A media server reached over HTTP.
class KestrineRecord : public PatchRecord {
public:
    static constexpr xtti::type_code TypeCode = 1444;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    NetAddress address;

    static xtti::member_map const member_list;
};

// A CITP media server.
class CitpRecord : public PatchRecord {
public:
    static constexpr xtti::type_code TypeCode = 1445;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    NetAddress m_address;
    qor::string<char> m_uuid;

    static xtti::member_map const member_list;
};

// A layer of a pixel-mapped media source placed on a plot.
class PixelSourceRecord : public PatchRecord {
public:
    static constexpr xtti::type_code TypeCode = 1502;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    PlotId m_plotId;
    PlotItemId m_plotItemId = 0xFFFFFFFF;
    int m_layer = -1;

    static xtti::member_map const member_list;
};

// A video-router port, named by a video identifier text (VideoId).
class VideoRecord : public PatchRecord {
public:
    static constexpr xtti::type_code TypeCode = 1574;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    qor::string<char> m_port;

    static xtti::member_map const member_list;
};

// A fixture's records in insertion order, each stored under its own type.
using PatchRecords = qor::owner_dlist<PatchRecord>;

// Clones of every record of `from` appended to `to`, in order.
void AppendClones(PatchRecords& to, PatchRecords const& from);

// The console front-end's patch values; nothing here reads them.
struct CurrentPatchDmx {
    std::uint32_t first = 1;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    qor::string<char> text;
    std::uint32_t fourth = 1;
    std::uint32_t fifth = 0;
};
extern CurrentPatchDmx currentPatchDmx;

// Keeps the unit and its registrations linked.
void PatchRecordsLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::OBId);
XTTI_DECLARE(Lumadex::ProtocolType);
XTTI_DECLARE(Lumadex::PatchRecord);
XTTI_DECLARE(Lumadex::DMXRecord);
XTTI_DECLARE(Lumadex::KestrineRecord);
XTTI_DECLARE(Lumadex::CitpRecord);
XTTI_DECLARE(Lumadex::PixelSourceRecord);
XTTI_DECLARE(Lumadex::VideoRecord);
XTTI_DECLARE(Lumadex::PatchRecords);
