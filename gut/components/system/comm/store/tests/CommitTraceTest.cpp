// The system calls of one commit pass, as strace sees them: the test runs
// itself again under strace, and the traced run makes the passes between
// marks (access calls on names in its directory) that this run reads back.

#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/store/tests/StoreTestSupport.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/SyscallTrace.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Ref = Comm::ObjectRef<Comm::Object>;

// The outer run sets this for the traced one: its value is the directory to work in, and its
// presence tells that run to make the passes instead of starting strace again.
constexpr char trace_variable[] = "GUT_STORE_TRACE_DIR";

// Each byte becomes one wide character, which keeps a path intact only while it is ASCII.
std::wstring TraceWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// The traced run: one pass that writes an object, one with nothing pending.
void RunPasses(std::string const& directory)
{
    qor::counted_ref<testsupport::MemoryDatabase> server{new testsupport::MemoryDatabase(0, true)};
    server->SetName(L"show");
    server->RegisterSchema(Comm::SchemaRef(new StoreSchema(17, L"Cues")));
    qor::counted_ref<TestIdMappers> mappers{new TestIdMappers};
    mappers->known = {17};
    Comm::DatastoreManagerRef manager{new Comm::DatastoreManager(5, *server, mappers)};
    ASSERT_TRUE(server->RegisterService(Comm::ServiceRef(manager.get())));
    manager->SetRootDirectory(TraceWide(directory).c_str());
    ASSERT_TRUE(manager->Initialize(Task::NullProgress));
    // The object's directory exists before the pass, so the pass makes none.
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), TraceWide(directory + "/show/17/0.%").c_str(),
                                              nullptr, false, 18, throw_off, true));
    std::atomic<int> persisted{0};
    // A direct connection runs the lambda in the thread that emits the signal, so no event loop is
    // needed here; the count is atomic because this thread polls it meanwhile.
    QObject::connect(
        manager.get(), &Comm::DatastoreManager::objectsPersisted, manager.get(), [&] { ++persisted; },
        Qt::DirectConnection);

    testsupport::TraceMark(directory, "write");
    // Object 4 of schema 17 in the database named show belongs in show/17/4.z3, the path the outer
    // run looks for.
    ASSERT_TRUE(manager->SaveObjects({{17, {{4, Ref(Stamped(4, 104, 1))}}}}));
    // The closing mark has to wait for the signal, or calls of the pass could fall after it and be
    // missed.
    ASSERT_TRUE(testsupport::Eventually([&] { return persisted == 1; }, 20000, 5));
    testsupport::TraceMark(directory, "written");

    testsupport::TraceMark(directory, "empty");
    // An array without changes is still expected to signal its end, so the count goes to 2
    // although nothing is written.
    ASSERT_TRUE(manager->SaveObjects({{17, {}}}));
    ASSERT_TRUE(testsupport::Eventually([&] { return persisted == 2; }, 20000, 5));
    testsupport::TraceMark(directory, "emptied");
    manager->SetCommitEnabled(false);
}

using Call = testsupport::TracedCall;
using testsupport::FindCall;
using testsupport::TraceText;

TEST(CommitTraceTest, APassWritesATemporaryForcesAndRenamesItAndAnEmptyOneWritesNothing)
{
    if (char const* directory = std::getenv(trace_variable)) {
        RunPasses(directory);
        return;
    }
    std::string const unavailable = testsupport::TraceUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    testsupport::TempDir dir;
    std::string const trace = dir / "trace";
    ASSERT_EQ(testsupport::RunSelfTraced("CommitTraceTest.*", trace_variable, dir.Path(),
                                         "access,openat,write,fsync,fdatasync,close,rename,renameat,renameat2", trace),
              0)
        << testsupport::TempDir::ReadFile(trace);
    std::vector<Call> const calls = testsupport::ReadTrace(trace);

    std::vector<Call> const pass = testsupport::TraceBetween(calls, "write", "written", true);
    std::string const target = dir / "show/17/4.z3";
    std::string const temporary = dir / "show/17/.4.z3.tmp-";
    // The temporary's name is known only up to its suffix, so the search goes by the prefix.
    // O_EXCL in the call shows that the name was new when it was created.
    std::size_t const created = FindCall(pass, 0, "openat", temporary);
    ASSERT_LT(created, pass.size()) << TraceText(pass);
    EXPECT_NE(pass[created].line.find("O_EXCL"), std::string::npos) << pass[created].line;
    long const thread = pass[created].pid;
    // The temporary is opened a second time, and it is this descriptor that has to be written,
    // synced and closed.
    std::size_t const opened = FindCall(pass, created + 1, "openat", temporary);
    ASSERT_LT(opened, pass.size()) << TraceText(pass);
    // strace puts a call's result at the end of its line: one ending in ") = 7" gives "7", and the
    // next calls are then sought by "(7," or "(7)".
    std::string const fd = pass[opened].line.substr(pass[opened].line.rfind("= ") + 2);
    // Each search starts after the previous match, so the order is checked as well as the
    // presence. The sync has to come before the rename: otherwise a crash could leave the final
    // name on a file whose data never reached the device.
    std::size_t const written = FindCall(pass, opened + 1, "write", "(" + fd + ",");
    std::size_t const flushed = FindCall(pass, written + 1, "fsync", "(" + fd + ")");
    std::size_t const closed = FindCall(pass, flushed + 1, "close", "(" + fd + ")");
    std::size_t const renamed = FindCall(pass, closed + 1, "rename", "\"" + target + "\"");
    // A rename is durable only once the directory holding the name is synced too, hence the open
    // and fsync of show/17 after it.
    std::size_t const directoryOpened = FindCall(pass, renamed + 1, "openat", "O_DIRECTORY");
    ASSERT_LT(directoryOpened, pass.size()) << TraceText(pass);
    std::string const directoryFd = pass[directoryOpened].line.substr(pass[directoryOpened].line.rfind("= ") + 2);
    std::size_t const directoryFlushed = FindCall(pass, directoryOpened + 1, "fsync", "(" + directoryFd + ")");
    EXPECT_LT(directoryFlushed, pass.size()) << TraceText(pass);
    EXPECT_NE(pass[renamed].line.find(temporary), std::string::npos) << pass[renamed].line;
    EXPECT_NE(pass[directoryOpened].line.find(dir / "show/17"), std::string::npos) << pass[directoryOpened].line;
    // The clamp keeps the index of a call that was not found inside the list, which the assertions
    // above have shown not to be empty.
    for (std::size_t at : {opened, written, flushed, closed, renamed, directoryOpened, directoryFlushed})
        EXPECT_EQ(pass[std::min(at, pass.size() - 1)].pid, thread) << TraceText(pass);
    // Everything that went to disk went through the temporary.
    for (Call const& call : pass)
        EXPECT_FALSE(call.name == "openat" && call.line.find("\"" + target + "\"") != std::string::npos) << call.line;

    // The marks are access calls themselves, so those are let through. The check covers the thread
    // that wrote in the first pass, not the process's other threads.
    for (Call const& call : testsupport::TraceBetween(calls, "empty", "emptied", true))
        EXPECT_FALSE(call.pid == thread && call.name != "access") << call.line;
}

} // namespace
} // namespace storetest
