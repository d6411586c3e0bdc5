// A second open of a store that a running server holds is refused before it
// does anything to the store: the server's unfinished writes stay, and its
// commits go on as if no one had tried.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace storetest {
namespace {

using namespace commtest;
using Comm::Server;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int LockedCues = 17;
constexpr int refused_opens = 20;
// The writer commits until the opens are done: a fast one would otherwise
// run out of commits before the last open.
constexpr int most_commits = 100000;
constexpr auto longest_writing = std::chrono::seconds(60);

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

TEST(StoreLockTest, RefusedOpensBesideACommittingServerLeaveItsFilesAndWritesAlone)
{
    testsupport::EnsureQtCore();
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"server"};
    testsupport::TempDir dir;
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log{"StoreLockTest"};

    qor::counted_ref<Server> const server(new Server(0));
    server->SetName(L"show");
    server->SetPath(Wide(dir.Path()).c_str());
    Comm::SchemaRef const cues(new Comm::Schema(LockedCues, L"Cues"));
    cues->SetNoIdMapper();
    server->RegisterSchema(cues);
    ASSERT_TRUE(server->Open(Task::NullProgress));
    // An unfinished write of the running server, as a rename to come leaves it.
    std::string const temporary = dir / "show/Cues/.0001.z3.tmp-Ab12Cd";
    std::ofstream(temporary, std::ios::binary) << "half a write";

    std::atomic<bool> done{false};
    std::atomic<int> committed{0};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        auto const end = std::chrono::steady_clock::now() + longest_writing;
        for (int level = 1; level <= most_commits && !done.load() && std::chrono::steady_clock::now() < end; ++level) {
            Comm::EditSession session(*server);
            Comm::object_reference added;
            added.id = static_cast<Comm::ObjectId>(level);
            bool const ok = session.AddObject(LockedCues, added, Ref(new Fixture(level)), throw_off) &&
                            session.Commit(throw_off, Task::NullProgress);
            ++(ok ? committed : failed);
        }
    });

    qor::counted_ref<testsupport::MemoryDatabase> const other{new testsupport::MemoryDatabase(0, true)};
    other->SetName(L"show");
    other->RegisterSchema(Comm::SchemaRef(new Comm::Schema(LockedCues, L"Cues")));
    qor::counted_ref<TestIdMappers> const mappers{new TestIdMappers};
    mappers->known = {LockedCues};
    Comm::DatastoreManagerRef const second(
        new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *other, mappers));
    ASSERT_TRUE(other->RegisterService(Comm::ServiceRef(second.get())));
    second->SetRootDirectory(Wide(dir.Path()).c_str());
    for (int open = 0; open < refused_opens; ++open) {
        // Each open beside a commit of its own.
        int const before = committed.load();
        ASSERT_TRUE(testsupport::Eventually([&] { return committed.load() > before || failed.load() > 0; }, 20000));
        testsupport::RecordingProgress progress;
        EXPECT_FALSE(second->Initialize(progress));
        ASSERT_FALSE(progress.Calls().empty());
        EXPECT_EQ(progress.Calls().back(), "text 2 The store " + dir / "show" + " is open in another server");
        second->Finalize(progress);
        EXPECT_TRUE(std::filesystem::exists(temporary)) << open;
    }
    done = true;
    writer.join();
    EXPECT_TRUE(other->UnregisterService(Comm::ServiceRef(second.get())));

    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(committed.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(temporary));
    for (testsupport::LogRecord const& record : log->Records()) {
        EXPECT_NE(record.severity, Os::Log::Critical) << record.text;
        if (record.severity == Os::Log::Error) {
            EXPECT_EQ(record.text, "The store " + dir / "show" + " is open in another server");
        }
    }
    ASSERT_TRUE(server->Close(Task::NullProgress));

    // Every commit is there, and the reopen removes the unfinished write.
    qor::counted_ref<Server> const reopened(new Server(0));
    reopened->SetName(L"show");
    reopened->SetPath(Wide(dir.Path()).c_str());
    Comm::SchemaRef const again(new Comm::Schema(LockedCues, L"Cues"));
    again->SetNoIdMapper();
    reopened->RegisterSchema(again);
    ASSERT_TRUE(reopened->Open(Task::NullProgress));
    for (int level = 1; level <= committed.load(); ++level)
        EXPECT_TRUE(reopened->GetArray(LockedCues)->GetObject(static_cast<Comm::ObjectId>(level), throw_off)) << level;
    EXPECT_FALSE(std::filesystem::exists(temporary));
    ASSERT_TRUE(reopened->Close(Task::NullProgress));
}

} // namespace
} // namespace storetest
