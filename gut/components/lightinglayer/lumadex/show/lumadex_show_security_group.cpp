#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

namespace Lumadex {

namespace {

struct BuiltInGroup {
    wchar_t const* name;
    bool objects[ShowSecureObjectSet::Count];
    unsigned char zones[ZoneAccessRights::PresetZones];
};

// Byte z for zone z: bit 0 read, 1 execute, 2 update, 3 write. No group
// grants anything on zone 1, the attic, nor owns a zone.
BuiltInGroup const built_in_groups[ShowSecurityGroup::BuiltInCount] = {
    {L"Dimmer Tech", {}, {0x0F, 0x00, 0x00, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {L"ML Tech", {}, {0x0F, 0x00, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {L"Production Tech", {}, {0x0F, 0x00, 0x07, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {L"Prestates", {}, {0x0F, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00}},
    {L"Show Operator", {}, {0x0F, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03}},
    {L"Touring Operator", {}, {0x0F, 0x00, 0x03, 0x03, 0x03, 0x07, 0x03, 0x03, 0x00, 0x03}},
    {L"Relight Operator", {}, {0x0F, 0x00, 0x03, 0x03, 0x07, 0x07, 0x07, 0x07, 0x00, 0x07}},
    {L"Programmer", {false, true, false}, {0x0F, 0x00, 0x03, 0x03, 0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x0F}},
    {L"Production Chief", {false, true, false}, {0x0F, 0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
    {L"Macro User", {}, {0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}},
    {L"Macro Programmer", {}, {0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}},
};

// The group array, given back whichever built-in groups it lacks; groups
// that are there keep their edits.
class SecGroupSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const groups = server.GetArray(ShowSecurityGroup::ArrayId);
        if (!groups)
            return false;
        for (unsigned int id = 0; id < ShowSecurityGroup::BuiltInCount; ++id) {
            if (Comm::ConstObjectRef<ShowSecurityGroup>(groups->GetObject(id, throw_off)))
                continue;
            BuiltInGroup const& row = built_in_groups[id];
            Comm::object_reference at;
            at.id = id;
            groups->AddObject(
                at, Comm::ObjectRef<Comm::Object>(new ShowSecurityGroup(row.name, row.objects, row.zones)), throw_off);
        }
        return true;
    }
};

// Calls `visit` with each group of the list that the show holds, in list
// order, until it answers true; whether one did.
template <class Visit>
bool AnyGroup(ShowSecurityGroupIdVector const& ids, Visit visit)
{
    Comm::ArrayRef const groups = ShowSecurityGroup::parray;
    if (!groups)
        return false;
    for (ShowSecurityGroupId const& id : ids) {
        Comm::ConstObjectRef<ShowSecurityGroup> const group(groups->GetObject(id, throw_off));
        if (group && visit(*group))
            return true;
    }
    return false;
}

// Adds `from` to `into`, whatever their lengths.
template <class Bits>
void Unite(Bits& into, qor::bitvec const& from)
{
    if (from.size() > into.size())
        into.resize(from.size(), false);
    if (from.size() == into.size()) {
        into |= from;
        return;
    }
    qor::bitvec grown(from);
    grown.resize(into.size(), false);
    into |= grown;
}

// `start` with what `of` gives of each group of the list added.
template <class Bits, class Of>
Bits UnionOver(ShowSecurityGroupIdVector const& ids, Bits start, Of of)
{
    AnyGroup(ids, [&](ShowSecurityGroup const& group) {
        Unite(start, of(group));
        return false;
    });
    return start;
}

} // namespace

ShowSecurityGroup::ShowSecurityGroup(wchar_t const* groupName, bool const* objects, unsigned char const* zones)
    : showRights(objects), zoneRights(zones)
{
    if (groupName)
        name = groupName;
}

bool ShowSecurityGroup::HasAccess(ZoneSet const& zones, AccessRight const& right) const
{
    return zoneRights.GetZoneSet(right).overlap(zones);
}

Comm::SchemaRef ShowSecurityGroup::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<SecGroupSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> ShowSecurityGroup::parray;

bool ShowSecurityGroupMemberships::HasAccess(ZoneSet const& zones, AccessRight const& right) const
{
    return AnyGroup(*this, [&](ShowSecurityGroup const& group) { return group.HasAccess(zones, right); });
}

bool ShowSecurityGroupMemberships::HasAccess(ShowSecureObjectSet::object object) const
{
    return AnyGroup(*this, [&](ShowSecurityGroup const& group) { return group.showRights.Holds(object); });
}

ZoneSet ShowSecurityGroupMemberships::GetZoneSet(AccessRight const& right) const
{
    return UnionOver(*this, ZoneSet(), [&](ShowSecurityGroup const& group) -> qor::bitvec const& {
        return group.zoneRights.GetZoneSet(right);
    });
}

ShowSecureObjectSet ShowSecurityGroupMemberships::GetShowRights() const
{
    return UnionOver(*this, ShowSecureObjectSet(),
                     [](ShowSecurityGroup const& group) -> qor::bitvec const& { return group.showRights; });
}

ZoneSet ShowSecurityGroupMemberships::GetZoneOwnershipZoneSet() const
{
    return UnionOver(*this, ZoneSet(),
                     [](ShowSecurityGroup const& group) -> qor::bitvec const& { return group.ownedZones; });
}

xtti::member_map const ShowSecurityGroup::member_list = XTTI_MEMBERS(
    ShowSecurityGroup, XTTI_MEMBER(name, 34, 328), XTTI_MEMBER(showRights, 170, 329), XTTI_MEMBER(zoneRights, 330, 330),
    XTTI_MEMBER(ownedZones, 4, 331), XTTI_BASE(ShowItem, ShowItem::TypeCode, 332, L"ShowItem"));
xtti::member_map const ShowSecurityGroupMemberships::member_list = XTTI_MEMBERS(
    ShowSecurityGroupMemberships, XTTI_BASE(ShowSecurityGroupIdVector, 334, 333, L"qor::vector<ShowSecurityGroupId>"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_VECTOR(qor_vectorTShowSecurityGroupIdT, Lumadex::ShowSecurityGroupIdVector, 334,
            "qor::vector<ShowSecurityGroupId>", 153)
XTTI_CLASS(ShowSecurityGroupMemberships, Lumadex::ShowSecurityGroupMemberships, 335, "ShowSecurityGroupMemberships",
           Lumadex::ShowSecurityGroupMemberships::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(ShowSecurityGroup, Lumadex::ShowSecurityGroup, 333, "ShowSecurityGroup",
           Lumadex::ShowSecurityGroup::member_list, heap);

namespace {

xtti::data_label_reg ShowSecurityGroup_name_label(328, L"Name");

} // namespace
