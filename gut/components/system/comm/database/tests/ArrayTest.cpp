/*
 * Checks one array of objects as a cache in front of a store: allocating ids, validating and
 * merging change sets, loading on demand, walking, and letting objects go. Tests put entries in
 * with MergeObjects, where an entry is an object, a marker for an id that is not loaded, a marker
 * for a removal, or empty. The in-memory database supplies what is loaded, records each request in
 * loads, and can fail or run a change in the middle of a load. Results are mostly compared as
 * text, with each object written as id:sequence:version.
 */
#include "system/comm/database/comm_array.h"

#include "system/comm/object/comm_exception.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/qorlib/text.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace commtest {
namespace {

using Comm::Array;
using Comm::ObjectMap;
using Ref = Comm::ObjectRef<Comm::Object>;

// The schema id, which is also the key under which the database's stored map keeps this array's
// objects.
constexpr Comm::array_id Cues = 17;

// The array is made straight from the schema, with no array manager, so it starts empty and
// nothing is loaded until a test asks for it.
class ArrayTest : public ::testing::Test {
protected:
    ArrayTest()
    {
        // The dynamic pool is 100 to 104, because the archive size is an exclusive limit.
        m_schema->SetSimpleIdMapper(100);
        m_schema->SetArchiveSize(105);
        m_array = Comm::ArrayRef(m_schema->CreateArray(*m_database));
    }

    std::vector<std::string> Warnings() const
    {
        // Keeps just the lines with one of these four fragments, so other log output cannot break
        // a comparison. A new kind of warning stays invisible to these tests until its wording is
        // added here.
        std::vector<std::string> found;
        for (std::string const& text : m_log->Texts())
            if (text.find("Object ID") != std::string::npos || text.find("mismatch") != std::string::npos ||
                text.find("exhausted") != std::string::npos || text.find("not loaded") != std::string::npos)
                found.push_back(text);
        return found;
    }

