#pragma once

// The typed identifiers of show objects: 32-bit values copied bit for bit,
// one distinct type per kind of object so that a cue's id cannot be handed
// where a fixture's is wanted, each registered under codes that every
// archive and node shares.

#include "lightinglayer/lumadex/misc/lumadex_id_spaces.h"
#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "system/xtti/glue.h"

#include <cstdint>

class variant;

namespace Lumadex {

#define LUMADEX_ID_SPACE_ENUM_(space, array, ...) space = array,
enum IdSpace : unsigned int {
    SHOWITEM_DIRECTORY_SPACE = 1,
    LUMADEX_ID_SPACES(LUMADEX_ID_SPACE_ENUM_)
};
#undef LUMADEX_ID_SPACE_ENUM_

// The code of ArrayObjectId<N>; 0 for a number that is no id space.
constexpr xtti::type_code ArrayIdCode(unsigned int space)
{
#define LUMADEX_ID_SPACE_CODE_(space_, array, code, ...)                                                               \
    if (space == array)                                                                                                \
        return code;
    LUMADEX_ID_SPACES(LUMADEX_ID_SPACE_CODE_)
#undef LUMADEX_ID_SPACE_CODE_
    return 0;
}

// An object id whose array is given elsewhere.
class ObjectId {
public:
    constexpr ObjectId() = default;
    constexpr ObjectId(unsigned int value) : id(value) {}
    constexpr operator unsigned int() const { return id; }

    xtti::type_code GetTypeCode_private() const { return 95; }
    static xtti::member_map const member_list;

    Comm::ObjectId id = Comm::invalid_object_id;
};

// An object id of array N, the id space.
template <unsigned int N>
class ArrayObjectId : public ObjectId {
public:
    static_assert(ArrayIdCode(N) != 0, "not an id space");
    static constexpr unsigned int space = N;

    constexpr ArrayObjectId() = default;
    constexpr ArrayObjectId(unsigned int value) : ObjectId(value) {}

