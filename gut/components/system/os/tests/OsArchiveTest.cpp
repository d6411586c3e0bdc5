#include "system/os/osarchive.h"

#include "testsupport/system/HostileArchive.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::TempDir;

// Runs an installed peer (GNU tar, gzip, Python) by its path in /usr/bin.
int RunPeer(std::string const& program, std::vector<std::string> const& arguments, std::string* output = nullptr)
{
    std::string ignored;
    return testsupport::RunPeerProgram("/usr/bin/" + program, arguments, output ? *output : ignored);
}

qor::string<wchar_t> Wide(std::string const& text)
{
    return qor::string<wchar_t>(text.c_str());
}

// Every entry below a directory: a file's content, "<dir>" for a directory,
// "<link>" for anything else.
std::map<std::string, std::string> FileTree(std::string const& root)
{
    std::map<std::string, std::string> tree;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        std::string const rel = entry.path().lexically_relative(root).string();
        if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory()))
            tree[rel] = "<link>";
        else if (entry.is_directory())
            tree[rel] = "<dir>";
        else
            tree[rel] = TempDir::ReadFile(entry.path().string());
    }
    return tree;
}

bool Logged(testsupport::ScopedLogRecorder const& log, std::string const& text)
{
    std::vector<std::string> const texts = log->Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](std::string const& t) { return t.find(text) != std::string::npos; });
}

using Next = Os::Archive::Next;

// Extracts entry after entry, going on after refused ones, and answers the
// names given back, "!" for each entry that failed, and "<end>" when the
// archive ended whole. A damaged stream fails every call after the first
// failure: a second failure in a row ends the walk.
std::vector<std::string> ExtractAll(Os::Archive& archive, std::string const& target)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        qor::string<wchar_t> name = L"<unchanged>";
        Next const next = archive.ExtractNext(Wide(target).c_str(), name);
        if (next == Next::End) {
            EXPECT_EQ(name, L"<unchanged>");
            names.push_back("<end>");
            break;
        }
        if (next == Next::Failed) {
            EXPECT_TRUE(name.empty());
            if (!names.empty() && names.back() == "!")
                break;
        }
        names.push_back(next == Next::Entry ? qor::string<char>(name.c_str()) : std::string("!"));
    }
    return names;
}

class OsArchiveTest : public ::testing::Test {
protected:
    // A show tree with a binary file, an empty file and names beyond the 100
    // characters of a plain tar header.
    void MakeShow()
    {
        std::string binary;
        for (int i = 0; i < 5000; ++i)
            binary.push_back(static_cast<char>(i * 7 % 256));
        fs::create_directories(m_dir / "src/show/sub");
        fs::create_directories(m_dir / "src/show/" + LongDirectory());
        m_dir.WriteFile("src/show/a.txt", "first file\n");
        m_dir.WriteFile("src/show/sub/b.bin", binary);
        m_dir.WriteFile("src/show/sub/empty", "");
        m_dir.WriteFile("src/show/" + LongDirectory() + "/" + std::string(120, 'f') + ".txt", "deep\n");
    }
    static std::string LongDirectory() { return std::string(90, 'd'); }

    TempDir m_dir;
};

TEST_F(OsArchiveTest, GnuTarListsAndExtractsWhatIsWrittenHere)
{
    MakeShow();
    // The name says plain tar; the archive is compressed all the same.
    std::string const path = m_dir / "show.tar";
    m_dir.WriteFile("show.tar", std::string(100000, 'x'));
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Create());
    ASSERT_TRUE(archive.Add(Wide(m_dir / "src").c_str(), L"show"));
    ASSERT_TRUE(archive.Close());
    std::string const bytes = TempDir::ReadFile(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");

    std::string listing;
    ASSERT_EQ(RunPeer("tar", {"-tzf", path}, &listing), 0);
    // The directory comes before what is below it.
    EXPECT_EQ(listing.rfind("show/\n", 0), 0u) << listing;
    EXPECT_THAT(listing, HasSubstr("show/" + LongDirectory() + "/" + std::string(120, 'f') + ".txt\n"));

    fs::create_directories(m_dir / "gnu");
    ASSERT_EQ(RunPeer("tar", {"-xzf", path, "-C", m_dir / "gnu"}), 0);
    EXPECT_EQ(FileTree(m_dir / "gnu/show"), FileTree(m_dir / "src/show"));
}

