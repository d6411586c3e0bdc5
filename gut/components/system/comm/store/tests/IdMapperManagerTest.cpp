// The id mapper manager of a server: its mappers by schema, the archive ids
// it gives a commit's objects, and the Sync and Update commands that keep a
// backup's mappers equal to the active server's, their handlers driven with
// messages in memory.

#include "system/comm/store/comm_id_mapper_manager.h"

#include "system/comm/database/comm_database_manager.h"
#include "system/comm/object/comm_log.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::ArchiveIdMap;
using Comm::IdMapperManager;
using Comm::SchemaArchiveIdMap;
using testsupport::Concat;
using testsupport::HexBytes;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int IdMapperManagerCues = 3;
constexpr unsigned int CueParts = 4;
constexpr unsigned int IdMapperManagerPages = 6;
// Delegated to a schema that does not exist.
constexpr unsigned int Orphans = 8;

// The manager with its transactions to servers a test names.
class TestedManager : public IdMapperManager {
public:
    using IdMapperManager::IdMapperManager;
    using IdMapperManager::Refill;
    using IdMapperManager::SyncFrom;
    using IdMapperManager::UpdateTo;
};
using ManagerRef = qor::counted_ref<TestedManager>;

Comm::SchemaRef Simple(unsigned int id, wchar_t const* name, std::uint32_t first, std::uint32_t size)
{
    Comm::SchemaRef schema(new Comm::Schema(id, name));
    schema->SetSimpleIdMapper(first);
    schema->SetArchiveSize(size);
    return schema;
}

Comm::SchemaRef Delegated(unsigned int id, wchar_t const* name, unsigned int master)
{
    Comm::SchemaRef schema(new Comm::Schema(id, name));
    schema->SetDelegatedIdMapper(master);
    return schema;
}

// Cues with parts that share their mapper, pages of their own, and a schema
// whose master is missing.
void RegisterSchemas(Comm::Database& database, std::uint32_t cuesSize = Comm::Schema::DefaultArchiveSize)
{
    database.RegisterSchema(Delegated(CueParts, L"CueParts", IdMapperManagerCues));
    database.RegisterSchema(Simple(IdMapperManagerCues, L"Cues", 100, cuesSize));
    database.RegisterSchema(Simple(IdMapperManagerPages, L"Pages", 10, 1000));
    database.RegisterSchema(Delegated(Orphans, L"Orphans", 99));
}

// A request's arguments after the command id, as a handler reads them.
Bytes IdMapperManagerWritten(SchemaArchiveIdMap const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

// A reply as framed on the LAN: its length, then code and payload.
Bytes Framed(Bytes const& body)
{
    std::uint32_t const n = static_cast<std::uint32_t>(body.size());
    return Concat({{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}, body});
}

class IdMapperManagerTest : public ::testing::Test {
protected:
    IdMapperManagerTest()
    {
        Comm::IdMapperManagerLogContext();
        m_masks.emplace(std::vector<std::pair<std::string, Os::Log::Severity>>{{"Comm", Os::Log::All},
                                                                               {"Comm.IdMapperManager", Os::Log::All}});
    }

    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    // A manager on the local database of this node, which is its own active server.
    ManagerRef ActiveManager(std::uint32_t cuesSize = Comm::Schema::DefaultArchiveSize)
    {
        RegisterSchemas(*m_active, cuesSize);
        ManagerRef manager(new TestedManager(30, *m_active));
        EXPECT_TRUE(m_active->IsActiveServer());
        EXPECT_TRUE(manager->Initialize(Task::NullProgress));
        return manager;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    qor::counted_ref<testsupport::MemoryDatabase> m_active{new testsupport::MemoryDatabase(0, true)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"IdMapperManagerTest"};
    std::optional<testsupport::ScopedLogMasks> m_masks;
};

TEST_F(IdMapperManagerTest, ADelegatedSchemaSharesItsMastersMapperAndAnOrphanHasNone)
{
    ManagerRef const manager = ActiveManager();
    EXPECT_EQ(manager->GetName(), std::wstring(L"ID Mapper Manager"));
    EXPECT_EQ(manager->GetId(), 30u);
    EXPECT_EQ(Count("Database is active server"), 1u);
    EXPECT_TRUE(manager->IsInitialized());

    Comm::IdMapperRef const cues = manager->GetIdMapper(IdMapperManagerCues);
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues->GetId(), IdMapperManagerCues);
    EXPECT_EQ(manager->GetIdMapper(CueParts).get(), cues.get());
    ASSERT_TRUE(manager->GetIdMapper(IdMapperManagerPages));
    EXPECT_NE(manager->GetIdMapper(IdMapperManagerPages).get(), cues.get());
    EXPECT_FALSE(manager->GetIdMapper(Orphans));
    EXPECT_FALSE(manager->GetIdMapper(77));
    EXPECT_EQ(Count("Unknown master datastore for schema ID 99"), 1u);

    // A schema that has a mapper gets no second one.
    EXPECT_FALSE(manager->CreateIdMapper(Simple(IdMapperManagerCues, L"Cues", 100, 200)));
    EXPECT_EQ(Count("A datastore for the Cues schema already exists"), 1u);
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues).get(), cues.get());

    // A delegate made before its master has none.
    qor::counted_ref<TestedManager> early(new TestedManager(31, *m_active));
    EXPECT_TRUE(early->CreateIdMapper(Delegated(CueParts, L"CueParts", IdMapperManagerCues)));
    EXPECT_FALSE(early->GetIdMapper(CueParts));
    EXPECT_EQ(Count("Unknown master datastore for schema ID 3"), 1u);
}

