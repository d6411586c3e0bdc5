// Show archives as the show model names, packs and reads them: the kinds by
// their file names, the ident file first in the archive, stamped and
// described for it, then every file of the show under its relative name,
// read back by GNU tar and written by it and by bsdtar; cancels through the
// feedback hook; new show directories with their ident file.

#include "lightinglayer/lumadex/show/lumadex_show_archive.h"

#include "lightinglayer/lumadex/show/tests/ShowArchiveFixture.h"
#include "system/os/osarchive.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/HostileArchive.h"
#include "testsupport/system/MountNamespace.h"
#include "testsupport/system/SyscallTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace archivetest {
namespace {

using Lumadex::ShowArchive;
using Lumadex::ShowIdentifier;
using Lumadex::ShowType;
using Lumadex::ShowVersion;

TEST(ShowArchiveNameTest, TheNameAloneTellsTheKind)
{
    struct Case {
        wchar_t const* name;
        bool zip;
        std::optional<ShowType> type;
        bool prefs = false;
    };
    Case const cases[] = {
        {L"a.zub4show", true, Lumadex::ShowType_SHOW},
        {L"a.zub3.tar.gz", true, Lumadex::ShowType_SHOW},
        {L"a.zub3.shw", true, Lumadex::ShowType_SHOW},
        {L"a.zub4lib", true, Lumadex::ShowType_LIBRARY},
        {L"a.zub3lib.tar.gz", true, Lumadex::ShowType_LIBRARY},
        {L"a.zub3libpatch.tar.gz", true, Lumadex::ShowType_LIBRARY_PATCH},
        // A name that is the ending itself ends in it; ".zub4lib" is shorter
        // than the older library ending and has a length test of its own.
        {L".zub4lib", true, Lumadex::ShowType_LIBRARY},
        {L".zub4show", true, Lumadex::ShowType_SHOW},
        {L".zub3libpatch.tar.gz", true, Lumadex::ShowType_LIBRARY_PATCH},
        // Archives without a type.
        {L"a.gz", true, std::nullopt},
        {L"a.tar.gz", true, std::nullopt},
        {L"a.shw", true, std::nullopt},
        {L".gz", true, std::nullopt},
        {L"a.ZUB3.tar.gz", true, std::nullopt},
        // Not archives: another letter case, a near miss, a preferences file.
        {L"a.ZUB4SHOW", false, std::nullopt},
        {L"a.Zub4lib", false, std::nullopt},
        {L"a.GZ", false, std::nullopt},
        {L"a.zub4showx", false, std::nullopt},
        {L"zub4show", false, std::nullopt},
        {L"a.zub3prefs", false, std::nullopt, true},
        {L".zub3prefs", false, std::nullopt, true},
        {L"", false, std::nullopt},
        {nullptr, false, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name ? Narrow(c.name) : std::string("(null)"));
        EXPECT_EQ(ShowArchive::IsZip(c.name), c.zip);
        EXPECT_EQ(ShowArchive::IsPrefsFile(c.name), c.prefs);
        // The files are not there: a name-typed archive is never opened.
        ShowType type = static_cast<ShowType>(77);
        if (c.zip && c.type) {
            EXPECT_TRUE(ShowArchive::GetType(c.name, type));
            EXPECT_EQ(type, *c.type);
            EXPECT_TRUE(ShowArchive::IsType(c.name, *c.type));
        } else {
            EXPECT_FALSE(ShowArchive::GetType(c.name, type));
            EXPECT_EQ(type, static_cast<ShowType>(77));
            EXPECT_FALSE(ShowArchive::IsType(c.name, Lumadex::ShowType_SHOW));
        }
    }
    EXPECT_TRUE(ShowArchive::IsShowV1Zip(L"x.zub3.tar.gz"));
    EXPECT_FALSE(ShowArchive::IsShowV1Zip(L"x.zub3lib.tar.gz"));
    EXPECT_TRUE(ShowArchive::IsShowV2Zip(L"x.zub3.shw"));
    EXPECT_TRUE(ShowArchive::IsShowV3Zip(L"x.zub4show"));
    EXPECT_TRUE(ShowArchive::IsPatchZip(L"x.zub3libpatch.tar.gz"));
    EXPECT_FALSE(ShowArchive::IsLibZip(L"x.zub3libpatch.tar.gz"));
    EXPECT_EQ(std::wstring(ShowArchive::Zub2ShowCat), L"_ZCAT.DAT");
}

class ShowArchiveTest : public ShowArchiveFixture {};

TEST_F(ShowArchiveTest, DirectoriesAreTypedByTheirIdentFileAndArchivesByNameOnly)
{
    ShowType type = Lumadex::ShowType_SHOW;
    // No ident file, then one that is no identifier.
    EXPECT_FALSE(ShowArchive::GetType(WideShow().c_str(), type));
    m_dir.WriteFile("show/~zub3_ident", "not an object file");
    EXPECT_FALSE(ShowArchive::GetType(WideShow().c_str(), type));
    ASSERT_TRUE(
        ShowIdentifier::Set(WideShow().c_str(), ShowIdentifier(Lumadex::ShowType_LIBRARY, L"Lib", ShowVersion())));
    EXPECT_TRUE(ShowArchive::GetType(WideShow().c_str(), type));
    EXPECT_EQ(type, Lumadex::ShowType_LIBRARY);
    EXPECT_TRUE(ShowArchive::IsType(WideShow().c_str(), Lumadex::ShowType_LIBRARY));
    EXPECT_FALSE(ShowArchive::IsType(WideShow().c_str(), Lumadex::ShowType_SHOW));

    // An ending in another letter case is a directory's name like any other.
    std::string const upper = m_dir / "old.ZUB4SHOW";
    ::mkdir(upper.c_str(), 0755);
    EXPECT_FALSE(ShowArchive::GetType(Wide(upper).c_str(), type));
    ASSERT_TRUE(
        ShowIdentifier::Set(Wide(upper).c_str(), ShowIdentifier(Lumadex::ShowType_LIBRARY_PATCH, L"", ShowVersion())));
    EXPECT_TRUE(ShowArchive::GetType(Wide(upper).c_str(), type));
    EXPECT_EQ(type, Lumadex::ShowType_LIBRARY_PATCH);
    // A directory with an archive's name is typed by the name.
    std::string const named = m_dir / "dir.zub4lib";
    ::mkdir(named.c_str(), 0755);
    ASSERT_TRUE(ShowIdentifier::Set(Wide(named).c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"", ShowVersion())));
    EXPECT_TRUE(ShowArchive::GetType(Wide(named).c_str(), type));
    EXPECT_EQ(type, Lumadex::ShowType_LIBRARY);

