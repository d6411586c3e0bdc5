// The show's accounts: the built-in ones and "User A" given back at each
// server start, the lookups by name, and the login and logout on this
// machine recorded in its node record.

#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"

#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::ShowUser;
using Lumadex::ShowUserArray;
using Lumadex::ShowUserId;

// Id and name of every user, in ascending id.
std::vector<std::pair<unsigned int, std::wstring>> Accounts(ShowUserArray& users)
{
    // The map is walked in ascending id. An object that is not a ShowUser gives an empty ref and
    // is left out.
    Comm::ObjectMap objects;
    users.GetCache(objects);
    std::vector<std::pair<unsigned int, std::wstring>> found;
    for (auto const& [id, ref] : objects)
        if (Comm::ConstObjectRef<ShowUser> const user{ref})
            found.emplace_back(id, user->name);
    return found;
}

// Kept in the order Accounts returns, so the two can be compared directly. Ids 0 to 4 are the
// built-in accounts, and "User A" takes the next one.
std::vector<std::pair<unsigned int, std::wstring>> const fresh_show = {
    {0, L"no_security"},    {1, L"qor_developer"}, {2, L"qor_support"},
    {3, L"emergency_user"}, {4, L"guest"},         {5, L"User A"},
};

class ShowUserArrayTest : public ::testing::Test {
protected:
    // The text must match in full, not just contain the words, and other severities do not count.
    std::size_t ErrorsSaying(std::string const& text) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Error && record.text == text;
        return n;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ShowUserArrayTest"};
    // Declared after the recorder, so messages logged while the show starts are caught and the
    // show is gone before the recorder is.
    testsupport::SecureShow m_show;
};

TEST_F(ShowUserArrayTest, ANewShowGetsTheBuiltInAccountsAndUserAOnce)
{
    EXPECT_EQ(Accounts(m_show.Users()), fresh_show);
    struct Row {
        // Nine writable zones are the ten without zone 1; only account 1 has all ten. Guest, id 4,
        // writes nowhere.
        unsigned int id;
        bool objects[3];
        unsigned int zoneWrite; // zones with the write right
        bool attic;
    } const rows[] = {
        {0, {true, true, false}, 9, false}, {1, {true, true, false}, 10, true},   {2, {true, true, false}, 9, false},
        {3, {true, true, false}, 9, false}, {4, {false, false, false}, 0, false}, {5, {true, true, false}, 9, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.id);
        Comm::ConstObjectRef<ShowUser> const user(m_show.Users().GetObject(row.id, throw_on));
        // The accounts start without a password, neither locked nor disabled, and in no group: all
        // their rights are their own.
        EXPECT_TRUE(user->hashedPassword.empty());
        EXPECT_FALSE(user->accountDisabled || user->lockedPassword || user->oldPassword);
        EXPECT_TRUE(user->memberships.empty());
        for (unsigned int o = 0; o < 3; ++o)
            EXPECT_EQ(user->showRights.Holds(Lumadex::ShowSecureObjectSet::object(o)), row.objects[o]) << o;
        EXPECT_EQ(user->zoneRights.GetZoneSet(Lumadex::ACCESS_WRITE).count(), row.zoneWrite);
        // Zone 1 is readable for account 1 and for guest, whose preset reads each zone although it
        // writes none.
        EXPECT_EQ(user->zoneRights.GetZoneSet(Lumadex::ACCESS_READ).test(1), row.attic || row.id == 4);
    }
    // A second start over the same show finds the accounts in place and must not add another "User
    // A".
    ASSERT_TRUE(m_show.Reopen());
    EXPECT_EQ(Accounts(m_show.Users()), fresh_show);
}

