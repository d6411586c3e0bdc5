#pragma once

#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace Comm {
class Database;
class EditSession;
} // namespace Comm

namespace Task {
class Progress;
}

namespace Lumadex {

enum CompoundTypeRole : std::int32_t {
    CompoundTypeRole_Library = 0,
    CompoundTypeRole_User = 1,
    CompoundTypeRole_Auto = 2,
    CompoundTypeRole_MAX = 3,
};

// One part of a compound type: a fixture type of the database that holds the
// compound type, named with its manufacturer, and the part's number and place
// in the unit.
class PartRef {
public:
    static constexpr xtti::type_code TypeCode = 1580;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    // The part's number without its leading 0 components (0.3 gives 3); the
    // last component stays, so a number of zeros keeps one.
    UserNum GetChildNum() const;

    // The same type at the same child number, wherever the part sits.
    bool operator==(PartRef const& other) const;
    bool operator!=(PartRef const& other) const { return !(*this == other); }
    // By part number.
    bool operator<(PartRef const& other) const { return m_userNum < other.m_userNum; }

    TypeId m_typeId;
    qor::gstring m_typeName;
    UserNum m_userNum;
    float m_x = 0;
    float m_y = 0;
    unsigned short m_manuUid = 0;
    qor::gstring m_manuName;
};

using PartRefVector = std::vector<PartRef>;

// A fixture built from several fixture types, each part patched as a fixture
// of its own, with a library identity like a fixture type's. The key, its
// parts' (manufacturer, type) names with their counts, is how patched
// fixtures are recognised as one unit.
class CompoundType : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1583;
    static constexpr unsigned int ArrayId = 50;
    static constexpr unsigned short NoProductId = 0xFFFF;

    static xtti::member_map const member_list;

    // One (manufacturer, type) pair of a key with how many parts have it.
    struct KeyPart {
        QString m_manuName;
        QString m_typeName;
        unsigned int m_count = 0;

        bool operator==(KeyPart const&) const = default;
        // By manufacturer, then type name (by UTF-16 code unit), then count.
        bool operator<(KeyPart const& other) const;
    };
    using Key = std::vector<KeyPart>;
    // Keys to the compound types they identify.
    using Map = std::map<Key, CompoundTypeId>;

    CompoundType() = default;
    CompoundType(CompoundType const&) = default;
    CompoundType& operator=(CompoundType const&) = default;
    ~CompoundType() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    qor::gstring GetName() const override { return m_name; }
    virtual void SetName(qor::gstring const& name) { m_name = name; }
    virtual CompoundTypeRole GetRole() const { return m_role; }

    // The parts' names counted by pair and sorted; empty without parts.
    Key GetKey() const;
    TypeIdSet GetPartTypes() const;

    // The discovery map of the compound types the session sees, by ascending
    // id: a key goes to one compound type by role (User over Library over
    // Auto); two of one role and different names drop the key, with a
    // Warning each. With `autoOnly`, only Auto compound types take part.
    static Map GetCompoundTypeMap(Comm::EditSession& session, bool autoOnly);
    static Map GetCompoundTypeMap(Comm::Database& database, bool autoOnly);
    static bool IsCompoundTypeAuto(CompoundTypeId id, Comm::Database& database);
    // The lowest product id below 0xFFFF that no user-made compound type of
    // the current show (as its selected session sees it) holds; NoProductId
    // when all are taken.
    static unsigned short FindFreeUserProductId();
    // Copies compound type `id` of the source into the target's selected
    // session under a new id, its manufacturer translated into the target's
    // table (or, for a user-made one when asked, with a free product id); the
    // new id, or 0xFFFFFFFF after reporting why, with the session as the copy
    // found it. The parts are copied as they stand: they are matched by name.
    static unsigned int Copy(unsigned int id, Comm::Database& source, Comm::Database& target, bool newUserProductId,
                             Task::Progress& progress);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();

    unsigned short m_manuUid = 0;
    unsigned short m_prodUid = 0;
    unsigned char m_configUid = 0;
    unsigned char m_revisionUid = 0;
    qor::gstring m_name;
    PartRefVector m_partTypes;
    CompoundTypeRole m_role = CompoundTypeRole_Library;
    // Index in m_partTypes of the main part.
    unsigned int m_mainPartIndex = 0;
};

// "CompoundType" below "Lumadex".
Os::Log::Context const& CompoundTypeLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CompoundTypeRole);
XTTI_DECLARE(Lumadex::PartRef);
XTTI_DECLARE(Lumadex::PartRefVector);
XTTI_DECLARE(Lumadex::CompoundType);