    EXPECT_FALSE(ShowArchive::Exists(WideShow().c_str()));
    EXPECT_FALSE(ShowArchive::Exists(Wide(m_dir / "missing.zub4show").c_str()));
    EXPECT_TRUE(ShowArchive::Exists(Wide(m_dir.WriteFile("file.zub4show", "x")).c_str()));
    EXPECT_FALSE(ShowArchive::Exists(nullptr));
}

TEST_F(ShowArchiveTest, ZipPutsTheStampedIdentFirstAndEveryFileByItsRelativeNameAsGnuTarReadsIt)
{
    ShowIdentifier const stored = MakeShow();
    std::string const ownIdent = testsupport::TempDir::ReadFile(Show() + "/~zub3_ident");
    std::string const archive = m_dir / "out.zub4show";
    ASSERT_TRUE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), L"Backup"));

    std::string listing;
    ASSERT_EQ(RunPeer("tar", {"-tzf", archive}, &listing), 0) << listing;
    std::vector<std::string> members;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        members.push_back(line);
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.front(), "~zub3_ident");
    EXPECT_THAT(std::vector<std::string>(members.begin() + 1, members.end()),
                ::testing::UnorderedElementsAreArray(ShowFiles()));
    std::string tested;
    EXPECT_EQ(RunPeer("gzip", {"-t", archive}, &tested), 0) << tested;

    std::string const out = m_dir / "gnu";
    ::mkdir(out.c_str(), 0755);
    ASSERT_EQ(RunPeer("tar", {"-xzf", archive, "-C", out}), 0);
    for (std::string const& file : ShowFiles()) {
        std::string compared;
        EXPECT_EQ(RunPeer("cmp", {Show() + "/" + file, out + "/" + file}, &compared), 0) << compared;
    }
    // Empty folders and the stray ident file leave no trace.
    EXPECT_FALSE(Exists(out + "/empty"));
    EXPECT_FALSE(Exists(out + "/cues/~zub3_ident"));

    ShowIdentifier const packed = ShowIdentifier::Get(Wide(out).c_str());
    EXPECT_EQ(Narrow(packed.GetDescription()), "Backup");
    EXPECT_GE(packed.GetTimeStamp(), stored.GetTimeStamp());
    EXPECT_EQ(packed.GetLibraryVersion(), ShowVersion(1, 2, 3));
    // The show's own file is not touched by packing.
    EXPECT_EQ(testsupport::TempDir::ReadFile(Show() + "/~zub3_ident"), ownIdent);

    // No description, or an empty one, keeps the stored one.
    for (wchar_t const* description : {static_cast<wchar_t const*>(nullptr), L""}) {
        ASSERT_TRUE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), description));
        EXPECT_EQ(Narrow(ShowIdentifier::GetFromZip(Wide(archive).c_str()).GetDescription()), "Stored");
    }
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
    // Nothing but the archive beside it.
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"gnu", "out.zub4show", "show"}));
}

