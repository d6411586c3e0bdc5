/*
 * Checks what the datastore base does for its kinds: its identity as a service, the passing of
 * updates to the server's array, and the keeping of saved objects until a commit succeeds. The
 * test store has switches that make its write fail, throw or save more objects midway. The server
 * has no array for the schema until it is initialized, which the update test does after trying an
 * update without one.
 */
#include "system/comm/store/comm_datastore.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/store/comm_datastore_directory.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Comm::SchemaRef;
using Ref = Comm::ObjectRef<Comm::Object>;

// Members are built in declaration order, and the store is given the schema and the server, so it
// has to stay below them. It is also released first, while the server and the log recorder still
// exist.
class DatastoreTest : public ::testing::Test {
protected:
    DatastoreTest() { m_server->RegisterSchema(m_schema); }

    // Matches the whole text of a record and does not look at its severity.
    std::size_t Count(std::string const& text) const
    {
        std::size_t n = 0;
        for (std::string const& t : m_log->Texts())
            n += t == text;
        return n;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"DatastoreTest"};
    SchemaRef m_schema{new StoreSchema(17, L"Cues")};
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<TestDatastore> m_store{new TestDatastore(m_schema, *m_server, *MapperOf(17))};
};

TEST_F(DatastoreTest, ItIsTheSchemasServiceWithoutAParentOrABasePathOutsideAManager)
{
    EXPECT_EQ(m_store->GetId(), 17u);
    EXPECT_EQ(m_store->GetName(), std::wstring(L"Cues"));
    EXPECT_FALSE(m_store->GetParent());
    EXPECT_EQ(m_store->GetSchema().get(), m_schema.get());
    EXPECT_EQ(&m_store->GetIdMapper(), MapperOf(17));
    EXPECT_TRUE(m_store->GetBasePath().empty());
    testsupport::RecordingProgress progress;
    // The override would now answer Failure; the qualified call below bypasses virtual dispatch
    // and reaches the base's own Validate.
    m_store->validate = Task::Progress::Failure;
    // The base's answer, whatever the datastore holds.
    EXPECT_EQ(m_store->Comm::Datastore::Validate(progress), Task::Progress::Success);
    EXPECT_TRUE(progress.Calls().empty());
    // The base schema keeps its array in a directory of object files.
    Comm::SchemaRef const plain(new Comm::Schema(3, L"Plain"));
    Comm::DatastoreRef const made(plain->CreateDatastore(*m_server, *MapperOf(3)));
    EXPECT_TRUE(dynamic_cast<Comm::DatastoreDirectory*>(made.get()));
}

TEST_F(DatastoreTest, UpdatesReachTheServersArrayOnlyWhenItTakesThem)
{
    Comm::ObjectMap const added{{1, Ref(Stamped(1, 40, 1))}, {2, Ref(Stamped(2, 41, 1))}};
    EXPECT_FALSE(m_store->UpdateArray(added));
    EXPECT_EQ(Count("No array associated with Cues datastore"), 1u);

    ASSERT_TRUE(m_server->Initialize(Task::NullProgress));
    Comm::ArrayRef const array = m_server->GetArray(17);
    ASSERT_TRUE(array);
    std::vector<Comm::ObjectMap> changes;
    // The size check right after UpdateArray depends on this lambda running during the emit, as Qt
    // does when the array lives in the emitting thread.
    QObject::connect(array.get(), &Comm::Array::txObjectChange, array.get(),
                     [&](Comm::ObjectMap const& objects) { changes.push_back(objects); });

    EXPECT_TRUE(m_store->UpdateArray(added));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(MapText(changes[0]), MapText(added));
    EXPECT_EQ(array->GetObject(2, throw_off)->GetSequence(), 41u);

    // An update merges every commit since the last one: objects that came
    // and changed, or came and went, meanwhile fit; the same object at no
    // later version means this server is out of step.
    struct Case {
        char const* name;
        Comm::ObjectMap update;
        bool fits;
    };
    // The cases share one array, so their order matters. Object 1 goes from version 1 to 3, which
    // makes the later 3 a repeat; object 3 arrives at version 5, which makes 4 old. Id 2 stays at
    // version 1, but sequence 50 in place of 41 means another object, so it fits. The last case is
    // refused although version 9 is above 5.
    Case const cases[] = {
        {"added and changed since", {{3, Ref(Stamped(3, 42, 5))}}, true},
        {"added and removed since", {{4, Marker(true)}}, true},
        {"changed twice since", {{1, Ref(Stamped(1, 40, 3))}}, true},
        {"removed, and its id taken by another", {{2, Ref(Stamped(5, 50, 1))}}, true},
        {"the same version again", {{1, Ref(Stamped(1, 40, 3))}}, false},
        {"an older version", {{3, Ref(Stamped(3, 42, 4))}}, false},
        {"no sequence", {{6, Ref(Stamped(6, 1, 1))}, {3, Ref(Stamped(3, 1, 9))}}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        EXPECT_EQ(m_store->UpdateArray(c.update), c.fits);
        // A refused update sends no change signal, not even for an object in it that is new, such
        // as 6.
        EXPECT_EQ(changes.size(), c.fits ? 1u : 0u);
    }
    EXPECT_EQ(Count("Array cache validation failed for Cues datastore"), 3u);
    // The marker for the unknown id 4 was accepted without leaving an object behind.
    EXPECT_FALSE(array->GetObject(4, throw_off));
    EXPECT_EQ(array->GetObject(2, throw_off)->GetSequence(), 50u);
    EXPECT_EQ(static_cast<std::uint32_t>(array->GetObject(1, throw_off)->GetVersion()), 3u);
}

TEST_F(DatastoreTest, PendingObjectsAreReplacedBySaveAndRestoredBehindNewerOnes)
{
    EXPECT_FALSE(m_store->HasPending());
    // Nothing pending: the writer is not asked.
    m_store->raise = 1;
    // The writer would throw if it were asked, so a plain true shows that an empty commit ends
    // before reaching it.
    EXPECT_TRUE(m_store->Commit());
    m_store->raise = 0;

    m_store->SaveObjects({{1, Ref(Stamped(1, 40, 1))}, {2, Ref(Stamped(2, 41, 1))}});
    m_store->SaveObjects({{2, Ref(Stamped(22, 42, 2))}});
    // Saves a newer object 1 while the write is running. When that write fails, its objects become
    // pending again, and version 1 must not displace the version 2 saved meanwhile.
    m_store->onCommit = [&] { m_store->SaveObjects({{1, Ref(Stamped(11, 43, 2))}}); };
    m_store->fail = 1;
    EXPECT_FALSE(m_store->Commit());
    m_store->onCommit = nullptr;
    ASSERT_TRUE(m_store->HasPending());
    m_store->raise = 1;
    // With onCommit cleared, nothing new is saved during this commit, so what is pending after the
    // exception was put back by Commit itself.
    EXPECT_THROW(m_store->Commit(), std::runtime_error);
    EXPECT_TRUE(m_store->HasPending());
    m_store->Rollback();
    EXPECT_FALSE(m_store->HasPending());
}

} // namespace
} // namespace storetest
