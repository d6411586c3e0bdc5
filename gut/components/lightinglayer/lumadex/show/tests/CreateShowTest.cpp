// Making a new show: its ident file for the running software, its security
// part, and no show left behind when that cannot be made.

#include "lightinglayer/lumadex/show/lumadex_startup.h"

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using Lumadex::ShowIdentifier;
using Lumadex::ShowVersion;

// Each byte becomes one wide character with no decoding, so the result is right for ASCII paths
// only.
std::wstring CreateShowWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Gives every test its own directory and application. The members are built in declaration order
// before the constructor body runs, and are taken down in reverse, so the directory goes first and
// the shared memory prefix last.
class CreateShowTest : public ::testing::Test {
protected:
    CreateShowTest() { testsupport::EnsureQtCore(); }

    // The names in the directory, hidden ones included; "missing" when there is none.
    static QStringList Entries(std::string const& path)
    {
        QDir const dir(QString::fromStdString(path));
        if (!dir.exists())
            return {"missing"};
        // Without NoDotAndDotDot an empty directory would list "." and "..", and the comparison
        // with an empty list would fail.
        return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The show at the path served again, as a later session opens it.
    static qor::counted_ref<Comm::Server> Serve(std::string const& path)
    {
        // All four schemas are registered before the path is set and the server opened. A failed
        // open is recorded by EXPECT_TRUE but does not end the test, and the server is returned
        // all the same. It lives as long as the caller keeps the reference.
        qor::counted_ref<Comm::Server> server(new Comm::Server(0));
        server->RegisterSchema(Lumadex::Zone::GetSchema());
        server->RegisterSchema(Security::GetSchema());
        server->RegisterSchema(Lumadex::ShowUserArray::GetSchema());
        server->RegisterSchema(Lumadex::ShowSecurityGroup::GetSchema());
        server->SetPath(CreateShowWide(path).c_str());
        EXPECT_TRUE(server->Open(Task::NullProgress));
        return server;
    }
    static Comm::ConstObjectRef<Lumadex::ShowSecuritySettings> Settings(Comm::Server& server)
    {
        // The settings are a single record, kept as object 0 of their array.
        return Comm::ConstObjectRef<Lumadex::ShowSecuritySettings>(
            server.GetArray(Lumadex::ShowSecuritySettings::ArrayId)->GetObject(0, throw_on));
    }
    static std::vector<std::wstring> UserNames(Comm::Server& server)
    {
        // One map goes through both calls, GetCache first and GetObjects second, before any
        // reference in it is read. The tests compare the whole list, so position counts: with six
        // users, the last name is the one at id 5.
        Comm::ObjectMap users;
        Comm::ArrayRef const array = server.GetArray(Lumadex::ShowUserArray::ArrayId);
        array->GetCache(users);
        array->GetObjects(users, throw_on);
        std::vector<std::wstring> names;
        for (auto const& [id, ref] : users)
            names.push_back(Comm::ConstObjectRef<Lumadex::ShowUser>(ref)->name);
        return names;
    }

    static std::vector<std::wstring>& Errors()
    {
        // Static because RecordError is a plain function and cannot reach the fixture. The list
        // therefore outlives a test, and a test that counts errors has to clear it first.
        static std::vector<std::wstring> errors;
        return errors;
    }
    static int RecordError(wchar_t const* message, wchar_t const*)
    {
        // Only the first text is kept; the second argument is dropped.
        Errors().push_back(message);
        return 0;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"host"};
    // The tests that replace Os::Error do not put it back themselves; that is left to this member.
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::TempDir m_dir;
    // Read while the fixture is built, before a test lowers the count, so that it holds the value
    // to go back to.
    unsigned int const m_iterations = Lumadex::HashedPassword::GetIterations();
};

TEST_F(CreateShowTest, AShowWithoutSecurityCarriesTheRunningSoftwaresVersionAndItsFlags)
{
    // With security off, the user name "admin" is ignored and the blank password is no obstacle,
    // though the last argument refuses blank passwords. The two final flags are guest login and
    // blank passwords, as the settings read back below show.
    ASSERT_TRUE(
        Lumadex::CreateShow(CreateShowWide(m_dir / "show").c_str(), L"Opera", false, L"admin", L"", true, false));
    ShowIdentifier const identifier = ShowIdentifier::Get(CreateShowWide(m_dir / "show").c_str());
    ASSERT_TRUE(identifier.IsValid());
    EXPECT_EQ(identifier.GetShowType(), Lumadex::ShowType_SHOW);
    EXPECT_EQ(identifier.GetDescription(), qor::gstring(L"Opera"));
    ShowVersion const running(GutApplication::SoftwareVersion);
    EXPECT_EQ(identifier.GetShowVersion(), running);
    EXPECT_EQ(identifier.GetLibraryVersion(), running);

    qor::counted_ref<Comm::Server> const show = Serve(m_dir / "show");
    EXPECT_FALSE(Settings(*show)->securityOn);
    EXPECT_TRUE(Settings(*show)->allowGuestLogin);
    EXPECT_FALSE(Settings(*show)->allowBlankPasswords);
    // Ids 0 to 5 in order. "admin" is absent, and the blank "User A" stands at id 5.
    EXPECT_EQ(UserNames(*show), (std::vector<std::wstring>{L"no_security", L"qor_developer", L"qor_support",
                                                           L"emergency_user", L"guest", L"User A"}));
}

// The first user takes the place of the blank "User A" a new show gets.
TEST_F(CreateShowTest, ASecureShowsFirstUserIsAProgrammerAtId5)
{
    // The lower count holds only while the password is hashed. It is restored before the show is
    // served, so the Matches check further down runs on a hash made at 1000 iterations while
    // m_iterations is in force again.
    Lumadex::HashedPassword::SetIterations(1000);
    ASSERT_TRUE(
        Lumadex::CreateShow(CreateShowWide(m_dir / "show").c_str(), L"Opera", true, L"admin", L"s3cret", false, true));
    Lumadex::HashedPassword::SetIterations(m_iterations);
    qor::counted_ref<Comm::Server> const show = Serve(m_dir / "show");
    EXPECT_TRUE(Settings(*show)->securityOn);
    EXPECT_FALSE(Settings(*show)->allowGuestLogin);
    EXPECT_TRUE(Settings(*show)->allowBlankPasswords);
    // Still six users: "admin" has replaced "User A" and was not appended after it.
    EXPECT_EQ(UserNames(*show), (std::vector<std::wstring>{L"no_security", L"qor_developer", L"qor_support",
                                                           L"emergency_user", L"guest", L"admin"}));
    Comm::ConstObjectRef<Lumadex::ShowUser> const admin(
        show->GetArray(Lumadex::ShowUserArray::ArrayId)->GetObject(5, throw_on));
    EXPECT_TRUE(admin->hashedPassword.Matches(L"s3cret"));
    EXPECT_FALSE(admin->hashedPassword.IsLegacy());
    EXPECT_EQ(admin->memberships.size(), 1u);
    EXPECT_EQ(admin->memberships[0], 7u);
    // The user's own record holds object_0 but not object_1, and no zone at all for reading. Its
    // one membership is group 7.
    EXPECT_TRUE(admin->showRights.Holds(Lumadex::ShowSecureObjectSet::object_0));
    EXPECT_FALSE(admin->showRights.Holds(Lumadex::ShowSecureObjectSet::object_1));
    EXPECT_TRUE(admin->zoneRights.GetZoneSet(Lumadex::ACCESS_READ).none());

    // A show whose "User A" was set up keeps it: the first user comes after.
    Comm::ArrayRef const users = show->GetArray(Lumadex::ShowUserArray::ArrayId);
    // Renaming the admin gives a record that is called "User A" but has a password and a
    // membership. It is written back under the same id 5, so a check of the name alone would take
    // it for the blank user and overwrite it.
    Comm::ObjectRef<Lumadex::ShowUser> renamed(users->GetObject(5, throw_on).get());
    renamed->name = L"User A";
    users->UpdateObject(5, Comm::ObjectRef<Comm::Object>(renamed.get()), throw_on);
    // Closed first, because CreateShowSecurity works on the same directory next.
    show->Close(Task::NullProgress);
    Lumadex::HashedPassword::SetIterations(1000);
    ASSERT_TRUE(
        Lumadex::CreateShowSecurity(CreateShowWide(m_dir / "show").c_str(), true, L"second", L"pw", false, false));
    Lumadex::HashedPassword::SetIterations(m_iterations);
    // The served show is a temporary that lives to the end of this statement, long enough for the
    // names to be copied out of it.
    EXPECT_EQ(UserNames(*Serve(m_dir / "show")).back(), L"second");
}

TEST_F(CreateShowTest, ARefusedShowIsReportedOrLeftAloneAsItsCauseSays)
{
    Os::Error = &RecordError;
    // Errors from an earlier test in the same process would upset the counts below.
    Errors().clear();
    // A blank first password while blank passwords are refused: nothing written.
    ::mkdir((m_dir / "empty").c_str(), 0755);
    // The directory exists, so the password is the only cause for refusal.
    EXPECT_FALSE(
        Lumadex::CreateShowSecurity(CreateShowWide(m_dir / "empty").c_str(), true, L"admin", L"", false, false));
    // A null password is refused just as an empty one is, with a report of its own: two calls, two
    // errors.
    EXPECT_FALSE(
        Lumadex::CreateShowSecurity(CreateShowWide(m_dir / "empty").c_str(), true, L"admin", nullptr, false, false));
    EXPECT_EQ(Entries(m_dir / "empty"), QStringList());
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], L"The first user of a secure show needs a password while blank passwords are not allowed");

    // A directory that cannot be a show: false, with the server's own report alone.
    m_dir.WriteFile("file", "not a directory");
    // "file" is a regular file, so no directory can exist below it. Security is off here, which
    // keeps the password rule out of the case.
    EXPECT_FALSE(
        Lumadex::CreateShowSecurity(CreateShowWide(m_dir / "file/show").c_str(), false, L"", L"", false, false));
    ASSERT_EQ(Errors().size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the path after it open.
    EXPECT_EQ(Errors()[2].rfind(L"Invalid root directory: ", 0), 0u) << Errors()[2];
}

