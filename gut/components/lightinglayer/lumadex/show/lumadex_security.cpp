#include "lightinglayer/lumadex/show/lumadex_security.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "system/comm/server/comm_server.h"
#include "system/os/osfeedback.h"
#include "task/progress/NullProgress.h"

#include <QString>

#include <cstdint>

namespace {

using Lumadex::PhysicalNodeArray;
using Lumadex::ShowUser;
using Lumadex::ShowUserArray;

// The user found for this node, kept with what it was found from.
struct FoundUser {
    bool found = false;
    std::uint64_t generation = 0;
    Comm::Database const* database = nullptr;
    std::uint64_t arraysStamp = 0;
    Comm::Array const* users = nullptr;
    std::uint64_t usersStamp = 0;
    PhysicalNodeArray const* nodes = nullptr;
    std::uint64_t nodesStamp = 0;
    unsigned int nodeId = PhysicalNodeArray::NoNode;
    unsigned int id = ShowUserArray::NoUser;
    Comm::ConstObjectRef<ShowUser> user;
    // Held with the user, so that the arrays the questions read without the
    // lookup's lock outlive an unregistration that races with one.
    Comm::ArrayRef usersHeld;
    Comm::ArrayRef nodesHeld;

    // Whether it still answers: the arrays are the ones it looked up while
    // the database and its arrays' stamp stay, so only their own stamps and
    // the node's id are read, without the lookup's lock.
    bool Holds(std::uint64_t generationNow, Comm::Database const* databaseNow, std::uint64_t arraysNow) const
    {
        if (!found || generation != generationNow || database != databaseNow || arraysStamp != arraysNow)
            return false;
        return (users ? users->GetChangeStamp() : 0) == usersStamp &&
               (nodes ? nodes->GetChangeStamp() : 0) == nodesStamp &&
               (nodes ? nodes->GetMyNodeId() : PhysicalNodeArray::NoNode) == nodeId;
    }
};

// The array as its class: an array its class's own schema made is that
// class, which spares every question a dynamic cast; any other is cast.
template <class ArrayClass>
ArrayClass* ArrayAs(Comm::ArrayRef const& array)
{
    static Comm::Schema const* const made = ArrayClass::GetSchema().get();
    if (array && array->GetSchema().get() == made)
        return static_cast<ArrayClass*>(array.get());
    return dynamic_cast<ArrayClass*>(array.get());
}

// Out of line, so that the questions answered from the kept user stay short.
[[gnu::noinline]] FoundUser const& FindUser(FoundUser& last, std::uint64_t generation, Comm::Database* database,
                                            std::uint64_t arraysStamp)
{
    Comm::ArrayRef const usersArray = database->GetArray(ShowUserArray::ArrayId);
    auto* const users = ArrayAs<ShowUserArray>(usersArray);
    Comm::ArrayRef const nodesArray = database->GetArray(PhysicalNodeArray::ArrayId);
    auto const* const nodes = ArrayAs<PhysicalNodeArray>(nodesArray);
    FoundUser now;
    now.found = true;
    now.generation = generation;
    now.database = database;
    now.arraysStamp = arraysStamp;
    now.users = users;
    now.usersHeld = usersArray;
    now.nodesHeld = nodesArray;
    now.usersStamp = users ? users->GetChangeStamp() : 0;
    now.nodes = nodes;
    now.nodesStamp = nodes ? nodes->GetChangeStamp() : 0;
    now.nodeId = nodes ? nodes->GetMyNodeId() : PhysicalNodeArray::NoNode;
    if (users) {
        Lumadex::ShowUserId id;
        now.user = users->GetMyUser(id);
        now.id = now.user ? static_cast<unsigned int>(id) : ShowUserArray::NoUser;
    }
    last = now;
    return last;
}

// The current user; empty when there is none. Every stamp is read before
// what it guards, so that a change during a lookup is looked up again at the
// next question.
FoundUser const& CurrentUser()
{
    thread_local FoundUser last;
    std::uint64_t const generation = Lumadex::Database::Generation();
    Comm::Database* const database = Lumadex::Database::Get();
    std::uint64_t const arraysStamp = database->GetArraysStamp();
    if (last.Holds(generation, database, arraysStamp))
        return last;
    return FindUser(last, generation, database, arraysStamp);
}

// Held by the caller, so that a question asked while this one loads a group
// cannot take the user away.
Comm::ConstObjectRef<ShowUser> ReadyUser()
{
    Comm::ConstObjectRef<ShowUser> user = CurrentUser().user;
    if (!user)
        Os::Info(L"ShowUser object not ready", nullptr);
    return user;
}

// A show item's access checks ask the logged-in user's rights here
// (misc/lumadex_show_item.h).
bool FillShowItemRights()
{
    Lumadex::ShowItem::userHasAccess = &Security::HasAccess;
    Lumadex::ShowItem::userRights = &Security::GetUserRights;
    return true;
}

[[maybe_unused]] bool const showItemRightsFilled = FillShowItemRights();

} // namespace

unsigned int Security::GetCurrentUser(exception_action action)
{
    unsigned int const id = CurrentUser().id;
    if (id == ShowUserArray::NoUser && action == throw_on)
        throw qor::runtime();
    return id;
}

bool Security::HasAccess(Lumadex::ZoneSet const& zones, Lumadex::AccessRight right)
{
    Comm::ConstObjectRef<ShowUser> const user = ReadyUser();
    return user && user->HasAccess(zones, right);
}

