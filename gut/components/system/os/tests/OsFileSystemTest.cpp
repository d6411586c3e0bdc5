/*
 * Runs the Os file functions against a real temporary directory and checks the outcome by another
 * route, such as std::filesystem, stat or the TempDir reader. gtest builds a new fixture for each
 * test, so names like "file" or "src" recur without clashing. Paths are joined as narrow strings
 * and widened just before a call, because most of the calls take wchar_t text. The tests go from
 * single handles, through existence, deletion and claimed names, to listings and recursive copies,
 * where links and nesting are the main hazards.
 */
#include "system/os/osfilesystem.h"

#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The conversion starts from c_str(), so text after an embedded NUL would be lost.
qor::string<wchar_t> WideText(std::string const& s)
{
    return qor::string<wchar_t>(s.c_str());
}

class OsFileSystemTest : public ::testing::Test {
protected:
    std::string Path(std::string const& name) const { return m_dir / name; }
    qor::string<wchar_t> WPath(std::string const& name) const { return WideText(Path(name)); }
    std::string Read(std::string const& name) const { return testsupport::TempDir::ReadFile(Path(name)); }
    // Missing parents are made too, so "list/sub" yields both levels, and a directory that already
    // exists is no error.
    void MakeDir(std::string const& name) const { fs::create_directories(Path(name)); }
    // The target is stored as given and need not exist. A relative one is resolved from the link's
    // own directory, not from the working directory.
    void Link(std::string const& target, std::string const& name) const { fs::create_symlink(target, Path(name)); }

    testsupport::TempDir m_dir;
};