TEST_F(ShowArchiveTest, UnzipRestoresAShowStampedAnewAndReadsWhatGnuTarAndBsdtarWrite)
{
    MakeShow(L"Original");
    std::string const archive = m_dir / "show.zub4show";
    ASSERT_TRUE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), nullptr));
    ShowIdentifier const packed = ShowIdentifier::GetFromZip(Wide(archive).c_str());
    ASSERT_TRUE(packed.IsValid());

    // The peers archive the show's directory as it stands, ident file included.
    std::string const gnu = m_dir / "gnu.zub3.tar.gz";
    ASSERT_EQ(RunPeer("tar", {"--format=gnu", "-czf", gnu, "-C", Show(), "."}), 0);
    std::string const bsd = m_dir / "bsd.zub3.tar.gz";
    ASSERT_EQ(RunPeer("bsdtar", {"-czf", bsd, "-C", Show(), "."}), 0);

    for (std::string const& source : {archive, gnu, bsd}) {
        SCOPED_TRACE(source);
        std::string const restored = m_dir / "restored";
        // Its parents are made as well.
        std::string const target = restored + "/nested/show";
        ASSERT_TRUE(ShowArchive::Unzip(Wide(target).c_str(), Wide(source).c_str()));
        for (std::string const& file : ShowFiles())
            EXPECT_EQ(testsupport::TempDir::ReadFile(target + "/" + file),
                      testsupport::TempDir::ReadFile(Show() + "/" + file))
                << file;
        ShowIdentifier const identifier = ShowIdentifier::Get(Wide(target).c_str());
        EXPECT_EQ(Narrow(identifier.GetDescription()), "Original");
        // Stamped with the time of restoring.
        EXPECT_GE(identifier.GetTimeStamp(), packed.GetTimeStamp());
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0770u);
        // Nothing beside it: the staging directory is gone.
        EXPECT_EQ(Names(restored + "/nested"), std::vector<std::string>{"show"});
        QDir(QString::fromStdString(restored)).removeRecursively();
    }
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
}

TEST_F(ShowArchiveTest, AFailedZipLeavesAnEarlierArchiveAtThePathAsItWas)
{
    std::string const archive = m_dir.WriteFile("out.zub4show", "an earlier backup");
    // No ident file.
    m_dir.WriteFile("show/file", "x");
    EXPECT_FALSE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), nullptr));
    EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "an earlier backup");
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Missing or corrupt show ident file"), 1u);

    // An archive that cannot be made.
    MakeShow();
    EXPECT_FALSE(ShowArchive::Zip(Wide(m_dir / "no/such/dir/out.zub4show").c_str(), WideShow().c_str(), nullptr));
    EXPECT_EQ(
        m_log->Count(Os::Log::Error, "Creation of archive file " + (m_dir / "no/such/dir/out.zub4show") + " failed"),
        1u);
    EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "an earlier backup");
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"out.zub4show", "show"}));
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
}