TEST_F(IdMapperManagerTest, FinalizeLetsGoOfTheMappersAndADatastoresMapperLivesOn)
{
    ManagerRef const manager = ActiveManager();
    Comm::IdMapperRef const held = manager->GetIdMapper(IdMapperManagerCues);
    held->ToArchiveId(100);
    // Initialised already: nothing changes.
    EXPECT_TRUE(manager->Initialize(Task::NullProgress));
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues).get(), held.get());

    EXPECT_TRUE(manager->Finalize(Task::NullProgress));
    EXPECT_FALSE(manager->IsInitialized());
    EXPECT_FALSE(manager->GetIdMapper(IdMapperManagerCues));
    EXPECT_EQ(held->GetArchiveId(100), 65536u);
    EXPECT_EQ(held->_refcount(), 1u);

    EXPECT_TRUE(manager->Initialize(Task::NullProgress));
    ASSERT_TRUE(manager->GetIdMapper(IdMapperManagerCues));
    EXPECT_NE(manager->GetIdMapper(IdMapperManagerCues).get(), held.get());
}

// A server that knows no active server cannot take the mappings it needs:
// it keeps no mappers, so that the next attempt starts afresh.
TEST_F(IdMapperManagerTest, ABackupThatReachesNoActiveServerFailsToInitializeAndKeepsNoMappers)
{
    qor::counted_ref<testsupport::MemoryDatabase> stranded(new testsupport::MemoryDatabase(0x7ABE, false));
    RegisterSchemas(*stranded);
    ManagerRef const manager(new TestedManager(30, *stranded));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(manager->Initialize(Task::NullProgress));
        EXPECT_FALSE(manager->IsInitialized());
        EXPECT_FALSE(manager->GetIdMapper(IdMapperManagerCues));
    }
    EXPECT_EQ(Count("No active server to sync ID mappers from"), 2u);
    EXPECT_EQ(Count("A datastore for the Cues schema already exists"), 0u);
    Comm::DatabaseManager::Get()->UnregisterDatabase(stranded);
}

TEST_F(IdMapperManagerTest, ACommitGivesEveryObjectOfAMappedSchemaItsArchiveId)
{
    ManagerRef const manager = ActiveManager();
    Comm::SchemaObjectMap const commit{{IdMapperManagerCues, {{1, Ref()}, {100, Ref()}, {101, Ref()}}},
                                       {CueParts, {{102, Ref()}}},
                                       {IdMapperManagerPages, {}},
                                       {Orphans, {{5, Ref()}}}};
    Comm::IdMapperSource::Mapping mapping;
    EXPECT_TRUE(manager->Map(commit, mapping));
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap(),
              (ArchiveIdMap{{1, 1}, {100, 65536}, {101, 65537}, {102, 65538}}));
    EXPECT_TRUE(manager->GetIdMapper(IdMapperManagerPages)->GetArchiveIdMap().empty());
    SchemaArchiveIdMap const pairs{{IdMapperManagerCues, {{1, 1}, {100, 65536}, {101, 65537}}},
                                   {CueParts, {{102, 65538}}}};
    EXPECT_EQ(mapping.added, pairs);
    // Nothing goes to the backups before the commit is kept.
    EXPECT_EQ(Count("No backup servers online"), 0u);
    manager->Publish(mapping);
    EXPECT_EQ(Count("No backup servers online"), 1u);
    // Known objects keep theirs, and a mapping adds nothing for them.
    Comm::IdMapperSource::Mapping known;
    EXPECT_TRUE(manager->Map({{IdMapperManagerCues, {{100, Ref()}}}}, known));
    EXPECT_EQ(known.pairs, (SchemaArchiveIdMap{{IdMapperManagerCues, {{100, 65536}}}}));
    EXPECT_TRUE(known.added.empty());
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap().size(), 4u);
}