TEST_F(OsArchiveTest, ArchivesOfGnuTarAreReadCompressedAndPlain)
{
    MakeShow();
    for (std::string const flags : {"-czf", "-cf"}) {
        SCOPED_TRACE(flags);
        std::string const path = m_dir / ("gnu" + flags);
        ASSERT_EQ(RunPeer("tar", {flags, path, "-C", m_dir / "src", "show"}), 0);
        std::string const target = m_dir / ("out" + flags);
        Os::Archive archive(Wide(path));
        ASSERT_TRUE(archive.Open());
        std::vector<std::string> const names = ExtractAll(archive, target);
        EXPECT_EQ(std::count(names.begin(), names.end(), "!"), 0);
        EXPECT_EQ(names.back(), "<end>");
        EXPECT_THAT(names, ::testing::Contains("show/" + LongDirectory() + "/" + std::string(120, 'f') + ".txt"));
        EXPECT_EQ(FileTree(target + "/show"), FileTree(m_dir / "src/show"));
        // At the end the name is left alone, again and again.
        qor::string<wchar_t> name = L"kept";
        EXPECT_EQ(archive.ExtractNext(Wide(target).c_str(), name), Next::End);
        EXPECT_EQ(name, L"kept");
        archive.Close();
    }
}

TEST_F(OsArchiveTest, AnEmptyArchiveHoldsOnlyTheEndMarker)
{
    std::string const path = m_dir / "empty.tgz";
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Create());
    ASSERT_TRUE(archive.Close());
    EXPECT_TRUE(archive.Close()); // a second Close does nothing
    std::string plain;
    ASSERT_EQ(RunPeer("gzip", {"-dc", path}, &plain), 0);
    EXPECT_EQ(plain, std::string(1024, '\0'));

    // Opening and closing writes nothing.
    ASSERT_TRUE(archive.Open());
    archive.Close();
    EXPECT_EQ(fs::file_size(path), TempDir::ReadFile(path).size());
    std::string again;
    ASSERT_EQ(RunPeer("gzip", {"-dc", path}, &again), 0);
    EXPECT_EQ(again, plain);
}

TEST_F(OsArchiveTest, ExtractSearchesForwardForTheExactName)
{
    fs::create_directories(m_dir / "src");
    for (std::string const name : {"a", "b", "c"})
        m_dir.WriteFile("src/" + name, "content of " + name);
    std::string const path = m_dir / "abc.tgz";
    ASSERT_EQ(RunPeer("tar", {"-czf", path, "-C", m_dir / "src", "./a", "b", "c"}), 0);
    std::string const target = m_dir / "out";

    testsupport::ScopedLogRecorder log;
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Open());
    // Stored as "./a": "a" is not that name.
    EXPECT_FALSE(archive.Extract(Wide(target).c_str(), L"a"));
    EXPECT_TRUE(Logged(log, "File a not found for archive " + path + " (system error code "));

    ASSERT_TRUE(archive.Open());
    EXPECT_TRUE(archive.Extract(Wide(target).c_str(), L"c"));
    EXPECT_EQ(TempDir::ReadFile(target + "/c"), "content of c");
    // "b" lies behind the position now.
    EXPECT_FALSE(archive.Extract(Wide(target).c_str(), L"b"));
    EXPECT_FALSE(fs::exists(target + "/b"));

    ASSERT_TRUE(archive.Open());
    EXPECT_TRUE(archive.Extract(Wide(target).c_str(), L"b"));
    EXPECT_EQ(TempDir::ReadFile(target + "/b"), "content of b");
}

TEST_F(OsArchiveTest, ProgressRunsOverTheCompressedFile)
{
    MakeShow();
    std::string const path = m_dir / "show.tgz";
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Create());
    ASSERT_TRUE(archive.Add(Wide(m_dir / "src").c_str(), L"show"));
    ASSERT_TRUE(archive.Close());

    ASSERT_TRUE(archive.Open());
    std::uint64_t const size = archive.GetSize();
    EXPECT_EQ(size, fs::file_size(path));
    std::uint64_t last = 0;
    qor::string<wchar_t> name;
    while (archive.ExtractNext(Wide(m_dir / "out").c_str(), name) == Next::Entry) {
        std::uint64_t const offset = archive.GetOffset();
        EXPECT_GE(offset, last);
        EXPECT_LE(offset, size);
        last = offset;
    }
    EXPECT_GT(last, 0u);
    archive.Close();

    testsupport::ScopedLogRecorder log;
    EXPECT_EQ(archive.GetSize(), 0u);
    EXPECT_EQ(archive.GetOffset(), 0u);
    EXPECT_FALSE(archive.Add(Wide(m_dir / "src").c_str(), L"show"));
    EXPECT_EQ(archive.ExtractNext(L"/nowhere", name), Next::Failed);
    EXPECT_TRUE(Logged(log, "Null handle for archive " + path + " (system error code "));
}