TEST_F(ShowArchiveTest, UnzipNeverTouchesAnExistingDirectory)
{
    MakeShow();
    std::string const archive = m_dir / "show.zub4show";
    ASSERT_TRUE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), nullptr));
    std::string const existing = m_dir / "existing";
    ::mkdir(existing.c_str(), 0755);
    m_dir.WriteFile("existing/mine", "kept");
    EXPECT_FALSE(ShowArchive::Unzip(Wide(existing).c_str(), Wide(archive).c_str()));
    EXPECT_EQ(Names(existing), std::vector<std::string>{"mine"});
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Creation of directory " + existing + " failed"), 1u);

    // An archive that is not there leaves no directory either.
    EXPECT_FALSE(ShowArchive::Unzip(Wide(m_dir / "new").c_str(), Wide(m_dir / "missing.zub4show").c_str()));
    EXPECT_FALSE(Exists(m_dir / "new"));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Open of archive " + (m_dir / "missing.zub4show") + " failed"), 1u);
}

// The feedback hook answers 0 once it has been given a text that names the
// member to cancel after, as a user who presses Cancel then would. It waits
// longer than the progress's throttle on each call, so that every report
// reaches it.
class CancellingHook {
public:
    explicit CancellingHook(std::string const& after)
    {
        qor::checked_lock hold(Lock());
        After() = after;
        Seen() = false;
        Os::Progress = &Answer;
    }
    ~CancellingHook() = default;

private:
    static unsigned int Answer(unsigned int, unsigned int, wchar_t const* text, unsigned int, wchar_t const*, bool)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        qor::checked_lock hold(Lock());
        if (After().empty() || (text && Narrow(text) == After()))
            Seen() = true;
        return Seen() ? 0 : 1;
    }
    static qor::checked_mutex& Lock()
    {
        static qor::checked_mutex lock;
        return lock;
    }
    static std::string& After()
    {
        static std::string after;
        return after;
    }
    static bool& Seen()
    {
        static bool seen;
        return seen;
    }

    testsupport::SavedFeedbackHooks m_saved;
};

TEST_F(ShowArchiveTest, ACancelThroughTheFeedbackHookStopsZipAndUnzipAndLeavesNothing)
{
    MakeShow();
    std::string const archive = m_dir / "show.zub4show";
    ASSERT_TRUE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), nullptr));
    std::string const before = testsupport::TempDir::ReadFile(archive);
    {
        // Pending from the start.
        CancellingHook const cancel("");
        EXPECT_FALSE(ShowArchive::Zip(Wide(archive).c_str(), WideShow().c_str(), L"Cancelled"));
    }
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Archive creation cancelled"), 1u);
    EXPECT_EQ(testsupport::TempDir::ReadFile(archive), before);

    std::string const target = m_dir / "restored";
    {
        CancellingHook const cancel("Extracted ~zub3_ident from archive");
        EXPECT_FALSE(ShowArchive::Unzip(Wide(target).c_str(), Wide(archive).c_str()));
    }
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Archive extraction cancelled"), 1u);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"show", "show.zub4show"}));
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
}

TEST_F(ShowArchiveTest, CreateStartsADirectoryOnceAndUnzipFileTakesOneMember)
{
    std::wstring const show = Wide(m_dir / "new/show");
    ASSERT_TRUE(ShowArchive::Create(show.c_str(), L"New", Lumadex::ShowType_LIBRARY, ShowVersion(2, 0, 1)));
    ShowIdentifier const made = ShowIdentifier::Get(show.c_str());
    EXPECT_EQ(made.GetShowType(), Lumadex::ShowType_LIBRARY);
    EXPECT_EQ(made.GetLibraryVersion(), ShowVersion(2, 0, 1));
    EXPECT_EQ(Narrow(made.GetDescription()), "New");
    EXPECT_FALSE(ShowArchive::Create(show.c_str(), L"Again", Lumadex::ShowType_SHOW, ShowVersion(1, 0, 0)));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "An archive already exists at " + (m_dir / "new/show")), 1u);
    EXPECT_EQ(Narrow(ShowIdentifier::Get(show.c_str()).GetDescription()), "New");
    // An existing directory without an ident file is taken.
    EXPECT_TRUE(ShowArchive::Create(WideShow().c_str(), L"", Lumadex::ShowType_SHOW, {}));

    std::wstring const archive = Wide(m_dir / "a.zub4show");
    ASSERT_TRUE(ShowArchive::Zip(archive.c_str(), show.c_str(), nullptr));
    EXPECT_TRUE(ShowArchive::UnzipFile(Wide(m_dir / "into").c_str(), archive.c_str(), L"~zub3_ident"));
    EXPECT_TRUE(ShowIdentifier::Get(Wide(m_dir / "into").c_str()).IsValid());
    EXPECT_FALSE(ShowArchive::UnzipFile(Wide(m_dir / "into").c_str(), archive.c_str(), L"missing"));
    EXPECT_EQ(
        m_log->Count(Os::Log::Error, "Extract of file missing from archive " + (m_dir / "a.zub4show") + " failed"), 1u);
    // The caller owns the directory: it stays.
    EXPECT_TRUE(Exists(m_dir / "into"));
}

