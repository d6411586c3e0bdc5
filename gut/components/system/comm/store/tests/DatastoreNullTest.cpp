/*
 * Takes the datastore that holds its objects in memory through commits, loads, a sync and updates.
 * Saved objects wait until Commit moves them into the held map, which InitObjects and LoadObjects
 * hand out and a sync reply carries whole. Requests go in through a MessageStream, and the answers
 * are compared as frames of length, code and payload.
 */
#include "system/comm/store/comm_datastore_null.h"

#include "system/comm/store/comm_datastore_message.h"
#include "system/comm/store/tests/DatastoreTestSupport.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace storetest {
namespace {

using Comm::DatastoreMessage;
using Comm::DatastoreNull;
using Comm::ObjectMap;
using commtest::Marker;
using commtest::Stamped;

// Names ReadSync in its public part, so that a test can hand a backup the map's bytes directly.
class Null : public DatastoreNull {
public:
    using DatastoreNull::DatastoreNull;
    using DatastoreNull::ReadSync;
};
using NullRef = qor::counted_ref<Null>;

class DatastoreNullTest : public DatastoreFixture {
protected:
    DatastoreNullTest() : DatastoreFixture(Comm::DatastoreNullLogContext(), "Comm.Datastore.Null") {}

    // Uses EXPECT because ASSERT's bare return does not compile in a function that returns a
    // value; after a failed start the store is still returned.
    NullRef Started()
    {
        NullRef store(new Null(m_schema, *m_server, *m_mapper));
        EXPECT_TRUE(store->Initialize(m_progress));
        return store;
    }
    // Begins with an empty map because InitObjects leaves entries the caller already has; the
    // result is then just what the store has committed.
    static ObjectMap Held(DatastoreNull& store)
    {
        ObjectMap objects;
        EXPECT_TRUE(store.InitObjects(objects));
        return objects;
    }

    testsupport::RecordingProgress m_progress;
};

TEST_F(DatastoreNullTest, CommitsAreKeptInMemoryOnlyAndCountNothing)
{
    NullRef const store = Started();
    EXPECT_EQ(Count(Os::Log::Debug, "Database is active server"), 1u);
    EXPECT_TRUE(store->Commit());

    // The second save of id 1 replaces the first before either is committed, so Commit keeps level
    // 11.
    store->SaveObjects({{1, Ref(Stamped(1, 40, 1))}, {2, Ref(Stamped(2, 41, 1))}});
    store->SaveObjects({{1, Ref(Stamped(11, 40, 2))}});
    EXPECT_TRUE(Held(*store).empty());
    EXPECT_TRUE(store->Commit());
    ObjectMap held = Held(*store);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(LevelOf(held.at(1)), 11);

    // Rollback drops this marker, so the Commit after it has nothing pending. Saved again and
    // committed, the marker takes object 2 out of the held map and is not kept as an entry itself.
    store->SaveObjects({{2, Marker(true)}});
    store->Rollback();
    EXPECT_TRUE(store->Commit());
    store->SaveObjects({{2, Marker(true)}});
    EXPECT_TRUE(store->Commit());
    EXPECT_EQ(Held(*store).count(2), 0u);

    EXPECT_EQ(store->GetObjectCount(), 0u);
    EXPECT_EQ(store->Rebuild(m_progress), Task::Progress::Success);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));

    // What the caller has stays; unknown ids are each an Error.
    ObjectMap mine{{1, Ref(Stamped(5, 70, 1))}};
    ASSERT_TRUE(store->InitObjects(mine));
    EXPECT_EQ(LevelOf(mine.at(1)), 5);
    // Unlike InitObjects, LoadObjects overwrites the entry for id 1 with the held object, level
    // 11. The unknown ids make the call return false, but the known one is still filled in.
    ObjectMap asked{{1, Marker(false)}, {7, Ref()}, {8, Ref()}};
    EXPECT_FALSE(store->LoadObjects(asked));
    EXPECT_EQ(LevelOf(asked.at(1)), 11);
    EXPECT_FALSE(asked.at(7));
    EXPECT_EQ(Count(Os::Log::Error, "Cannot resolve ID 7 in Cues datastore"), 1u);
    EXPECT_EQ(Count(Os::Log::Error, "Cannot resolve ID 8 in Cues datastore"), 1u);
}

TEST_F(DatastoreNullTest, ASyncIsAnsweredWithTheWholeMapAndABackupTakesItWhole)
{
    NullRef const active = Started();
    active->SaveObjects({{1, Ref(Stamped(1, 40, 1))}, {3, Ref(Stamped(3, 41, 1))}});
    ASSERT_TRUE(active->Commit());
    ObjectMap const held = Held(*active);
    // Anything after the command id is not read.
    testsupport::MessageStream request(Bytes{0, 0, 0, 9});
    EXPECT_TRUE(active->ProcessSync(request, Gut::Guid()));
    ASSERT_EQ(request.committed.size(), 1u);
    EXPECT_EQ(request.committed[0],
              Framed(Written([&](qor::ostream& s) { DatastoreMessage::WriteMapReply(s, held); })));

    NullRef const backup = Started();
    // Skips four bytes of length and two of reply code, as ReadSync starts at the first object id.
    Bytes const map(request.committed[0].begin() + 6, request.committed[0].end());
    testsupport::MessageStream whole(map);
    EXPECT_TRUE(backup->ReadSync(whole));
    EXPECT_EQ(LevelOf(Held(*backup).at(3)), 3);
    // The last four bytes are the end marker, so both objects are complete here and the sync still
    // counts as malformed.
    testsupport::MessageStream cut(Bytes(map.begin(), map.end() - 4));
    EXPECT_FALSE(backup->ReadSync(cut));
    EXPECT_EQ(Count(Os::Log::Error, "Malformed sync of Cues datastore"), 1u);
}

TEST_F(DatastoreNullTest, AnUpdateIsAnsweredOnceAppliedWithItsCode)
{
    OpenArrays();
    // The store is not initialized yet: the first update below is answered with code 0, but
    // nothing is held.
    NullRef const store(new Null(m_schema, *m_server, *m_mapper));
    auto update = [&](Bytes const& request) {
        testsupport::MessageStream stream(request);
        EXPECT_TRUE(store->ProcessUpdate(stream, Gut::Guid()));
        return stream.committed;
    };
    Bytes const added = Written([](qor::ostream& s) { s << ObjectMap{{1, Ref(Stamped(1, 40, 1))}}; });
    EXPECT_EQ(update(added), std::vector<Bytes>{Framed({0, 0})});
    EXPECT_TRUE(Held(*store).empty());

    ASSERT_TRUE(store->Initialize(m_progress));
    EXPECT_EQ(update(added), std::vector<Bytes>{Framed({0, 0})});
    EXPECT_EQ(Held(*store).size(), 1u);
    // These four bytes are an id with no reference after it, so the map cannot be read and the
    // answer is code 1.
    EXPECT_EQ(update({0, 0, 0, 1}), std::vector<Bytes>{Framed({0, 1})});
    // Refused by the array: the datastore starts again, here as the active server, empty.
    EXPECT_EQ(update(added), std::vector<Bytes>{Framed({0, 4})});
    EXPECT_TRUE(Held(*store).empty());
    EXPECT_TRUE(store->IsInitialized());
}

} // namespace
} // namespace storetest
