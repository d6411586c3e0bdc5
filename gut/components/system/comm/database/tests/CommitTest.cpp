// Commits on the active server of a local database: the change set is
// raised one version, validated against every array it names, merged only
// when all of them take it, and announced after.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace commtest {
namespace {

using Comm::EditSession;
using Comm::ObjectMap;
using Comm::SchemaObjectMap;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int CommitCues = 17;
constexpr unsigned int Pages = 30;

// Fixture with a local database of two arrays, Cues and Pages, filled from the store, and with
// slots that write down what the commits announce. The tests compare these lists and the array
// caches as text.
class CommitTest : public ::testing::Test {
protected:
    CommitTest()
    {
        for (auto [id, name] : {std::pair{CommitCues, L"Cues"}, std::pair{Pages, L"Pages"}}) {
            Comm::SchemaRef schema(new Comm::Schema(id, name));
            // New objects of either array get ids from 100 up, clear of the stored ids 1 and 2;
            // the first one added is therefore 100.
            schema->SetSimpleIdMapper(100);
            schema->SetArchiveSize(200);
            m_database->RegisterSchema(schema);
        }
        // MapText shows the map key, then the second and third arguments of Stamped, the third
        // being the version. Cues thus starts as "1:10:3, 2:11:1", the text the refusal tests
        // expect to find unchanged.
        m_database->stored[CommitCues] = {{1, Ref(Stamped(1, 10, 3))}, {2, Ref(Stamped(2, 11, 1))}};
        m_database->stored[Pages] = {{1, Ref(Stamped(5, 20, 1))}};
        // Schemas and stored objects have to be in place by now, as the arrays are made and filled
        // from them here. A fatal assertion cannot be used in a constructor, hence EXPECT.
        EXPECT_TRUE(m_database->Initialize(Task::NullProgress));
        Comm::ArrayManager& manager = m_database->GetArrayManager();
        // Connected after Initialize, so the lists start empty whatever loading announces. Without
        // a context object, Qt runs these lambdas directly in the thread that emits the signal, so
        // the lists are complete when Commit returns.
        QObject::connect(&manager, &Comm::ArrayManager::objectsSaved,
                         [this](SchemaObjectMap const& map, Gut::Guid const& saver) {
                             m_saved.push_back(MapText(map));
                             m_savers.push_back(saver);
                         });
        QObject::connect(&manager, &Comm::ArrayManager::validationFailed,
                         [this](Comm::ArrayIdList const& ids) { m_failed.push_back(ids); });
        // Connected to Cues alone: a change to Pages would show in m_saved but not in m_changes.
        QObject::connect(m_database->GetArray(CommitCues).get(), &Comm::Array::txObjectChange,
                         [this](ObjectMap const& map) { m_changes.push_back(MapText(map)); });
    }

    std::string Cache(unsigned int array) const
    {
        ObjectMap cache;
        m_database->GetArray(array)->GetCache(cache);
        return MapText(cache);
    }

    // Its guid is this node's: the local database's server, so the active one.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"committer"};
    // Members are built in the order they are declared, so the shared memory prefix and the
    // application are there before the database and outlive it.
    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    std::vector<std::string> m_saved;
    // Runs parallel to m_saved: entry n is the node that saved the change set in entry n.
    std::vector<Gut::Guid> m_savers;
    std::vector<Comm::ArrayIdList> m_failed;
    std::vector<std::string> m_changes;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"CommitTest"};
};

TEST_F(CommitTest, ACommittedSessionReachesTheArraysOneVersionOn)
{
    ASSERT_TRUE(m_database->IsActiveServer());
    EditSession session(*m_database);
    Comm::ObjectRef<Fixture> changed(m_database->GetArray(CommitCues)->GetObject(1, throw_on).GetObject());
    changed->level = 9;
    // The session takes the edit without touching the array; the version 3 the object carries is
    // what Commit later compares with the array's.
    ASSERT_TRUE(session.UpdateObject(CommitCues, 1, Ref(changed.GetObject()), throw_on));
    ASSERT_TRUE(session.RemoveObject(CommitCues, 2, throw_on));
    Comm::object_reference added;
    Ref const fresh(new Fixture(4));
    ASSERT_TRUE(session.AddObject(CommitCues, added, fresh, throw_on));

    testsupport::RecordingProgress progress;
    ASSERT_TRUE(session.Commit(throw_on, progress));
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_EQ(progress.Calls(), std::vector<std::string>{"text 0 Committing to database "});
    // Object 1 goes from version 3 to 4, the new object from 0 to 1 under id 100, and object 2 is
    // gone.
    EXPECT_EQ(Cache(CommitCues), "1:10:4, 100:3:1");
    EXPECT_EQ(static_cast<Fixture const*>(m_database->GetArray(CommitCues)->GetObject(1, throw_on).get())->level, 9);
    // Three edits arrive as one signal. A removed object keeps its entry, marked as deleted, so
    // that listeners learn of it; the cache above has no such entry.
    EXPECT_EQ(m_changes, std::vector<std::string>{"1:10:4, 2:(deleted), 100:3:1"});
    EXPECT_EQ(m_saved, std::vector<std::string>{"Array 17, Objects: 1:10:4, 2:(deleted), 100:3:1"});
    EXPECT_EQ(m_savers, std::vector<Gut::Guid>{m_application.GetGuid()});
    // The writer's own objects stay as they were: the commit's clones moved on.
    EXPECT_EQ(static_cast<std::uint32_t>(changed->GetVersion()), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(fresh->GetVersion()), 0u);
    EXPECT_TRUE(m_failed.empty());
}

