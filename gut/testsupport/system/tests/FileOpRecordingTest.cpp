// The recorder preloaded into plain programs of the system, which make their
// file operations each in their way (names relative to a directory's
// descriptor, writes after a seek, truncations that cut and that extend, a
// directory synced by name, a file system flushed through a file): each log must name the operations it made and
// replay into what the program left.

#include "testsupport/system/FileOpRecording.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/CrashReplay.h"
#include "testsupport/system/TempDir.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {
namespace {

struct ProgramCase {
    char const* name;
    std::vector<std::string> arguments;
    // What it writes to its standard output.
    std::string output;
    // Each in this order, among the log's other operations: a kind and its path.
    std::vector<std::pair<FileOp::Kind, std::string>> made;
};

// The log's operations of those kinds, with their paths.
std::vector<std::pair<FileOp::Kind, std::string>>
FileOpRecordingNamed(std::vector<FileOp> const& ops, std::vector<std::pair<FileOp::Kind, std::string>> const& wanted)
{
    std::vector<std::pair<FileOp::Kind, std::string>> found;
    std::size_t next = 0;
    for (FileOp const& op : ops)
        if (next < wanted.size() && op.kind == wanted[next].first && op.path == wanted[next].second)
            found.push_back(wanted[next++]);
    return found;
}

TEST(FileOpRecordingTest, TheLogOfAProgramReplaysIntoWhatItLeft)
{
    TempDir dir;
    std::string const root = dir / "root";
    std::string const log = dir / "log";
    std::filesystem::create_directories(root + "/old");
    dir.WriteFile("root/old/x", "moved");
    dir.WriteFile("root/f", "hello world");
    dir.WriteFile("root/g", "gone");
    // Each case runs on what the ones before left.
    for (ProgramCase const& program :
         {ProgramCase{"mkdir",
                      {"/bin/mkdir", "-p", root + "/a/b"},
                      {},
                      {{FileOp::MakeDirectory, "a"}, {FileOp::MakeDirectory, "a/b"}}},
          // Two passes over the first five bytes, each written at the start and synced.
          ProgramCase{"shred",
                      {"/usr/bin/shred", "-n", "1", "-z", "-s", "5", root + "/f"},
                      {},
                      {{FileOp::Open, "f"}, {FileOp::Write, ""}, {FileOp::Sync, ""}, {FileOp::Write, ""}}},
          ProgramCase{"truncate", {"/usr/bin/truncate", "-s", "20", root + "/f"}, {}, {{FileOp::Truncate, ""}}},
          // Cut to nothing, renamed, synced in its directory and removed.
          ProgramCase{"shred and remove",
                      {"/usr/bin/shred", "-n", "0", "-u", root + "/g"},
                      {},
                      {{FileOp::Truncate, ""}, {FileOp::Rename, "g"}, {FileOp::Sync, ""}, {FileOp::Unlink, "0"}}},
          ProgramCase{"sync",
                      {"/bin/sync", root + "/f", root + "/a"},
                      {},
                      {{FileOp::Open, "f"}, {FileOp::Sync, ""}, {FileOp::Open, "a"}, {FileOp::Sync, ""}}},
          // A flush of the file system through a descriptor of one file.
          ProgramCase{"sync the file system",
                      {"/bin/sync", "-f", root + "/f"},
                      {},
                      {{FileOp::Open, "f"}, {FileOp::SyncFileSystem, ""}}},
          ProgramCase{"mv", {"/bin/mv", root + "/old/x", root + "/old/y"}, {}, {{FileOp::Rename, "old/x"}}},
          ProgramCase{"rm",
                      {"/bin/rm", "-r", root + "/old"},
                      {},
                      {{FileOp::Unlink, "old/y"}, {FileOp::RemoveDirectory, "old"}}},
          ProgramCase{"echo", {"/bin/sh", "-c", "echo out"}, "out\n", {{FileOp::Output, ""}}}}) {
        FileTree const before = FileTree::Read(root);
        ChildProgram::Options options;
        options.arguments.assign(program.arguments.begin() + 1, program.arguments.end());
        options.environment = FileOpRecordingEnvironment(root, log, ChildBuild::Plain);
        ChildProgram child(program.arguments[0], options);
        ASSERT_EQ(child.StartError(), "") << program.name;
        child.CloseInput();
        int const status = child.AwaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.name << ": " << status;

        std::vector<FileOp> ops;
        std::string error;
        ASSERT_TRUE(ReadFileOpLog(log, ops, error)) << program.name << ": " << error;
        EXPECT_EQ(FileOpRecordingNamed(ops, program.made), program.made) << program.name;
        CrashReplay replay(before);
        for (FileOp const& op : ops)
            ASSERT_TRUE(replay.Apply(op)) << program.name << ": " << replay.Error();
        FileTree const after = FileTree::Read(root);
        EXPECT_EQ(replay.Current(), after) << program.name << ": " << replay.Current().Difference(after);
        if (!program.output.empty()) {
            EXPECT_EQ(ops.back().bytes, program.output) << program.name;
        }
    }
    EXPECT_EQ(TempDir::ReadFile(root + "/f"), std::string(5, '\0') + " world" + std::string(9, '\0'));
}

TEST(FileOpRecordingTest, AWriteTheLogCannotFollowIsLoggedAsSuch)
{
    TempDir dir;
    std::string const root = dir / "root";
    std::filesystem::create_directories(root);
    ChildProgram::Options options;
    // The shell moves the file's descriptor to its standard output before it writes.
    options.arguments = {"-c", "echo abc > " + root + "/f"};
    options.environment = FileOpRecordingEnvironment(root, dir / "log", ChildBuild::Plain);
    ChildProgram child("/bin/sh", options);
    child.CloseInput();
    ASSERT_TRUE(WIFEXITED(child.AwaitExit(std::chrono::seconds(30))));
    std::vector<FileOp> ops;
    std::string error;
    ASSERT_TRUE(ReadFileOpLog(dir / "log", ops, error)) << error;
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().kind, FileOp::Unsupported);
    EXPECT_EQ(ops.back().path, "f");
    EXPECT_EQ(ops.back().bytes, "a write through a descriptor opened otherwise");
    CrashReplay replay(FileTree{});
    bool applied = true;
    for (FileOp const& op : ops)
        applied = replay.Apply(op) && applied;
    EXPECT_FALSE(applied);
}

