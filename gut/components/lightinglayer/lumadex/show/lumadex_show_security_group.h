#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/show/lumadex_access_rights.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A security group of the show's users: the rights it grants its members.
// Groups 0 to 10 are built in and restored whenever the show is served.
class ShowSecurityGroup : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 333;
    static constexpr unsigned int ArrayId = SHOWSECURITYGROUP_ID_SPACE;
    static constexpr unsigned int BuiltInCount = 11;

    // Named nothing, granting nothing: four empty ten-zone sets.
    ShowSecurityGroup() = default;
    // The name (null for none), three secure-object flags and ten zone
    // bytes in the preset encoding of the zone rights.
    ShowSecurityGroup(wchar_t const* groupName, bool const* objects, unsigned char const* zones);
    ~ShowSecurityGroup() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    qor::gstring GetName() const override { return name; }

    // Whether the group grants the right on a zone of the set.
    bool HasAccess(ZoneSet const& zones, AccessRight const& right) const;
    using ShowItem::HasAccess;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    qor::gstring name;
    ShowSecureObjectSet showRights;
    ZoneAccessRights zoneRights;
    ZoneSet ownedZones;

    static xtti::member_map const member_list;
};

using ShowSecurityGroupIdVector = qor::vector<ShowSecurityGroupId>;

// The groups a user belongs to, in the order they were added. Ids that name
// no group (any more) stay and are passed over by every query; without a
// joined show the list answers as an empty one.
class ShowSecurityGroupMemberships : public ShowSecurityGroupIdVector {
public:
    static constexpr xtti::type_code TypeCode = 335;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // Whether one of the groups grants the right on a zone of the set.
    bool HasAccess(ZoneSet const& zones, AccessRight const& right) const;
    // Whether one of the groups grants the secure object.
    bool HasAccess(ShowSecureObjectSet::object object) const;
    // The zones on which one of the groups grants the right.
    ZoneSet GetZoneSet(AccessRight const& right) const;
    // The secure objects one of the groups grants.
    ShowSecureObjectSet GetShowRights() const;
    // The zones one of the groups owns.
    ZoneSet GetZoneOwnershipZoneSet() const;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ShowSecurityGroup);
XTTI_DECLARE(Lumadex::ShowSecurityGroupIdVector);
XTTI_DECLARE(Lumadex::ShowSecurityGroupMemberships);