// An archive ends only at the tar end marker with a compressed stream whose
// trailer checks: libtar alone takes the end of the data for the end of the
// archive, so a cut on a block boundary would pass for a whole archive.
TEST_F(OsArchiveTest, ACutOrCorruptedArchiveFailsWhereAWholeOneEnds)
{
    MakeShow();
    std::string const path = m_dir / "whole.tgz";
    Os::Archive writer(Wide(path));
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.Add(Wide(m_dir / "src").c_str(), L"show"));
    ASSERT_TRUE(writer.Close());
    std::string const compressed = TempDir::ReadFile(path);
    std::string plain;
    ASSERT_EQ(RunPeer("gzip", {"-dc", path}, &plain), 0);
    // libtar ends its archives with the two zero blocks alone.
    ASSERT_EQ(plain.substr(plain.size() - 1024), std::string(1024, '\0'));
    std::size_t const size = compressed.size();
    auto flipped = [&](std::size_t at) {
        std::string bytes = compressed;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        return bytes;
    };

    struct Case {
        char const* name;
        std::string bytes;
        bool compress; // gzip'd whole here, so that only the tar stream is cut
        bool whole;
    };
    Case const cases[] = {
        {"whole", compressed, false, true},
        {"compressed, cut in the gzip header", compressed.substr(0, 6), false, false},
        {"compressed, cut in the middle", compressed.substr(0, size / 2), false, false},
        {"compressed, cut before the trailer", compressed.substr(0, size - 8), false, false},
        {"compressed, cut in the trailer's length", compressed.substr(0, size - 2), false, false},
        {"compressed, check corrupted", flipped(size - 6), false, false},
        {"compressed, length corrupted", flipped(size - 1), false, false},
        {"compressed, data corrupted", flipped(size / 2), false, false},
        {"plain, whole", plain, false, true},
        {"plain, cut on a block boundary before the end marker", plain.substr(0, plain.size() - 1024), false, false},
        {"plain, with one end block", plain.substr(0, plain.size() - 512), false, false},
        {"plain, cut inside a block", plain.substr(0, plain.size() - 1024 - 100), false, false},
        {"compressed whole, tar cut on a block boundary", plain.substr(0, plain.size() - 1024), true, false},
        {"compressed whole, tar with one end block", plain.substr(0, plain.size() - 512), true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input = dir.WriteFile("input", c.bytes);
        if (c.compress) {
            ASSERT_EQ(RunPeer("gzip", {"-n", input}), 0);
            input += ".gz";
        }
        testsupport::ScopedLogRecorder log;
        Os::Archive archive(Wide(input));
        ASSERT_TRUE(archive.Open());
        std::vector<std::string> const names = ExtractAll(archive, dir / "target");
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), c.whole ? "<end>" : "!");
        if (!c.whole) {
            // And it stays so.
            qor::string<wchar_t> name = L"x";
            EXPECT_EQ(archive.ExtractNext(Wide(dir / "target").c_str(), name), Next::Failed);
        }
        archive.Close();
    }
}

TEST_F(OsArchiveTest, CreateNewNeverTakesAnExistingFile)
{
    std::string const path = m_dir.WriteFile("taken.tgz", "someone else's");
    Os::Archive archive(Wide(path));
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(archive.CreateNew());
    EXPECT_TRUE(Logged(log, "Creation failure for archive " + path + " (system error code 17)"));
    EXPECT_EQ(TempDir::ReadFile(path), "someone else's");
    ::symlink(path.c_str(), (m_dir / "link.tgz").c_str());
    archive.SetName(Wide(m_dir / "link.tgz"));
    EXPECT_FALSE(archive.CreateNew());
    EXPECT_EQ(TempDir::ReadFile(path), "someone else's");

    archive.SetName(Wide(m_dir / "new.tgz"));
    ASSERT_TRUE(archive.CreateNew());
    EXPECT_TRUE(archive.Close());
    std::string plain;
    ASSERT_EQ(RunPeer("gzip", {"-dc", m_dir / "new.tgz"}, &plain), 0);
    EXPECT_EQ(plain, std::string(1024, '\0'));
}