// A file closed on one thread while others make and close sockets: the
// number it frees goes to a socket at once, whose close must not count as a
// second close of the file.
TEST(FileOpRecordingTest, ThreadsThatReuseADescriptorNumberLeaveALogThatReplays)
{
    TempDir dir;
    std::string const root = dir / "root";
    std::filesystem::create_directories(root);
    FileTree const before = FileTree::Read(root);
    ChildProgram::Options options;
    options.arguments = {"-c", R"(
import os, socket, sys, threading
def files():
    for i in range(4000):
        fd = os.open(sys.argv[1] + "/f", os.O_WRONLY | os.O_CREAT, 0o644)
        os.write(fd, b"x")
        os.close(fd)
def sockets():
    for i in range(4000):
        socket.socket(socket.AF_INET, socket.SOCK_DGRAM).close()
threads = [threading.Thread(target=f) for f in (files, sockets, sockets, sockets)]
for t in threads: t.start()
for t in threads: t.join()
)",
                         root};
    options.environment = FileOpRecordingEnvironment(root, dir / "log", ChildBuild::Plain);
    // Not the shell wrapper some machines put first on the path: the recorder
    // records only the program it was loaded into.
    ChildProgram child("/usr/bin/python3", options);
    ASSERT_EQ(child.StartError(), "");
    child.CloseInput();
    int const status = child.AwaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<FileOp> ops;
    std::string error;
    ASSERT_TRUE(ReadFileOpLog(dir / "log", ops, error)) << error;
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](FileOp const& op) { return op.kind == FileOp::Close; }), 4000);
    CrashReplay replay(before);
    for (FileOp const& op : ops)
        ASSERT_TRUE(replay.Apply(op)) << replay.Error();
    FileTree const after = FileTree::Read(root);
    EXPECT_EQ(replay.Current(), after) << replay.Current().Difference(after);
}

} // namespace
} // namespace testsupport