    Comm::SchemaRef m_schema{new Comm::Schema(Cues, L"Cues")};
    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    // Declared after the schema and the database, so it is released before them; the array was
    // created with a reference to that database.
    Comm::ArrayRef m_array;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ArrayTest"};
};

TEST_F(ArrayTest, ItIsTheServiceOfItsSchema)
{
    EXPECT_EQ(m_array->GetId(), Cues);
    EXPECT_EQ(m_array->GetName(), std::wstring(L"Cues"));
    EXPECT_EQ(m_array->GetSchema().get(), m_schema.get());
    EXPECT_TRUE(m_array->IsCacheOnSync());
    // The array asks its schema each time, so a setting changed after the array was made takes
    // effect at once. Later tests rely on this to switch the same array over.
    m_schema->SetCacheOnSync(false);
    EXPECT_FALSE(m_array->IsCacheOnSync());
    EXPECT_EQ(m_array->GetSize(), 0u);
    EXPECT_EQ(m_array->GetNextObjectId(), 0u);
}

// The pool runs from the first dynamic id (100) up to the archive size (105).
TEST_F(ArrayTest, IdsAreAllocatedFromTheLowestGapOfTheDynamicPool)
{
    struct Case {
        char const* name;
        std::vector<Comm::ObjectId> inUse;
        Comm::ObjectId allocated;
    };
    Case const cases[] = {
        {"nothing in use", {}, 100},
        {"a gap", {100, 101, 103}, 102},
        {"one run", {100, 101, 102}, 103},
        {"static ids below the pool", {5, 100, 101}, 102},
        {"the first dynamic id free", {101, 102}, 100},
        {"the whole pool", {100, 101, 102, 103, 104}, Comm::invalid_object_id},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own array, since ids handed out or merged in one case would count as
        // in use in the next.
        Comm::ArrayRef array(m_schema->CreateArray(*m_database));
        ObjectMap merged;
        for (Comm::ObjectId id : c.inUse)
            merged.emplace(id, Ref(Stamped(1, 3, 1)));
        array->MergeObjects(merged);
        m_log->Clear();
        EXPECT_EQ(array->AllocateObjectId(), c.allocated);
        bool const exhausted = c.allocated == Comm::invalid_object_id;
        EXPECT_EQ(Warnings(),
                  exhausted ? std::vector<std::string>{"Dynamic ID pool exhausted"} : std::vector<std::string>{});
        if (!exhausted) {
            // The next object id is one past the highest id in use, not past the one just
            // allocated: with 100, 101 and 103 in use, 102 is allocated and the next id is 104.
            // Taking inUse.back() as the highest requires the lists above to be ascending.
            EXPECT_EQ(array->GetNextObjectId(), std::max(c.allocated, c.inUse.empty() ? 0 : c.inUse.back()) + 1);
        }
    }

    // An id handed out stays in use, though nothing was committed under it;
    // a merged removal frees it.
    EXPECT_EQ(m_array->AllocateObjectId(), 100u);
    EXPECT_EQ(m_array->AllocateObjectId(), 101u);
    // No object was ever stored under 100, yet its removal marker gives the id back while 101
    // stays taken, so 100 is the lowest gap again.
    m_array->MergeObjects({{100, Marker(true)}});
    EXPECT_EQ(m_array->AllocateObjectId(), 100u);
}

// Ids read from the LAN may reach the top of the id space: a run that ends
// there wraps to no id, and the pool is then exhausted.
TEST_F(ArrayTest, APoolAtTheTopOfTheIdSpaceIsExhaustedRatherThanWrapped)
{
    m_schema->SetSimpleIdMapper(0xFFFFFFF0);
    m_schema->SetArchiveSize(0xFFFFFFFF);
    ObjectMap merged;
    // The loop fills the 16 ids from 0xFFFFFFF0 to 0xFFFFFFFF and stops when the increment wraps
    // to 0. MergeObjects takes the two topmost ids as well, although ValidateObjects would refuse
    // them.
    for (Comm::ObjectId id = 0xFFFFFFF0; id != 0; ++id)
        merged.emplace(id, Ref(Stamped(1, 3, 1)));
    m_array->MergeObjects(merged);
    EXPECT_EQ(m_array->AllocateObjectId(), Comm::invalid_object_id);
}

TEST_F(ArrayTest, AChangeSetIsValidatedAgainstTheCache)
{
    Ref const cached(Stamped(1, 10, 4));
    Ref const same(Stamped(2, 12, 2));
    // Three kinds of entry to check against: id 1 is an object at sequence 10 and version 4, id 2
    // is known but not loaded, and id 3 holds an object that a case sends back unchanged.
    m_array->MergeObjects({{1, cached}, {2, Marker(false)}, {3, same}});
    struct Case {
        char const* name;
        ObjectMap changes;
        bool valid;
        std::vector<std::string> warnings;
    };
    // A change to a cached object must keep its sequence and raise the version by exactly one: for
    // 1:10:4, version 5 passes, while 4 and 6 fail. An id the array lacks must start at version 1.
    // An id that is not loaded accepts version 8, as there is nothing to compare it with.
    Case const cases[] = {
        {"nothing", {}, true, {}},
        {"a removal of an id held", {{1, Marker(true)}}, true, {}},
        {"a removal of an id not held", {{9, Marker(true)}}, false, {"Object ID 9 not found for Cues array"}},
        {"not loaded", {{9, Marker(false)}}, true, {}},
        {"an empty entry is passed over",
         {{5, Ref()}, {9, Marker(false)}},
         true,
         {"Object ID 5 not valid for Cues array"}},
        {"a marker's sequence", {{5, Ref(Stamped(1, 2, 1))}}, false, {"Object ID 5 in map is not valid for Cuesarray"}},
        {"a new object at version 1", {{5, Ref(Stamped(1, 20, 1))}}, true, {}},
        {"a new object at version 2", {{5, Ref(Stamped(1, 20, 2))}}, false, {"Object ID 5 not found for Cues array"}},
        {"an object for an id not loaded", {{2, Ref(Stamped(1, 30, 8))}}, true, {}},
        {"the cached object itself", {{3, same}}, true, {}},
        {"another incarnation",
         {{1, Ref(Stamped(1, 11, 5))}},
         false,
         {"Sequence mismatch on object ID 1 for Cues array: 11!=10"}},
        {"the next version", {{1, Ref(Stamped(1, 10, 5))}}, true, {}},
        {"a version skipped",
         {{1, Ref(Stamped(1, 10, 6))}},
         false,
         {"Version mismatch on object ID 1 for Cues array: 6!=5"}},
        {"the same version",
         {{1, Ref(Stamped(1, 10, 4))}},
         false,
         {"Version mismatch on object ID 1 for Cues array: 4!=5"}},
        {"an id at the archive size",
         {{105, Ref(Stamped(1, 20, 1))}},
         false,
         {"Object ID 105 is reserved for Cues array"}},
        {"the end of a walk",
         {{Array::EndId, Ref(Stamped(1, 20, 1))}},
         false,
         {"Object ID 4294967294 is reserved for Cues array"}},
        {"no id",
         {{Comm::invalid_object_id, Marker(false)}},
         false,
         {"Object ID 4294967295 is reserved for Cues array"}},
        {"the first failure ends the check",
         {{1, Ref(Stamped(1, 10, 6))}, {9, Marker(true)}},
         false,
         {"Version mismatch on object ID 1 for Cues array: 6!=5"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // Validation does not alter the cache, so the cases can share one array. Entries are
        // checked in ascending id, which is why the last case warns about 1 and not about 9.
        EXPECT_EQ(m_array->ValidateObjects(c.changes), c.valid);
        EXPECT_EQ(Warnings(), c.warnings);
    }
}

TEST_F(ArrayTest, AMergeStoresObjectsAndMarkersAndRemovesTheDeleted)
{
    m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}, {2, Ref(Stamped(2, 11, 1))}});
    // One entry of each kind: a removal of an id held, an id not loaded, an empty entry, a new
    // object, and a removal of an id not held. The empty 4 and the removal of 9 leave no trace in
    // the cache.
    ObjectMap changes{
        {1, Marker(true)}, {3, Marker(false)}, {4, Ref()}, {7, Ref(Stamped(3, 12, 1))}, {9, Marker(true)}};
    // The flag belongs to the reference, not the object, and the merge must carry it into the
    // cache with the reference.
    changes[7].SetCopyOnWrite(false);
    m_array->MergeObjects(changes);
    ObjectMap cache;
    m_array->GetCache(cache);
    EXPECT_EQ(MapText(cache), "2:11:1, 3:(not loaded), 7:12:1");
    EXPECT_FALSE(cache.at(7).GetCopyOnWrite());
    // GetObjectIds adds to the set it is given, so the 42 already there must survive.
    std::set<unsigned int> ids{42};
    m_array->GetObjectIds(ids);
    EXPECT_EQ(ids, (std::set<unsigned int>{2, 3, 7, 42}));
    // One past 7, the highest id stored. The removal of 9 does not raise it.
    EXPECT_EQ(m_array->GetNextObjectId(), 8u);
}