TEST_F(CommitTest, ARefusedCommitChangesNoArrayAndNamesTheArraysThatRefused)
{
    EditSession session(*m_database);
    // Cues 1 is at version 3: an update made from version 1 is stale.
    ASSERT_TRUE(session.UpdateObject(CommitCues, 1, Ref(Stamped(1, 10, 1)), throw_on));
    // This update is good, as Pages 1 is at version 1. It is here to show that a valid array is
    // left unmerged too when another one refuses.
    ASSERT_TRUE(session.UpdateObject(Pages, 1, Ref(Stamped(6, 20, 1)), throw_on));
    EXPECT_FALSE(session.Commit(throw_off, Task::NullProgress));
    // A refused commit still empties the session, so the edits have to be made again before
    // another try, as is done below.
    EXPECT_FALSE(session.HasOutstandingEdits());
    // One signal that names Cues alone; Pages accepted its part and is not listed.
    EXPECT_EQ(m_failed, std::vector<Comm::ArrayIdList>{{CommitCues}});
    EXPECT_EQ(Cache(CommitCues), "1:10:3, 2:11:1");
    EXPECT_EQ(Cache(Pages), "1:20:1");
    EXPECT_TRUE(m_saved.empty());
    EXPECT_TRUE(m_changes.empty());

    ASSERT_TRUE(session.UpdateObject(CommitCues, 1, Ref(Stamped(1, 10, 1)), throw_on));
    try {
        // With throw_on the refusal comes as an exception instead of false. A try block is used
        // rather than EXPECT_THROW because the text is checked as well.
        static_cast<void>(session.Commit(throw_on, Task::NullProgress));
        ADD_FAILURE() << "no exception";
    } catch (Comm::call_fail const& e) {
        EXPECT_EQ(std::wstring(e.gwhat()), L"Database commit failed");
    }
}

// A commit that the store refuses, or an array does, leaves the array's id
// pool as it was: the next new object gets the id the refused one had (the
// second case's too), and the ids of objects the array holds stay in use.
TEST_F(CommitTest, ACommitNotTakenGivesBackTheIdsOfItsNewObjects)
{
    struct Case {
        char const* name;
        bool storeRefuses;
        bool stale;
    };
    // Each case has a single cause of refusal. In the first, the removal is valid and the store
    // says no; in the second, the store would agree but the update from version 1 meets version 3.
    for (Case const c : {Case{"the store refuses", true, false}, Case{"an array refuses", false, true}}) {
        SCOPED_TRACE(c.name);
        m_database->refuseCommits = c.storeRefuses;
        EditSession session(*m_database);
        Comm::object_reference added;
        ASSERT_TRUE(session.AddObject(CommitCues, added, Ref(new Fixture(4)), throw_on));
        // The id is handed out when the object is added to the session, before any commit. The
        // second case gets 100 again only because the first refusal returned it.
        EXPECT_EQ(added.id, 100u);
        if (c.stale)
            ASSERT_TRUE(session.UpdateObject(CommitCues, 1, Ref(Stamped(1, 10, 1)), throw_on));
        else
            ASSERT_TRUE(session.RemoveObject(CommitCues, 2, throw_on));
        EXPECT_FALSE(session.Commit(throw_off, Task::NullProgress));
        EXPECT_EQ(Cache(CommitCues), "1:10:3, 2:11:1");
        // Without the give-back, 100 stays in use and the next is 101.
        EXPECT_EQ(m_database->GetArray(CommitCues)->GetNextObjectId(), 3u);
        m_database->refuseCommits = false;
    }
    EXPECT_TRUE(m_saved.empty());
}