TEST_F(ShowUserArrayTest, TheBuiltInAccountsComeBackAndEditedOnesKeepTheirEdits)
{
    // Two kinds of change before one restart: guest is edited and stays, account 2 is removed
    // outright.
    m_show.Change(4, [](ShowUser& guest) { guest.hashedPassword.DoHash(L"visitor"); });
    m_show.Users().RemoveObject(2, throw_on);
    ASSERT_TRUE(m_show.Reopen());
    // The list is the same as for a new show, so account 2 came back under its old id and not at
    // the end.
    EXPECT_EQ(Accounts(m_show.Users()), fresh_show);
    Comm::ConstObjectRef<ShowUser> const guest(m_show.Users().GetObject(4, throw_on));
    // The start goes by what is missing. Rewriting guest from its preset would have wiped this
    // password.
    EXPECT_TRUE(guest->hashedPassword.Matches(L"visitor"));
    Comm::ConstObjectRef<ShowUser> const support(m_show.Users().GetObject(2, throw_on));
    // Account 2 is made new from its preset, so its password is empty.
    EXPECT_TRUE(support->hashedPassword.empty());
}

TEST_F(ShowUserArrayTest, UserAComesBackOnlyWhileNoLaterUserExists)
{
    // Deleted, with nobody after it: back, under the id the mapper gives.
    m_show.Users().RemoveObject(5, throw_on);
    ASSERT_TRUE(m_show.Reopen());
    // With 0 to 4 taken and nobody later, the free id is 5 again.
    EXPECT_EQ(m_show.Users().GetUserId(L"User A"), 5u);

    // A later user, even in the attic, keeps it away.
    unsigned int const later = m_show.AddUser(L"Ann");
    // Ann stays in the array when she goes to the attic, so she still counts as a later user.
    m_show.Change(later, [](ShowUser& user) { user.Attic(); });
    m_show.Users().RemoveObject(5, throw_on);
    ASSERT_TRUE(m_show.Reopen());
    EXPECT_EQ(m_show.Users().GetUserId(L"User A"), ShowUserArray::NoUser);
    // The five built-in accounts and Ann, with no seventh for "User A".
    EXPECT_EQ(m_show.Users().GetSize(), 6u);
}

TEST_F(ShowUserArrayTest, ANameFindsTheLowestUserOutOfTheAtticExactlyNamed)
{
    // Two users may share a name. The first has the lower id, and the lookup has to settle on it.
    unsigned int const first = m_show.AddUser(L"Twin");
    unsigned int const second = m_show.AddUser(L"Twin");
    // The match is exact: another case or a trailing space finds nobody, and neither does an empty
    // name.
    struct Case {
        wchar_t const* name;
        unsigned int id;
    } const cases[] = {
        {L"User A", 5},   {L"user a", ShowUserArray::NoUser}, {L"User A ", ShowUserArray::NoUser},
        {L"Twin", first}, {L"", ShowUserArray::NoUser},       {L"guest", 4},
    };
    // The session is open but not selected yet, so in the loop both lookups see the same users.
    Comm::EditSession session(m_show.Show().Server());
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        ShowUserId id;
        Comm::ObjectRef<ShowUser> const user = m_show.Users().GetUser(id, c.name);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(static_cast<bool>(user), c.id != ShowUserArray::NoUser);
        EXPECT_EQ(m_show.Users().GetUserId(c.name), c.id);
        // 77 belongs to no user here. On a miss the session form leaves the caller's id alone,
        // while the array form sets it to NoUser.
        ShowUserId inSession(77);
        ShowUserArray::GetUser(&session, inSession, QString::fromWCharArray(c.name));
        EXPECT_EQ(inSession, c.id == ShowUserArray::NoUser ? 77u : c.id);
    }
    m_show.Change(first, [](ShowUser& user) { user.Attic(); });
    // With the first twin in the attic, the same name now leads to the second.
    EXPECT_EQ(m_show.Users().GetUserId(L"Twin"), second);

    // The session form sees the session's own changes; the array does not.
    session.Select();
    // Asked for while the session is selected, so what comes back belongs to the session and not
    // to the array.
    Comm::ObjectRef<Comm::Object> renamed = m_show.Users().get_multi_mod(second, throw_on);
    // The session's own copy, changed in place.
    Comm::ObjectRef<ShowUser> copy(renamed.get());
    // Without this the write below would go to a private clone held by this ref, and the session
    // would still know the user as "Twin".
    copy.SetCopyOnWrite(false);
    copy->name = L"Renamed";
    ShowUserId id;
    EXPECT_TRUE(ShowUserArray::GetUser(&session, id, QStringLiteral("Renamed")));
    EXPECT_EQ(id, second);
    // The new name is not committed, so the array's own lookup does not find it.
    EXPECT_EQ(m_show.Users().GetUserId(L"Renamed"), ShowUserArray::NoUser);
    session.Deselect();
    ShowUserId untouched(3);
    // "Twin" still exists, but a null session gives nothing to search: the result is empty and the
    // id stays 3.
    EXPECT_FALSE(ShowUserArray::GetUser(nullptr, untouched, QStringLiteral("Twin")));
    EXPECT_EQ(untouched, 3u);
}

