// A server that opens on a store whose files were damaged behind its back:
// cut short, zeroed, overwritten or deleted. It opens with what still reads,
// names each file it could not take in an Error line and a black-box event,
// and keeps the file aside, never removed or overwritten.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/qorlib/byte_order.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/BlackBoxReport.h"
#include "testsupport/system/MountNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace storetest {
namespace {

using namespace commtest;
using Comm::Server;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int StoreDamageCues = 17;
constexpr unsigned int Filed = 30;
constexpr unsigned int report_wait_ms = 20000;

qor::counted_ref<Server> MakeServer(std::string const& root)
{
    qor::counted_ref<Server> server(new Server(0));
    server->SetName(L"show");
    server->SetPath(std::wstring(root.begin(), root.end()).c_str());
    Comm::SchemaRef const cues(new Comm::Schema(StoreDamageCues, L"Cues"));
    Comm::SchemaRef const filed(new FileSchema(Filed, L"Filed"));
    // Every object under its own id: a reopen gives each its id back
    // whatever did not read beside it.
    for (Comm::SchemaRef const& schema : {cues, filed}) {
        schema->SetNoIdMapper();
        server->RegisterSchema(schema);
    }
    return server;
}

// What a case does to one file of the store, given its path.
using Damage = std::function<void(std::string const&)>;

void Write(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Damage CutTo(double share)
{
    return [share](std::string const& path) {
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(std::filesystem::file_size(path) * share));
    };
}

Damage Zeroed()
{
    return [](std::string const& path) {
        std::uintmax_t const size = std::filesystem::file_size(path);
        Write(path, std::string(size, '\0'));
    };
}

Damage Overwritten(std::string const& bytes)
{
    return [bytes](std::string const& path) { Write(path, bytes); };
}

Damage Deleted()
{
    return [](std::string const& path) { std::filesystem::remove(path); };
}

struct Case {
    char const* name;
    // Below the server's directory.
    char const* file;
    Damage damage;
    // The start of the Error line, which names the file, and what follows it.
    char const* error;
    // Below the server's directory; empty where nothing is left to keep.
    char const* aside;
    // Of the three cues and three filed objects committed, those that no
    // longer read.
    std::set<Comm::ObjectId> lostCues;
    std::size_t filedLeft;
};

class StoreDamageTest : public ::testing::TestWithParam<Case> {
protected:
    StoreDamageTest() { testsupport::EnsureQtCore(); }

    std::string Show(std::string const& name) const { return m_dir / ("show/" + name); }