TEST_F(OsArchiveTest, FailuresNameTheFileAndTheSystemError)
{
    testsupport::ScopedLogRecorder log;
    std::string const missing = m_dir / "missing.tgz";
    Os::Archive reader(Wide(missing));
    EXPECT_FALSE(reader.Open());
    EXPECT_TRUE(Logged(log, "System error 2 opening path " + missing));
    EXPECT_TRUE(Logged(log, "Open failure for archive " + missing + " (system error code 2)"));
    EXPECT_EQ(reader.GetSize(), 0u);

    Os::Archive writer(Wide(m_dir / "w.tgz"));
    ASSERT_TRUE(writer.Create());
    EXPECT_FALSE(writer.Add(Wide(m_dir.Path()).c_str(), L"nothing-here"));
    EXPECT_TRUE(Logged(log, "Append of file " + (m_dir / "nothing-here") + " failure for archive " + (m_dir / "w.tgz") +
                                " (system error code 2)"));
    // The archive stays open for further adds.
    m_dir.WriteFile("there", "x");
    EXPECT_TRUE(writer.Add(Wide(m_dir.Path()).c_str(), L"there"));
    EXPECT_TRUE(writer.Close());

    Os::Archive nowhere(L"/proc/no/such/dir/x.tgz");
    EXPECT_FALSE(nowhere.Create());
    EXPECT_TRUE(Logged(log, "Creation failure for archive /proc/no/such/dir/x.tgz"));
}

// Hostile archives, built the way an attacker's tool would: whatever they
// hold, nothing lands outside the target, no link or device is made, no
// set-id bit or foreign owner is restored, and each refusal is reported.
struct HostileCase {
    char const* name;
    std::vector<std::string> entries;        // as ExtractAll gives them back
    std::map<std::string, std::string> tree; // the target afterwards
};

void PrintTo(HostileCase const& c, std::ostream* out)
{
    *out << c.name;
}

class OsArchiveHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(OsArchiveHostileTest, NothingLandsOutsideTheTarget)
{
    HostileCase const& c = GetParam();
    TempDir dir;
    std::string const outside = dir / "outside";
    std::string const target = dir / "target";
    fs::create_directories(outside);
    fs::create_directories(target);
    dir.WriteFile("outside/victim", "victim");
    // Links a user may have left in the target before.
    if (std::string(c.name) == "existing-link")
        fs::create_directory_symlink(outside, target + "/link");
    if (std::string(c.name) == "replace-link")
        fs::create_symlink(outside + "/victim", target + "/pre");
    std::string const path = dir / "hostile.tgz";
    ASSERT_TRUE(testsupport::WriteHostileArchive(path, c.name, outside));

