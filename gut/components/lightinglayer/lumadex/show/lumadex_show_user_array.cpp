/*
 * Stores the show's accounts, finds them by name and ties the logged-in user to this machine. At
 * server start the schema restores missing built-in accounts and, in a show with no later user,
 * adds a first ordinary one. Name lookups go through FirstNamed, over either the array's own
 * objects or an edit session's. Login and Logout ask the login manager first and then write the
 * user name into this machine's PhysicalNode record, which GetMyUser reads back to find the
 * current account.
 */
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/globals.h"

#include <QString>

namespace Lumadex {

namespace {

// A row's position in the table below is its object id, so reordering rows would restore a missing
// account under another one's name and rights. Rows hold bare pointers, which works because the
// literals and the ShowUser presets live as long as the program.
struct BuiltInAccount {
    wchar_t const* name;
    bool const* objects;
    unsigned char const* zones;
};

// Ids 0 to 4 in turn.
BuiltInAccount const built_in_accounts[ShowUserArray::BuiltInCount] = {
    {L"no_security", ShowUser::full_object_access, ShowUser::full_zone_access},
    {L"qor_developer", ShowUser::full_object_access, ShowUser::developer_access},
    {L"qor_support", ShowUser::full_object_access, ShowUser::full_zone_access},
    {L"emergency_user", ShowUser::full_object_access, ShowUser::full_zone_access},
    {L"guest", ShowUser::no_object_access, ShowUser::read_zone_access},
};

// The show's first ordinary account.
BuiltInAccount const first_account = {L"User A", ShowUser::full_object_access, ShowUser::full_zone_access};

Comm::ObjectRef<Comm::Object> MakeAccount(BuiltInAccount const& row)
{
    // The new user takes only name, secure objects and zones from the row; its password value,
    // memberships and withdrawn rights start at the class defaults.
    return Comm::ObjectRef<Comm::Object>(new ShowUser(ShowUserInit{row.name, row.objects, row.zones}));
}

// The user array of the show's databases, given back its built-in accounts
// at each server start.
class ShowUserSchema : public ClassArraySchema<ShowUserArray> {
public:
    using ClassArraySchema<ShowUserArray>::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const users = server.GetArray(ShowUserArray::ArrayId);
        if (!users) {
            OS_LOG(ShowUserArrayLogContext(), Os::Log::Critical, "Show user array not found");
            return false;
        }
        // Accounts that are there keep their edits, a password included.
        for (unsigned int id = 0; id < ShowUserArray::BuiltInCount; ++id) {
            // The test is by id and not by name: if id 3 is missing, only row 3 is added, and a
            // renamed account 3 is left alone.
            if (Comm::ConstObjectRef<ShowUser>(users->GetObject(id, throw_off)))
                continue;
            Comm::object_reference at;
            at.id = id;
            users->AddObject(at, MakeAccount(built_in_accounts[id]), throw_off);
        }
        // Any later user, even one in the attic, means the show was set up.
        std::set<unsigned int> ids;
        users->GetObjectIds(ids);
        // lower_bound gives the smallest id at or above FirstUserId, so reaching the end means
        // that no such user exists. One later id is enough to keep the first account from being
        // added again.
        if (ids.lower_bound(ShowUserArray::FirstUserId) == ids.end()) {
            Comm::object_reference at;
            // Unlike the built-in accounts, whose ids follow from the table, this one asks for no
            // particular id.
            at.id = Comm::invalid_object_id;
            users->AddObject(at, MakeAccount(first_account), throw_off);
        }
        return true;
    }
};

// The first user of the map, in ascending id, out of the attic, that the
// name matches.
template <class Matches>
Comm::ObjectRef<ShowUser> FirstNamed(Comm::ObjectMap const& objects, ShowUserId& id, Matches matches)
{
    for (auto const& [objectId, ref] : objects) {
        Comm::ObjectRef<ShowUser> const user(ref.GetObject());
        // Entries without an object are passed over. If ids 5 and 9 bear the same name, 5 is
        // found; once 5 is in the attic, 9 is.
        if (user && !user->IsInAttic() && matches(user->name)) {
            id = objectId;
            return user;
        }
    }
    return {};
}

// This machine's record with its user name replaced, stored; false, with an
// Error, when it was not.
bool RecordUserName(PhysicalNodeArray& nodes, Comm::ObjectRef<PhysicalNode> node, qor::gstring const& name)
{
    node->userName = name;
    if (nodes.UpdateMyNode(node))
        return true;
    OS_LOG(ShowUserArrayLogContext(), Os::Log::Error, "PhysicalNode update failed");
    return false;
}

} // namespace

Os::Log::Context const& ShowUserArrayLogContext()
{
    static Os::Log::Context const context("Array", ShowUserLogContext(), Os::Log::All);
    return context;
}

