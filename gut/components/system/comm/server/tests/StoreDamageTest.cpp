// A server that opens on a store whose files were damaged behind its back:
// cut short, zeroed, overwritten or deleted. It opens with what still reads,
// names each file it could not take in an Error line and a black-box event,
// and keeps the file aside, never removed or overwritten.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/tests/StoreTestSupport.h"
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

} // namespace
} // namespace storetest
