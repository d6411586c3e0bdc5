// The questions about the user logged in on this node: zone rights, secure
// objects and the rights' zones, for users of the built-in groups, without a
// user, and after changes to the user, its groups and the node's record;
// the fixtures' functions a schedule offers that user.

#include "lightinglayer/lumadex/show/lumadex_security.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/ScopedStringTable.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lumadex::AccessRight;
using Lumadex::Fixture;
using Lumadex::ShowSecureObjectSet;
using Lumadex::ShowUser;
using Lumadex::ZoneSet;
using testsupport::Members;
using testsupport::Zones;

// What reached the report hooks.
struct Reports {
    // The hooks are plain function pointers with no object behind them, so the lists are static.
    // They outlive a test, and each fixture's constructor has to clear what it reads.
    static std::vector<std::wstring>& Infos()
    {
        static std::vector<std::wstring> infos;
        return infos;
    }
    static std::vector<std::wstring>& Errors()
    {
        static std::vector<std::wstring> errors;
        return errors;
    }
    static void Info(wchar_t const* text, unsigned int* word)
    {
        // A word pointer leaves a mark in the text, so comparing with the bare text also proves
        // that none was passed.
        Infos().push_back(std::wstring(text) + (word ? L" (word)" : L""));
    }
    static int Error(wchar_t const* message, wchar_t const* caption)
    {
        // A null caption becomes "(none)", which tells it from an empty one. Message and caption
        // end up in one string, such as "text | Security".
        Errors().push_back(std::wstring(message) + L" | " + (caption ? caption : L"(none)"));
        return 0;
    }
};

// Gives each test a show with a node record and recording report hooks. The saved hooks are the
// first member, so they are taken before the constructor body installs its own and are released
// last, after the show is gone.
class SecurityTest : public ::testing::Test {
protected:
    SecurityTest()
    {
        Reports::Infos().clear();
        Reports::Errors().clear();
        Os::Info = &Reports::Info;
        Os::Error = &Reports::Error;
    }

    // Logs in a new user of no rights of its own, member of the groups.
    unsigned int LogInMemberOf(std::initializer_list<unsigned int> groups)
    {
        // The counter keeps names apart ("member 1", "member 2"), since earlier users stay in the
        // show and the login goes by name.
        std::wstring const name = L"member " + std::to_wstring(++m_users);
        unsigned int const id = m_show.AddUser(name.c_str(), L"", groups);
        m_show.SetMyUserName(name.c_str());
        return id;
    }

    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::SecureShow m_show;
    // Needs m_show, so it must stay declared after it: members are initialised in that order.
    unsigned int m_node = m_show.AddMyNode();
    unsigned int m_users = 0;
};

TEST_F(SecurityTest, AZoneRightIsHeldThroughTheUsersGroups)
{
    struct Case {
        std::initializer_list<unsigned int> groups;
        std::initializer_list<unsigned int> zones;
        AccessRight right;
        bool held;
    };
    // One zone of the set is enough: group 7 writes zone 4 but not zone 2, and {2, 4} is still
    // held. The last row joins groups 0 to 10 and is still refused on zone 1, so no combination of
    // them opens the attic.
    Case const cases[] = {
        {{7}, {4}, Lumadex::ACCESS_WRITE, true},
        // The programmer reads and executes on zone 2, no more.
        {{7}, {2}, Lumadex::ACCESS_WRITE, false},
        {{7}, {2}, Lumadex::ACCESS_EXECUTE, true},
        {{7}, {2, 4}, Lumadex::ACCESS_WRITE, true},
        {{0}, {3}, Lumadex::ACCESS_UPDATE, true},
        {{0}, {3}, Lumadex::ACCESS_WRITE, false},
        {{9}, {8}, Lumadex::ACCESS_EXECUTE, true},
        {{}, {0}, Lumadex::ACCESS_READ, false},
        // Nobody's group grants anything in the attic.
        {{7}, {1}, Lumadex::ACCESS_READ, false},
        {{8}, {1}, Lumadex::ACCESS_READ, false},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1}, Lumadex::ACCESS_READ, false},
    };
    // Each row logs in a new user on the same show, so an answer kept for the user before would
    // show up as a wrong result here.
    for (Case const& c : cases) {
        LogInMemberOf(c.groups);
        EXPECT_EQ(Security::HasAccess(Zones(c.zones), c.right), c.held)
            << Members(Zones(c.zones)).size() << " zones, right " << c.right << ", " << c.groups.size() << " groups";
    }
    // A refused zone right is silent; the info hook is heard when there is no user to ask about.
    EXPECT_TRUE(Reports::Infos().empty());
}

