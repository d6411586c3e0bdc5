// A server gives every object back under the id it was committed under:
// across a close and an open, after a removal beside it, and when the
// commits come back from the pass journal a crash left, in directory and
// single-file arrays, with a simple id mapper and without one. An object
// file that the id journal names and that was deleted behind the store's
// back is named; a removed object never is.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_directory.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/tests/DatastoreTestSupport.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/BlackBoxReport.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Comm::Server;

constexpr unsigned int Items = 21;

struct IdsCase {
    char const* name;
    bool file;
    // A simple id mapper from id 1, else none.
    bool simple;
    // The first three are committed and the second removed; then, with the
    // commits left in the pass journal, the fourth is added, the third
    // changed and the first removed.
    std::vector<Comm::ObjectId> ids;
};

void PrintTo(IdsCase const& c, std::ostream* out)
{
    *out << c.name;
}

class StoreIdsTest : public ::testing::TestWithParam<IdsCase> {
protected:
    StoreIdsTest() { testsupport::EnsureQtCore(); }

    qor::counted_ref<Server> Opened()
    {
        qor::counted_ref<Server> server(new Server(0));
        server->SetName(L"show");
        std::string const root = m_dir.Path();
        server->SetPath(std::wstring(root.begin(), root.end()).c_str());
        Comm::SchemaRef const schema(GetParam().file ? new FileSchema(Items, L"Items")
                                                     : new Comm::Schema(Items, L"Items"));
        if (GetParam().simple)
            schema->SetSimpleIdMapper(1);
        else
            schema->SetNoIdMapper();
        server->RegisterSchema(schema);
        EXPECT_TRUE(server->Open(Task::NullProgress));
        return server;
    }
    static void Put(Server& server, Comm::ObjectId id, int level, bool added)
    {
        Comm::EditSession session(server);
        if (added) {
            Comm::object_reference ref;
            ref.id = id;
            ASSERT_TRUE(session.AddObject(Items, ref, Ref(new Fixture(level)), throw_on));
            ASSERT_EQ(ref.id, id);
        } else {
            // The same object at its next version: a clone of the one held.
            Ref const held = server.GetArray(Items)->GetObject(id, throw_on);
            auto* const copy = static_cast<Fixture*>(held->Clone());
            copy->level = level;
            ASSERT_TRUE(session.UpdateObject(Items, id, Ref(copy), throw_on));
        }
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    static void Remove(Server& server, Comm::ObjectId id)
    {
        Comm::EditSession session(server);
        ASSERT_TRUE(session.RemoveObject(Items, id, throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    // Each object's level by its id.
    static std::map<Comm::ObjectId, int> Held(Server& server)
    {
        std::set<unsigned int> ids;
        server.GetArray(Items)->GetObjectIds(ids);
        std::map<Comm::ObjectId, int> held;
        for (unsigned int id : ids)
            held[id] = LevelOf(server.GetArray(Items)->GetObject(id, throw_off));
        return held;
    }
    // The first three committed, the second removed again.
    void Fill()
    {
        std::vector<Comm::ObjectId> const& ids = GetParam().ids;
        qor::counted_ref<Server> const server = Opened();
        for (int i = 0; i < 3; ++i)
            Put(*server, ids[i], 10 + i, true);
        Remove(*server, ids[1]);
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }

    std::size_t Missing() const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.text.find(" is missing") != std::string::npos;
        return n;
    }
    // The object file of the id, from a server that holds it.
    static std::string FileOf(Server& server, Comm::ObjectId id)
    {
        Comm::DatastoreRef const datastore = server.GetDatastoreManager().GetDatastore(Items);
        auto const* const directory = dynamic_cast<Comm::DatastoreDirectory const*>(datastore.get());
        if (!directory)
            return {};
        qor::gstring const path = directory->GetFilePath(datastore->GetIdMapper().GetArchiveId(id));
        return QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size())).toStdString();
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"StoreIdsTest"};
};

TEST_P(StoreIdsTest, ObjectsComeBackUnderTheirIdsAfterARemovalAndAJournalReplay)
{
    std::vector<Comm::ObjectId> const& ids = GetParam().ids;
    Fill();
    {
        qor::counted_ref<Server> const server = Opened();
        EXPECT_EQ(Held(*server), (std::map<Comm::ObjectId, int>{{ids[0], 10}, {ids[2], 12}}));
        // What follows stays in the pass journal alone, as a crash before the
        // datastores wrote it leaves it.
        server->GetDatastoreManager().SetCommitEnabled(false);
        Put(*server, ids[3], 13, true);
        Put(*server, ids[2], 22, false);
        Remove(*server, ids[0]);
        EXPECT_FALSE(server->Close(Task::NullProgress));
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        qor::counted_ref<Server> const server = Opened();
        EXPECT_EQ(Held(*server), (std::map<Comm::ObjectId, int>{{ids[2], 22}, {ids[3], 13}}));
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    EXPECT_EQ(Missing(), 0u);
}

// The id journal holds each removal: a file gone that it still names was
// deleted behind the store's back, and is named once, in an Error line and
// a black-box event; the removed object is not. A journal written before
// removals were kept, which names removed objects still, is not checked.
TEST_P(StoreIdsTest, ADeletedObjectFileTheIdJournalNamesIsNamedAndARemovedOneIsNot)
{
    if (!GetParam().simple || GetParam().file)
        GTEST_SKIP() << "only a directory array's pairs name a file of each object";
    std::vector<Comm::ObjectId> const& ids = GetParam().ids;
    Fill();
    std::string file;
    {
        qor::counted_ref<Server> const server = Opened();
        file = FileOf(*server, ids[2]);
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    ASSERT_TRUE(std::filesystem::remove(file)) << file;
    m_log->Clear();
    {
        qor::counted_ref<Server> const server = Opened();
        EXPECT_EQ(Held(*server), (std::map<Comm::ObjectId, int>{{ids[0], 10}}));
        std::string const text = "Object file " + file +
                                 " of Items datastore is missing; the id journal names it for "
                                 "object " +
                                 std::to_string(ids[2]);
        std::size_t errors = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            errors += record.severity == Os::Log::Error && record.text == text;
        EXPECT_EQ(errors, 1u);
        EXPECT_EQ(Missing(), 1u);
        std::string const report = testsupport::BlackBoxReport(server->GetBlackBox(), m_dir / "report.txt", 20000);
        EXPECT_NE(report.find("\tDamaged store file " + file + "\n\t" + text), std::string::npos) << report;
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    // Named once: the open took the pair out.
    m_log->Clear();
    {
        qor::counted_ref<Server> const server = Opened();
        EXPECT_EQ(Missing(), 0u);
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }

    // A journal as it was written before: the pairs of every object ever
    // committed, the removed one's too, and no mark.
    std::string const journal = m_dir / "show/.ids.z3";
    Comm::SchemaArchiveIdMap const older{{Items, {{ids[0], 65536}, {ids[1], 65537}, {ids[2], 65538}}}};
    qor::counted_ref<Server> const schemaHolder = Opened();
    std::vector<unsigned char> const body = Comm::CommitJournal::Encode(*schemaHolder, {}, {}, older);
    ASSERT_TRUE(schemaHolder->Close(Task::NullProgress));
    std::vector<unsigned char> const framed = Comm::PassJournal::Frame(1, body);
    std::ofstream(journal, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(framed.data()), static_cast<std::streamsize>(framed.size()));
    m_log->Clear();
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        qor::counted_ref<Server> const server = Opened();
        EXPECT_EQ(Held(*server), (std::map<Comm::ObjectId, int>{{ids[0], 10}}));
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    EXPECT_EQ(Missing(), 0u);
}

// Every record that frames is taken; the damaged rest is named and copied aside.
TEST_P(StoreIdsTest, ADamagedIdJournalKeepsItsWholeRecordsAndACopyAside)
{
    if (!GetParam().simple)
        GTEST_SKIP() << "an array without an id mapper keeps no pair";
    std::vector<Comm::ObjectId> const& ids = GetParam().ids;
    Fill();
    std::string const journal = m_dir / "show/.ids.z3";
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::ofstream(journal, std::ios::binary | std::ios::app) << "torn";
    std::string const damaged = testsupport::TempDir::ReadFile(journal);

    qor::counted_ref<Server> const server = Opened();
    EXPECT_EQ(Held(*server), (std::map<Comm::ObjectId, int>{{ids[0], 10}, {ids[2], 12}}));
    std::size_t errors = 0;
    for (testsupport::LogRecord const& record : m_log->Records())
        errors += record.severity == Os::Log::Error && record.text.rfind("Damaged id journal " + journal, 0) == 0;
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "show/.ids.z3.damaged"), damaged);
    ASSERT_TRUE(server->Close(Task::NullProgress));
}

INSTANTIATE_TEST_SUITE_P(Arrays, StoreIdsTest,
                         ::testing::Values(IdsCase{"DirectorySimple", false, true, {1, 2, 3, 4}},
                                           IdsCase{"FileSimple", true, true, {1, 2, 3, 4}},
                                           IdsCase{
                                               "DirectoryWithoutMapper", false, false, {7, 65536, 0xFFFFFFFA, 70000}},
                                           IdsCase{"FileWithoutMapper", true, false, {7, 65536, 0xFFFFFFFA, 70000}}),
                         [](::testing::TestParamInfo<IdsCase> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace storetest