// A commit that was not kept: what its mapping recorded goes again, so the
// next new object gets the archive id it would have had without it, and the
// pairs of the objects known before stay.
TEST_F(IdMapperManagerTest, ACommitNotKeptLeavesTheNextArchiveIdsAsTheyWere)
{
    ManagerRef const manager = ActiveManager();
    Comm::IdMapperSource::Mapping first;
    ASSERT_TRUE(manager->Map({{IdMapperManagerCues, {{100, Ref()}}}}, first));
    Comm::IdMapperSource::Mapping refused;
    ASSERT_TRUE(manager->Map({{IdMapperManagerCues, {{100, Ref()}, {101, Ref()}, {102, Ref()}}}}, refused));
    EXPECT_EQ(refused.added, (SchemaArchiveIdMap{{IdMapperManagerCues, {{101, 65537}, {102, 65538}}}}));
    manager->Unmap(refused);
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap(), (ArchiveIdMap{{100, 65536}}));
    Comm::IdMapperSource::Mapping next;
    ASSERT_TRUE(manager->Map({{IdMapperManagerCues, {{103, Ref()}}}}, next));
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveId(103), 65537u);
    EXPECT_EQ(Count("No backup servers online"), 0u);
}

TEST_F(IdMapperManagerTest, ACommitThatFillsTheArchiveRecordsNothing)
{
    ManagerRef const manager = ActiveManager(1);
    Comm::IdMapperSource::Mapping mapping;
    EXPECT_FALSE(manager->Map({{IdMapperManagerCues, {{100, Ref()}, {101, Ref()}}}}, mapping));
    EXPECT_TRUE(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap().empty());
    EXPECT_TRUE(mapping.pairs.empty());
    EXPECT_TRUE(mapping.added.empty());
    EXPECT_EQ(Count("No backup servers online"), 0u);
}

TEST_F(IdMapperManagerTest, OnlyTheActiveServerSendsUpdatesAndOnlyABackupSyncs)
{
    ManagerRef const active = ActiveManager();
    EXPECT_TRUE(active->SendUpdate({{IdMapperManagerCues, {{1, 1}}}}));
    EXPECT_TRUE(active->SendSync());
    EXPECT_EQ(Count("No backup servers online"), 1u);
    EXPECT_EQ(Count("Database is active server"), 2u);

    qor::counted_ref<testsupport::MemoryDatabase> other(new testsupport::MemoryDatabase(0x7ABE, false));
    ManagerRef const passive(new TestedManager(30, *other));
    EXPECT_TRUE(passive->SendUpdate({{IdMapperManagerCues, {{1, 1}}}}));
    EXPECT_EQ(Count("Database is not active server"), 1u);
    Comm::DatabaseManager::Get()->UnregisterDatabase(other);
}

TEST_F(IdMapperManagerTest, SyncIsAnsweredWithEveryMappedSchemasWholeMap)
{
    ManagerRef const manager = ActiveManager();
    Comm::IdMapperSource::Mapping mapping;
    ASSERT_TRUE(manager->Map({{IdMapperManagerCues, {{100, Ref()}}}, {IdMapperManagerPages, {{3, Ref()}}}}, mapping));
    testsupport::MessageStream stream({});
    EXPECT_TRUE(manager->ProcessSync(stream, Gut::Guid()));
    // The orphan is left out; the parts answer with the cues' whole map.
    SchemaArchiveIdMap const expected{
        {IdMapperManagerCues, {{100, 65536}}}, {CueParts, {{100, 65536}}}, {IdMapperManagerPages, {{3, 3}}}};
    ASSERT_EQ(stream.committed.size(), 1u);
    EXPECT_EQ(stream.committed[0], Framed(Concat({{0, 0}, IdMapperManagerWritten(expected)})));
    EXPECT_EQ(stream.committed[0], Framed(HexBytes("00 00 "
                                                   "00 00 00 03 00 00 00 64 00 01 00 00 FF FF FF FF "
                                                   "00 00 00 04 00 00 00 64 00 01 00 00 FF FF FF FF "
                                                   "00 00 00 06 00 00 00 03 00 00 00 03 FF FF FF FF "
                                                   "FF FF FF FF")));
}

