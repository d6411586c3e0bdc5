#include "system/comm/database/comm_array_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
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
    Broken() : Schema(5, L"Broken") {}
    Comm::Array* CreateArray(Comm::Database&) const override { return nullptr; }
};

class ArrayManagerTest : public ::testing::Test {
protected:
    ArrayManagerTest()
    {
        SchemaRef cues(new Comm::Schema(17, L"Cues"));
        cues->SetSimpleIdMapper(100);
        cues->SetArchiveSize(102);
        m_database->RegisterSchema(cues);
        m_database->RegisterSchema(SchemaRef(new Comm::Schema(2, L"Cue lists")));
        m_database->stored[17] = {{5, Ref(Stamped(1, 40, 1))}};
    }

    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ArrayManagerTest"};
};

TEST_F(ArrayManagerTest, ItMakesAnArrayForEverySchemaBelowItsRouter)
{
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
    EXPECT_FALSE(manager.CreateArray(m_database->GetSchema(17), progress));
    EXPECT_EQ(progress.Calls(), (std::vector<std::string>{"text 0 Creating array Cues",
                                                          "text 2 An array Cues for schema ID 17 already exists"}));
    EXPECT_EQ(Count("An array Cues for schema ID 17 already exists"), 1u);
}

TEST_F(ArrayManagerTest, AnArrayThatCannotBeMadeEndsTheStart)
{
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
    Comm::SchemaObjectMap wanted{{17, {{5, Ref()}}}};
    EXPECT_FALSE(server->GetArrayManager().LoadObjects(wanted));
    EXPECT_EQ(Count("Server array manager cannot load objects"), 1u);

    qor::counted_ref<testsupport::MemoryDatabase> client(new testsupport::MemoryDatabase(0x7ABE, false));
    EXPECT_FALSE(client->GetArrayManager().LoadObjects(wanted));
    EXPECT_EQ(Count("No server online"), 1u);
    EXPECT_FALSE(wanted.at(17).at(5));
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
    manager.FilterObjectMap(Gut::Guid(), 2, objects);
    EXPECT_EQ(objects.size(), 1u);
    manager.FilterObjectMap(Gut::Guid(), 17, objects);
    EXPECT_TRUE(objects.empty());
    EXPECT_TRUE(manager.UnregisterObjectStreamFilter(17));
}

TEST_F(ArrayManagerTest, SessionsOnManyThreadsNeverShareASequenceNumber)
{
    ASSERT_TRUE(m_database->Initialize(Task::NullProgress));
    std::vector<std::vector<Comm::sequence_num>> taken(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < taken.size(); ++t)
        threads.emplace_back([this, &taken, t] {
            for (Comm::ObjectId id = 1000; id < 2000; ++id) {
                Comm::object_reference ref{id, 0};
                if (m_database->AllocateObjectId(2, ref))
                    taken[t].push_back(ref.sequence);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<Comm::sequence_num> all;
    for (auto const& numbers : taken)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(*all.begin(), 3u);
}

} // namespace
} // namespace commtest