// The login manager belongs to the array: it is made and registered as a service here, so Login
// and Logout can use it without a null test.
ShowUserArray::ShowUserArray(Comm::SchemaRef const& schema, Comm::Database& database)
    : Comm::Array(schema, database), m_pLoginManager(new UserLoginManager(database))
{
    // clang-format off
    Trap(!RegisterService( m_pLoginManager ));
    // clang-format on
}

ShowUserArray::~ShowUserArray()
{
    // Unregistering needs the reference, so it comes before the pointer is cleared.
    UnregisterService(m_pLoginManager);
    m_pLoginManager = nullptr;
}

Comm::SchemaRef ShowUserArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ShowUserSchema>(ArrayId);
    return schema;
}

qor::counted_ref<ShowUserArray> ShowUserArray::GetArray()
{
    // Without a show database the answer is an empty reference, and so it is when the array is
    // missing or of another class; callers have to test it.
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<ShowUserArray>(dynamic_cast<ShowUserArray*>(Database::Get()->GetArray(ArrayId).get()));
}

Comm::ObjectRef<ShowUser> ShowUserArray::GetUser(ShowUserId& id, qor::gstring const& name)
{
    // The cache is copied under the array's lock: one consistent set.
    Comm::ObjectMap objects;
    GetCache(objects);
    bool known = true;
    // A single entry that is not loaded is enough to send the lookup to GetObjects, because its
    // name cannot be compared and the user would otherwise seem not to exist.
    for (auto const& [objectId, ref] : objects)
        known = known && !ref.IsNotLoaded();
    if (!known)
        GetObjects(objects, throw_off);
    // FirstNamed writes the id only on a match, so NoUser has to be in place before the call.
    id = NoUser;
    return FirstNamed(objects, id, [&name](qor::gstring const& held) { return held == name; });
}

Comm::ObjectRef<ShowUser> ShowUserArray::GetUser(qor::gstring const& name)
{
    ShowUserId id;
    return GetUser(id, name);
}

ShowUserId ShowUserArray::GetUserId(qor::gstring const& name)
{
    ShowUserId id;
    GetUser(id, name);
    return id;
}

Comm::ObjectRef<ShowUser> ShowUserArray::GetUser(Comm::EditSession* session, ShowUserId& id, QString const& name)
{
    if (!session)
        return {};
    Comm::ObjectMap objects;
    // Searches the objects as the edit session holds them, not the array's cache that the other
    // lookups start from.
    session->GetCache(ArrayId, objects, throw_off);
    return FirstNamed(objects, id, [&name](qor::gstring const& held) { return QString::fromStdWString(held) == name; });
}

Comm::ObjectRef<ShowUser> ShowUserArray::GetMyUser(ShowUserId& id)
{
    qor::counted_ref<PhysicalNodeArray> const nodes = PhysicalNodeArray::GetArray();
    Comm::ObjectRef<PhysicalNode> const node = nodes ? nodes->GetMyNode() : Comm::ObjectRef<PhysicalNode>();
    if (!node) {
        OS_LOG(ShowUserArrayLogContext(), Os::Log::Error, "PhysicalNode not valid");
        id = NoUser;
        return {};
    }
    // The machine's record holds a name and no id, so the current user is found only while the
    // account still bears the name stored at login.
    return GetUser(id, node->userName);
}

Comm::ObjectRef<ShowUser> ShowUserArray::GetMyUser()
{
    ShowUserId id;
    return GetMyUser(id);
}

ShowUserId ShowUserArray::GetMyUserId()
{
    ShowUserId id;
    GetMyUser(id);
    return id;
}

bool ShowUserArray::Login(qor::gstring const& name, qor::gstring const& password)
{
    qor::counted_ref<PhysicalNodeArray> const nodes = PhysicalNodeArray::GetArray();
    Comm::ObjectRef<PhysicalNode> const node = nodes ? nodes->GetMyNode() : Comm::ObjectRef<PhysicalNode>();
    // Checked before the login manager is asked, since without this machine's record there is
    // nowhere to store who logged in.
    if (!node) {
        OS_LOG(ShowUserArrayLogContext(), Os::Log::Error, "PhysicalNode not valid");
        return false;
    }
    if (!m_pLoginManager->Login(name, password))
        return false;
    return RecordUserName(*nodes, node, name);
}

bool ShowUserArray::Logout()
{
    qor::counted_ref<PhysicalNodeArray> const nodes = PhysicalNodeArray::GetArray();
    Comm::ObjectRef<PhysicalNode> const node = nodes ? nodes->GetMyNode() : Comm::ObjectRef<PhysicalNode>();
    if (!node)
        return false;
    // The manager needs the name that is still in the record, so the record is blanked only after
    // it has agreed; if it refuses, the stored name stays.
    if (!m_pLoginManager->Logout(node->userName))
        return false;
    return RecordUserName(*nodes, node, qor::gstring());
}

} // namespace Lumadex