    xtti::type_code GetTypeCode_private() const { return ArrayIdCode(N); }
};

class FuncIdStatusVec;

// Function ids carry the status table of the function library.
#define LUMADEX_NAMED_ID_EXTRA_FuncId                                                                                  \
    /* The blank function, reserved in every functions array. */                                                       \
    static constexpr unsigned int BLANK = 1023;                                                                        \
    using StatusVec = FuncIdStatusVec;                                                                                 \
    /* Word i is the status of function i, for i below 8192. */                                                        \
    static StatusVec const statusVec;                                                                                  \
    /* The status word; 0 for an id outside the table, the invalid one included. */                                    \
    std::uint16_t GetStatus() const;                                                                                   \
    /* The function that holds this one's offset, or the invalid id. */                                                \
    FuncId GetOffsetPartner() const;

#define LUMADEX_NAMED_ID_CLASS_(space_, array, array_code, array_name, name, code, default_value, flags, label, group) \
    class name : public ArrayObjectId<space_> {                                                                        \
    public:                                                                                                            \
        constexpr name() : ArrayObjectId(default_value) {}                                                             \
        constexpr name(unsigned int value) : ArrayObjectId(value) {}                                                   \
        xtti::type_code GetTypeCode_private() const { return code; }                                                   \
        static xtti::member_map const member_list;                                                                     \
        LUMADEX_NAMED_ID_EXTRA_OF_##name                                                                               \
    };
// Every named id but FuncId adds nothing.
#define LUMADEX_NAMED_ID_EXTRA_OF_FuncId LUMADEX_NAMED_ID_EXTRA_FuncId
#define LUMADEX_NAMED_ID_EXTRA_OF_CuelistId
#define LUMADEX_NAMED_ID_EXTRA_OF_CueId
#define LUMADEX_NAMED_ID_EXTRA_OF_PaletteId
#define LUMADEX_NAMED_ID_EXTRA_OF_SceneId
#define LUMADEX_NAMED_ID_EXTRA_OF_GroupId
#define LUMADEX_NAMED_ID_EXTRA_OF_ViewItemId
#define LUMADEX_NAMED_ID_EXTRA_OF_PageId
#define LUMADEX_NAMED_ID_EXTRA_OF_ShowUserId
#define LUMADEX_NAMED_ID_EXTRA_OF_ZoneId
#define LUMADEX_NAMED_ID_EXTRA_OF_TypeId
#define LUMADEX_NAMED_ID_EXTRA_OF_FixId
#define LUMADEX_NAMED_ID_EXTRA_OF_UnitId
#define LUMADEX_NAMED_ID_EXTRA_OF_ParamId
#define LUMADEX_NAMED_ID_EXTRA_OF_CurveId
#define LUMADEX_NAMED_ID_EXTRA_OF_ConvCurveId
#define LUMADEX_NAMED_ID_EXTRA_OF_CrossfadePathId static constexpr unsigned int FIRST_DYNAMIC_ID = 11;
#define LUMADEX_NAMED_ID_EXTRA_OF_EffectCurveId
#define LUMADEX_NAMED_ID_EXTRA_OF_ShowSecurityGroupId
#define LUMADEX_NAMED_ID_EXTRA_OF_LogicalNodeId                                                                        \
    /* The data-tree column "UserId": the user identifier of the logical node */                                       \
    /* the id names in the current show, an empty cell without one. */                                                 \
    void get_UserId(DataTreeIterator& it, RowBuffer& row) const;                                                       \
    /* Fills the cell with the user identifier of the logical node of that id: */                                      \
    /* a hook that network/, which holds the logical nodes, fills when the */                                          \
    /* library loads; unfilled, the cell stays empty. */                                                               \
    static void (*userIdColumn)(unsigned int id, variant& cell);
#define LUMADEX_NAMED_ID_EXTRA_OF_MasterDescriptorId
#define LUMADEX_NAMED_ID_EXTRA_OF_EffectId
#define LUMADEX_NAMED_ID_EXTRA_OF_MacroStepId
#define LUMADEX_NAMED_ID_EXTRA_OF_MacroId
#define LUMADEX_NAMED_ID_EXTRA_OF_UserKindId
#define LUMADEX_NAMED_ID_EXTRA_OF_LinkId
#define LUMADEX_NAMED_ID_EXTRA_OF_FileContentId
#define LUMADEX_NAMED_ID_EXTRA_OF_FileEntryId
#define LUMADEX_NAMED_ID_EXTRA_OF_PreviewPackageId
#define LUMADEX_NAMED_ID_EXTRA_OF_ReportQueryId
#define LUMADEX_NAMED_ID_EXTRA_OF_PlotId
#define LUMADEX_NAMED_ID_EXTRA_OF_CompoundTypeId
#define LUMADEX_NAMED_ID_EXTRA_OF_BatchId

LUMADEX_ID_SPACES(LUMADEX_NAMED_ID_CLASS_)

// An array number and an object id in one 32-bit value, the object id in the
// low half: names an object of any array below 0xFFFF with an id below
// 0xFFFF. A half of 0xFFFF is none.
class ShowItemId {
public:
    constexpr ShowItemId() = default;
    // Each narrowed to its low 16 bits, so the invalid id becomes 0xFFFF.
    constexpr ShowItemId(unsigned int array, unsigned int objectId)
        : m_value((array & 0xFFFF) << 16 | (objectId & 0xFFFF))
    {}

    constexpr unsigned int GetArrayId() const { return Widen(m_value >> 16); }
    constexpr unsigned int GetObjectId() const { return Widen(m_value & 0xFFFF); }
    constexpr std::uint16_t ArrayHalf() const { return static_cast<std::uint16_t>(m_value >> 16); }
    constexpr std::uint16_t ObjectHalf() const { return static_cast<std::uint16_t>(m_value); }
    constexpr std::uint32_t Value() const { return m_value; }
    static constexpr ShowItemId FromValue(std::uint32_t value)
    {
        ShowItemId id;
        id.m_value = value;
        return id;
    }

    // By array number, then by object id.
    constexpr bool operator==(ShowItemId const&) const = default;
    constexpr bool operator<(ShowItemId const& other) const { return m_value < other.m_value; }

    static constexpr unsigned int Widen(unsigned int half) { return half == 0xFFFF ? 0xFFFFFFFF : half; }

private:
    std::uint32_t m_value = 0xFFFFFFFF;
};

// The show object that owns a directory: array 1 for the show's numbered
// directories, otherwise the object the directory is nested in.
class DirectoryId : public ShowItemId {
public:
    constexpr DirectoryId() = default;
    DirectoryId(unsigned int array, unsigned int objectId);
    constexpr DirectoryId(ShowItemId const& id) : ShowItemId(id) {}