TEST_F(CreateShowTest, AFailedShowLeavesNoShowAndRemovesNothingThatWasThere)
{
    Os::Error = &RecordError;
    // A show asked to be secured without a password is not left open.
    EXPECT_FALSE(
        Lumadex::CreateShow(CreateShowWide(m_dir / "new").c_str(), L"Opera", true, L"admin", L"", false, false));
    // "missing" and not an empty list: the directory that the call had to make is gone too.
    EXPECT_EQ(Entries(m_dir / "new"), (QStringList{"missing"}));

    ::mkdir((m_dir / "mine").c_str(), 0755);
    m_dir.WriteFile("mine/notes", "kept");
    // The directory was there before the call, so it stays with its notes, and no ident file is
    // left beside them.
    EXPECT_FALSE(
        Lumadex::CreateShow(CreateShowWide(m_dir / "mine").c_str(), L"Opera", true, L"admin", L"", false, false));
    EXPECT_EQ(Entries(m_dir / "mine"), (QStringList{"notes"}));

    // A show already there keeps its ident file.
    ASSERT_TRUE(Lumadex::CreateShow(CreateShowWide(m_dir / "show").c_str(), L"First", false, L"", L"", false, false));
    EXPECT_FALSE(
        Lumadex::CreateShow(CreateShowWide(m_dir / "show").c_str(), L"Second", true, L"admin", L"", false, false));
    // The failed second call has neither removed the first show's ident file nor put its own
    // description in it.
    EXPECT_EQ(ShowIdentifier::Get(CreateShowWide(m_dir / "show").c_str()).GetDescription(), qor::gstring(L"First"));
}

} // namespace