TEST_F(ArrayTest, TheCacheIsCopiedWithoutLoading)
{
    m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}, {2, Marker(false)}, {3, Ref(Stamped(3, 12, 1))}});
    // An empty map receives the whole cache, as in the other tests, but a map with entries is
    // filled just where an entry is empty. So 3 keeps its own 3:40:1, and 8, which the array
    // lacks, stays empty.
    ObjectMap partial{{1, Ref()}, {2, Ref()}, {3, Ref(Stamped(9, 40, 1))}, {8, Ref()}};
    m_array->GetCache(partial);
    EXPECT_EQ(MapText(partial), "1:10:1, 2:(not loaded), 3:40:1, 8:");
    EXPECT_TRUE(m_database->loads.empty());
}

TEST_F(ArrayTest, AnObjectKnownOnlyByIdIsLoadedOnDemand)
{
    m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}, {4, Marker(false)}, {6, Marker(false)}});
    m_database->stored[Cues] = {{4, Ref(Stamped(4, 14, 3))}};
    std::vector<std::string> loaded;
    QObject::connect(m_array.get(), &Array::objectsLoaded,
                     [&](ObjectMap const& map) { loaded.push_back(MapText(map)); });

    // The first read loads 4 and caches it. The second returns the same object, and the read of 1
    // finds it cached, so one request is recorded in all.
    Ref const four = m_array->GetObject(4, throw_on);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->GetSequence(), 14u);
    EXPECT_EQ(m_array->GetObject(4, throw_on).GetObject(), four.GetObject());
    EXPECT_EQ(m_array->GetObject(1, throw_on)->GetSequence(), 10u);
    EXPECT_EQ(m_database->loads, (std::vector<std::vector<Comm::ObjectId>>{{4}}));
    EXPECT_EQ(loaded, std::vector<std::string>{"4:14:3"});

    // The database found nothing for 6: the id leaves the cache.
    EXPECT_FALSE(m_array->GetObject(6, throw_off));
    // Ids 1 and 4 remain. The load for 6 succeeded but brought nothing, which differs from a
    // failed load, after which the marker stays.
    EXPECT_EQ(m_array->GetSize(), 2u);

    struct Case {
        char const* name;
        Comm::ObjectId id;
        std::string thrown;
    };
    Case const cases[] = {
        {"an id not held", 9, "Unable to retrieve object for ID 9 from Cues array"},
        {"the invalid id", Comm::invalid_object_id, "Unable to retrieve object for ID 4294967295 from Cues array"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_array->GetObject(c.id, throw_off));
        try {
            m_array->GetObject(c.id, throw_on);
            ADD_FAILURE() << "no exception";
        } catch (Comm::not_ready const& e) {
            EXPECT_EQ(Narrow(e.gwhat()), c.thrown);
        }
    }
}