    // Three cues and three filed objects, 1 to 3, committed and closed.
    void Fill()
    {
        qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
        ASSERT_TRUE(server->Open(Task::NullProgress));
        for (unsigned int array : {StoreDamageCues, Filed}) {
            for (int level = 1; level <= 3; ++level) {
                Comm::EditSession session(*server);
                Comm::object_reference added;
                added.id = static_cast<Comm::ObjectId>(level);
                ASSERT_TRUE(session.AddObject(array, added, Ref(new Fixture(level)), throw_on));
                ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
            }
        }
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    std::size_t ErrorsStarting(std::string const& prefix) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Error && record.text.rfind(prefix, 0) == 0;
        return n;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"StoreDamageTest"};
};

TEST_P(StoreDamageTest, WhatDoesNotReadIsNamedLoggedAndKeptAside)
{
    Case const& c = GetParam();
    Fill();
    std::string const file = Show(c.file);
    ASSERT_TRUE(std::filesystem::exists(file));
    c.damage(file);
    std::string const damaged = std::filesystem::exists(file) ? testsupport::TempDir::ReadFile(file) : std::string();

    qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
    ASSERT_TRUE(server->Open(Task::NullProgress));
    EXPECT_EQ(ErrorsStarting(std::string(c.error) + " " + file), 1u);
    std::string const report = testsupport::BlackBoxReport(server->GetBlackBox(), m_dir / "report.txt", report_wait_ms);
    EXPECT_NE(report.find("\tDamaged store file " + file + "\n\t" + c.error + " " + file), std::string::npos) << report;
    if (*c.aside) {
        EXPECT_EQ(testsupport::TempDir::ReadFile(Show(c.aside)), damaged);
    }

    for (Comm::ObjectId id = 1; id <= 3; ++id) {
        Ref const cue = server->GetArray(StoreDamageCues)->GetObject(id, throw_off);
        EXPECT_EQ(!cue, c.lostCues.count(id) > 0) << id;
        if (cue) {
            EXPECT_EQ(static_cast<Fixture const*>(cue.get())->level, static_cast<int>(id));
        }
    }
    std::size_t filed = 0;
    for (Comm::ObjectId id = 1; id <= 3; ++id)
        filed += !!server->GetArray(Filed)->GetObject(id, throw_off);
    EXPECT_EQ(filed, c.filedLeft);

    // A commit after it leaves what was kept aside as it was.
    {
        Comm::EditSession session(*server);
        Comm::object_reference added;
        added.id = 9;
        ASSERT_TRUE(session.AddObject(Filed, added, Ref(new Fixture(9)), throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    ASSERT_TRUE(server->Close(Task::NullProgress));
    if (*c.aside) {
        EXPECT_EQ(testsupport::TempDir::ReadFile(Show(c.aside)), damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreDamageTest,
    ::testing::Values(
        Case{"ObjectFileCutShort",
             "Cues/0002.z3",
             CutTo(0.5),
             "Unreadable object file",
             "Cues/.0002.z3.damaged",
             {2},
             3},
        Case{"ObjectFileEmptied", "Cues/0002.z3", CutTo(0), "Unreadable object file", "Cues/.0002.z3.damaged", {2}, 3},
        Case{"ObjectFileZeroed", "Cues/0001.z3", Zeroed(), "Unreadable object file", "Cues/.0001.z3.damaged", {1}, 3},
        Case{"ObjectFileOverwritten",
             "Cues/0003.z3",
             Overwritten("not an object at all"),
             "Unreadable object file",
             "Cues/.0003.z3.damaged",
             {3},
             3},
        Case{"VersionFileCutShort",
             "Cues/version.z3",
             CutTo(0.5),
             "Damaged version file",
             "Cues/.version.z3.damaged",
             {},
             3},
        Case{"VersionFileTooLong",
             "Cues/version.z3",
             Overwritten(std::string(4096, '\0')),
             "Damaged version file",
             "Cues/.version.z3.damaged",
             {},
             3},
        Case{"VersionFileDeleted", "Cues/version.z3", Deleted(), "Version file", "", {}, 3},
        Case{"FileCutInsideARecord", "Filed.z3", CutTo(0.8), "File", ".Filed.z3.damaged", {}, 2},
        Case{"FileDeleted", "Filed.z3", Deleted(), "File", "", {}, 0},
        Case{"FileZeroed", "Filed.z3", Zeroed(), "File", ".Filed.z3.damaged", {}, 0},
        Case{"FileOverwritten", "Filed.z3", Overwritten("garbage"), "File", ".Filed.z3.damaged", {}, 0}),
    [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// The pass journal of three acknowledged commits that the datastores never
// wrote (six cues, then one, then one more), damaged before the next open:
// each whole record is written again, in order, and the damage is named in
// a Critical line and a black-box event with the sequence numbers lost, its
// copy kept aside, the journal cut back once the datastores hold the rest.
// What a kill leaves of an append is no damage.
namespace journal {

using Bytes = std::string;
// The journal's bytes and where each of its records starts.
using JournalDamage = std::function<Bytes(Bytes const&, std::vector<std::size_t> const&)>;

JournalDamage FlippedIn(std::size_t record)
{
    return [record](Bytes bytes, std::vector<std::size_t> const& starts) {
        std::size_t const end = record + 1 < starts.size() ? starts[record + 1] : bytes.size();
        // A byte of the body, between its head and its end.
        std::size_t const at = (starts[record] + 12 + end) / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
}

struct JournalCase {
    char const* name;
    JournalDamage damage;
    // The sequence numbers in the Critical line; null for no damage.
    char const* lost;
    std::set<Comm::ObjectId> lostCues;
};

class StoreJournalTest : public ::testing::Test {
protected:
    StoreJournalTest() { testsupport::EnsureQtCore(); }

    std::string Journal() const { return m_dir / "show/.journal.z3"; }
    void Put(Comm::Database& server, std::vector<Comm::ObjectId> const& ids)
    {
        Comm::EditSession session(server);
        for (Comm::ObjectId id : ids) {
            Comm::object_reference added;
            added.id = id;
            ASSERT_TRUE(session.AddObject(StoreDamageCues, added, Ref(new Fixture(static_cast<int>(id))), throw_on));
        }
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    std::size_t Damaged() const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Critical && record.text.rfind("Damaged pass journal " + Journal(), 0) == 0;
        return n;
    }
    std::set<Comm::ObjectId> Held(Server& server) const
    {
        std::set<Comm::ObjectId> held;
        for (Comm::ObjectId id = 1; id <= 8; ++id)
            if (Ref const cue = server.GetArray(StoreDamageCues)->GetObject(id, throw_off)) {
                EXPECT_EQ(static_cast<Fixture const*>(cue.get())->level, static_cast<int>(id));
                held.insert(id);
            }
        return held;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"StoreJournalTest"};
};

class StoreJournalDamageTest : public StoreJournalTest, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(StoreJournalDamageTest, EveryWholeRecordComesBackAndTheDamageIsNamedAndKeptAside)
{
    JournalCase const& c = GetParam();
    {
        qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
        ASSERT_TRUE(server->Open(Task::NullProgress));
        // Acknowledged, in the pass journal alone, as a crash before the
        // datastores wrote them leaves them.
        server->GetDatastoreManager().SetCommitEnabled(false);
        Put(*server, {1, 2, 3, 4, 5, 6});
        Put(*server, {7});
        Put(*server, {8});
        EXPECT_FALSE(server->Close(Task::NullProgress));
    }
    Bytes const whole = testsupport::TempDir::ReadFile(Journal());
    std::vector<Comm::PassJournal::Damage> none;
    std::size_t end = 0;
    std::vector<Comm::PassJournal::Record> const records = Comm::PassJournal::Parse(
        std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(whole.data()), whole.size()), none, end);
    ASSERT_EQ(records.size(), 3u);
    ASSERT_TRUE(none.empty());
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        starts.push_back(starts.back() + 12 + records[i].body.size());
    Bytes const damaged = c.damage(whole, starts);
    Write(Journal(), damaged);

    std::set<Comm::ObjectId> expected;
    for (Comm::ObjectId id = 1; id <= 8; ++id)
        if (!c.lostCues.count(id))
            expected.insert(id);
    {
        qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
        ASSERT_TRUE(server->Open(Task::NullProgress));
        EXPECT_EQ(Held(*server), expected);
        std::string const aside = m_dir / "show/.journal.z3.damaged";
        if (c.lost) {
            EXPECT_EQ(Damaged(), 1u);
            std::string const text = "Damaged pass journal " + Journal() + " of the store " + (m_dir / "show") +
                                     ": the commit records " + c.lost + " do not read; copied to " + aside;
            std::string const report =
                testsupport::BlackBoxReport(server->GetBlackBox(), m_dir / "report.txt", report_wait_ms);
            EXPECT_NE(report.find("\tDamaged store file " + Journal() + "\n\t" + text), std::string::npos) << report;
            EXPECT_EQ(testsupport::TempDir::ReadFile(aside), damaged);
        } else {
            EXPECT_EQ(Damaged(), 0u);
            EXPECT_FALSE(std::filesystem::exists(aside));
        }
        // Cut back once the datastores hold what it replayed.
        EXPECT_EQ(std::filesystem::file_size(Journal()), 0u);
        ASSERT_TRUE(server->Close(Task::NullProgress));
    }
    // The next open finds the datastores whole and the journal empty.
    qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
    ASSERT_TRUE(server->Open(Task::NullProgress));
    EXPECT_EQ(Held(*server), expected);
    EXPECT_EQ(Damaged(), c.lost ? 1u : 0u);
    ASSERT_TRUE(server->Close(Task::NullProgress));
}

INSTANTIATE_TEST_SUITE_P(Journal, StoreJournalDamageTest,
                         ::testing::Values(
                             JournalCase{"FlippedInTheFirstRecord", FlippedIn(0), "1", {1, 2, 3, 4, 5, 6}},
                             JournalCase{"FlippedInTheMiddleRecord", FlippedIn(1), "2", {7}},
                             JournalCase{"FlippedInTheLastRecord", FlippedIn(2), "3", {8}},
                             JournalCase{"LastHeadCut",
                                         [](Bytes const& bytes, std::vector<std::size_t> const& starts) {
                                             return bytes.substr(0, starts[2] + 5);
                                         },
                                         "3 on",
                                         {8}},
                             JournalCase{"Garbage",
                                         [](Bytes const&, std::vector<std::size_t> const&) {
                                             return Bytes("not a journal at all");
                                         },
                                         "all",
                                         {1, 2, 3, 4, 5, 6, 7, 8}},
                             JournalCase{"Zeros",
                                         [](Bytes const& bytes, std::vector<std::size_t> const&) {
                                             return Bytes(bytes.size(), '\0');
                                         },
                                         "all",
                                         {1, 2, 3, 4, 5, 6, 7, 8}},
                             JournalCase{"AppendStoppedBeforeItsHead",
                                         [](Bytes const& bytes, std::vector<std::size_t> const& starts) {
                                             return bytes + Bytes(12, '\0') + bytes.substr(starts[1] + 12);
                                         },
                                         nullptr,
                                         {}},
                             // A kill cuts the one write of a record's head and body at a page's end.
                             JournalCase{"AppendCutAtAPageEnd",
                                         [](Bytes const& bytes, std::vector<std::size_t> const&) {
                                             std::vector<unsigned char> const next =
                                                 Comm::PassJournal::Frame(4, std::vector<unsigned char>(8000, 'x'));
                                             std::size_t const page = 4096;
                                             std::size_t const cut = (bytes.size() + 12) / page * page + page;
                                             return bytes + Bytes(next.begin(),
                                                                  next.begin() +
                                                                      static_cast<std::ptrdiff_t>(cut - bytes.size()));
                                         },
                                         nullptr,
                                         {}}),
                         [](::testing::TestParamInfo<JournalCase> const& info) {
                             return std::string(info.param.name);
                         });

// A record holds the count that each array's datastore had reached when it
// was written: a version file below it went back behind the store's back (a
// copy put back, an older block after a power cut), and is reported and
// replaced as a damaged one, so that no backup's equal count passes for the
// same commits.
TEST_F(StoreJournalTest, AVersionFileBelowTheCountARecordHoldsIsNamedAndReplaced)
{
    std::string const version = m_dir / "show/Cues/version.z3";
    std::uint32_t counted = 0;
    {
        qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
        ASSERT_TRUE(server->Open(Task::NullProgress));
        Put(*server, {1});
        Put(*server, {2});
        ASSERT_TRUE(server->GetDatastoreManager().AwaitWritten(report_wait_ms));
        Bytes const stored = testsupport::TempDir::ReadFile(version);
        ASSERT_EQ(stored.size(), 4u);
        counted = qor::get_be32(
            std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(stored.data()), stored.size()), 0);
        ASSERT_GE(counted, 2u);
        server->GetDatastoreManager().SetCommitEnabled(false);
        Put(*server, {3});
        EXPECT_FALSE(server->Close(Task::NullProgress));
    }
    Bytes const older("\0\0\0\1", 4);
    Write(version, older);

    qor::counted_ref<Server> const server = MakeServer(m_dir.Path());
    ASSERT_TRUE(server->Open(Task::NullProgress));
    EXPECT_EQ(Held(*server), (std::set<Comm::ObjectId>{1, 2, 3}));
    std::string const aside = m_dir / "show/Cues/.version.z3.damaged";
    std::string const text = "Damaged version file " + version + " of Cues datastore moved to " + aside +
                             ": its count 1 is below the " + std::to_string(counted) +
                             " that the pass journal holds; its count starts again at ";
    std::size_t errors = 0;
    for (testsupport::LogRecord const& record : m_log->Records())
        errors += record.severity == Os::Log::Error && record.text.rfind(text, 0) == 0;
    EXPECT_EQ(errors, 1u);
    std::string const report = testsupport::BlackBoxReport(server->GetBlackBox(), m_dir / "report.txt", report_wait_ms);
    EXPECT_NE(report.find("\tDamaged store file " + version + "\n\t" + text), std::string::npos) << report;
    EXPECT_EQ(testsupport::TempDir::ReadFile(aside), older);
    Bytes const now = testsupport::TempDir::ReadFile(version);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_GT(qor::get_be32(
                  std::span<unsigned char const>(reinterpret_cast<unsigned char const*>(now.data()), now.size()), 0),
              counted);
    ASSERT_TRUE(server->Close(Task::NullProgress));
}

} // namespace journal

// Fills the file system under `path` to its last page, then frees `pages`.
void FillBut(std::string const& path, off_t pages)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string const block(4096, 'f');
    off_t size = 0;
    for (int i = 0; i < 100000 && ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()); ++i)
        size += static_cast<off_t>(block.size());
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(::ftruncate(fd, size > pages * 4096 ? size - pages * 4096 : 0), 0);
    ::close(fd);
}

// A disk that fills while the server runs: a commit that its journal record
// still took is acknowledged, the datastores cannot write it, and the close
// fails saying what the next open writes. Once the disk has room again, that
// open brings the commit back.
TEST(StoreFullDiskTest, ACloseThatCannotWriteFailsAndTheNextOpenKeepsTheCommit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs in a namespace of its own";
    testsupport::EnsureQtCore();
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"server"};
    testsupport::TempDir dir;
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log{"StoreFullDiskTest"};
    std::string const root = dir / "disk";
    std::filesystem::create_directory(root);
    std::string const error = testsupport::RunOnTmpfs(root, 256 * 1024, [&] {
        std::string const filler = root + "/filler";
        {
            qor::counted_ref<Server> const server = MakeServer(root);
            ASSERT_TRUE(server->Open(Task::NullProgress));
            FillBut(filler, 2);
            Comm::EditSession session(*server);
            Comm::object_reference added;
            added.id = 5;
            ASSERT_TRUE(session.AddObject(StoreDamageCues, added, Ref(new Fixture(5)), throw_on));
            ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
            testsupport::RecordingProgress progress;
            EXPECT_FALSE(server->Close(progress));
            ASSERT_FALSE(progress.Calls().empty());
            EXPECT_NE(std::find(progress.Calls().begin(), progress.Calls().end(),
                                "text 2 1 commit record(s) of the pass journal are not written to the datastores; "
                                "the next open writes them"),
                      progress.Calls().end())
                << ::testing::PrintToString(progress.Calls());
        }
        std::filesystem::remove(filler);
        qor::counted_ref<Server> const server = MakeServer(root);
        ASSERT_TRUE(server->Open(Task::NullProgress));
        Ref const cue = server->GetArray(StoreDamageCues)->GetObject(5, throw_off);
        ASSERT_TRUE(cue);
        EXPECT_EQ(static_cast<Fixture const*>(cue.get())->level, 5);
        EXPECT_TRUE(server->Close(Task::NullProgress));
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
}

} // namespace
} // namespace storetest