TEST_F(ShowUserArrayTest, ALoginIsRecordedInThisMachinesNodeAndALogoutEmptiesIt)
{
    // No record of this machine yet.
    ShowUserId id(3);
    // Unlike the session lookup, this one overwrites the id: the 3 becomes NoUser.
    EXPECT_FALSE(m_show.Users().GetMyUser(id));
    EXPECT_EQ(id, ShowUserArray::NoUser);
    EXPECT_FALSE(m_show.Users().Login(L"User A", L""));
    EXPECT_FALSE(m_show.Users().Logout());
    // One error from the login and one from the logout. Asking who is logged in does not log this
    // text.
    EXPECT_EQ(ErrorsSaying("PhysicalNode not valid"), 2u);

    m_show.AddMyNode();
    // The record exists now but names nobody, which also answers NoUser.
    EXPECT_EQ(m_show.Users().GetMyUserId(), ShowUserArray::NoUser);
    // Security is off at this point, so the password is not checked: "User A" has none, yet
    // "anything" gets in.
    ASSERT_TRUE(m_show.Users().Login(L"User A", L"anything"));
    EXPECT_EQ(m_show.MyUserName(), L"User A");
    EXPECT_EQ(m_show.Users().GetMyUserId(), 5u);
    EXPECT_EQ(m_show.Users().GetMyUser()->name, L"User A");

    // A refused login leaves the record as it was.
    m_show.SetSecurity(true);
    // Ann is added with a password after security is switched on, so the attempts below really
    // depend on it.
    m_show.AddUser(L"Ann", L"secret");
    // One refusal for a wrong password and one for an unknown name. Neither may log out the user
    // who is already recorded.
    EXPECT_FALSE(m_show.Users().Login(L"Ann", L"wrong"));
    EXPECT_FALSE(m_show.Users().Login(L"nobody", L"secret"));
    EXPECT_EQ(m_show.MyUserName(), L"User A");
    ASSERT_TRUE(m_show.Users().Login(L"Ann", L"secret"));
    EXPECT_EQ(m_show.MyUserName(), L"Ann");

    // The server's own logout always succeeds.
    ASSERT_TRUE(m_show.Users().Logout());
    // Logging out writes an empty name into the record; the record itself stays and can take the
    // next login.
    EXPECT_EQ(m_show.MyUserName(), L"");
    EXPECT_EQ(m_show.Users().GetMyUserId(), ShowUserArray::NoUser);
    EXPECT_EQ(ErrorsSaying("PhysicalNode update failed"), 0u);
}

// The array carries its login service for as long as it lives.
TEST_F(ShowUserArrayTest, TheLoginServiceHangsUnderTheArray)
{
    Comm::ServiceRef const service = m_show.Users().GetService(Lumadex::UserLoginManager::ServiceId);
    ASSERT_TRUE(service);
    // The service found by id is the very manager the array hands out, so both ways reach the same
    // login state.
    EXPECT_EQ(service.get(), &m_show.Users().GetLoginManager());
    EXPECT_EQ(service->GetName(), L"User Login Manager");
    // The parent link leads back to this array.
    EXPECT_EQ(service->GetParent().get(), &m_show.Users());
}

} // namespace