bool Security::HasAccess(Lumadex::ShowSecureObjectSet::object object, bool report)
{
    Comm::ConstObjectRef<ShowUser> const user = ReadyUser();
    if (!user)
        return false;
    if (user->HasAccess(object))
        return true;
    if (report) {
        QString const message =
            QString::fromStdWString(Lumadex::LanguageString(992)).arg(static_cast<unsigned int>(object));
        Os::Error(message.toStdWString().c_str(), Lumadex::LanguageText(30));
    }
    return false;
}

Lumadex::ZoneSet Security::GetUserRights(Lumadex::AccessRight right)
{
    Comm::ConstObjectRef<ShowUser> const user = CurrentUser().user;
    if (!user)
        return Lumadex::ZoneSet();
    Lumadex::ZoneSet rights = user->zoneRights.GetZoneSet(right);
    Lumadex::ZoneSet groups = user->memberships.GetZoneSet(right);
    qor::bitvec::match_size(rights, groups);
    rights |= groups;
    return rights;
}

Lumadex::ZoneSet Lumadex::GetNoSecurityZoneSet(AccessRight)
{
    return ZoneSet(ZoneAccessRights::PresetZones, true);
}

Os::Log::Context const& Lumadex::SecurityLogContext()
{
    static Os::Log::Context const context("Security", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace Lumadex {

namespace {

// Makes the user the first user of a secure show: a programmer holding
// secure object 0 and nothing else of its own.
void MakeFirstUser(ShowUser& user, wchar_t const* userName, wchar_t const* password)
{
    user.name = userName ? userName : L"";
    user.hashedPassword.DoHash(password ? password : L"");
    user.accountDisabled = false;
    user.lockedPassword = false;
    user.oldPassword = false;
    user.ownedZones = ZoneSet();
    user.zoneRights = ZoneAccessRights();
    user.showRights = ShowSecureObjectSet();
    user.showRights.set(ShowSecureObjectSet::object_0);
    user.disabledZoneRights = ZoneAccessRights();
    user.memberships.clear();
    user.memberships.push_back(ShowSecurityGroupId(7));
}

// A "User A" that nobody set up yet, which the show's first user replaces;
// empty for none.
Comm::ObjectRef<ShowUser> BlankFirstAccount(Comm::Array& users)
{
    Comm::ObjectRef<ShowUser> user(users.GetObject(ShowUserArray::FirstUserId, throw_off).get());
    if (user && user->name == L"User A" && user->hashedPassword.empty())
        return user;
    return {};
}

} // namespace

bool CreateShowSecurity(wchar_t const* directory, bool securityOn, wchar_t const* userName, wchar_t const* password,
                        bool allowGuestLogin, bool allowBlankPasswords)
{
    if (securityOn && (!password || !*password) && !allowBlankPasswords) {
        wchar_t const* const refused = L"The first user of a secure show needs a password while blank passwords "
                                       L"are not allowed";
        OS_LOG(SecurityLogContext(), Os::Log::Error, refused);
        Os::Error(refused, nullptr);
        return false;
    }
    try {
        qor::counted_ref<Comm::Server> const server(new Comm::Server(0));
        server->RegisterSchema(Zone::GetSchema());
        server->RegisterSchema(Security::GetSchema());
        server->RegisterSchema(ShowUserArray::GetSchema());
        server->RegisterSchema(ShowSecurityGroup::GetSchema());
        server->SetPath(directory ? directory : L"");
        // The server is this call's alone: it closes as it goes.
        if (!server->Open(Task::NullProgress))
            return false;

        Comm::ArrayRef const settingsArray = server->GetArray(ShowSecuritySettings::ArrayId);
        Comm::ConstObjectRef<ShowSecuritySettings> const stored(
            settingsArray ? settingsArray->GetObject(ShowSecuritySettings::ObjectId, throw_off)
                          : Comm::ObjectRef<Comm::Object>());
        if (!stored)
            return false;
        // The user first: a secure show is never left without it.
        if (securityOn) {
            Comm::ArrayRef const users = server->GetArray(ShowUserArray::ArrayId);
            if (!users)
                return false;
            // Edited as a copy of "User A", so that it stores as its next version.
            if (Comm::ObjectRef<ShowUser> first = BlankFirstAccount(*users)) {
                MakeFirstUser(*first, userName, password);
                users->UpdateObject(ShowUserArray::FirstUserId, Comm::ObjectRef<Comm::Object>(first.get()), throw_on);
            } else {
                Comm::ObjectRef<ShowUser> added(new ShowUser);
                MakeFirstUser(*added, userName, password);
                Comm::object_reference at;
                at.id = Comm::invalid_object_id;
                users->AddObject(at, Comm::ObjectRef<Comm::Object>(added.get()), throw_on);
            }
        }
        Comm::ObjectRef<ShowSecuritySettings> settings(stored);
        settings->securityOn = securityOn;
        settings->allowGuestLogin = allowGuestLogin;
        settings->allowBlankPasswords = allowBlankPasswords;
        settingsArray->UpdateObject(ShowSecuritySettings::ObjectId, Comm::ObjectRef<Comm::Object>(settings.get()),
                                    throw_on);
        return server->Close(Task::NullProgress);
    } catch (qor::exception const& e) {
        Os::Error(e.gwhat().c_str(), nullptr);
        return false;
    }
}

} // namespace Lumadex
