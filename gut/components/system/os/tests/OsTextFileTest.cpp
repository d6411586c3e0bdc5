#include "system/os/ostextfile.h"

#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// The names in the directory other than the given ones: what a replacement left behind.
std::vector<std::string> Leftovers(TempDir const& dir, std::initializer_list<std::string> known)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string const name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            names.push_back(name);
    }
    return names;
}

mode_t ModeOf(std::string const& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(OsTextFileTest, ReadsWholeFilesAndReportsWhyNot)
{
    TempDir dir;
    std::string const big(100000, 'x');
    std::string const path = dir.WriteFile("big", big + "\n\0tail");
    std::string contents;
    EXPECT_TRUE(Os::file_read_all(path.c_str(), contents));
    EXPECT_EQ(contents, big + "\n\0tail");

    int error = 0;
    EXPECT_FALSE(Os::file_read_all((dir / "missing").c_str(), contents, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(contents, "");
}

TEST(OsTextFileTest, ReplacementKeepsModeFollowsLinksAndLeavesNoTemporary)
{
    TempDir dir;
    std::string const path = dir.WriteFile("hosts", "old\n");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(Os::file_replace(path.c_str(), "new\n"));
    EXPECT_EQ(TempDir::ReadFile(path), "new\n");
    EXPECT_EQ(ModeOf(path), 0640u);

    // A link, as /etc/resolv.conf often is, stays a link to the new text.
    std::string const target = dir.WriteFile("resolv.real", "nameserver 10.0.0.1\n");
    std::string const link = dir / "resolv.conf";
    ASSERT_EQ(::symlink("resolv.real", link.c_str()), 0);
    ASSERT_TRUE(Os::file_replace(link.c_str(), "nameserver 10.0.0.2\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::ReadFile(target), "nameserver 10.0.0.2\n");

    std::string const fresh = dir / "fresh";
    ASSERT_TRUE(Os::file_replace(fresh.c_str(), ""));
    EXPECT_EQ(ModeOf(fresh), 0644u);
    EXPECT_EQ(Leftovers(dir, {"hosts", "resolv.real", "resolv.conf", "fresh"}), std::vector<std::string>{});
}

// Under a root prefix a link's absolute target is a path inside the prefix:
// the machine's own /etc is never the file replaced.
TEST(OsTextFileTest, ALinkUnderARootPrefixLeadsInsideIt)
{
    TempDir dir;
    testsupport::ScopedRootPrefix prefix(dir.Path());
    ::mkdir((dir / "etc").c_str(), 0755);
    ::mkdir((dir / "run").c_str(), 0755);
    std::string const target = dir.WriteFile("run/resolv.real", "old\n");
    std::string const link = dir / "etc/resolv.conf";
    ASSERT_EQ(::symlink("/run/resolv.real", link.c_str()), 0);
    ASSERT_TRUE(Os::file_replace(link.c_str(), "new\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::ReadFile(target), "new\n");

    // A link through a relative link, and a loop that leads nowhere.
    std::string const second = dir / "etc/second";
    ASSERT_EQ(::symlink("resolv.conf", second.c_str()), 0);
    ASSERT_TRUE(Os::file_replace(second.c_str(), "newer\n"));
    EXPECT_EQ(TempDir::ReadFile(target), "newer\n");
    std::string const loop = dir / "etc/loop";
    ASSERT_EQ(::symlink("/etc/loop", loop.c_str()), 0);
    Os::FileReplacement replacement(loop.c_str());
    EXPECT_FALSE(replacement.Write("x"));
    EXPECT_EQ(replacement.Error(), ELOOP);
}

TEST(OsTextFileTest, AWriteThatFailsHalfWayLeavesTheOriginalWhole)
{
    TempDir dir;
    std::string const original = "iface eth0 inet dhcp\n";
    std::string const path = dir.WriteFile("interfaces", original);
    // The child may write no file beyond 64 bytes: the new text stops there.
    int const status = testsupport::RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        Os::FileReplacement replacement(path.c_str());
        if (replacement.Write(std::string(4096, 'n')))
            return 1;
        if (replacement.Error() != EFBIG)
            return 4;
        // Nothing was written whole, so there is nothing to commit.
        return replacement.Commit() ? 2 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TempDir::ReadFile(path), original);
    EXPECT_EQ(Leftovers(dir, {"interfaces"}), std::vector<std::string>{});
}

TEST(OsTextFileTest, AnUncommittedReplacementChangesNothing)
{
    TempDir dir;
    std::string const path = dir.WriteFile("hosts", "old\n");
    {
        Os::FileReplacement replacement(path.c_str());
        ASSERT_TRUE(replacement.Write("new\n"));
    }
    EXPECT_EQ(TempDir::ReadFile(path), "old\n");
    EXPECT_EQ(Leftovers(dir, {"hosts"}), std::vector<std::string>{});

    // A directory in the way, or a missing one, is no file to replace.
    EXPECT_FALSE(Os::file_replace(dir.Path().c_str(), "x"));
    EXPECT_FALSE(Os::file_replace((dir / "no/such").c_str(), "x"));
}