TEST_F(SecurityTest, ASecureObjectIsHeldThroughAGroupAndARefusalIsReportedWhenAsked)
{
    // Text 992 is the message and text 30 the caption. The object's number takes the place of %1,
    // so object_1 gives "Secure object 1 is not yours".
    testsupport::ScopedStringTable const texts({{992, L"Secure object %1 is not yours"}, {30, L"Security"}});
    LogInMemberOf({8});
    EXPECT_TRUE(Security::HasAccess(ShowSecureObjectSet::object_1, true));
    LogInMemberOf({4});
    // The second argument decides about the report alone: the same refusal is silent with false
    // and reaches the error hook with true.
    EXPECT_FALSE(Security::HasAccess(ShowSecureObjectSet::object_1, false));
    EXPECT_TRUE(Reports::Errors().empty());
    EXPECT_FALSE(Security::HasAccess(ShowSecureObjectSet::object_1, true));
    EXPECT_EQ(Reports::Errors(), std::vector<std::wstring>{L"Secure object 1 is not yours | Security"});

    // Without the texts the refusal is still reported, empty.
    testsupport::ScopedStringTable const none({});
    EXPECT_FALSE(Security::HasAccess(ShowSecureObjectSet::object_2, true));
    ASSERT_EQ(Reports::Errors().size(), 2u);
    // With an empty table the message is empty and the caption null, which the hook records as
    // nothing, the separator and "(none)".
    EXPECT_EQ(Reports::Errors()[1], L" | (none)");
}