    testsupport::ScopedLogRecorder log;
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Open());
    std::vector<std::string> entries = c.entries;
    entries.push_back("<end>");
    EXPECT_EQ(ExtractAll(archive, target), entries);
    archive.Close();

    std::map<std::string, std::string> expectedTree = c.tree;
    expectedTree["before"] = "kept";
    expectedTree["after"] = "kept";
    if (std::string(c.name) == "existing-link")
        expectedTree["link"] = "<link>"; // left as the user made it
    EXPECT_EQ(FileTree(target), expectedTree);
    EXPECT_EQ(FileTree(outside), (std::map<std::string, std::string>{{"victim", "victim"}}));
    EXPECT_FALSE(fs::exists(dir / "escaped"));
    if (std::count(c.entries.begin(), c.entries.end(), "!") > 0) {
        EXPECT_TRUE(Logged(log, " refused"));
        EXPECT_TRUE(Logged(log, "File extract failure"));
    }
    for (auto const& [name, content] : FileTree(target)) {
        struct stat st {};
        ASSERT_EQ(::lstat((target + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << name;
        EXPECT_EQ(st.st_uid, ::geteuid()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OsArchiveHostileTest,
                         ::testing::Values(HostileCase{"traversal", {"before", "!", "after"}, {}},
                                           HostileCase{"inner-traversal", {"before", "!", "after"}, {}},
                                           HostileCase{"absolute", {"before", "!", "after"}, {}},
                                           // The link is refused; the file then lands in a real directory.
                                           HostileCase{"symlink-then-file",
                                                       {"before", "!", "link/escaped", "after"},
                                                       {{"link", "<dir>"}, {"link/escaped", "evil"}}},
                                           HostileCase{"hard-link", {"before", "!", "after"}, {}},
                                           HostileCase{"inner-hard-link", {"before", "!", "after"}, {}},
                                           HostileCase{"device", {"before", "!", "after"}, {}},
                                           HostileCase{"fifo", {"before", "!", "after"}, {}},
                                           HostileCase{"set-uid", {"before", "tool", "after"}, {{"tool", "#!"}}},
                                           HostileCase{"existing-link", {"before", "!", "after"}, {}},
                                           // The link is replaced, not written through.
                                           HostileCase{"replace-link", {"before", "pre", "after"}, {{"pre", "new"}}}),
                         [](::testing::TestParamInfo<HostileCase> const& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// GNU long-name and long-link headers whose stated size is no name's: libtar
// would allocate that size before reading a byte of it. Built by hand, since
// no tar tool writes them: "before", the case's header with one block of
// data, an entry named by it where it is valid, "after".
constexpr char const* LongNameBuilder = R"(
import gzip, sys, tarfile
out, case = sys.argv[1], sys.argv[2]
def entry(name, data):
    ti = tarfile.TarInfo(name); ti.size = len(data)
    return ti.tobuf(tarfile.GNU_FORMAT) + data.ljust(512, b"\0")
def header(kind, size, field=None):
    ti = tarfile.TarInfo("././@LongLink"); ti.type = kind; ti.size = size
    h = bytearray(ti.tobuf(tarfile.GNU_FORMAT))
    if field is not None:
        h[124:136] = field; h[148:156] = b" " * 8; h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)
name = ("n" * 200 + "/") * 2 + "file"
body = entry("before", b"kept")
if case == "huge-long-name": body += header(tarfile.GNUTYPE_LONGNAME, 0o17777777777) + b"x" * 512
if case == "huge-long-link": body += header(tarfile.GNUTYPE_LONGLINK, 0o17777777777) + b"x" * 512
if case == "name-over-the-cap": body += header(tarfile.GNUTYPE_LONGNAME, 4097) + b"x" * 512
if case == "signed-size": body += header(tarfile.GNUTYPE_LONGNAME, 0, b"-1".ljust(12, b"\0")) + b"x" * 512
if case == "unterminated-size": body += header(tarfile.GNUTYPE_LONGNAME, 0, b"0" * 11 + b"1") + b"x" * 512
if case == "name-at-the-cap":
    body += header(tarfile.GNUTYPE_LONGNAME, 4096) + name.encode().ljust(4096, b"\0") + entry("short", b"long")
body += entry("after", b"kept") + b"\0" * 1024
open(out, "wb").write(gzip.compress(body))
)";

// The process's virtual size in KiB.
std::uint64_t VirtualSizeKiB()
{
    std::string const status = TempDir::ReadFile("/proc/self/status");
    std::size_t const at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7));
}

TEST(OsArchiveLongNameTest, AHeaderStatingAHugeNameIsRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        char const* name;
        std::vector<std::string> entries;
    };
    std::string const name = std::string(200, 'n') + "/" + std::string(200, 'n') + "/file";
    // A refused header ends the walk: the stream is out of step after it.
    for (Case const& c :
         {Case{"huge-long-name", {"before", "!"}}, Case{"huge-long-link", {"before", "!"}},
          Case{"name-over-the-cap", {"before", "!"}}, Case{"signed-size", {"before", "!"}},
          Case{"unterminated-size", {"before", "!"}}, Case{"name-at-the-cap", {"before", name, "after", "<end>"}}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string const path = dir / "long.tgz";
        ASSERT_EQ(RunPeer("python3", {"-c", LongNameBuilder, path, c.name}), 0);
        testsupport::ScopedLogRecorder log;
        Os::Archive archive(Wide(path));
        ASSERT_TRUE(archive.Open());
        std::uint64_t const before = VirtualSizeKiB();
        EXPECT_EQ(ExtractAll(archive, dir / "target"), c.entries);
        // libtar keeps what it took for a header's long name until Close.
        EXPECT_LT(VirtualSizeKiB(), before + 256 * 1024);
        archive.Close();
        bool const refused = c.entries.back() == "!";
        EXPECT_EQ(Logged(log, "refused"), refused);
        if (!refused) {
            EXPECT_EQ(TempDir::ReadFile(dir / ("target/" + name)), "long");
        }
    }
}

// One old-style entry (type '\0', no magic) with its data, its fields
// written as given: the name of up to 100 bytes unterminated when full, and
// the mode field's 8 bytes.
std::string OldStyleEntry(std::string const& name, std::string const& mode, std::string const& data)
{
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, mode.size(), mode);
    header.replace(108, 8, std::string("0000000", 8));
    header.replace(116, 8, std::string("0000000", 8));
    char number[13];
    std::snprintf(number, sizeof number, "%011o", static_cast<unsigned>(data.size()));
    header.replace(124, 12, std::string(number, 12));
    header.replace(136, 12, std::string("00000000000", 12));
    header.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    std::snprintf(number, sizeof number, "%06o", sum);
    header.replace(148, 8, std::string(number, 6) + std::string(1, '\0') + " ");
    std::string padded = data;
    padded.resize((data.size() + 511) / 512 * 512, '\0');
    return header + padded;
}

// An old-style entry is a directory when its name, read within its 100
// bytes, ends in '/'. A name of the full 100 bytes has no zero byte after
// it: what follows in the header (here a mode field ending in '/') must not
// decide, for the directory case nor for the mode.
TEST(OsArchiveOldStyleTest, ANameOfAllHundredBytesIsReadWithinItsField)
{
    std::string const file(100, 'f');
    std::string const directory = std::string(99, 'd') + "/";
    struct Case {
        char const* name;
        std::string entry;
        std::map<std::string, std::string> tree;
        mode_t mode;
    };
    Case const cases[] = {
        {"a file whose mode field ends in a slash",
         OldStyleEntry(file, std::string("000640/\0", 8), "body"),
         {{file, "body"}},
         0640},
        {"a directory named by its last byte",
         OldStyleEntry(directory, std::string("0000750\0", 8), ""),
         {{std::string(99, 'd'), "<dir>"}},
         0750},
        {"a short name", OldStyleEntry("short", std::string("0000604\0", 8), "x"), {{"short", "x"}}, 0604},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.WriteFile("old.tar", c.entry + std::string(1024, '\0'));
        Os::Archive archive(Wide(dir / "old.tar"));
        ASSERT_TRUE(archive.Open());
        std::vector<std::string> const names = ExtractAll(archive, dir / "target");
        archive.Close();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_NE(names[0], "!");
        EXPECT_EQ(names[1], "<end>");
        EXPECT_EQ(FileTree(dir / "target"), c.tree);
        struct stat st {};
        ASSERT_EQ(::stat((dir / ("target/" + c.tree.begin()->first)).c_str(), &st), 0);
        // A directory keeps full access for its owner, so that its entries can be written.
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? c.mode | 0700 : c.mode);
    }
}