    xtti::type_code GetTypeCode_private() const { return 160; }
    static xtti::member_map const member_list;
};

// An object of any array, with a full 32-bit object id.
class TargetId : public ObjectId {
public:
    constexpr TargetId() = default;
    constexpr TargetId(unsigned int array, unsigned int objectId) : ObjectId(objectId), arrayId(array) {}
    TargetId(TargetId const& other);
    TargetId& operator=(TargetId const& other);

    bool operator==(TargetId const& other) const { return id == other.id && arrayId == other.arrayId; }

    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    xtti::type_code GetTypeCode_private() const { return 1345; }
    static xtti::member_map const member_list;

    Comm::array_id arrayId = 0xFFFFFFFF;
};

// A target with the object id of the directory that lists it.
class TargetDirId : public TargetId {
public:
    constexpr TargetDirId() = default;
    TargetDirId(TargetId const& target, Comm::ObjectId directory);
    TargetDirId(TargetDirId const& other);
    TargetDirId& operator=(TargetDirId const& other);

    xtti::type_code GetTypeCode_private() const { return 1368; }
    static xtti::member_map const member_list;

    Comm::ObjectId dirId = 0xFFFFFFFF;
};

// A fixture, a group or a fixture type in one value: bit 26 clear for a
// fixture (26-bit id), set for a group (12-bit id) or, with bit 12 set, for a
// type (12 bits, of which ten are significant). 0xFFFFFFFF is none.
class FgtId : public ObjectId {
public:
    static constexpr std::uint32_t GroupOrTypeBit = 0x04000000;
    static constexpr std::uint32_t TypeBit = 0x1000;
    static constexpr std::uint32_t FixtureField = 0x03FFFFFF;
    static constexpr std::uint32_t GroupField = 0xFFF;
    static constexpr std::uint32_t NoType = 0x3FF;

    constexpr FgtId() = default;
    constexpr FgtId(FixId f) : ObjectId(f & FixtureField) {}
    constexpr FgtId(GroupId g) : ObjectId((g & GroupField) | GroupOrTypeBit) {}
    constexpr FgtId(TypeId t) : ObjectId((t & GroupField) | GroupOrTypeBit | TypeBit) {}
    static constexpr FgtId FromValue(std::uint32_t value)
    {
        FgtId f;
        f.id = value;
        return f;
    }

