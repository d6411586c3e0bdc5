/*
 * Drives the array manager through an in-memory database and checks what it makes, hands out,
 * sends and accepts. Tests on the fixture's database register schemas first and then initialise or
 * open it, which makes an array per schema and fills it from the database's stored map. Tests of
 * incoming saves build a fresh database with Pushed, send raw bytes with Push, and compare the
 * reply bytes, the cached version and the log. The log recorder runs through a whole test, so
 * tests clear it before they compare its entire contents.
 */
#include "system/comm/database/comm_array_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace commtest {
namespace {

using Comm::ArrayManager;
using Comm::SchemaRef;
using Ref = Comm::ObjectRef<Comm::Object>;

// A schema whose factory makes no array.
struct Broken : Comm::Schema {
    // Id 5 is used by neither fixture schema, so registering this one replaces nothing. The null
    // it returns stands for a factory that fails without throwing.
    Broken() : Schema(5, L"Broken") {}
    Comm::Array* CreateArray(Comm::Database&) const override { return nullptr; }
};

// Each test starts with a client database that has two schemas registered but no arrays. GetArray
// finds nothing until the test calls Initialize or Open on the database, or has the array manager
// make the arrays.
class ArrayManagerTest : public ::testing::Test {
protected:
    ArrayManagerTest()
    {
        // Cues hands out dynamic ids from 100 up to, but not including, 102, so its pool holds
        // just 100 and 101. Cue lists gets no id mapper, and asking it for a fresh id reports an
        // exhausted pool. Registering 17 before 2 also fixes the order in which the arrays are
        // made.
        SchemaRef cues(new Comm::Schema(17, L"Cues"));
        cues->SetSimpleIdMapper(100);
        cues->SetArchiveSize(102);
        m_database->RegisterSchema(cues);
        m_database->RegisterSchema(SchemaRef(new Comm::Schema(2, L"Cue lists")));
        // This goes into the store, not into an array: object 5, with sequence 40 and version 1,
        // reaches Cues when the database is initialised.
        m_database->stored[17] = {{5, Ref(Stamped(1, 40, 1))}};
    }