// The archive's end is a plain line, not a failure with a system error.
TEST(OsArchiveOldStyleTest, TheEndOfTheArchiveIsAPlainDebugLine)
{
    TempDir dir;
    dir.WriteFile("one.tar", OldStyleEntry("one", std::string("0000644\0", 8), "1") + std::string(1024, '\0'));
    testsupport::ScopedLogRecorder log;
    Os::ArchiveLogContext();
    testsupport::ScopedLogMask debug("Os.Archive", Os::Log::All);
    Os::Archive archive(Wide(dir / "one.tar"));
    ASSERT_TRUE(archive.Open());
    EXPECT_EQ(ExtractAll(archive, dir / "target"), (std::vector<std::string>{"one", "<end>"}));
    archive.Close();
    std::vector<testsupport::LogRecord> const records = log->Records();
    auto const end = std::find_if(records.begin(), records.end(),
                                  [](testsupport::LogRecord const& r) { return r.text.find("End of archive") == 0; });
    ASSERT_NE(end, records.end());
    EXPECT_EQ(end->text, "End of archive reached");
    EXPECT_EQ(end->severity, Os::Log::Debug);
}

TEST(OsArchiveModeTest, ModesKeepOnlyThePermissionBits)
{
    TempDir dir;
    std::string const path = dir / "setuid.tgz";
    ASSERT_TRUE(testsupport::WriteHostileArchive(path, "set-uid", dir / "none"));
    Os::Archive archive(Wide(path));
    ASSERT_TRUE(archive.Open());
    ASSERT_TRUE(archive.Extract(Wide(dir / "t").c_str(), L"tool"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "t/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

} // namespace