// A load runs without the array's lock: a change merged while it reads the
// store is newer than what it brings, and the cache keeps the change (the
// object merged, the removal, or the object let go of again at its later
// version, which the next read loads).
TEST_F(ArrayTest, ALoadThatAChangeOvertookLeavesTheChangeInTheCache)
{
    // Unload does nothing on an array that is cached on sync, so the cases that let an object go
    // need this turned off.
    m_schema->SetCacheOnSync(false);
    // One is the stored object's next version, with the same sequence 14. The other has sequence
    // 20, a different object under the same id.
    Ref const later(Stamped(4, 14, 2));
    Ref const other(Stamped(4, 20, 1));
    struct Case {
        char const* name;
        std::function<void()> change;
        std::string cache;
        bool held;
        Comm::sequence_num sequence;
        std::uint32_t version;
    } const cases[] = {
        {"merged",
         [&] {
             m_array->MergeObjects({{4, later}});
         },
         "1:10:1, 4:14:2", true, 14, 2},
        {"removed",
         [&] {
             m_array->MergeObjects({{4, Marker(true)}});
         },
         "1:10:1", false, 0, 0},
        {"merged and let go of",
         [&] {
             m_array->MergeObjects({{4, later}});
             m_array->Unload({{4, later}});
         },
         "1:10:1, 4:(not loaded)", true, 14, 2},
        {"another object under the id, let go of",
         [&] {
             m_array->MergeObjects({{4, Marker(true)}});
             m_array->MergeObjects({{4, other}});
             m_array->Unload({{4, other}});
         },
         "1:10:1, 4:(not loaded)", true, 20, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}, {4, Marker(false)}});
        m_database->stored[Cues] = {{4, Ref(Stamped(4, 14, 1))}};
        // The database runs this in the middle of a load, after the read has found id 4 not loaded
        // and before the result reaches the cache. A merge here would deadlock if the array held
        // its lock while loading.
        m_database->whileLoading = c.change;
        std::size_t announced = 0;
        QMetaObject::Connection const counting =
            QObject::connect(m_array.get(), &Array::objectsLoaded, [&](ObjectMap const&) { ++announced; });
        m_array->GetObject(4, throw_off);
        QObject::disconnect(counting);
        m_database->whileLoading = {};
        ObjectMap cache;
        m_array->GetCache(cache);
        EXPECT_EQ(MapText(cache), c.cache);
        // A load result that is thrown away must not be announced, or listeners would take up
        // version 1 after the change to a later state.
        EXPECT_EQ(announced, 0u);
        Array::Held held;
        // GetHeld reports the sequence and version the array knows for an id even after the object
        // was let go of: version 2 in the third case, although the cache shows the id as not
        // loaded. For a removed id it returns false and zeros.
        EXPECT_EQ(m_array->GetHeld(4, held), c.held);
        EXPECT_EQ(held.sequence, c.sequence);
        EXPECT_EQ(held.version, c.version);
        // Removing the id also drops the state remembered for it, so the next case starts from a
        // plain marker.
        m_array->MergeObjects({{4, Marker(true)}});
    }
    // Nothing overtook the load: it is taken.
    m_array->MergeObjects({{4, Marker(false)}});
    // The same version 2 that overtook the load earlier is now the stored object itself. With no
    // change in between, the read returns it and the cache keeps it.
    m_database->stored[Cues] = {{4, later}};
    EXPECT_EQ(m_array->GetObject(4, throw_off).get(), later.get());
    ObjectMap cache;
    m_array->GetCache(cache);
    EXPECT_EQ(MapText(cache), "1:10:1, 4:14:2");
}

// What a read hands out is what the cache holds once the load is back: a
// change merged while the store was read is the answer, a removal answers
// nothing though the store still held the object (its removal not yet
// written), and an object let go of again at a later version is read anew.
TEST_F(ArrayTest, AReadThatAChangeOvertookAnswersWithTheChange)
{
    m_schema->SetCacheOnSync(false);
    Ref const first(Stamped(4, 14, 1));
    Ref const later(Stamped(4, 14, 2));
    // Three ways to read that must give the same answer: a single read, a bulk read, and a read
    // that leaves the cache alone.
    enum class Read {
        One,
        Bulk,
        ForTheCaller
    };
    struct Change {
        char const* name;
        std::function<void()> change;
        // The answer is compared by address, so an equal copy would not do. The references above
        // keep both objects alive for the whole test.
        Comm::Object const* answer;
        std::size_t loads;
    } const changes[] = {
        {"merged",
         [&] {
             m_array->MergeObjects({{4, later}});
         },
         later.get(), 1},
        {"removed",
         [&] {
             m_array->MergeObjects({{4, Marker(true)}});
         },
         nullptr, 1},
        {"merged, written and let go of",
         [&] {
             m_array->MergeObjects({{4, later}});
             // The store is brought up to date before the object is let go of, so the second load
             // finds version 2. The first load's version 1 is older than the state the array
             // remembers and cannot be the answer, hence two loads.
             m_database->stored[Cues][4] = later;
             m_array->Unload({{4, later}});
         },
         later.get(), 2},
    };
    for (Read const read : {Read::One, Read::Bulk, Read::ForTheCaller}) {
        for (Change const& c : changes) {
            SCOPED_TRACE(testing::Message() << c.name << ", read " << static_cast<int>(read));
            m_array->MergeObjects({{4, Marker(false)}});
            m_database->stored[Cues] = {{4, first}};
            m_database->loads.clear();
            bool once = true;
            m_database->whileLoading = [&] {
                // The third change causes a second load, which runs this hook again. The exchange
                // lets the change happen in the first load alone, so the second can succeed.
                if (std::exchange(once, false))
                    c.change();
            };
            Ref answer;
            if (read == Read::One) {
                answer = m_array->GetObject(4, throw_off);
            } else if (read == Read::Bulk) {
                ObjectMap wanted{{4, Ref()}};
                EXPECT_TRUE(m_array->GetObjects(wanted, throw_off));
                answer = wanted[4];
            } else {
                answer = m_array->ReadObject(4, throw_off);
            }
            m_database->whileLoading = {};
            EXPECT_EQ(answer.GetObject(), c.answer);
            EXPECT_EQ(m_database->loads.size(), c.loads);
            // Takes id 4 out again, so the next round's marker carries no remembered version.
            // After the last round it leaves the array without the id, which the block below
            // needs.
            m_array->MergeObjects({{4, Marker(true)}});
        }
    }

    // An id the cache does not hold is not asked of the store, which may
    // hold it still.
    m_database->loads.clear();
    m_database->stored[Cues] = {{4, first}};
    ObjectMap wanted{{4, Ref()}};
    // The bulk read still succeeds: an id the array does not hold leaves its entry empty, and that
    // does not count as a failed load.
    EXPECT_TRUE(m_array->GetObjects(wanted, throw_off));
    EXPECT_FALSE(wanted[4]);
    EXPECT_FALSE(m_array->GetObject(4, throw_off));
    EXPECT_TRUE(m_database->loads.empty());
}

