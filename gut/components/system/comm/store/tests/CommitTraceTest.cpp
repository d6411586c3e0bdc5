// The system calls of one commit pass, as strace sees them: the test runs
// itself again under strace, and the traced run makes the passes between
// marks (access calls on names in its directory) that this run reads back.

#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/store/tests/StoreTestSupport.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr char trace_variable[] = "GUT_STORE_TRACE_DIR";

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

void Mark(std::string const& directory, std::string const& name)
{
    (void)access((directory + "/mark-" + name).c_str(), F_OK);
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
    manager->SetRootDirectory(Wide(directory).c_str());
    ASSERT_TRUE(manager->Initialize(Task::NullProgress));
    // The object's directory exists before the pass, so the pass makes none.
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), Wide(directory + "/show/17/0.%").c_str(), nullptr,
                                              false, 18, throw_off, true));
    std::atomic<int> persisted{0};
    QObject::connect(
        manager.get(), &Comm::DatastoreManager::objectsPersisted, manager.get(), [&] { ++persisted; },
        Qt::DirectConnection);

    Mark(directory, "write");
    ASSERT_TRUE(manager->SaveObjects({{17, {{4, Ref(Stamped(4, 104, 1))}}}}));
    ASSERT_TRUE(testsupport::Eventually([&] { return persisted == 1; }, 20000, 5));
    Mark(directory, "written");

    Mark(directory, "empty");
    ASSERT_TRUE(manager->SaveObjects({{17, {}}}));
    ASSERT_TRUE(testsupport::Eventually([&] { return persisted == 2; }, 20000, 5));
    Mark(directory, "emptied");
    manager->SetCommitEnabled(false);
}

struct Call {
    long pid = 0;
    std::string name;
    std::string line;
};

std::vector<Call> ReadTrace(std::string const& path)
{
    std::vector<Call> calls;
    std::istringstream lines(testsupport::TempDir::ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Call call;
        if (!(fields >> call.pid))
            continue;
        std::string rest;
        std::getline(fields, rest);
        std::size_t const start = rest.find_first_not_of(' ');
        std::size_t const paren = rest.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start)
            continue;
        call.name = rest.substr(start, paren - start);
        call.line = rest;
        calls.push_back(call);
    }
    return calls;
}

// The calls between two marks, those of the marking thread left out.
std::vector<Call> Between(std::vector<Call> const& calls, std::string const& from, std::string const& to)
{
    std::vector<Call> window;
    long marker = 0;
    bool inside = false;
    for (Call const& call : calls) {
        if (call.name == "access" && call.line.find("/mark-" + from + "\"") != std::string::npos) {
            inside = true;
            marker = call.pid;
        } else if (call.name == "access" && call.line.find("/mark-" + to + "\"") != std::string::npos) {
            break;
        } else if (inside && call.pid != marker) {
            window.push_back(call);
        }
    }
    return window;
}

// The first call from `at` on that is named `name` and whose line holds `text`.
std::size_t Find(std::vector<Call> const& calls, std::size_t at, std::string const& name, std::string const& text)
{
    for (; at < calls.size(); ++at)
        if (calls[at].name == name && calls[at].line.find(text) != std::string::npos)
            return at;
    return calls.size();
}

std::string Text(std::vector<Call> const& calls)
{
    std::string text;
    for (Call const& call : calls)
        text += std::to_string(call.pid) + " " + call.line + "\n";
    return text;
}

int RunTraced(std::string const& directory, std::string const& trace)
{
    char self[PATH_MAX] = {};
    ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    pid_t const pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setenv(trace_variable, directory.c_str(), 1);
        // The leak checker cannot run under ptrace and would fail the traced run at its exit.
        char const* asan = std::getenv("ASAN_OPTIONS");
        std::string const options = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execlp("strace", "strace", "-f", "-qq", "-o", trace.c_str(), "-e",
               "trace=access,openat,write,fsync,fdatasync,close,rename,renameat,renameat2", self,
               "--gtest_filter=CommitTraceTest.*", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommitTraceTest, APassWritesATemporaryForcesAndRenamesItAndAnEmptyOneWritesNothing)
{
    if (char const* directory = std::getenv(trace_variable)) {
        RunPasses(directory);
        return;
    }
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace is not permitted)";
    testsupport::TempDir dir;
    std::string const trace = dir / "trace";
    ASSERT_EQ(RunTraced(dir.Path(), trace), 0) << testsupport::TempDir::ReadFile(trace);
    std::vector<Call> const calls = ReadTrace(trace);

    std::vector<Call> const pass = Between(calls, "write", "written");
    std::string const target = dir / "show/17/4.z3";
    std::string const temporary = dir / "show/17/.4.z3.tmp-";
    std::size_t const created = Find(pass, 0, "openat", temporary);
    ASSERT_LT(created, pass.size()) << Text(pass);
    EXPECT_NE(pass[created].line.find("O_EXCL"), std::string::npos) << pass[created].line;
    long const thread = pass[created].pid;
    std::size_t const opened = Find(pass, created + 1, "openat", temporary);
    ASSERT_LT(opened, pass.size()) << Text(pass);
    std::string const fd = pass[opened].line.substr(pass[opened].line.rfind("= ") + 2);
    std::size_t const written = Find(pass, opened + 1, "write", "(" + fd + ",");
    std::size_t const flushed = Find(pass, written + 1, "fsync", "(" + fd + ")");
    std::size_t const closed = Find(pass, flushed + 1, "close", "(" + fd + ")");
    std::size_t const renamed = Find(pass, closed + 1, "rename", "\"" + target + "\"");
    std::size_t const directoryOpened = Find(pass, renamed + 1, "openat", "O_DIRECTORY");
    ASSERT_LT(directoryOpened, pass.size()) << Text(pass);
    std::string const directoryFd = pass[directoryOpened].line.substr(pass[directoryOpened].line.rfind("= ") + 2);
    std::size_t const directoryFlushed = Find(pass, directoryOpened + 1, "fsync", "(" + directoryFd + ")");
    EXPECT_LT(directoryFlushed, pass.size()) << Text(pass);
    EXPECT_NE(pass[renamed].line.find(temporary), std::string::npos) << pass[renamed].line;
    EXPECT_NE(pass[directoryOpened].line.find(dir / "show/17"), std::string::npos) << pass[directoryOpened].line;
    for (std::size_t at : {opened, written, flushed, closed, renamed, directoryOpened, directoryFlushed})
        EXPECT_EQ(pass[std::min(at, pass.size() - 1)].pid, thread) << Text(pass);
    // Everything that went to disk went through the temporary.
    for (Call const& call : pass)
        EXPECT_FALSE(call.name == "openat" && call.line.find("\"" + target + "\"") != std::string::npos) << call.line;

    for (Call const& call : Between(calls, "empty", "emptied"))
        EXPECT_FALSE(call.pid == thread && call.name != "access") << call.line;
}

} // namespace
} // namespace storetest