// An ident file in an archive that is a link is refused: a reader of the
// ident would otherwise read, or a writer write, wherever it points.
TEST_F(ShowArchiveTest, UnzipFileRefusesAnIdentThatIsALink)
{
    std::string const archive = m_dir / "link.zub4show";
    m_dir.WriteFile("secret", "outside");
    ASSERT_EQ(RunPeer("python3", {"-c", R"(
import sys, tarfile
with tarfile.open(sys.argv[1], "w:gz", format=tarfile.GNU_FORMAT) as tf:
    ti = tarfile.TarInfo("~zub3_ident"); ti.type = tarfile.SYMTYPE; ti.linkname = sys.argv[2]
    tf.addfile(ti)
)",
                                  archive, m_dir / "secret"}),
              0);
    std::string const into = m_dir / "into";
    EXPECT_FALSE(ShowArchive::UnzipFile(Wide(into).c_str(), Wide(archive).c_str(), L"~zub3_ident"));
    EXPECT_FALSE(Exists(into + "/~zub3_ident"));
    EXPECT_FALSE(ShowIdentifier::GetFromZip(Wide(archive).c_str()).IsValid());
    EXPECT_FALSE(ShowArchive::Unzip(Wide(m_dir / "restored").c_str(), Wide(archive).c_str()));
    EXPECT_FALSE(Exists(m_dir / "restored"));
}

