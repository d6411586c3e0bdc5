#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TempDir.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

namespace testsupport {
namespace {

bool SegmentExists(int id)
{
    struct shmid_ds state {};
    return shmctl(id, IPC_STAT, &state) == 0;
}

// A program killed while attached detaches without removing: the segment
// that only it held goes as it is collected, one the test still holds stays.
TEST(ChildProgramTest, AKilledProgramsUnheldSegmentsGoAsItIsCollected)
{
    ChildProgram::Options options;
    options.arguments = {"-c", R"(
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
ids = [libc.shmget(0, 88, 0o1600) for _ in range(2)]
for i in ids: libc.shmat(i, None, 0)
print(*ids, flush=True)
sys.stdin.readline()
)"};
    ChildProgram child("/usr/bin/python3", options);
    ASSERT_EQ(child.StartError(), "");
    ASSERT_TRUE(child.AwaitLine([](std::string const&) { return true; }, std::chrono::seconds(30)));
    std::istringstream ids(child.Lines().at(0).text);
    int alone = -1;
    int shared = -1;
    ASSERT_TRUE(ids >> alone >> shared) << child.Lines().at(0).text;
    void* const view = shmat(shared, nullptr, SHM_RDONLY);
    ASSERT_NE(view, reinterpret_cast<void*>(-1));

    child.Kill();
    child.AwaitExit(std::chrono::seconds(10));
    EXPECT_FALSE(SegmentExists(alone));
    EXPECT_TRUE(SegmentExists(shared));
    shmdt(view);
    shmctl(shared, IPC_RMID, nullptr);
}

// A killed program's temporary folder goes with the object; a TMPDIR the
// test names is the program's as it stands.
TEST(ChildProgramTest, AKilledProgramsTemporaryFoldersGoWithTheObject)
{
    TempDir const named;
    for (bool const ownTemporary : {true, false}) {
        ChildProgram::Options options;
        options.arguments = {"-c", R"(d=$(mktemp -d) && echo "$d" && read line)"};
        if (!ownTemporary)
            options.environment = {{"TMPDIR", named.Path()}};
        std::string made;
        {
            ChildProgram child("/bin/sh", options);
            ASSERT_EQ(child.StartError(), "");
            ASSERT_TRUE(child.AwaitLine([](std::string const&) { return true; }, std::chrono::seconds(30)));
            made = child.Lines().at(0).text;
            ASSERT_TRUE(std::filesystem::is_directory(made)) << made;
            EXPECT_EQ(made.rfind(named.Path() + "/", 0) == 0, !ownTemporary) << made;
        }
        EXPECT_EQ(std::filesystem::exists(made), !ownTemporary) << made;
    }
}

} // namespace
} // namespace testsupport