    std::size_t Count(std::string const& text) const
    {
        // Lines are compared whole, so a text that is just part of a longer line is not counted.
        // Keeping the result in a local gives both iterators the same vector.
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    static Gut::Guid Peer(std::uint8_t index)
    {
        // The index goes into the guid and into the last byte of the hardware address, so two
        // calls with one index name the same node and different indexes name different ones.
        return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 2, index}));
    }
    // A server (a backup) or a client, database 7 with Cues (17) and Cue
    // lists (2), Cues' object 5 at version 1, whose state manager knows
    // Peer(1) as the active server and Peer(2) as its backup.
    static qor::counted_ref<testsupport::MemoryDatabase> Pushed(bool server)
    {
        qor::counted_ref<testsupport::MemoryDatabase> database(new testsupport::MemoryDatabase(7, server));
        for (auto const& [id, name] : {std::pair{17u, L"Cues"}, std::pair{2u, L"Cue lists"}}) {
            SchemaRef schema(new Comm::Schema(id, name));
            database->RegisterSchema(schema);
            // The arrays are created one by one rather than through Initialize, so nothing is read
            // from the store and Cues holds exactly what is merged below.
            EXPECT_TRUE(database->GetArrayManager().CreateArray(schema, Task::NullProgress));
        }
        database->GetArray(17)->MergeObjects({{5, Ref(Stamped(1, 40, 1))}});
        Comm::StateManager& state = database->GetStateManager();
        for (auto const& [cluster, guid] : {std::pair{0u, Peer(1)}, std::pair{1u, Peer(2)}}) {
            // Both records carry the same instance id, so they differ just in cluster and guid:
            // cluster 0 is Peer(1), cluster 1 is Peer(2). Both are recorded before the state
            // manager is initialised.
            Comm::StateManager::ServerState known;
            known.guid = guid;
            known.instanceId = 9;
            state.RecordServer(cluster, known);
        }
        EXPECT_TRUE(state.Initialize(Task::NullProgress));
        return database;
    }
    // The answer's code to a SaveObjects of the map from the sender.
    static std::vector<std::uint8_t> Push(Comm::Database& database, Comm::SchemaObjectMap const& map,
                                          Gut::Guid const& sender)
    {
        testsupport::ByteStream body;
        body << map;
        // Eight bytes go ahead of the streamed map. The reply is committed before HandleMessage
        // returns, so it can be read straight after the call.
        std::vector<std::uint8_t> request = {0, 0, 0, 0, 0, 10, 0, 3};
        request.insert(request.end(), body.Bytes().begin(), body.Bytes().end());
        testsupport::MessageStream stream(request);
        database.HandleMessage(stream, sender);
        EXPECT_EQ(stream.committed.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list must not be indexed here. The empty
        // vector returned instead matches none of the expected two-byte replies. From a real reply
        // the first four bytes are dropped.
        return stream.committed.empty()
                   ? std::vector<std::uint8_t>{}
                   : std::vector<std::uint8_t>(stream.committed[0].begin() + 4, stream.committed[0].end());
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ArrayManagerTest"};
};

TEST_F(ArrayManagerTest, ItMakesAnArrayForEverySchemaBelowItsRouter)
{
    // The manager and its router exist as soon as the database does; the arrays appear with
    // Initialize, which is why GetArray(17) is still null at the end of this block.
    ArrayManager& manager = m_database->GetArrayManager();
    EXPECT_EQ(manager.GetId(), 10u);
    EXPECT_EQ(manager.GetName(), std::wstring(L"Database Array Manager"));
    Comm::ServiceRef const router = manager.GetService(0);
    ASSERT_TRUE(router);
    EXPECT_EQ(router->GetName(), std::wstring(L"Array Router"));
    EXPECT_FALSE(m_database->GetArray(17));

    testsupport::RecordingProgress progress;
    ASSERT_TRUE(m_database->Initialize(progress));
    for (unsigned int id : {2u, 17u}) {
        Comm::ArrayRef const array = m_database->GetArray(id);
        ASSERT_TRUE(array) << id;
        EXPECT_EQ(array->GetId(), id);
        // The router and the database must lead to the very same array, so the pointers are
        // compared and not just the ids.
        EXPECT_EQ(router->GetService(id).get(), array.get());
    }
    EXPECT_FALSE(m_database->GetArray(99));
    // Made in the schemas' order, brought up in ascending id, filled by the database.
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Initializing database ", "text 0 Creating array Cues",
                                        "text 0 Creating array Cue lists", "text 0 Initializing array Cue lists",
                                        "text 0 Initializing array Cues"}));
    EXPECT_EQ(m_database->GetArray(17)->GetObject(5, throw_on)->GetSequence(), 40u);

    // A schema's array is made once.
    progress.Clear();
    // The progress text is sent before the check for an existing array, so the refused call still
    // announces the creation and then reports the error, which is also logged once.
    EXPECT_FALSE(manager.CreateArray(m_database->GetSchema(17), progress));
    EXPECT_EQ(progress.Calls(), (std::vector<std::string>{"text 0 Creating array Cues",
                                                          "text 2 An array Cues for schema ID 17 already exists"}));
    EXPECT_EQ(Count("An array Cues for schema ID 17 already exists"), 1u);
}

TEST_F(ArrayManagerTest, ADatabaseOpenedAgainKeepsItsArraysAndFillsThemAnew)
{
    ASSERT_TRUE(m_database->Open(Task::NullProgress));
    Comm::ArrayRef const cues = m_database->GetArray(17);
    m_database->Close(Task::NullProgress);
    // The store is changed while the database is closed: object 5 is replaced by 6. If the second
    // Open merged into the old contents, 5 would still be found.
    m_database->stored[17] = {{6, Ref(Stamped(2, 41, 1))}};
    ASSERT_TRUE(m_database->Open(Task::NullProgress));
    EXPECT_EQ(m_database->GetArray(17).get(), cues.get());
    EXPECT_FALSE(cues->GetObject(5, throw_off));
    EXPECT_EQ(cues->GetObject(6, throw_on)->GetSequence(), 41u);
    // A schema registered anew in between gets an array of its own.
    m_database->Close(Task::NullProgress);
    // The id is the same but the schema object is a new one, so Open tries to make an array for
    // it, meets the one already held under 17 and fails with a single log line.
    m_database->RegisterSchema(SchemaRef(new Comm::Schema(17, L"Cues")));
    EXPECT_FALSE(m_database->Open(Task::NullProgress));
    EXPECT_EQ(Count("An array Cues for schema ID 17 already exists"), 1u);
}

