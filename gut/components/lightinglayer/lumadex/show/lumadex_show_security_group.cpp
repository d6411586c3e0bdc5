#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// What the groups of one list grant together, kept with what it was made
// from: the group array and its change stamp, and the ids. Every question of
// a list is asked of its union, which answers as the groups one by one would.
struct GroupUnion {
    Comm::Array const* array = nullptr;
    std::uint64_t stamp = 0;
    ShowSecurityGroupIdVector ids;
    // One set per right, each as long as the longest of its groups.
    ZoneAccessRights zones;
    ShowSecureObjectSet objects;
    ZoneSet owned;

    bool IsFor(Comm::Array const* groups, std::uint64_t now, ShowSecurityGroupIdVector const& list) const
    {
        if (array != groups || stamp != now || ids.size() != list.size())
            return false;
        // Every question compares the lists whole, as bytes: the library's
        // compare takes them in wide words, where a loop over the ids did not.
        static_assert(sizeof(ShowSecurityGroupId) == sizeof(std::uint32_t) &&
                      std::is_trivially_copyable_v<ShowSecurityGroupId>);
        return ids.empty() || std::memcmp(ids.data(), list.data(), ids.size() * sizeof(ShowSecurityGroupId)) == 0;
    }
};

// The union of the list's groups in the show now. Each thread keeps the last
// one it made, so that the questions of the logged-in user read no group;
// the stamp is read before the groups, so that a change while they are read
// leaves a union that is made again at the next question.
GroupUnion const& MakeUnion(GroupUnion& last, Comm::Array* groups, std::uint64_t stamp,
                            ShowSecurityGroupIdVector const& ids);

// Inline in each question, so that a question from the kept union makes
// no call.
[[gnu::always_inline]] inline GroupUnion const& UnionOf(ShowSecurityGroupIdVector const& ids)
{
    // Initial-exec: the library is loaded with the program, and every access
    // question looks here, so it is reached without a lookup call.
    [[gnu::tls_model("initial-exec")]] thread_local GroupUnion last;
    Comm::Array* const groups = ShowSecurityGroup::parray.get();
    std::uint64_t const stamp = groups ? groups->GetChangeStamp() : 0;
    if (last.IsFor(groups, stamp, ids))
        return last;
    return MakeUnion(last, groups, stamp, ids);
}

// Out of line, so that the questions answered from the kept union stay short.
[[gnu::noinline]] GroupUnion const& MakeUnion(GroupUnion& last, Comm::Array* groups, std::uint64_t stamp,
                                              ShowSecurityGroupIdVector const& ids)
{
    // Made apart and then kept, so that a question asked while a group loads
    // finds no half-made union.
    GroupUnion made;
    for (ZoneSet& set : made.zones)
        set = ZoneSet();
    if (groups) {
        for (ShowSecurityGroupId const& id : ids) {
            Comm::ConstObjectRef<ShowSecurityGroup> const group(groups->GetObject(id, throw_off));
            if (!group)
                continue;
            for (unsigned int r = 0; r < AccessRight_MAX; ++r)
                Unite(made.zones[r], group->zoneRights.GetZoneSet(AccessRight(r)));
            Unite(made.objects, group->showRights);
            Unite(made.owned, group->ownedZones);
        }
    }
    made.ids = ids;
    made.stamp = stamp;
    made.array = groups;
    last = made;
    return last;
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
    return !empty() && UnionOf(*this).zones.GetZoneSet(right).overlap(zones);
}

bool ShowSecurityGroupMemberships::HasAccess(ShowSecureObjectSet::object object) const
{
    return !empty() && UnionOf(*this).objects.Holds(object);
}

ZoneSet ShowSecurityGroupMemberships::GetZoneSet(AccessRight const& right) const
{
    return UnionOf(*this).zones.GetZoneSet(right);
}

ShowSecureObjectSet ShowSecurityGroupMemberships::GetShowRights() const
{
    return UnionOf(*this).objects;
}

ZoneSet ShowSecurityGroupMemberships::GetZoneOwnershipZoneSet() const
{
    return UnionOf(*this).owned;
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