// Archives built as an attacker's tool would, each with a valid ident file
// first: whatever else they hold, nothing lands outside the new show, no
// set-id bit is restored, and a refused member fails the restore, leaving no
// part of a show. Run on a memory file system of a private mount namespace,
// so that nothing can reach the machine's own files.
TEST_F(ShowArchiveTest, HostileArchivesWriteNothingOutsideAndRestoreNoPartOfAShow)
{
    std::string const root = m_dir / "fs";
    ::mkdir(root.c_str(), 0755);
    std::string const why = testsupport::RunOnTmpfs(root, 16 << 20, [&] {
        std::string const outside = root + "/outside";
        ::mkdir(outside.c_str(), 0755);
        m_dir.WriteFile("fs/outside/victim", "victim");
        std::string const identSource = root + "/ident";
        ::mkdir(identSource.c_str(), 0755);
        ASSERT_TRUE(
            ShowIdentifier::Set(Wide(identSource).c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Evil", {})));
        ::mkdir((root + "/restored").c_str(), 0755);
        for (std::string const name : {"traversal", "inner-traversal", "absolute", "symlink-then-file", "hard-link",
                                       "inner-hard-link", "device", "fifo", "set-uid"}) {
            SCOPED_TRACE(name);
            std::string const archive = root + "/" + name + ".zub4show";
            ASSERT_TRUE(testsupport::WriteHostileArchive(archive, name, outside, identSource + "/~zub3_ident"));
            std::string const target = root + "/restored/" + name;
            bool const restored = ShowArchive::Unzip(Wide(target).c_str(), Wide(archive).c_str());
            if (name == "set-uid") {
                // A set-uid file is taken as a plain one, its bits and owner dropped.
                ASSERT_TRUE(restored);
                struct stat info {};
                ASSERT_EQ(::lstat((target + "/tool").c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 0755u);
                EXPECT_EQ(info.st_uid, ::geteuid());
            } else {
                EXPECT_FALSE(restored);
                EXPECT_FALSE(Exists(target));
                EXPECT_EQ(m_log->Count(Os::Log::Error, "Archive is damaged or truncated"), 1u);
                m_log->Clear();
            }
            EXPECT_EQ(Names(outside), std::vector<std::string>{"victim"});
            EXPECT_EQ(testsupport::TempDir::ReadFile(outside + "/victim"), "victim");
            EXPECT_FALSE(Exists(root + "/escaped"));
            EXPECT_FALSE(Exists(root + "/restored/escaped"));
        }
        EXPECT_EQ(Names(root + "/restored"), std::vector<std::string>{"set-uid"});
    });
    if (!why.empty())
        GTEST_SKIP() << why;
}

constexpr char zip_trace_variable[] = "GUT_ZIP_TRACE_DIR";

// The system calls of one Zip as strace sees them, the test run again under
// strace: the archive goes to a temporary file made exclusively beside the
// target, is written, forced to the device and renamed over the target, in
// that order; the target itself is never opened.
TEST_F(ShowArchiveTest, AZipWritesATemporaryForcesItAndRenamesItOverTheTarget)
{
    if (char const* directory = std::getenv(zip_trace_variable)) {
        MakeShow();
        testsupport::TraceMark(directory, "zip");
        ASSERT_TRUE(
            ShowArchive::Zip(Wide(std::string(directory) + "/out.zub4show").c_str(), WideShow().c_str(), nullptr));
        testsupport::TraceMark(directory, "zipped");
        return;
    }
    std::string const unavailable = testsupport::TraceUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    std::string const target = m_dir.WriteFile("out.zub4show", "earlier");
    std::string const trace = m_dir / "trace";
    ASSERT_EQ(testsupport::RunSelfTraced("ShowArchiveTest.AZipWrites*", zip_trace_variable, m_dir.Path(),
                                         "access,openat,write,fsync,fdatasync,close,rename,renameat,renameat2", trace),
              0)
        << testsupport::TempDir::ReadFile(trace);
    std::vector<testsupport::TracedCall> const calls =
        testsupport::TraceBetween(testsupport::ReadTrace(trace), "zip", "zipped", false);
    std::string const temporary = m_dir / ".out.zub4show.part";
    auto fdOf = [&](std::size_t at) { return calls[at].line.substr(calls[at].line.rfind("= ") + 2); };

    std::size_t const created = testsupport::FindCall(calls, 0, "openat", temporary);
    ASSERT_LT(created, calls.size()) << testsupport::TraceText(calls);
    EXPECT_NE(calls[created].line.find("O_EXCL"), std::string::npos) << calls[created].line;
    std::string const fd = fdOf(created);
    std::size_t const written = testsupport::FindCall(calls, created + 1, "write", "(" + fd + ",");
    std::size_t const closed = testsupport::FindCall(calls, written + 1, "close", "(" + fd + ")");
    std::size_t const reopened = testsupport::FindCall(calls, closed + 1, "openat", temporary);
    ASSERT_LT(reopened, calls.size()) << testsupport::TraceText(calls);
    std::size_t const synced = testsupport::FindCall(calls, reopened + 1, "fsync", "(" + fdOf(reopened) + ")");
    std::size_t const renamed = testsupport::FindCall(calls, synced + 1, "rename", "\"" + target + "\"");
    ASSERT_LT(renamed, calls.size()) << testsupport::TraceText(calls);
    EXPECT_NE(calls[renamed].line.find(temporary), std::string::npos) << calls[renamed].line;
    std::size_t const directoryOpened = testsupport::FindCall(calls, renamed + 1, "openat", "\"" + m_dir.Path() + "\"");
    ASSERT_LT(directoryOpened, calls.size()) << testsupport::TraceText(calls);
    EXPECT_LT(testsupport::FindCall(calls, directoryOpened + 1, "fsync", "(" + fdOf(directoryOpened) + ")"),
              calls.size())
        << testsupport::TraceText(calls);
    for (testsupport::TracedCall const& call : calls)
        EXPECT_FALSE(call.name == "openat" && call.line.find("\"" + target + "\"") != std::string::npos) << call.line;
    EXPECT_TRUE(Lumadex::ShowIdentifier::GetFromZip(Wide(target).c_str()).IsValid());
}

} // namespace
} // namespace archivetest