TEST_F(OsFileSystemTest, OpenModes)
{
    m_dir.WriteFile("old", "0123456789");
    struct Case {
        char const* name;
        unsigned mode;
        bool exists_before;
        bool opens;
        bool readable;
        bool writable;
        // False skips the content check. It does not claim that old bytes survive, which is why
        // the "write creates" row can leave it false.
        bool truncates;
    } const cases[] = {
        {"read existing", Os::mode_read, true, true, true, false, false},
        {"read missing", Os::mode_read, false, false, false, false, false},
        {"write creates", Os::mode_write, false, true, false, true, false},
        {"write truncates", Os::mode_write, true, true, false, true, true},
        {"read-write existing", Os::mode_read_write, true, true, true, true, false},
        {"read-write missing", Os::mode_read_write, false, false, false, false, false},
        {"create can write", Os::mode_create, false, true, true, true, false},
        {"create truncates", Os::mode_create, true, true, true, true, true},
        {"other modes read", 9, true, true, true, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // "old" gets its ten digits back for each row, since an earlier row may have emptied or
        // overwritten it. "new" is removed because the creating rows leave it behind.
        std::string const name = c.exists_before ? "old" : "new";
        if (c.exists_before)
            m_dir.WriteFile(name, "0123456789");
        else
            fs::remove(Path(name));
        Os::file_handle h = Os::file_open(WPath(name).c_str(), c.mode);
        ASSERT_EQ(h != Os::file_invalid_handle, c.opens);
        if (!c.opens)
            continue;
        char byte;
        // Only -1 counts as unreadable. A file that was just truncated gives 0 bytes at its end
        // and still passes as readable.
        EXPECT_EQ(Os::file_read(&byte, 1, h) != static_cast<size_t>(-1), c.readable);
        EXPECT_EQ(Os::file_write("w", 1, h) == 1, c.writable);
        EXPECT_TRUE(Os::file_close(h));
        // For "create truncates" the read gets nothing and the write lands at offset 0, leaving
        // "w". Had the digits survived, the read would have moved the position to 1 and the file
        // would hold "0w23456789".
        if (c.truncates) {
            EXPECT_EQ(Read(name), "w");
        }
    }
}

TEST_F(OsFileSystemTest, CreatedFilesGetPermissionBits0770UnderTheMask)
{
    // The mask belongs to the whole process. It is cleared so that the requested bits arrive
    // unchanged (a mask of 022 would turn 0770 into 0750), and put back before an assertion can
    // leave the test and pass the cleared mask on to later ones.
    mode_t const old = ::umask(0);
    Os::file_handle h = Os::file_open(WPath("perm").c_str(), Os::mode_write);
    ::umask(old);
    ASSERT_NE(h, Os::file_invalid_handle);
    Os::file_close(h);
    struct stat st;
    ASSERT_EQ(::stat(Path("perm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
}

TEST_F(OsFileSystemTest, ReadWriteSeekAndSize)
{
    Os::file_handle h = Os::file_open(WPath("f").c_str(), Os::mode_create);
    ASSERT_NE(h, Os::file_invalid_handle);
    EXPECT_EQ(Os::file_write("abcdef", 6, h), 6u);
    // The third argument picks the origin: 0 is the start, 1 the current position, 2 the end. The
    // result is the new offset from the start.
    EXPECT_EQ(Os::file_seek(h, 2, 0), 2);
    EXPECT_EQ(Os::file_size(h), 6);
    EXPECT_EQ(Os::file_seek(h, 0, 1), 2); // the size kept the position
    char buffer[8] = {};
    // From offset 2 only four of the six bytes remain, so asking for 8 gives a short count, not an
    // error. The next read gives 0, which is how the end of the file differs from the -1 of a
    // failure.
    EXPECT_EQ(Os::file_read(buffer, 8, h), 4u);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(Os::file_read(buffer, 8, h), 0u);
    // One byte before the end of six is offset 5.
    EXPECT_EQ(Os::file_seek(h, -1, 2), 5);
    // An unknown origin and an offset before the start are both refused with -1.
    EXPECT_EQ(Os::file_seek(h, 0, 7), -1);
    EXPECT_EQ(Os::file_seek(h, -10, 0), -1);
    EXPECT_TRUE(Os::file_flush(h));
    EXPECT_FALSE(Os::file_lock(h, 0, 0, 0));
    EXPECT_TRUE(Os::file_close(h));
    // Nothing may open a file between the two closes: the system could hand out the same
    // descriptor number again, and the stale handle would then reach the new file.
    EXPECT_FALSE(Os::file_close(h));
    EXPECT_EQ(Os::file_read(buffer, 1, h), static_cast<size_t>(-1));
    EXPECT_EQ(Os::file_write("x", 1, h), static_cast<size_t>(-1));
    EXPECT_EQ(Os::file_size(h), -1);
}

// A large file's stretches are written out as it grows; a stretch that
// cannot be is reported, since its error is gone from the writer's own sync.
TEST_F(OsFileSystemTest, WriteBehindWritesOutALargeFileAndReportsAStretchThatFails)
{
    Os::file_handle const h = Os::file_open(WPath("large").c_str(), Os::mode_create);
    ASSERT_NE(h, Os::file_invalid_handle);
    // 300 << 10 is 307200 bytes, so the file ends 300 KiB past the large-file threshold and the
    // range handed to file_write_behind counts as large.
    std::vector<char> const bytes(static_cast<std::size_t>(Os::large_file_size) + (300 << 10), 'x');
    ASSERT_EQ(Os::file_write(bytes.data(), bytes.size(), h), bytes.size());
    EXPECT_TRUE(Os::file_write_behind(h, 0, static_cast<Os::file_offset>(bytes.size())));
    EXPECT_TRUE(Os::file_close(h));
    EXPECT_EQ(Read("large").size(), bytes.size());
    // A pipe has no pages to write out.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // One byte below the threshold must succeed without trying the handle, since any attempt on a
    // pipe would fail. The next call, at exactly the threshold, does try.
    EXPECT_TRUE(Os::file_write_behind(ends[1], 0, Os::large_file_size - 1)) << "a small file is left alone";
    EXPECT_FALSE(Os::file_write_behind(ends[1], 0, Os::large_file_size));
    // errno has to be read before another library call can overwrite it.
    EXPECT_EQ(errno, ESPIPE) << "the stretch's error is the caller's to report";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(OsFileSystemTest, ExistenceFollowsLinks)
{
    m_dir.WriteFile("file", "x");
    MakeDir("dir");
    Link(Path("file"), "to_file");
    Link(Path("dir"), "to_dir");
    // The link itself is present but its target is not, so every check below must say false for
    // it.
    Link(Path("nowhere"), "dangling");
    struct Case {
        char const* name;
        bool file;
        bool file_or_directory;
        bool directory;
    } const cases[] = {
        {"file", true, true, false},   {"dir", false, true, true},        {"to_file", true, true, false},
        {"to_dir", false, true, true}, {"dangling", false, false, false}, {"missing", false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // With false as second argument only a file counts; with true a directory does as well.
        // The wide and narrow overloads have to agree.
        EXPECT_EQ(Os::file_exists(WPath(c.name).c_str(), false), c.file);
        EXPECT_EQ(Os::file_exists(WPath(c.name).c_str(), true), c.file_or_directory);
        EXPECT_EQ(Os::file_exists(Path(c.name).c_str(), true), c.file_or_directory);
        EXPECT_EQ(Os::is_directory(WPath(c.name).c_str()), c.directory);
        EXPECT_EQ(Os::is_directory(Path(c.name).c_str()), c.directory);
    }
    // The cast picks the wide overload, as a bare nullptr would fit both. Null is answered with
    // false.
    EXPECT_FALSE(Os::is_directory(static_cast<wchar_t const*>(nullptr)));
}

TEST_F(OsFileSystemTest, DeleteRemovesFilesAndLinksButNotDirectories)
{
    m_dir.WriteFile("file", "x");
    MakeDir("dir");
    Link(Path("dir"), "link");
    // Deletion acts on the link, not on what it points to, so the directory behind it survives.
    EXPECT_TRUE(Os::file_delete(WPath("link").c_str()));
    EXPECT_TRUE(fs::is_directory(Path("dir")));
    // The directory is empty, so the refusal is due to its kind and not to its contents.
    EXPECT_FALSE(Os::file_delete(WPath("dir").c_str()));
    EXPECT_TRUE(Os::file_delete(Path("file").c_str()));
    EXPECT_FALSE(Os::file_delete(WPath("file").c_str()));
}

TEST_F(OsFileSystemTest, TouchSetsTimesButNeverCreates)
{
    m_dir.WriteFile("file", "x");
    // Without this back-dating the new file would already be recent and the check after the touch
    // would prove nothing. One hour of slack there absorbs coarse file times.
    fs::last_write_time(Path("file"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_TRUE(Os::file_touch(WPath("file").c_str()));
    EXPECT_GT(fs::last_write_time(Path("file")), fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_FALSE(Os::file_touch(WPath("missing").c_str()));
    EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(OsFileSystemTest, UniquePathnameSkipsNamesInUseAndClaimsItsName)
{
    // A file takes number 1 and a directory number 2, so either kind blocks a name and the first
    // free one is 3.
    m_dir.WriteFile("zub_temp_1", "");
    MakeDir("zub_temp_2");
    qor::string<wchar_t> const path = Os::make_unique_pathname(WideText(m_dir.Path()).c_str());
    EXPECT_EQ(path, WPath("zub_temp_3"));
    EXPECT_TRUE(fs::exists(Path("zub_temp_3"))); // claimed, so nobody else gets it
    EXPECT_EQ(Os::make_unique_pathname(WideText(m_dir.Path()).c_str()), WPath("zub_temp_4"));
    // An empty string is the failure result, here because the directory does not exist.
    EXPECT_EQ(Os::make_unique_pathname(WPath("missing").c_str()), L"");
}

TEST_F(OsFileSystemTest, AReplacementIsMadeBesideAPlainFileWithItsMode)
{
    m_dir.WriteFile("image", "old");
    ::chmod(Path("image").c_str(), 0640);
    // The replacement goes into the image's own directory, so the later rename stays within one
    // directory. It already carries the image's mode, 0640, which the rename then brings along.
    qor::string<wchar_t> const replacement = Os::make_replacement_pathname(WPath("image").c_str());
    ASSERT_EQ(replacement, WPath("zub_temp_1"));
    struct stat st {};
    ASSERT_EQ(::stat(Path("zub_temp_1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    m_dir.WriteFile("zub_temp_1", "new");
    EXPECT_TRUE(Os::file_rename(replacement.c_str(), WPath("image").c_str()));
    EXPECT_EQ(Read("image"), "new");
    EXPECT_FALSE(fs::exists(Path("zub_temp_1")));

    // A rename would change more than the contents of these, or has no file to replace.
    Link("image", "link");
    // A hard link gives the file two names. Renaming over "image" would leave "second name" with
    // the old contents, so both names are refused.
    ASSERT_EQ(::link(Path("image").c_str(), Path("second name").c_str()), 0);
    MakeDir("directory");
    for (char const* name : {"link", "image", "second name", "directory", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Os::make_replacement_pathname(WPath(name).c_str()), L"");
    }
    // A refusal must not leave a claimed name behind.
    EXPECT_FALSE(fs::exists(Path("zub_temp_1")));
}

TEST_F(OsFileSystemTest, UniquePathnamesDifferAcrossThreads)
{
    constexpr int threads = 8, each = 25;
    std::vector<std::vector<qor::string<wchar_t>>> names(threads);
    std::vector<std::thread> workers;
    qor::string<wchar_t> const dir = WideText(m_dir.Path());
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each worker appends to its own names[t], and the outer vector was sized beforehand,
            // so no lock is needed. t is captured by value because the loop goes on changing it.
            for (int i = 0; i < each; ++i)
                names[t].push_back(Os::make_unique_pathname(dir.c_str()));
        });
    for (auto& w : workers)
        w.join();
    std::set<qor::string<wchar_t>> all;
    for (auto const& list : names)
        all.insert(list.begin(), list.end());
    // The set drops duplicates, so fewer than 8 * 25 = 200 entries means that two calls got the
    // same name. A single failed call would still count as one distinct entry, hence the separate
    // check for the empty string.
    EXPECT_EQ(all.size(), size_t(threads * each));
    EXPECT_EQ(all.count(L""), 0u);
}

TEST_F(OsFileSystemTest, ListsEveryEntryWithItsKind)
{
    MakeDir("list/sub");
    m_dir.WriteFile("list/file", "x");
    // The relative target resolves to list/file, a real file, yet the entry has to be reported as
    // a link.
    Link("file", "list/link");
    ASSERT_EQ(::mkfifo(Path("list/pipe").c_str(), 0600), 0);
    Os::directory_entry entry;
    // A successful directory_first already fills in the first entry, so the loop below must record
    // before it advances. -1 means that no listing was opened.
    long h = Os::directory_first(WPath("list").c_str(), entry);
    ASSERT_NE(h, -1);
    EXPECT_EQ(entry.path, WPath("list") + L"/");
    // Directory order is unspecified, so entries are collected by name and compared as a map.
    std::map<qor::string<wchar_t>, int32_t> seen;
    do
        seen[entry.name] = entry.type;
    while (Os::directory_next(h, entry));
    EXPECT_FALSE(Os::directory_next(h, entry)); // stays at the end
    EXPECT_TRUE(Os::directory_close(h));
    EXPECT_EQ(entry.path, WPath("list") + L"/");
    // "." and ".." are reported like other entries, so a caller that descends into directories has
    // to skip them.
    std::map<qor::string<wchar_t>, int32_t> const expected = {
        {L".", Os::entry_directory}, {L"..", Os::entry_directory}, {L"sub", Os::entry_directory},
        {L"file", Os::entry_file},   {L"link", Os::entry_link},    {L"pipe", Os::entry_pipe},
    };
    EXPECT_EQ(seen, expected);

    Os::directory_entry trailing;
    h = Os::directory_first(WideText(Path("list") + "/").c_str(), trailing);
    ASSERT_NE(h, -1);
    EXPECT_EQ(trailing.path, WPath("list") + L"//"); // always appended
    Os::directory_close(h);

    EXPECT_EQ(Os::directory_first(WPath("missing").c_str(), entry), -1);
    m_dir.WriteFile("plain", "");
    EXPECT_EQ(Os::directory_first(WPath("plain").c_str(), entry), -1);
}

TEST_F(OsFileSystemTest, MakeTopCreatesOneDirectory)
{
    // True demands a new directory, while false also accepts one that is already there. A missing
    // parent is not created in the "a/b" case.
    EXPECT_TRUE(Os::directory_make_top(WPath("one").c_str(), true));
    EXPECT_TRUE(fs::is_directory(Path("one")));
    EXPECT_TRUE(Os::directory_make_top(WPath("one").c_str(), false));
    EXPECT_FALSE(Os::directory_make_top(WPath("one").c_str(), true));
    EXPECT_FALSE(Os::directory_make_top(WPath("a/b").c_str(), false));
    m_dir.WriteFile("file", "");
    EXPECT_FALSE(Os::directory_make_top(WPath("file").c_str(), false)); // a file is no directory
}

TEST_F(OsFileSystemTest, CopyFileReplacesTheDestination)
{
    m_dir.WriteFile("src", "new contents");
    m_dir.WriteFile("dst", "old");
    ::chmod(Path("src").c_str(), 0640);
    // The destination comes first and the source second. The destination takes on the source's
    // permission bits as well as its contents.
    EXPECT_TRUE(Os::copy_file(WPath("dst").c_str(), WPath("src").c_str()));
    EXPECT_EQ(Read("dst"), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(Path("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_FALSE(Os::copy_file(WPath("dst").c_str(), WPath("missing").c_str()));
    EXPECT_EQ(Read("dst"), "new contents"); // left whole
    MakeDir("dir");
    EXPECT_FALSE(Os::copy_file(WPath("dst").c_str(), WPath("dir").c_str()));
    EXPECT_FALSE(Os::copy_file(WPath("no/such/dir/file").c_str(), WPath("src").c_str()));
    // The three are src, dst and dir. A temporary file left by a failed copy would raise the
    // count.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 3); // no leftovers
}

TEST_F(OsFileSystemTest, FastCopyBecomesOrGoesInsideTheDestination)
{
    MakeDir("src/deep/er");
    m_dir.WriteFile("src/a", "A");
    m_dir.WriteFile("src/deep/er/b", "B");
    // "copy" does not exist yet, so it becomes the copy of src. "existing" does exist further
    // down, so the tree lands in existing/src.
    EXPECT_TRUE(Os::fast_directory_copy(WPath("copy").c_str(), WPath("src").c_str()));
    EXPECT_EQ(Read("copy/a"), "A");
    EXPECT_EQ(Read("copy/deep/er/b"), "B");

    MakeDir("existing");
    EXPECT_TRUE(Os::fast_directory_copy(WPath("existing").c_str(), WPath("src").c_str()));
    EXPECT_EQ(Read("existing/src/a"), "A");
    EXPECT_EQ(Read("existing/src/deep/er/b"), "B");

    EXPECT_FALSE(Os::fast_directory_copy(WPath("other").c_str(), WPath("missing").c_str()));
    m_dir.WriteFile("file", "");
    EXPECT_FALSE(Os::fast_directory_copy(WPath("file").c_str(), WPath("src").c_str()));
}

TEST_F(OsFileSystemTest, FastCopyNeverFollowsLinksOutOfTheTree)
{
    MakeDir("outside/secret");
    m_dir.WriteFile("outside/secret/key", "k");
    MakeDir("src");
    m_dir.WriteFile("src/a", "A");
    // One link leads to a directory and one to a file, both outside src. They must be copied as
    // links with their target text unchanged; following them would pull outside contents into the
    // copy.
    Link(Path("outside/secret"), "src/escape");
    Link(Path("outside/secret/key"), "src/keylink");
    EXPECT_TRUE(Os::fast_directory_copy(WPath("copy").c_str(), WPath("src").c_str()));
    EXPECT_TRUE(fs::is_symlink(Path("copy/escape")));
    EXPECT_EQ(fs::read_symlink(Path("copy/escape")), Path("outside/secret"));
    EXPECT_TRUE(fs::is_symlink(Path("copy/keylink")));
    EXPECT_EQ(Read("copy/a"), "A");
}

TEST_F(OsFileSystemTest, FastCopyDoesNotCopyATreeIntoItself)
{
    MakeDir("src/sub");
    m_dir.WriteFile("src/sub/f", "F");
    // The copy lands inside the source: it must not copy itself without end.
    EXPECT_TRUE(Os::fast_directory_copy(WPath("src/sub").c_str(), WPath("src").c_str()));
    // src/sub exists, so the copy goes to src/sub/src. It holds what was in the source beforehand,
    // and a further src below it would mean that the copy had picked up its own output.
    EXPECT_EQ(Read("src/sub/src/sub/f"), "F");
    EXPECT_FALSE(fs::exists(Path("src/sub/src/sub/src")));
}

TEST_F(OsFileSystemTest, FastCopyDoesNotWriteThroughLinksInTheDestination)
{
    MakeDir("src");
    m_dir.WriteFile("src/a", "A");
    m_dir.WriteFile("victim", "untouched");
    // dest exists, so the copy goes into dest/src, where a link named "a" already waits. Opening
    // that name for writing would put "A" into victim; the link has to be replaced by a plain
    // file.
    MakeDir("dest/src");
    Link(Path("victim"), "dest/src/a");
    EXPECT_TRUE(Os::fast_directory_copy(WPath("dest").c_str(), WPath("src").c_str()));
    EXPECT_FALSE(fs::is_symlink(Path("dest/src/a")));
    EXPECT_EQ(Read("dest/src/a"), "A");
    EXPECT_EQ(Read("victim"), "untouched");
}

} // namespace
