#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

class QString;

namespace Comm {
class EditSession;
}

namespace Lumadex {

class PhysicalNode;
class UserLoginManager;

// The show's accounts, array 9. Ids 0 to 4 are the built-in accounts, which
// every server start gives back where missing; "User A" is added while the
// show has no other user. Who is logged in on a machine is the user name in
// that machine's node record; the array's login service checks the
// credentials on the show server first.
class ShowUserArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 9;
    static constexpr unsigned int NoUser = 0xFFFFFFFF;
    static constexpr unsigned int BuiltInCount = 5;
    static constexpr unsigned int FirstUserId = BuiltInCount;

    // Builds the array and registers its login service under it.
    ShowUserArray(Comm::SchemaRef const& schema, Comm::Database& database);
    ~ShowUserArray() override;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 9 of the current show, when there is one and it is of this class.
    static qor::counted_ref<ShowUserArray> GetArray();

    // The committed user of the lowest id, out of the attic, named exactly
    // so; empty, with `id` -1, for none.
    Comm::ObjectRef<ShowUser> GetUser(ShowUserId& id, qor::gstring const& name);
    Comm::ObjectRef<ShowUser> GetUser(qor::gstring const& name);
    ShowUserId GetUserId(qor::gstring const& name);
    // The same rule over the session's own view of array 9, its changes
    // included; `id` is set only when a user is found.
    static Comm::ObjectRef<ShowUser> GetUser(Comm::EditSession* session, ShowUserId& id, QString const& name);

    // The user named in this machine's node record; empty, with an Error,
    // without a record.
    Comm::ObjectRef<ShowUser> GetMyUser(ShowUserId& id);
    Comm::ObjectRef<ShowUser> GetMyUser();
    ShowUserId GetMyUserId();

    // Logs the user in on this machine once the login service accepts; a
    // refusal leaves the record as it was.
    bool Login(qor::gstring const& name, qor::gstring const& password);
    // Logs this machine's user out once the login service accepts.
    bool Logout();

    UserLoginManager& GetLoginManager() const { return *m_pLoginManager; }

private:
    qor::counted_ref<UserLoginManager> m_pLoginManager;
};

// "Array", under "ShowUser", every severity on.
Os::Log::Context const& ShowUserArrayLogContext();

} // namespace Lumadex