TEST_F(SecurityTest, TheRightsZonesAreTheUsersAndItsGroupsWithdrawnOnesIncluded)
{
    LogInMemberOf({});
    EXPECT_TRUE(Security::GetUserRights(Lumadex::ACCESS_READ).none());
    LogInMemberOf({9});
    // The user has no rights of its own, so zones 0 and 8 both come from group 9.
    EXPECT_EQ(Members(Security::GetUserRights(Lumadex::ACCESS_READ)), (std::vector<unsigned int>{0, 8}));

    // A zone withdrawn but granted is in the rights, while the check refuses it.
    unsigned int const id = LogInMemberOf({9});
    // Zone 40 is granted to the user itself and zone 8, held through group 9, is withdrawn. The
    // rights become {0, 8} with 40 added, and 8 stays in them.
    m_show.Change(id, [](ShowUser& user) {
        user.zoneRights[Lumadex::ACCESS_READ].Add(40);
        user.disabledZoneRights[Lumadex::ACCESS_READ].set(8);
    });
    ZoneSet const rights = Security::GetUserRights(Lumadex::ACCESS_READ);
    EXPECT_EQ(Members(rights), (std::vector<unsigned int>{0, 8, 40}));
    EXPECT_FALSE(Security::HasAccess(Zones({8}), Lumadex::ACCESS_READ));
    EXPECT_TRUE(Security::HasAccess(Zones({40}), Lumadex::ACCESS_READ));
    EXPECT_EQ(Security::GetCurrentUser(throw_on), id);

    // This set does not depend on the login: for each right it holds zones 0 to 9, the attic's
    // zone 1 among them.
    for (unsigned int r = 0; r < Lumadex::AccessRight_MAX; ++r)
        EXPECT_EQ(Members(Lumadex::GetNoSecurityZoneSet(AccessRight(r))),
                  (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
            << r;
}

TEST_F(SecurityTest, WithoutAUserEveryCheckRefusesAndSaysSo)
{
    // The cases run in order on one show and their changes add up. The missing node record comes
    // last because it hides the user by itself and would make a later case pass for the wrong
    // reason.
    struct Case {
        char const* name;
        std::function<void()> make;
    } const cases[] = {
        {"nobody logged in", [&] { m_show.SetMyUserName(L""); }},
        {"a name no user has", [&] { m_show.SetMyUserName(L"nobody"); }},
        {"a user in the attic",
         [&] {
             // Group 8 holds secure object 1 in the test above, so this user has rights through
             // its group; being in the attic is what makes it no user at all.
             unsigned int const id = m_show.AddUser(L"gone", L"", {8});
             m_show.Change(id, [](ShowUser& user) { user.Attic(); });
             m_show.SetMyUserName(L"gone");
         }},
        {"no node record", [&] { m_show.Nodes().SetMyNodeId(Lumadex::PhysicalNodeArray::NoNode); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Cleared after the change, so that the two lines expected below belong to the two checks
        // and not to the setup.
        Reports::Infos().clear();
        // All ten zones are asked at once, so the refusal cannot come from a badly chosen zone.
        EXPECT_FALSE(Security::HasAccess(ZoneSet(10, true), Lumadex::ACCESS_READ));
        EXPECT_FALSE(Security::HasAccess(ShowSecureObjectSet::object_0, true));
        // One line for each check. Without a user the secure object check takes this way too, and
        // nothing reaches the error hook although a report was asked for.
        EXPECT_EQ(Reports::Infos(),
                  (std::vector<std::wstring>{L"ShowUser object not ready", L"ShowUser object not ready"}));
        EXPECT_TRUE(Reports::Errors().empty());
        EXPECT_TRUE(Security::GetUserRights(Lumadex::ACCESS_READ).none());
        // All bits set stands for no user. The default and throw_off_report both return it, while
        // throw_on throws instead, so a caller that does not throw must compare before using the
        // id.
        EXPECT_EQ(Security::GetCurrentUser(), 0xFFFFFFFFu);
        EXPECT_EQ(Security::GetCurrentUser(throw_off_report), 0xFFFFFFFFu);
        EXPECT_THROW(Security::GetCurrentUser(throw_on), qor::runtime);
    }
}

// The answers are kept between questions: each change that bears on them
// is seen by the next question, on every thread.
TEST_F(SecurityTest, EveryChangeToTheUserItsGroupsOrTheRecordIsSeenAtOnce)
{
    // Group 9 does not write on zone 4, so the test starts from a refusal and the first step has
    // something to change.
    unsigned int const id = LogInMemberOf({9});
    ZoneSet const zone4 = Zones({4});
    auto const writes = [&] { return Security::HasAccess(zone4, Lumadex::ACCESS_WRITE); };
    // One thread throughout, so that what it keeps between questions is asked.
    struct Asker {
        // Guards the three values below. A question is open while asked and answered differ, and
        // held belongs to the question that answered names.
        qor::checked_mutex lock;
        std::condition_variable changed;
        int asked GUT_GUARDED_BY(lock) = 0;
        int answered GUT_GUARDED_BY(lock) = 0;
        bool held GUT_GUARDED_BY(lock) = false;
        // Started by assignment once the whole struct exists, because the thread's function uses
        // the other members from its first line.
        std::thread thread;
    } other;
    other.thread = std::thread([&] {
        qor::checked_lock hold(other.lock);
        for (;;) {
            // The condition is tested before sleeping, so a question put before the thread gets
            // here is not lost: asked 1 against answered 0 goes straight on. Waking without a new
            // question goes back to sleep.
            other.changed.wait(hold.native(), [&]() GUT_REQUIRES(other.lock) { return other.asked != other.answered; });
            // A negative question ends the thread. It leaves answered as it was, which is why ask
            // does not wait for an answer to one.
            if (other.asked < 0)
                return;
            // The check runs without the handshake's lock. The question cannot change meanwhile,
            // since ask blocks until it is answered, so copying asked into answered below names
            // the right one.
            hold.unlock();
            bool const held = Security::HasAccess(zone4, Lumadex::ACCESS_WRITE);
            hold.lock();
            other.held = held;
            other.answered = other.asked;
            other.changed.notify_all();
        }
    });
    // Hands one question to the other thread and blocks until it is answered. For a negative
    // number it just wakes the thread and returns the last answer.
    auto const ask = [&](int question) {
        qor::checked_lock hold(other.lock);
        other.asked = question;
        other.changed.notify_all();
        if (question >= 0)
            other.changed.wait(hold.native(), [&]() GUT_REQUIRES(other.lock) { return other.answered == other.asked; });
        return other.held;
    };
    // Starts equal to answered, and the first question is 1. Each number must be new: a repeated
    // one would already count as answered, and ask would return the old result without asking.
    int question = 0;
    auto const writesElsewhere = [&] { return ask(++question); };
    // These first questions make both threads form an answer before anything changes; without them
    // the steps would not test kept answers.
    EXPECT_FALSE(writes());
    EXPECT_FALSE(writesElsewhere());

    // The steps build on each other. Zone 4 is gained through group 7, lost when the group loses
    // it, gained by a grant to the user itself and lost again by a withdrawal, which outweighs the
    // grant. A new user of group 8 then holds it, until the node's record names a user who does
    // not exist.
    struct Step {
        char const* name;
        std::function<void()> change;
        bool held;
    } const steps[] = {
        {"the user joins the programmers",
         [&] { m_show.Change(id, [](ShowUser& user) { user.memberships.push_back(7); }); }, true},
        {"the programmers lose zone 4",
         [&] {
             // The user object is not touched in this step, so an answer kept for the user has to
             // give way to a change in one of its groups. UpdateObject hands the changed group
             // back to its array.
             Comm::ArrayRef const groups = m_show.Show().Array(Lumadex::ShowSecurityGroup::ArrayId);
             Comm::ObjectRef<Lumadex::ShowSecurityGroup> group(groups->GetObject(7, throw_on).get());
             group->zoneRights[Lumadex::ACCESS_WRITE].reset(4);
             groups->UpdateObject(7, Comm::ObjectRef<Comm::Object>(group.get()), throw_on);
         },
         false},
        {"the user is granted zone 4 itself",
         [&] { m_show.Change(id, [](ShowUser& user) { user.zoneRights[Lumadex::ACCESS_WRITE].set(4); }); }, true},
        {"zone 4 is withdrawn from the user",
         [&] { m_show.Change(id, [](ShowUser& user) { user.disabledZoneRights[Lumadex::ACCESS_WRITE].set(4); }); },
         false},
        {"another user logs in", [&] { LogInMemberOf({8}); }, true},
        {"the node record is another's",
         [&] {
             // The old record is given up first, so that AddMyNode makes a new one, with the name
             // "nobody" that no user here has.
             m_show.Nodes().SetMyNodeId(Lumadex::PhysicalNodeArray::NoNode);
             m_node = m_show.AddMyNode(L"nobody");
         },
         false},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        // The change is made on the test's thread. Asking here and then elsewhere shows that it
        // reaches an answer kept by a thread that had no part in it.
        step.change();
        EXPECT_EQ(writes(), step.held);
        EXPECT_EQ(writesElsewhere(), step.held);
    }
    // Has to come before the join: the thread leaves its loop on a negative question and would
    // otherwise wait for ever.
    ask(-1);
    other.thread.join();
}

// A show of two fixtures, one on zone 2 offering functions 1 and 300, a
// calibrated one on zone 3 offering 4 to 6, and a group that executes on
// zone 3.
class ScheduleAccessTest : public ::testing::Test {
protected:
    // Above the groups 0 to 10 used earlier, so the new group does not meet one of those.
    static constexpr unsigned int ZoneThreeGroup = 100;

    ScheduleAccessTest()
    {
        Reports::Infos().clear();
        Os::Info = &Reports::Info;
        Comm::SchemaRef const fixtures(new Comm::Schema(Fixture::ArrayId, L"Fixture"));
        fixtures->SetArchiveSize(0x10000);
        fixtures->SetSimpleIdMapper(0);
        // The show was built unopened, so that the fixtures' array can be registered before Open
        // creates the arrays.
        m_show.Show().Server().RegisterSchema(fixtures);
        EXPECT_TRUE(m_show.Open());
        // The query takes no show as argument, so the static array reference is pointed at this
        // show's fixtures. The destructor empties it again, so that it does not outlast the show.
        Fixture::parray = m_show.Show().Array(Fixture::ArrayId);
        auto* patched = new Fixture;
        patched->zoneset = Zones({2});
        // Both ids carry the same number, so the expected lists hold whichever of the two is read.
        for (unsigned int function : {1u, 300u}) {
            Lumadex::SharedParamId shared;
            shared.paramId = function;
            shared.funcId = function;
            patched->sharedParamIds.push_back(shared);
        }
        auto* calibrated = new Fixture;
        calibrated->zoneset = Zones({3});
        // This fixture has no shared parameters at all: its functions 4, 5 and 6 come from this
        // flag.
        calibrated->xyzCalibration = true;
        for (Fixture* fixture : {patched, calibrated}) {
            Comm::object_reference at;
            // The invalid id leaves the choice of place to the array, unlike the group below,
            // which asks for 100.
            at.id = Comm::invalid_object_id;
            Fixture::parray->AddObject(at, Comm::ObjectRef<Comm::Object>(fixture), throw_on);
        }
        auto* group = new Lumadex::ShowSecurityGroup;
        group->zoneRights[Lumadex::ACCESS_EXECUTE].set(3);
        Comm::object_reference at;
        at.id = ZoneThreeGroup;
        m_show.Show()
            .Array(Lumadex::ShowSecurityGroup::ArrayId)
            ->AddObject(at, Comm::ObjectRef<Comm::Object>(group), throw_on);
        m_show.AddMyNode();
    }
    ~ScheduleAccessTest() override { Fixture::parray = Comm::ArrayRef(); }

    static std::vector<unsigned int> Scheduled()
    {
        // The set becomes a list in rising order, so the expected lists are sorted and both
        // fixtures together give {1, 4, 5, 6, 300}.
        qor::bitvec functions;
        Fixture::GetFunctionsInSchedule(functions);
        return Members(functions);
    }

    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::SecureShow m_show{false};
};

TEST_F(ScheduleAccessTest, TheScheduleOffersOnlyTheFixturesTheLoggedInUserMayExecute)
{
    // The name is also the user's name and the login, so it has to differ from case to case.
    struct Case {
        wchar_t const* name;
        std::function<void(ShowUser&)> rights;
        std::vector<unsigned int> functions;
    };
    Case const cases[] = {
        {L"executes on zone 2", [](ShowUser& u) { u.zoneRights[Lumadex::ACCESS_EXECUTE].set(2); }, {1, 300}},
        {L"a member executing on zone 3",
         [](ShowUser& u) { u.memberships.push_back(Lumadex::ShowSecurityGroupId(ZoneThreeGroup)); },
         {4, 5, 6}},
        {L"executes on both",
         [](ShowUser& u) {
             u.zoneRights[Lumadex::ACCESS_EXECUTE].set(2);
             u.memberships.push_back(Lumadex::ShowSecurityGroupId(ZoneThreeGroup));
         },
         {1, 4, 5, 6, 300}},
        // The query asks the zones of the user's rights, where withdrawn
        // ones stay: only the write checks take them out.
        {L"zone 2 withdrawn",
         [](ShowUser& u) {
             u.zoneRights[Lumadex::ACCESS_EXECUTE].set(2);
             u.disabledZoneRights[Lumadex::ACCESS_EXECUTE].set(2);
         },
         {1, 300}},
        {L"reads and writes only",
         [](ShowUser& u) {
             u.zoneRights[Lumadex::ACCESS_READ].set(2);
             // Zone 3 is writable and zone 2 readable here, yet neither fixture is offered: the
             // query asks for the right to execute.
             u.zoneRights[Lumadex::ACCESS_WRITE].set(3);
         },
         {}},
    };
    for (Case const& c : cases) {
        // Each case gets a user of its own, complete before it is added, so no rights carry over
        // from the case before.
        Comm::ObjectRef<ShowUser> user(new ShowUser);
        user->name = c.name;
        c.rights(*user);
        m_show.Add(user);
        m_show.SetMyUserName(c.name);
        EXPECT_EQ(Scheduled(), c.functions) << std::string(c.name, c.name + std::wcslen(c.name));
    }

    // Nobody logged in: nothing is offered, without a word to the user.
    m_show.SetMyUserName(L"");
    EXPECT_EQ(Scheduled(), std::vector<unsigned int>{});
    // Covers the cases above as well, since the list is not cleared in between. The security
    // checks, by contrast, report a missing user.
    EXPECT_TRUE(Reports::Infos().empty());
}

} // namespace