TEST_F(ArrayManagerTest, AnArrayThatCannotBeMadeEndsTheStart)
{
    // The schemas now stand in the order 17, 2, 5, 30. Creation stops at 5, so 17 has its array
    // and 30 does not. The size of 0 checked at the end shows that the store's object 5 was not
    // read either.
    m_database->RegisterSchema(SchemaRef(new Broken));
    m_database->RegisterSchema(SchemaRef(new Comm::Schema(30, L"Late")));
    testsupport::RecordingProgress progress;
    EXPECT_FALSE(m_database->GetArrayManager().Initialize(progress));
    EXPECT_EQ(Count("The array factory for schema Broken failed to create an array"), 1u);
    EXPECT_TRUE(m_database->GetArray(17));
    EXPECT_FALSE(m_database->GetArray(30));
    // Nothing was brought up.
    EXPECT_EQ(m_database->GetArray(17)->GetSize(), 0u);
}

TEST_F(ArrayManagerTest, ANewObjectGetsAnIdAndTheNextSequenceNumber)
{
    ASSERT_TRUE(m_database->Initialize(Task::NullProgress));
    struct Case {
        char const* name;
        unsigned int array;
        Comm::ObjectId id;
        bool allocated;
        Comm::ObjectId givenId;
        Comm::sequence_num sequence;
        std::string logged;
    };
    // The cases depend on their order. Successes take 3, 4, 5 and 6 in turn across both arrays,
    // and the failures between them use up no number. Ids 100 and 101 empty the pool of Cues, yet
    // a caller's own id still works without a pool, as 9 does in Cue lists.
    Case const cases[] = {
        {"a fresh id", 17, Comm::invalid_object_id, true, 100, 3, ""},
        {"a free id of the caller's", 17, 7, true, 7, 4, ""},
        {"an id the array holds", 17, 5, false, 5, 0, "Object ID 5 already exists for Cues array"},
        {"another fresh id", 17, Comm::invalid_object_id, true, 101, 5, ""},
        {"an exhausted pool", 17, Comm::invalid_object_id, false, Comm::invalid_object_id, 0,
         "Dynamic ID pool exhausted"},
        {"no such array", 99, Comm::invalid_object_id, false, Comm::invalid_object_id, 0,
         "No array found for array ID 99"},
        {"a failure takes no number", 2, Comm::invalid_object_id, false, Comm::invalid_object_id, 0,
         "Dynamic ID pool exhausted"},
        {"the next number", 2, 9, true, 9, 6, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // The sequence starts at 0, so a refused call shows as 0. The caller's id is also left as
        // it was: asking for 5 fails and ref.id stays 5.
        Comm::object_reference ref{c.id, 0};
        EXPECT_EQ(m_database->AllocateObjectId(c.array, ref), c.allocated);
        EXPECT_EQ(ref.id, c.givenId);
        EXPECT_EQ(ref.sequence, c.sequence);
        EXPECT_EQ(m_log->Texts(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
    }
}

TEST_F(ArrayManagerTest, OnlyAClientWithAServerLoadsObjects)
{
    qor::counted_ref<testsupport::MemoryDatabase> server(new testsupport::MemoryDatabase(0, true));
    // The entry is an empty reference for object 5, a request to fill it in. It must still be
    // empty after both refusals.
    Comm::SchemaObjectMap wanted{{17, {{5, Ref()}}}};
    EXPECT_FALSE(server->GetArrayManager().LoadObjects(wanted));
    EXPECT_EQ(Count("Server array manager cannot load objects"), 1u);

    qor::counted_ref<testsupport::MemoryDatabase> client(new testsupport::MemoryDatabase(0x7ABE, false));
    EXPECT_FALSE(client->GetArrayManager().LoadObjects(wanted));
    EXPECT_EQ(Count("No server online"), 1u);
    EXPECT_FALSE(wanted.at(17).at(5));
    // The database manager is reached through a static Get, so the client is taken out of it here
    // rather than being left for later tests.
    Comm::DatabaseManager::Get()->UnregisterDatabase(client);
}

TEST_F(ArrayManagerTest, AnArrayTakesOneFilter)
{
    struct Nothing : Comm::ObjectStreamFilter {
        void FilterObjects(Gut::Guid const&, Comm::ObjectMap& objects) override { objects.clear(); }
    } first, second;
    ArrayManager& manager = m_database->GetArrayManager();
    EXPECT_FALSE(manager.UnregisterObjectStreamFilter(17));
    EXPECT_TRUE(manager.RegisterObjectStreamFilter(17, first));
    EXPECT_FALSE(manager.RegisterObjectStreamFilter(17, second));
    EXPECT_EQ(Count("Array ID 17 already registered "), 1u);
    Comm::ObjectMap objects{{1, Ref(Stamped(1, 3, 1))}};
    // Array 2 has no filter, so its map passes through unchanged; the same map sent as array 17 is
    // emptied by the first filter.
    manager.FilterObjectMap(Gut::Guid(), 2, objects);
    EXPECT_EQ(objects.size(), 1u);
    manager.FilterObjectMap(Gut::Guid(), 17, objects);
    EXPECT_TRUE(objects.empty());
    // The filter is a local and the manager outlives it, so it is unregistered before the test
    // ends.
    EXPECT_TRUE(manager.UnregisterObjectStreamFilter(17));
}

TEST_F(ArrayManagerTest, SessionsOnManyThreadsNeverShareASequenceNumber)
{
    ASSERT_TRUE(m_database->Initialize(Task::NullProgress));
    std::vector<std::vector<Comm::sequence_num>> taken(8);
    std::vector<std::thread> threads;
    // The outer vector is sized before the threads start and each thread appends to its own
    // element, so no lock is needed here. The index is captured by value because the loop goes on
    // changing it.
    for (std::size_t t = 0; t < taken.size(); ++t)
        threads.emplace_back([this, &taken, t] {
            // All eight threads ask for the same ids, 1000 to 1999, and all must succeed: giving a
            // caller its own id does not reserve it, since nothing is merged under it.
            for (Comm::ObjectId id = 1000; id < 2000; ++id) {
                Comm::object_reference ref{id, 0};
                if (m_database->AllocateObjectId(2, ref))
                    taken[t].push_back(ref.sequence);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // The set drops duplicates, so 8 times 1000 distinct numbers means that no call failed and no
    // number was given twice. The smallest is 3, the first number the database hands out.
    std::set<Comm::sequence_num> all;
    for (auto const& numbers : taken)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(*all.begin(), 3u);
}

TEST_F(ArrayManagerTest, APushCarriesTheObjectsOfACachedArrayAndOnlyTheIdsOfAnother)
{
    // Array 2 is now sent as ids, while 17 keeps the default and is sent with its objects.
    m_database->GetSchema(2)->SetCacheOnSync(false);
    ASSERT_TRUE(m_database->Initialize(Task::NullProgress));
    Ref const object(Stamped(3, 40, 2));
    Comm::SchemaObjectMap const map{
        {2, {{4, object}, {6, Marker(true)}, {7, Ref()}}}, {17, {{5, object}, {8, Marker(true)}}}, {99, {{1, object}}}};
    auto const encoded = [](auto const& value) {
        testsupport::ByteStream out;
        out << value;
        return out.Bytes();
    };
    using testsupport::Concat;
    using Bytes = std::vector<std::uint8_t>;
    // These four bytes close the id list of an array and, once more, the push as a whole; a push
    // with no arrays is just these four bytes.
    Bytes const end = {0xFF, 0xFF, 0xFF, 0xFF};
    // After array id 2 come pairs of object id and state. Object 4 is written as 1 without its
    // sequence 40, the deleted 6 as 2, and the empty entry 7 as 1.
    Bytes const ids =
        Concat({{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1}, end});
    Bytes const cached = Concat({{0, 0, 0, 17}, encoded(map.at(17))});
    // An array this database does not hold goes whole.
    Bytes const unknown = Concat({{0, 0, 0, 99}, encoded(map.at(99))});
    struct Case {
        char const* name;
        Comm::Subscription arrays;
        Bytes bytes;
    };
    Case const cases[] = {
        {"an array not cached on sync", {2}, Concat({ids, end})},
        {"one cached on sync", {17}, Concat({cached, end})},
        {"all, ascending", {99, 17, 2}, Concat({ids, cached, unknown, end})},
        {"an array the map does not name", {17, 40}, Concat({cached, end})},
        {"none", {}, end},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream out;
        m_database->GetArrayManager().WritePush(out, map, c.arrays);
        EXPECT_EQ(out.Bytes(), c.bytes);
    }
}

// A save reaches a database that is not the active server only as the
// active server's push.
TEST_F(ArrayManagerTest, OnlyTheActiveServerSavesToAClientOrABackup)
{
    Gut::Guid const active = Peer(1);
    Gut::Guid const backup = Peer(2);
    Gut::Guid const stranger = Peer(3);
    struct Case {
        char const* name;
        bool server;
        Gut::Guid sender;
        std::vector<std::uint8_t> reply;
        std::uint32_t version; // of the object after
    };
    Case const cases[] = {
        {"a client pushed by the active server", false, active, {0, 0}, 2},
        {"a client sent to by a backup", false, backup, {0, 7}, 1},
        {"a client sent to by another node", false, stranger, {0, 7}, 1},
        {"a backup pushed by the active server", true, active, {0, 0}, 2},
        {"a backup sent to by a client", true, stranger, {0, 7}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case puts object 5 back at version 1. The pushed object has the
        // same sequence and version 2, a valid next step, so a refusal can come just from the
        // sender.
        qor::counted_ref<testsupport::MemoryDatabase> const database = Pushed(c.server);
        m_log->Clear();
        EXPECT_EQ(Push(*database, {{17, {{5, Ref(Stamped(1, 40, 2))}}}}, c.sender), c.reply);
        EXPECT_EQ(static_cast<std::uint32_t>(database->GetArray(17)->GetObject(5, throw_on)->GetVersion()), c.version);
        EXPECT_EQ(Count("Refused objects from " + std::string(c.sender.GetTextName(true).c_str()) +
                        ", which is not the active server of this database"),
                  c.version == 1 ? 1u : 0u);
    }
}

// The active server's resync has a client or a backup fetch the arrays it
// names, with one Info line; a reserved id beside objects is a refused push
// as before, and a resync from another node is refused as any push from it.
TEST_F(ArrayManagerTest, AResyncHasItsArraysFetchedAgainWithOneInfoLine)
{
    Gut::Guid const active = Peer(1);
    Gut::Guid const backup = Peer(2);
    std::string const from = "Refused objects from " + std::string(active.GetTextName(true).c_str());
    Ref const deleted = [] {
        Ref ref;
        ref.SetDeleted();
        return ref;
    }();
    // A resync is a push in which each array holds this one id, marked deleted. No real object can
    // have it, since ValidateObjects refuses it as reserved.
    constexpr Comm::ObjectId reserved = Comm::Array::EndId;
    struct Case {
        char const* name;
        bool server;
        Gut::Guid sender;
        Comm::SchemaObjectMap map;
        // The ids expected in one validationFailed signal; an empty list means that no signal may
        // be sent at all.
        Comm::ArrayIdList fetched;
        // Every line of Information and above, with its severity.
        std::vector<std::pair<Os::Log::Severity, std::string>> lines;
    };
    std::string const resynced =
        "Pushes from " + std::string(active.GetTextName(true).c_str()) + " were missed here: fetching its arrays again";
    Case const cases[] = {
        {"a client's resync of both arrays",
         false,
         active,
         {{2, {{reserved, deleted}}}, {17, {{reserved, deleted}}}},
         {2, 17},
         {{Os::Log::Information, resynced}}},
        {"a backup's resync", true, active, {{17, {{reserved, deleted}}}}, {17}, {{Os::Log::Information, resynced}}},
        {"a resync naming an array not held here",
         false,
         active,
         {{17, {{reserved, deleted}}}, {40, {{reserved, deleted}}}},
         {17},
         {{Os::Log::Information, resynced}}},
        {"the reserved id beside an object",
         false,
         active,
         {{17, {{reserved, deleted}, {5, Ref(Stamped(1, 40, 2))}}}},
         {17},
         {{Os::Log::Warning, "Object ID 4294967294 is reserved for Cues array"},
          {Os::Log::Warning, from + ", which do not fit the arrays"}}},
        {"a resync from a backup",
         false,
         backup,
         {{17, {{reserved, deleted}}}},
         {},
         {{Os::Log::Warning, "Refused objects from " + std::string(backup.GetTextName(true).c_str()) +
                                 ", which is not the active server of this database"}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::counted_ref<testsupport::MemoryDatabase> const database = Pushed(c.server);
        std::vector<Comm::ArrayIdList> fetches;
        // The connection is direct, so fetches is complete when Push returns.
        QObject::connect(&database->GetArrayManager(), &ArrayManager::validationFailed,
                         [&fetches](Comm::ArrayIdList const& ids) { fetches.push_back(ids); });
        m_log->Clear();
        // The reply is 0, 7 in all these cases, even for a resync that is followed, so the signal
        // and the log lines are what tell the cases apart.
        EXPECT_EQ(Push(*database, c.map, c.sender), (std::vector<std::uint8_t>{0, 7}));
        EXPECT_EQ(fetches,
                  c.fetched.empty() ? std::vector<Comm::ArrayIdList>{} : std::vector<Comm::ArrayIdList>{c.fetched});
        std::vector<std::pair<Os::Log::Severity, std::string>> lines;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.severity >= Os::Log::Information)
                lines.emplace_back(record.severity, record.text);
        EXPECT_EQ(lines, c.lines);
        // Object 5 stays at version 1 even where version 2 came beside the reserved id: the push
        // is refused as a whole, not entry by entry.
        EXPECT_EQ(static_cast<std::uint32_t>(database->GetArray(17)->GetObject(5, throw_on)->GetVersion()), 1u);
    }
}

} // namespace
} // namespace commtest