TEST_F(CommitTest, AnArraysOwnEditsCommitAtOnce)
{
    Comm::ArrayRef const cues = m_database->GetArray(CommitCues);
    Comm::object_reference added;
    // No session here: the array wraps each edit in a commit of its own, so the result is visible
    // as soon as the call returns.
    ASSERT_TRUE(cues->AddObject(added, Ref(new Fixture(4)), throw_on));
    Comm::ObjectRef<Fixture> changed(cues->GetObject(1, throw_on).GetObject());
    changed->level = 8;
    ASSERT_TRUE(cues->UpdateObject(1, Ref(changed.GetObject()), throw_on));
    ASSERT_TRUE(cues->RemoveObject(2, throw_on));
    EXPECT_EQ(Cache(CommitCues), "1:10:4, 100:3:1");
    // One signal per edit, where a session with the same three edits sends a single one.
    EXPECT_EQ(m_changes.size(), 3u);
    // A stale one is refused as a whole.
    EXPECT_FALSE(cues->UpdateObject(1, Ref(Stamped(1, 10, 1)), throw_off));
    EXPECT_THROW(cues->UpdateObject(1, Ref(Stamped(1, 10, 1)), throw_on), Comm::call_fail);
    EXPECT_EQ(Cache(CommitCues), "1:10:4, 100:3:1");
}

// The announcements come after the arrays' locks are released: a slot of
// either may wait for another thread that takes them.
TEST_F(CommitTest, ASlotThatWaitsForAnotherThreadsLockOfTheArrayGoesOn)
{
    Comm::ArrayRef const cues = m_database->GetArray(CommitCues);
    std::vector<std::string> taken;
    auto const waitFor = [&](char const* signal) {
        // The async policy matters: a deferred task would not start on a thread of its own, and
        // the wait below would report it as deferred, not ready.
        auto other = std::async(std::launch::async, [&cues] {
            Os::Key const hold(cues->GetLock());
            return cues->GetSize();
        });
        // Ready means that the other thread got the array's lock while this slot was still running
        // inside the commit.
        if (other.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            taken.push_back(signal);
        other.wait();
    };
    QObject::connect(cues.get(), &Comm::Array::txObjectChange, [&](ObjectMap const&) { waitFor("change"); });
    QObject::connect(&m_database->GetArrayManager(), &Comm::ArrayManager::objectsSaved,
                     [&](SchemaObjectMap const&, Gut::Guid const&) { waitFor("saved"); });
    Comm::object_reference added;
    ASSERT_TRUE(cues->AddObject(added, Ref(new Fixture(4)), throw_on));
    // The order counts too: the array reports its change before the manager reports the save.
    EXPECT_EQ(taken, (std::vector<std::string>{"change", "saved"}));
}

TEST_F(CommitTest, AnEmptyOrUnknownChangeSetSavesNothing)
{
    EditSession session(*m_database);
    EXPECT_TRUE(session.Commit(throw_on, Task::NullProgress));
    // Handed straight to the database, past the session. No schema has id 99, so that part is
    // logged and skipped, and the commit still counts as a success.
    EXPECT_TRUE(m_database->Commit(SchemaObjectMap{{99, {{1, Ref(Stamped(1, 3, 0))}}}}, Task::NullProgress));
    // The recorder is a member and so was running before the constructor's body. A single text
    // means that neither the setup nor the empty commit logged anything.
    EXPECT_EQ(m_log->Texts(), std::vector<std::string>{"Array ID 99 does not exist"});
    EXPECT_TRUE(m_saved.empty());
    EXPECT_TRUE(m_failed.empty());
}

// A client that knows no server has nowhere to send its change set.
TEST(CommitClientTest, AClientWithoutAServerCommitsNothing)
{
    qor::counted_ref<testsupport::MemoryDatabase> client(new testsupport::MemoryDatabase(0x7ABD, false));
    Comm::SchemaRef schema(new Comm::Schema(CommitCues, L"Cues"));
    client->RegisterSchema(schema);
    // Initialize is not called in this test, so the array has to be created by hand.
    ASSERT_TRUE(client->GetArrayManager().CreateArray(schema, Task::NullProgress));
    EditSession session(*client);
    // The array was just created and not filled, yet the session accepts an update of object 1;
    // the edit is not checked against the array at this point.
    ASSERT_TRUE(session.UpdateObject(CommitCues, 1, Ref(Stamped(1, 10, 1)), throw_on));
    testsupport::RecordingProgress progress;
    EXPECT_FALSE(session.Commit(throw_off, progress));
    // The opening text is reported before the server is looked for, so both texts appear, in this
    // order.
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Committing to database ", "text 2 No server online"}));
    EXPECT_EQ(client->GetArray(CommitCues)->GetSize(), 0u);
    // The manager is shared by the whole process, so the client is taken out by hand to keep its
    // id from later tests.
    Comm::DatabaseManager::Get()->UnregisterDatabase(client);
}

} // namespace
} // namespace commtest
