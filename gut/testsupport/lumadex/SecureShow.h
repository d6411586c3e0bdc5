#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "testsupport/lumadex/ShowServer.h"

#include <cstdint>
#include <initializer_list>

namespace testsupport {

// A served show with its security arrays and this machine's node record,
// the current show while it lives: what the access checks and the logins
// read. Digests are made with a small work factor.
class SecureShow {
public:
    static constexpr unsigned int TestIterations = 1000;

    // A local id other than 0 serves the show on the LAN.
    explicit SecureShow(bool open = true, std::uint32_t localId = 0)
        : m_show({Lumadex::Zone::GetSchema(), Security::GetSchema(), Lumadex::ShowUserArray::GetSchema(),
                  Lumadex::ShowSecurityGroup::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()},
                 L"show", localId)
    {
        Lumadex::HashedPassword::SetIterations(TestIterations);
        if (open)
            Open();
    }
    ~SecureShow()
    {
        Lumadex::ShowSecurityGroup::parray = {};
        Lumadex::Database::Clean();
        Lumadex::HashedPassword::SetIterations(m_iterations);
    }
    SecureShow(SecureShow const&) = delete;
    SecureShow& operator=(SecureShow const&) = delete;

    // Opens the server (its schemas' initialisation included) and makes it
    // the current show.
    bool Open()
    {
        if (!m_show.Open())
            return false;
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(&m_show.Server()));
        Lumadex::ShowSecurityGroup::parray = m_show.Array(Lumadex::ShowSecurityGroup::ArrayId);
        return true;
    }
    // Serves the show's directory again through a new server, opened.
    bool Reopen()
    {
        Lumadex::ShowSecurityGroup::parray = {};
        Lumadex::Database::Clean();
        m_show.ServeAgain();
        return Open();
    }

    ShowServer& Show() { return m_show; }
    Lumadex::ShowUserArray& Users() const
    {
        return *dynamic_cast<Lumadex::ShowUserArray*>(m_show.Array(Lumadex::ShowUserArray::ArrayId).get());
    }
    Lumadex::PhysicalNodeArray& Nodes() const
    {
        return *dynamic_cast<Lumadex::PhysicalNodeArray*>(m_show.Array(Lumadex::PhysicalNodeArray::ArrayId).get());
    }

    // This machine's record, naming the user, added and made its own.
    unsigned int AddMyNode(wchar_t const* userName = L"")
    {
        Comm::ObjectRef<Lumadex::PhysicalNode> node(new Lumadex::PhysicalNode);
        node->userName = userName;
        Comm::object_reference added;
        added.id = Comm::invalid_object_id;
        Nodes().AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on);
        Nodes().SetMyNodeId(added.id);
        return added.id;
    }
    // The user name in this machine's record; "(none)" without one.
    qor::gstring MyUserName() const
    {
        Comm::ObjectRef<Lumadex::PhysicalNode> const node = Nodes().GetMyNode();
        return node ? node->userName : qor::gstring(L"(none)");
    }
    void SetMyUserName(wchar_t const* userName)
    {
        Comm::ObjectRef<Lumadex::PhysicalNode> node = Nodes().GetMyNode();
        node->userName = userName;
        Nodes().UpdateMyNode(node);
    }

    void SetSecurity(bool on, bool allowBlankPasswords = false)
    {
        Comm::ArrayRef const settings = m_show.Array(Lumadex::ShowSecuritySettings::ArrayId);
        Comm::ObjectRef<Lumadex::ShowSecuritySettings> object(
            settings->GetObject(Lumadex::ShowSecuritySettings::ObjectId, throw_on).get());
        object->securityOn = on;
        object->allowBlankPasswords = allowBlankPasswords;
        settings->UpdateObject(Lumadex::ShowSecuritySettings::ObjectId, Comm::ObjectRef<Comm::Object>(object.get()),
                               throw_on);
    }

    // A user of that name and password (none for an empty one), member of
    // the groups, added under a new id; the id.
    unsigned int AddUser(wchar_t const* name, wchar_t const* password = L"",
                         std::initializer_list<unsigned int> groups = {})
    {
        Comm::ObjectRef<Lumadex::ShowUser> user(new Lumadex::ShowUser);
        user->name = name;
        if (*password)
            user->hashedPassword.DoHash(password);
        for (unsigned int group : groups)
            user->memberships.push_back(Lumadex::ShowSecurityGroupId(group));
        return Add(user);
    }
    unsigned int Add(Comm::ObjectRef<Lumadex::ShowUser> const& user, unsigned int id = Comm::invalid_object_id)
    {
        Comm::object_reference at;
        at.id = id;
        Users().AddObject(at, Comm::ObjectRef<Comm::Object>(user.get()), throw_on);
        return at.id;
    }
    // The stored user, changed as the edit says and stored again.
    template <class Edit>
    void Change(unsigned int id, Edit edit)
    {
        Comm::ObjectRef<Lumadex::ShowUser> user(Users().GetObject(id, throw_on).get());
        edit(*user);
        Users().UpdateObject(id, Comm::ObjectRef<Comm::Object>(user.get()), throw_on);
    }

private:
    unsigned int const m_iterations = Lumadex::HashedPassword::GetIterations();
    ShowServer m_show;
};

} // namespace testsupport