// A read for the caller alone loads what the cache knows only by id every
// time and keeps none of it; what the cache holds it hands out as it is.
TEST_F(ArrayTest, AReadForTheCallerAloneLeavesTheCacheAsItWas)
{
    Ref const one(Stamped(1, 10, 1));
    m_array->MergeObjects({{1, one}, {4, Marker(false)}});
    m_database->stored[Cues] = {{4, Ref(Stamped(4, 14, 3))}};
    std::size_t announced = 0;
    QObject::connect(m_array.get(), &Array::objectsLoaded, [&](ObjectMap const&) { ++announced; });
    // Taken after the merge, so that any later difference could come just from the reads.
    std::uint64_t const stamp = m_array->GetChangeStamp();

    // Two reads must give two requests for 4, since the first result is not kept.
    for (int read = 0; read < 2; ++read) {
        Ref const four = m_array->ReadObject(4, throw_on);
        ASSERT_TRUE(four);
        EXPECT_EQ(four->GetSequence(), 14u);
    }
    EXPECT_EQ(m_array->ReadObject(1, throw_on).get(), one.get());
    EXPECT_EQ(m_database->loads, (std::vector<std::vector<Comm::ObjectId>>{{4}, {4}}));
    ObjectMap cache;
    m_array->GetCache(cache);
    EXPECT_EQ(MapText(cache), "1:10:1, 4:(not loaded)");
    EXPECT_EQ(announced, 0u);
    EXPECT_EQ(m_array->GetChangeStamp(), stamp);

    // An id not held and a failed load look the same to the caller: an empty reference with
    // throw_off, not_ready with throw_on.
    EXPECT_FALSE(m_array->ReadObject(9, throw_off));
    EXPECT_THROW(m_array->ReadObject(9, throw_on), Comm::not_ready);
    m_database->failLoads = true;
    EXPECT_FALSE(m_array->ReadObject(4, throw_off));
    EXPECT_THROW(m_array->ReadObject(4, throw_on), Comm::not_ready);
}

// Once the store keeps a commit, an array not cached on sync lets go of the
// objects it still holds as committed; an entry changed or loaded since, a
// removal and an id it lacks stay as they are, and so does an array cached
// on sync.
TEST_F(ArrayTest, AnUnloadLetsGoOfTheCommittedObjectsTheCacheStillHolds)
{
    Ref const one(Stamped(1, 10, 1));
    Ref const two(Stamped(2, 11, 1));
    Ref const later(Stamped(2, 11, 2));
    // Just entry 1 still matches the cache. Id 2 has moved on to version 2, 3 is a removal while
    // the cache holds an object, and 5 is not in the cache, so it must not be added as a marker.
    ObjectMap const committed{{1, one}, {2, two}, {3, Marker(true)}, {5, Ref(Stamped(5, 15, 1))}};
    struct Case {
        char const* name;
        bool cached;
        std::string after;
        bool stamped;
    } const cases[] = {
        {"not cached on sync", false, "1:(not loaded), 2:11:2, 3:13:1", true},
        {"cached on sync", true, "1:10:1, 2:11:2, 3:13:1", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_schema->SetCacheOnSync(c.cached);
        // Runs for each case to put object 1 back, since the first case leaves it as a marker.
        m_array->MergeObjects({{1, one}, {2, later}, {3, Ref(Stamped(3, 13, 1))}});
        std::uint64_t const stamp = m_array->GetChangeStamp();
        m_array->Unload(committed);
        ObjectMap cache;
        m_array->GetCache(cache);
        EXPECT_EQ(MapText(cache), c.after);
        EXPECT_EQ(m_array->GetChangeStamp() != stamp, c.stamped);
    }
    // Nothing to let go of leaves the stamp.
    m_schema->SetCacheOnSync(false);
    m_array->MergeObjects({{1, one}});
    // This call lets 1 go and moves the stamp. The second call finds a marker there, changes
    // nothing and must leave the stamp alone.
    m_array->Unload(committed);
    std::uint64_t const stamp = m_array->GetChangeStamp();
    m_array->Unload(committed);
    EXPECT_EQ(m_array->GetChangeStamp(), stamp);

    // A change of an object let go of is checked as against the object,
    // until the id takes another state.
    EXPECT_TRUE(m_array->ValidateObjects({{1, Ref(Stamped(1, 10, 2))}}));
    // The array still remembers 1:10:1 after letting the object go, so version 2 passes, version 1
    // is refused as 1!=2 and sequence 99 as 99!=10.
    EXPECT_FALSE(m_array->ValidateObjects({{1, Ref(Stamped(1, 10, 1))}}));
    EXPECT_FALSE(m_array->ValidateObjects({{1, Ref(Stamped(1, 99, 2))}}));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Version mismatch on object ID 1 for Cues array: 1!=2",
                                                    "Sequence mismatch on object ID 1 for Cues array: 99!=10"}));
    // A plain marker replaces the remembered state, so from here any version is accepted, even 7.
    m_array->MergeObjects({{1, Marker(false)}});
    EXPECT_TRUE(m_array->ValidateObjects({{1, Ref(Stamped(1, 10, 7))}}));
}