TEST_F(IdMapperManagerTest, AnUpdateIsAnsweredFirstAndAppliedOnlyWhenItReadsWhole)
{
    ManagerRef const manager = ActiveManager();
    Bytes const update = IdMapperManagerWritten(
        {{IdMapperManagerCues, {{100, 70000}}}, {Orphans, {{1, 1}}}, {IdMapperManagerPages, {{7, 65536}}}});
    struct Case {
        char const* name;
        Bytes arguments;
        bool initialized;
        Bytes reply;
        ArchiveIdMap cues;
    };
    Case const cases[] = {
        {"before initialisation", update, false, {0, 0}, {}},
        {"cut short", Bytes(update.begin(), update.end() - 1), true, {0, 2}, {}},
        {"nothing", {}, true, {0, 2}, {}},
        {"whole", update, true, {0, 0}, {{100, 70000}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        if (!c.initialized)
            manager->Finalize(Task::NullProgress);
        testsupport::MessageStream stream(c.arguments);
        EXPECT_TRUE(manager->ProcessUpdate(stream, Gut::Guid()));
        EXPECT_EQ(stream.committed, std::vector<Bytes>{Framed(c.reply)});
        EXPECT_EQ(Count("ID mapper manager is not initialized"), c.initialized ? 0u : 1u);
        if (!c.initialized) {
            ASSERT_TRUE(manager->Initialize(Task::NullProgress));
        }
        EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap(), c.cues);
    }
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerPages)->GetArchiveIdMap(), (ArchiveIdMap{{7, 65536}}));

    // A client database takes no updates.
    qor::counted_ref<testsupport::MemoryDatabase> client(new testsupport::MemoryDatabase(0, false));
    ManagerRef const clients(new TestedManager(30, *client));
    testsupport::MessageStream stream(update);
    EXPECT_TRUE(clients->ProcessUpdate(stream, Gut::Guid()));
    EXPECT_EQ(stream.committed, std::vector<Bytes>{Framed({0, 1})});
}

// The active server's mappings are the ones every backup follows: a
// conflicting update does not make it drop them.
TEST_F(IdMapperManagerTest, TheActiveServerKeepsItsMappingsAfterAConflictingUpdate)
{
    ManagerRef const manager = ActiveManager();
    Comm::IdMapperSource::Mapping mapping;
    ASSERT_TRUE(manager->Map({{IdMapperManagerCues, {{100, Ref()}}}}, mapping));
    testsupport::MessageStream stream(IdMapperManagerWritten({{IdMapperManagerCues, {{99, 99}, {101, 65536}}}}));
    EXPECT_TRUE(manager->ProcessUpdate(stream, Gut::Guid()));
    EXPECT_EQ(stream.committed, std::vector<Bytes>{Framed({0, 0})});
    // The pair before the conflict stays, as the map forms keep it.
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues)->GetArchiveIdMap(), (ArchiveIdMap{{99, 99}, {100, 65536}}));
    EXPECT_EQ(Count("Active server keeps its ID mappers after a conflicting update"), 1u);
}

// The datastores hold the mappers they were built with: a backup that falls
// out of step refills those very mappers.
TEST_F(IdMapperManagerTest, ARefillEmptiesAndRefillsEachMapperInPlace)
{
    ManagerRef const manager = ActiveManager();
    Comm::IdMapperRef const cues = manager->GetIdMapper(IdMapperManagerCues);
    Comm::IdMapperRef const pages = manager->GetIdMapper(IdMapperManagerPages);
    cues->ToArchiveId(100);
    cues->ToArchiveId(101);
    pages->ToArchiveId(1);

    // The parts come first in the answer and name the shared mapper's map;
    // pages are not named at all, schema 12 is not here.
    EXPECT_TRUE(manager->Refill({{CueParts, {{101, 65536}}}, {12, {{1, 1}}}}));
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerCues).get(), cues.get());
    EXPECT_EQ(manager->GetIdMapper(CueParts).get(), cues.get());
    EXPECT_EQ(manager->GetIdMapper(IdMapperManagerPages).get(), pages.get());
    EXPECT_EQ(cues->GetArchiveIdMap(), (ArchiveIdMap{{101, 65536}}));
    EXPECT_TRUE(pages->GetArchiveIdMap().empty());
    // The next new object follows the refilled map.
    EXPECT_EQ(cues->ToArchiveId(102), 65537u);
}

} // namespace