    constexpr bool IsFixture() const { return id != Comm::invalid_object_id && !(id & GroupOrTypeBit); }
    constexpr bool IsGroup() const { return id != Comm::invalid_object_id && (id & GroupOrTypeBit) && !(id & TypeBit); }
    constexpr bool IsType() const { return id != Comm::invalid_object_id && (id & GroupOrTypeBit) && (id & TypeBit); }
    constexpr FixId GetFixId() const
    {
        return IsFixture() && (id & FixtureField) != FixtureField ? FixId(id & FixtureField) : FixId();
    }
    constexpr GroupId GetGroupId() const
    {
        return IsGroup() && (id & GroupField) != GroupField ? GroupId(id & GroupField) : GroupId();
    }
    constexpr TypeId GetTypeId() const
    {
        return IsType() && (id & NoType) != NoType ? TypeId(id & GroupField) : TypeId();
    }

    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    xtti::type_code GetTypeCode_private() const { return 148; }
    static xtti::member_map const member_list;
};

// A desk user; its array is not fixed by the type.
class DeskUserId : public ObjectId {
public:
    using ObjectId::ObjectId;
    xtti::type_code GetTypeCode_private() const { return 151; }
    static xtti::member_map const member_list;
};

// The number of a feature within a function: an index, not an object id.
struct FeatureId {
    unsigned int id = 0;
    bool operator==(FeatureId const&) const = default;
    xtti::type_code GetTypeCode_private() const { return 163; }
    static xtti::member_map const member_list;
};

// The number of a range within a parameter: an index, not an object id.
struct ParamRangeId {
    unsigned int id = 0;
    bool operator==(ParamRangeId const&) const = default;
    xtti::type_code GetTypeCode_private() const { return 164; }
    static xtti::member_map const member_list;
};

// An IPv4 address, first octet in the most significant byte.
struct HostIP {
    unsigned int ip = 0;
    bool operator==(HostIP const&) const = default;
    // Text archives hold the dotted address.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);
    xtti::type_code GetTypeCode_private() const { return 165; }
    static xtti::member_map const member_list;
};

using PortNum = unsigned short;

struct NetAddress {
    HostIP ipAddress;
    PortNum portNum = 0;
    bool operator==(NetAddress const&) const = default;
    xtti::type_code GetTypeCode_private() const { return 167; }
    static xtti::member_map const member_list;
};

// Where a network adapter's address comes from; the node records that use
// it give the values their meaning.
struct AddressOrigin {
    unsigned int m_origin = 0;
    bool operator==(AddressOrigin const&) const = default;
    xtti::type_code GetTypeCode_private() const { return 1139; }
    static xtti::member_map const member_list;
};

// How a look masks the looks below it.
enum MaskingMode : unsigned int {
    Additive = 0,
    Subtractive = 1,
    Disabled = 2,
};

using PlotItemId = unsigned int;

// "Id" below "Lumadex", everything but Debug: the stored forms log here.
Os::Log::Context* IdLogContext();

// The archive id of an object, or its object id from an archive id, through
// the id mapper of `database` (a stream's context 0) when that is a server's
// database; the value unchanged, with an Error, for any other. 0xFFFFFFFF
// passes through; a server that cannot map gives 0xFFFFFFFF.
Comm::archive_id _ToArchiveId(void const* database, Comm::array_id array, Comm::ObjectId id);
Comm::ObjectId _ToObjectId(void const* database, Comm::array_id array, Comm::archive_id id);

// The stored id of an identifier of `array` on a tagged stream, the value
// itself on any other. A valid id that the server cannot map fails the
// stream, so that the object's write fails rather than storing no reference.
Comm::archive_id StoredId(qor::ostream& s, Comm::array_id array, Comm::ObjectId id);
// The object id of a stored id read from `s`, whose field holds `bits` bits
// (32 for a plain id): an object id wider than the field reads as none, with
// an Error, rather than as another object's id.
Comm::ObjectId LoadedId(qor::istream& s, Comm::array_id array, std::uint32_t stored, unsigned int bits = 32);

void save(qor::ostream& s, ShowItemId const& id);
void load(qor::istream& s, ShowItemId& id);
template <unsigned int N>
void save(qor::ostream& s, ArrayObjectId<N> const& id)
{
    s << StoredId(s, N, id.id);
}
template <unsigned int N>
void load(qor::istream& s, ArrayObjectId<N>& id)
{
    unsigned int stored = 0;
    s >> stored;
    id.id = s.igood() ? LoadedId(s, N, stored) : Comm::invalid_object_id;
}

// The same for text archives, which hold archive ids whatever the stream's flag.
Comm::archive_id TextArchiveId(qor::file_ostream& s, Comm::array_id array, Comm::ObjectId id);
Comm::ObjectId TextObjectId(qor::file_istream& s, Comm::array_id array, Comm::archive_id stored,
                            unsigned int bits = 32);

// Text archives translate as the binary forms do.
void save_text(qor::file_ostream& s, ShowItemId const& id);
void load_text(qor::file_istream& s, ShowItemId& id);
void save_text(qor::file_ostream& s, Comm::array_id array, ObjectId const& id);
void load_text(qor::file_istream& s, Comm::array_id array, ObjectId& id);

// Keeps the identifier unit and its registrations linked.
void ShowItemIdsLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ObjectId);
XTTI_DECLARE(Lumadex::ShowItemId);
XTTI_DECLARE(Lumadex::DirectoryId);
XTTI_DECLARE(Lumadex::TargetId);
XTTI_DECLARE(Lumadex::TargetDirId);
XTTI_DECLARE(Lumadex::FgtId);
XTTI_DECLARE(Lumadex::DeskUserId);
XTTI_DECLARE(Lumadex::FeatureId);
XTTI_DECLARE(Lumadex::ParamRangeId);
XTTI_DECLARE(Lumadex::HostIP);
XTTI_DECLARE(Lumadex::NetAddress);
XTTI_DECLARE(Lumadex::AddressOrigin);
XTTI_DECLARE(Lumadex::MaskingMode);
#define LUMADEX_ID_SPACE_DECLARE_(space, array, array_code, array_name, name, ...)                                     \
    XTTI_DECLARE(Lumadex::ArrayObjectId<Lumadex::space>);                                                              \
    XTTI_DECLARE(Lumadex::name);
LUMADEX_ID_SPACES(LUMADEX_ID_SPACE_DECLARE_)
#undef LUMADEX_ID_SPACE_DECLARE_