TEST_F(ArrayTest, AFailedLoadLeavesTheMarker)
{
    m_array->MergeObjects({{4, Marker(false)}});
    m_database->failLoads = true;
    EXPECT_FALSE(m_array->GetObject(4, throw_off));
    EXPECT_THROW(m_array->GetObject(4, throw_on), Comm::not_ready);
    ObjectMap cache;
    m_array->GetCache(cache);
    EXPECT_EQ(MapText(cache), "4:(not loaded)");
    // The failure is not remembered: the second read asks the store again.
    EXPECT_EQ(m_database->loads.size(), 2u);
}

TEST_F(ArrayTest, AWaitEndsWithTheObjectOrItsTimeOut)
{
    // No time to wait: the first look decides.
    auto const start = std::chrono::steady_clock::now();
    // Returns at once, so the 30 ms measured below come from the second call, which must wait its
    // full time before it throws.
    EXPECT_FALSE(m_array->GetObject(5, 0, throw_off));
    EXPECT_THROW(m_array->GetObject(5, 30, throw_on), Comm::not_ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    // Another thread merges it while this one waits.
    std::thread merger([this] {
        // The pause makes it likely that the main thread is already waiting. If the merge came
        // first, the read would find the object at once and the test would still pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_array->MergeObjects({{5, Ref(Stamped(5, 15, 1))}});
    });
    Ref const five = m_array->GetObject(5, 5000, throw_on);
    // Joined before the assertion, because ASSERT_TRUE returns from the test on failure and
    // destroying a thread that is still joinable ends the program.
    merger.join();
    ASSERT_TRUE(five);
    EXPECT_EQ(five->GetSequence(), 15u);
}

// Every id the walk visits, and the cursor it ends on.
std::vector<Comm::ObjectId> Walk(Array& array, Comm::ObjectId& cursor)
{
    std::vector<Comm::ObjectId> visited;
    // The guard stops a walk whose cursor does not advance, which would otherwise loop for ever.
    // It also limits a walk to 100 objects.
    for (int guard = 0; guard < 100; ++guard) {
        Ref const next = array.get_next(cursor, throw_off);
        if (!next)
            break;
        // get_next moves the cursor to the id of the object it returns, so the cursor is read
        // after the call.
        visited.push_back(cursor);
    }
    return visited;
}

TEST_F(ArrayTest, AWalkLoadsObjectsKnownOnlyByIdTenAtATime)
{
    ObjectMap cached;
    for (Comm::ObjectId id = 1; id <= 25; ++id) {
        cached.emplace(id, Marker(false));
        m_database->stored[Cues].emplace(id, Ref(Stamped(1, 100 + id, 1)));
    }
    // Objects already cached are visited without a load, and not counted in a batch.
    cached[3] = Ref(Stamped(1, 50, 1));
    cached[30] = Ref(Stamped(1, 51, 1));
    m_array->MergeObjects(cached);

    // The invalid id means before the first object; EndId, on which the walk ends, means past the
    // last.
    Comm::ObjectId cursor = Comm::invalid_object_id;
    std::vector<Comm::ObjectId> expected;
    for (Comm::ObjectId id = 1; id <= 25; ++id)
        expected.push_back(id);
    expected.push_back(30);
    EXPECT_EQ(Walk(*m_array, cursor), expected);
    EXPECT_EQ(cursor, Array::EndId);
    // Reaching 1 loads the next ten ids that are not loaded, passing over 3, so the first batch
    // runs to 11. The next starts at 12, and the last takes the remaining four. Id 30 is not in
    // the store but is visited, as it was cached.
    EXPECT_EQ(m_database->loads,
              (std::vector<std::vector<Comm::ObjectId>>{
                  {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {22, 23, 24, 25}}));
    // The end stays the end.
    EXPECT_FALSE(m_array->get_next(cursor, throw_off));
    EXPECT_EQ(cursor, Array::EndId);
    try {
        // Asking past the end throws call_fail, not the not_ready of a failed load, so a caller
        // using throw_on can tell the two apart.
        m_array->get_next(cursor, throw_on);
        ADD_FAILURE() << "no exception";
    } catch (Comm::call_fail const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "End of array reached");
    }
}

TEST_F(ArrayTest, AWalkEndsAtAFailedLoadAndPassesIdsTheDatabaseDoesNotHave)
{
    Comm::ObjectId cursor = Comm::invalid_object_id;
    EXPECT_FALSE(m_array->get_next(cursor, throw_off));
    EXPECT_EQ(cursor, Array::EndId);

    m_array->MergeObjects({{1, Marker(false)}, {2, Marker(false)}, {4, Ref(Stamped(1, 14, 1))}});
    // The store has 2 but not 1. The walk passes 1 without stopping and the id leaves the cache,
    // which brings the size from 3 to 2.
    m_database->stored[Cues] = {{2, Ref(Stamped(1, 12, 1))}};
    cursor = Comm::invalid_object_id;
    EXPECT_EQ(Walk(*m_array, cursor), (std::vector<Comm::ObjectId>{2, 4}));
    EXPECT_EQ(m_array->GetSize(), 2u);

    m_array->MergeObjects({{7, Marker(false)}});
    m_database->failLoads = true;
    m_log->Clear();
    // Starting from 4, the next id is 7, whose load fails. With throw_off this looks like a normal
    // end of the walk, and just the warning shows the difference.
    cursor = 4;
    EXPECT_FALSE(m_array->get_next(cursor, throw_off));
    EXPECT_EQ(cursor, Array::EndId);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Objects not loaded from database for Cues array"});
    // Set again because the failed call moved the cursor to EndId.
    cursor = 4;
    EXPECT_THROW(m_array->get_next(cursor, throw_on), Comm::not_ready);
}

TEST_F(ArrayTest, AVisitSeesTheCacheInIdOrderWithoutLoadingOrCounting)
{
    m_array->MergeObjects({{5, Ref(Stamped(1, 12, 1))}, {1, Ref(Stamped(1, 10, 1))}, {3, Marker(false)}, {4, Ref()}});
    std::uint64_t const stamp = m_array->GetChangeStamp();

    struct Case {
        char const* name;
        // No entry has EndId here, so using it as the stopping point lets the visit run through.
        // VisitCache then returns EndId; otherwise it returns the id at which the callback
        // returned true.
        Comm::ObjectId stopAt;
        Comm::ObjectId result;
        std::string visited;
    };
    Case const cases[] = {
        {"to the end", Array::EndId, Array::EndId, "1:10:1 3:(not loaded) 5:12:1 "},
        {"stopping at a marker", 3, 3, "1:10:1 3:(not loaded) "},
        {"stopping at the first", 1, 1, "1:10:1 "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string visited;
        Comm::ObjectId const result = m_array->VisitCache([&](Comm::ObjectId id, Ref const& entry) {
            // The temporary map holds a second reference to the object, but it is gone when this
            // statement ends, before the count is checked.
            visited += MapText(ObjectMap{{id, entry}}) + " ";
            // Only the cache's own reference holds the object.
            EXPECT_TRUE(entry.IsNotLoaded() || entry->GetRefCount() == 1);
            return id == c.stopAt;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(visited, c.visited);
    }
    EXPECT_TRUE(m_database->loads.empty());
    EXPECT_EQ(m_array->GetChangeStamp(), stamp);

    // A merge from another thread waits for the visit to end.
    std::atomic<bool> merged{false};
    std::thread merger;
    m_array->VisitCache([&](Comm::ObjectId, Ref const&) {
        // The merge has to come from another thread: it waits for the lock that the visit holds.
        // Joining inside the callback would therefore hang, so the join comes after the visit.
        merger = std::thread([&] {
            m_array->MergeObjects({{7, Ref(Stamped(1, 13, 1))}});
            merged = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(merged.load());
        // Stops at the first entry. A second call would assign to a thread that is still joinable,
        // which ends the program.
        return true;
    });
    merger.join();
    EXPECT_TRUE(merged.load());
}

TEST_F(ArrayTest, ABulkFetchLoadsWhatIsMissingInOneRequest)
{
    m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}, {2, Marker(false)}, {3, Marker(false)}});
    m_database->stored[Cues] = {{2, Ref(Stamped(2, 12, 1))}, {3, Ref(Stamped(3, 13, 1))}};

    // The one id asked for is already cached, so no request may reach the store.
    ObjectMap cached{{1, Ref()}};
    EXPECT_TRUE(m_array->GetObjects(cached, throw_on));
    EXPECT_EQ(MapText(cached), "1:10:1");
    EXPECT_TRUE(m_database->loads.empty());

    m_log->Clear();
    // Two ids need loading and go out together as {2, 3}. Id 8 is not held: it gets a warning and
    // stays empty, but the call still succeeds.
    ObjectMap wanted{{1, Ref()}, {2, Ref()}, {3, Ref()}, {8, Ref()}};
    EXPECT_TRUE(m_array->GetObjects(wanted, throw_on));
    EXPECT_EQ(MapText(wanted), "1:10:1, 2:12:1, 3:13:1, 8:");
    EXPECT_EQ(m_database->loads, (std::vector<std::vector<Comm::ObjectId>>{{2, 3}}));
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Object ID 8 not found for Cues array"});

    m_database->failLoads = true;
    // Id 8 has to be known first; without the marker it would not be asked of the store, and the
    // failing load would go unnoticed.
    m_array->MergeObjects({{8, Marker(false)}});
    ObjectMap again{{8, Ref()}};
    EXPECT_FALSE(m_array->GetObjects(again, throw_off));
    EXPECT_THROW(m_array->GetObjects(again, throw_on), Comm::not_ready);
}

TEST_F(ArrayTest, InitializeTakesTheWholeArrayAndFinalizeLeavesItsIdsNotLoaded)
{
    // The store may itself return a marker, as for 8, and the array takes it over as not loaded
    // without loading it.
    m_database->stored[Cues] = {{3, Ref(Stamped(3, 13, 2))}, {8, Marker(false)}};
    std::vector<std::string> announced;
    QObject::connect(m_array.get(), &Array::txInitializeSignal,
                     [&](ObjectMap const& map) { announced.push_back(MapText(map)); });
    // Object 1 is missing from the store, so it must be gone afterwards: Initialize replaces the
    // contents and does not merge into them.
    m_array->MergeObjects({{1, Ref(Stamped(1, 10, 1))}});

    testsupport::RecordingProgress progress;
    ASSERT_TRUE(m_array->Initialize(progress));
    ObjectMap cache;
    m_array->GetCache(cache);
    EXPECT_EQ(MapText(cache), "3:13:2, 8:(not loaded)");
    EXPECT_EQ(m_array->GetNextObjectId(), 9u);
    EXPECT_EQ(announced, std::vector<std::string>{"3:13:2, 8:(not loaded)"});

    EXPECT_TRUE(m_array->Finalize(progress));
    // Finalize drops the objects but keeps both ids, so the size stays 2.
    EXPECT_EQ(m_array->GetSize(), 2u);
    ObjectMap after;
    m_array->GetCache(after);
    EXPECT_EQ(MapText(after), "3:(not loaded), 8:(not loaded)");
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Initializing array Cues", "text 0 Finalizing array Cues"}));

    // A database that cannot give the array leaves the cache as it was.
    m_database->failLoads = true;
    EXPECT_FALSE(m_array->Initialize(progress));
    EXPECT_EQ(m_array->GetSize(), 2u);
    // Still the one announcement from the first Initialize; a failed one sends no signal.
    EXPECT_EQ(announced.size(), 1u);
}

// A value derived from the objects may be kept while the stamp stays: every
// change of the cache moves it, to a value no other array has had.
TEST_F(ArrayTest, EveryChangeOfTheCacheMovesTheStampToANewValue)
{
    Comm::ArrayRef const other(m_schema->CreateArray(*m_database));
    // Two arrays that have not been changed yet already have different stamps, so the values
    // cannot come from a counter kept by each array.
    std::set<std::uint64_t> seen{m_array->GetChangeStamp(), other->GetChangeStamp()};
    EXPECT_EQ(seen.size(), 2u);
    m_database->stored[Cues] = {{4, Ref(Stamped(4, 14, 3))}};
    testsupport::RecordingProgress progress;
    struct Case {
        char const* name;
        // Each case builds on the one before: the merge leaves a marker for the load to fill, the
        // removal needs the object, and Initialize brings it back from the store for Clear.
        std::function<void()> change;
    } const cases[] = {
        {"a merge",
         [&] {
             m_array->MergeObjects({{4, Marker(false)}});
         }},
        {"a load on demand", [&] { ASSERT_TRUE(m_array->GetObject(4, throw_off)); }},
        {"a removal",
         [&] {
             m_array->MergeObjects({{4, Marker(true)}});
         }},
        {"an initialisation", [&] { ASSERT_TRUE(m_array->Initialize(progress)); }},
        {"a clear", [&] { m_array->Clear(); }},
        {"the other array's merge",
         [&] {
             other->MergeObjects({{1, Ref(Stamped(1, 10, 1))}});
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes one of the two arrays, so the sum moves whichever it is.
        std::uint64_t const before = m_array->GetChangeStamp() + other->GetChangeStamp();
        c.change();
        EXPECT_NE(m_array->GetChangeStamp() + other->GetChangeStamp(), before);
        // insert reports whether the value is new. In the last case the first array's stamp has
        // been seen before, so the check goes on to the other array's.
        EXPECT_TRUE(seen.insert(m_array->GetChangeStamp()).second || seen.insert(other->GetChangeStamp()).second);
    }
    // Reading a loaded object changes nothing.
    ASSERT_TRUE(m_array->GetObject(4, throw_off));
    // Taken after the read above, which loads 4 again once Clear has let it go and so moves the
    // stamp. The reads that follow find it cached.
    std::uint64_t const stamp = m_array->GetChangeStamp();
    ObjectMap cache;
    m_array->GetCache(cache);
    m_array->GetObject(4, throw_off);
    EXPECT_EQ(m_array->GetChangeStamp(), stamp);
}

} // namespace
} // namespace commtest
