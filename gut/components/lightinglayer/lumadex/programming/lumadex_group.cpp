/*
 * Implements the head of a group: its deep copying, its array's schema and its registration.
 * Copies duplicate the usage records and the condition tree, so no two groups own the same ones.
 * When a server initialises the array, the schema checks, sets up and refreshes the groups'
 * directory, and logs to the group context if that fails. The fixtures are not handled here, since
 * the head holds none.
 */
#include "lightinglayer/lumadex/programming/lumadex_group.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"

namespace Lumadex {

namespace {

constexpr unsigned int directories_array = 1;

// Gives a new object that the caller must take into an owning pointer, or null for null, so a
// group without records or tree copies as one without.
template <class T>
T* CopyOf(qor::ptr<T> const& from)
{
    return from ? new T(*from) : nullptr;
}

class GroupSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool GroupSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = GroupLogContext();
    if (!server.GetArray(GROUP_ID_SPACE))
        return false;
    Comm::ArrayRef const directories = server.GetArray(directories_array);
    if (!directories)
        return false;
    // Another class under the groups' directory's id is no directory of
    // groups: binding and refreshing it would file the groups elsewhere.
    Comm::ObjectRef<Comm::Object> const stored = directories->GetObject(Group::DirectoryObject, throw_off);
    if (stored && !dynamic_cast<GroupDirectory const*>(stored.GetObject())) {
        OS_LOG(log, Os::Log::Error, "Group directory object is not a group directory");
        return false;
    }
    // The factory is passed as a captureless lambda with its return type spelled out, as the
    // set-up deals in the base class PublicDirectory.
    switch (SetUpPublicDirectory(*directories, Group::DirectoryObject, server,
                                 []() -> PublicDirectory* { return new GroupDirectory; })) {
    case DirectorySetUp::AddFailed:
        OS_LOG(log, Os::Log::Error, "Group directory add failed");
        return false;
    case DirectorySetUp::NotADirectory:
        OS_LOG(log, Os::Log::Error, "Group directory object is not a group directory");
        return false;
    case DirectorySetUp::Ready:
    case DirectorySetUp::UpdateFailed:
        // A failed write-back of the bound directory leaves the refresh
        // below working on the directory as it stands.
        break;
    }
    // Reached only with a directory in place; the refresh makes its changes through this session.
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(directories_array, Group::DirectoryObject));
    return true;
}

} // namespace

Os::Log::Context const& GroupLogContext()
{
    // Made on the first call as a child of the Lumadex context, which therefore need not exist
    // while statics of other units are being initialised.
    static Os::Log::Context const context("Group", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Group::Group() : DirectoryItem(DirectoryItemInit{.zone = Zone}) {}

// The plain members are copied as they are; only the two owned pointers need CopyOf, as copying
// the pointers themselves would give the objects two owners.
Group::Group(Group const& other)
    : DirectoryItem(other), isEmbeddable(other.isEmbeddable), isAuto(other.isAuto),
      pUsageRecords(CopyOf(other.pUsageRecords)), pActiveGroup(CopyOf(other.pActiveGroup)), options(other.options)
{}

Group& Group::operator=(Group const& other)
{
    // Assigning a group to itself would otherwise duplicate both owned objects for nothing.
    if (&other == this)
        return *this;
    // The copies are made before anything of this group goes.
    UsageRecordsPtr records(CopyOf(other.pUsageRecords));
    // If this copy throws, the records copied above are freed by their local owner and this group
    // is still unchanged.
    ActiveConditionIntersectionPtr tree(CopyOf(other.pActiveGroup));
    DirectoryItem::operator=(other);
    isEmbeddable = other.isEmbeddable;
    isAuto = other.isAuto;
    // release gives up the local's ownership as reset takes it over, so the new object is not
    // freed at the end of the function; the old one goes here.
    pUsageRecords.reset(records.release());
    pActiveGroup.reset(tree.release());
    options = other.options;
    return *this;
}

Comm::SchemaRef Group::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<GroupSchema>(GROUP_ID_SPACE);
    return schema;
}

qor::counted_ref<Comm::Array> Group::parray;

GroupDirectory::GroupDirectory()
    : PublicDirectory(GROUP_ID_SPACE, DirectoryId(directories_array, Group::DirectoryObject),
                      LanguageString(NameText).c_str())
{}

void GroupLinkControl() {}

xtti::member_map const Group::member_list =
    XTTI_MEMBERS(Group, XTTI_MEMBER(isEmbeddable, 18, 485), XTTI_MEMBER(isAuto, 18, 1138),
                 XTTI_MEMBER_X(pUsageRecords, 435, 486, xtti::member_no_field, 0),
                 XTTI_MEMBER_X(pActiveGroup, 445, 487, xtti::member_no_field, 0), XTTI_MEMBER(options, 998, 2051),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 488, L"DirectoryItem"));
xtti::member_map const GroupDirectory::member_list =
    XTTI_MEMBERS(GroupDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 489, L"PublicDirectory"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show.
XTTI_CLASS(Lumadex_Group, Lumadex::Group, 446, "Group", Lumadex::Group::member_list, lifecycle, class_compare,
           class_text);
// 447 has to match GroupDirectory::TypeCode.
XTTI_CLASS(Lumadex_GroupDirectory, Lumadex::GroupDirectory, 447, "GroupDirectory", Lumadex::GroupDirectory::member_list,
           heap);
