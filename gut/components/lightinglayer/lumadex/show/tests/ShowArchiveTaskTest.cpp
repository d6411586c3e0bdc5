// The show archive tasks: the stamped ident copy through a temporary
// directory that no run leaves behind, the show's regular files only, a new
// show directory that receives the show only once it is whole, and the
// failures with their texts.

#include "lightinglayer/lumadex/show/lumadex_show_archive_task.h"

#include "lightinglayer/lumadex/show/tests/ShowArchiveFixture.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace archivetest {
namespace {

using Lumadex::ShowArchiveTask;
using Lumadex::ShowIdentifier;
using Lumadex::ShowUnarchiveTask;

// Runs the archive and unarchive tasks directly against a show on disk and judges each run by its
// result, by the texts given to a watcher or the log, and by what is left in the directories. The
// unarchiving tests start from Pack, which writes the show and archives it; the archiving tests
// call MakeShow themselves or break the show first. A watcher goes on through Watch before
// Execute, so that the recorded calls belong to the run alone. The failure tests put an earlier
// archive or a filled directory in the way beforehand, and its contents afterwards prove that the
// run left it alone.
class ShowArchiveTaskTest : public ShowArchiveFixture {
protected:
    // The archive of MakeShow's show.
    std::string Pack(std::string const& name = "show.zub4show")
    {
        MakeShow();
        std::string const archive = m_dir / name;
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // this method returns a string. A failed pack therefore still hands back the path, and the
        // calling test goes on.
        EXPECT_EQ(ShowArchiveTask(WideShow(), Wide(archive)).Execute(), Task::Progress::Success);
        return archive;
    }
};

TEST_F(ShowArchiveTaskTest, ArchivingReportsTheIdentScanAndEveryFileAndLeavesNoIdentDirectory)
{
    MakeShow();
    std::string const archive = m_dir / "dir/show.zub4show";
    ::mkdir((m_dir / "dir").c_str(), 0755);
    ShowArchiveTask task(WideShow(), Wide(archive));
    EXPECT_EQ(task.GetShowPath(), WideShow());
    EXPECT_EQ(task.GetArchivePath(), Wide(archive));
    // The archive lies in a subfolder, yet the description carries just its file name.
    EXPECT_EQ(task.GetDescription(), L"Creating show archive show.zub4show");
    // Has to come before Execute. The show's own ident says "Stored", so finding "Described" in
    // the finished archive proves that the stamped copy was packed and not the show's file.
    task.SetShowDescription(L"Described");
    EXPECT_EQ(task.GetShowDescription(), L"Described");
    testsupport::RecordingProgress progress;
    Watch(task, progress);
    ASSERT_EQ(task.Execute(), Task::Progress::Success);

    std::vector<std::string> const calls = progress.Calls();
    // Five opening calls, a text and a move for each of the four show files, then a closing move
    // and text: 5 + 4 * 2 + 2 = 15. The announced total of 5 is the ident copy plus those four
    // files.
    ASSERT_EQ(calls.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"text 0 Updating show ident file", "text 0 Scanning show directory", "total 5",
                                        "text 0 Adding ~zub3_ident to archive", "move 1"}));
    std::vector<std::string> files;
    // Visits 5, 7, 9 and 11, the text of each pair; the move belonging to it follows at i + 1.
    for (std::size_t i = 5; i < 13; i += 2) {
        // Cuts the name out of the text: "text 0 Adding " is 14 characters and " to archive" is
        // 11. From "text 0 Adding 0.z3 to archive", 29 long, 4 characters from position 14 remain,
        // "0.z3".
        files.push_back(calls[i].substr(14, calls[i].size() - 14 - 11));
        EXPECT_EQ(calls[i + 1], "move 1");
    }
    // Compared without order, since the scan may meet the files in any sequence.
    EXPECT_THAT(files, ::testing::UnorderedElementsAreArray(ShowFiles()));
    EXPECT_EQ(calls[13], "move 1");
    EXPECT_EQ(calls[14], "text 0 Archive creation complete");
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
    EXPECT_EQ(Narrow(ShowIdentifier::GetFromZip(Wide(archive).c_str()).GetDescription()), "Described");
}

TEST_F(ShowArchiveTaskTest, UnarchivingMakesANewShowStampedAtRestoring)
{
    std::string const archive = Pack();
    // Read from the archive, because the packed copy is stamped apart from the show's own ident
    // file.
    ShowIdentifier const packed = ShowIdentifier::GetFromZip(Wide(archive).c_str());
    std::string const target = m_dir / "restored";
    ShowUnarchiveTask task(Wide(archive), Wide(target));
    EXPECT_EQ(task.GetShowPath(), Wide(target));
    EXPECT_EQ(task.GetDescription(), L"Extracting show from archive show.zub4show");
    testsupport::RecordingProgress progress;
    Watch(task, progress);
    ::sleep(1);
    ASSERT_EQ(task.Execute(), Task::Progress::Success);
    std::vector<std::string> const texts = Texts(progress);
    // One text for the new directory, five for the extracted members (the ident and four files)
    // and one for completion. Texts drops the totals and moves.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts.front(), "Creating show directory");
    EXPECT_EQ(texts[1], "Extracted ~zub3_ident from archive");
    EXPECT_EQ(texts.back(), "Archive extraction complete");
    for (std::string const& file : ShowFiles())
        EXPECT_EQ(testsupport::TempDir::ReadFile(target + "/" + file),
                  testsupport::TempDir::ReadFile(Show() + "/" + file));
    ShowIdentifier const restored = ShowIdentifier::Get(Wide(target).c_str());
    // A strict comparison, which the second slept before Execute makes possible: without it both
    // stamps could fall on the same time. The description, in contrast, has to come through
    // unchanged.
    EXPECT_GT(restored.GetTimeStamp(), packed.GetTimeStamp());
    EXPECT_EQ(Narrow(restored.GetDescription()), Narrow(packed.GetDescription()));
    // The full listing also shows that no staging directory stays beside the restored show.
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"restored", "show", "show.zub4show"}));
}

TEST_F(ShowArchiveTaskTest, OnlyRegularFilesAreArchivedAndNothingIsFollowed)
{
    MakeShow();
    m_dir.WriteFile("outside", "not the show's");
    ::mkdir((m_dir / "elsewhere").c_str(), 0755);
    // If the scan went through the linked folder, this file would turn up as an extra member below
    // cues.
    m_dir.WriteFile("elsewhere/file", "not the show's");
    ASSERT_EQ(::symlink((m_dir / "outside").c_str(), (Show() + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((m_dir / "elsewhere").c_str(), (Show() + "/cues/linked-folder").c_str()), 0);
    // Opening a fifo for reading blocks until a writer comes, so a task that opened it instead of
    // checking its type would hang here.
    ASSERT_EQ(::mkfifo((Show() + "/media/fifo").c_str(), 0644), 0);
    // A device node where the file system allows one.
    bool const device = ::mknod((Show() + "/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

    ShowArchiveTask task(WideShow(), Wide(m_dir / "out.zub4show"));
    ASSERT_EQ(task.Execute(), Task::Progress::Success);
    std::vector<std::string> members;
    // The second half of a source is its name inside the archive; the first is the directory it is
    // relative to.
    for (Lumadex::ArchiveSource const& source : task.GetSources())
        members.push_back(Narrow(source.second));
    std::vector<std::string> expected = ShowFiles();
    expected.insert(expected.begin(), "~zub3_ident");
    // An exact set, so the stray ident file under cues and the empty folder are shown to be left
    // out too.
    EXPECT_THAT(members, ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(members.front(), "~zub3_ident");
    std::vector<std::string> const warnings = {"Skipped " + Show() + "/link: not a regular file",
                                               "Skipped " + Show() + "/cues/linked-folder: not a regular file",
                                               "Skipped " + Show() + "/media/fifo: not a regular file"};
    for (std::string const& warning : warnings)
        EXPECT_EQ(m_log->Count(Os::Log::Warning, warning), 1u) << warning;
    // Making a device node usually takes privileges, so the warning is expected just where mknod
    // succeeded.
    if (device) {
        EXPECT_EQ(m_log->Count(Os::Log::Warning, "Skipped " + Show() + "/null: not a regular file"), 1u);
    }

    std::string listing;
    ASSERT_EQ(RunPeer("tar", {"-tzvf", m_dir / "out.zub4show"}, &listing), 0);
    // "link" also matches "linked-folder", so one search covers both symbolic links.
    EXPECT_EQ(listing.find("link"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("fifo"), std::string::npos) << listing;
}

TEST_F(ShowArchiveTaskTest, ArchivingFailuresNameTheirCauseAndLeaveNoArchiveAndNoIdentDirectory)
{
    std::string const archive = m_dir.WriteFile("out.zub4show", "earlier");
    struct Case {
        char const* name;
        std::function<void()> prepare;
        std::string message;
    };
    // The order matters. The first case relies on the bare show directory of the fixture, the
    // second puts garbage in it, and the third leaves a file in place of the temporary directory,
    // which would spoil any case after it.
    Case const cases[] = {
        {"no ident file", [] {}, "Missing or corrupt show ident file"},
        {"an ident file that holds no identifier", [this] { m_dir.WriteFile("show/~zub3_ident", "garbage"); },
         "Missing or corrupt show ident file"},
        // The temporary directory's place is a file: nothing can be made below it.
        {"no temporary directory",
         [this] {
             // Replaces the garbage with a valid ident, so that the run gets past that check and
             // fails at the temporary directory. The directory must be gone before the rename,
             // which cannot put a file over a directory.
             MakeShow();
             QDir(QString::fromStdWString(TempDirectory())).removeRecursively();
             m_dir.WriteFile("tempfile", "");
             ::rename((m_dir / "tempfile").c_str(), Narrow(TempDirectory()).c_str());
         },
         "Cannot create temporary directory for ident file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases share a message, so the count of one below holds only with the log emptied
        // between them.
        m_log->Clear();
        c.prepare();
        ShowArchiveTask task(WideShow(), Wide(archive));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 " + c.message);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.message), 1u);
        EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "earlier");
    }
    ::unlink(Narrow(TempDirectory()).c_str());
    // Works only once the file put there by the last case is unlinked; the runs below need a real
    // directory again.
    QDir().mkpath(QString::fromStdWString(TempDirectory()));

    // A temporary directory of the run's name that is there already is not taken.
    m_log->Clear();
    MakeShow();
    ShowArchiveTask taken(WideShow(), Wide(archive));
    std::uint32_t const now = Os::GetMillisecs();
    std::vector<std::string> placed;
    // The name ends in the millisecond of the run, so the names for the next three seconds are all
    // occupied. With now at 1000 they end in 1000 to 3999, and whichever moment Execute picks is
    // taken.
    for (std::uint32_t ms = now; ms < now + 3000; ++ms) {
        placed.push_back(Narrow(TempDirectory()) + "/ident_" + std::to_string(Os::Thread::GetId()) + "_" +
                         std::to_string(ms));
        ::mkdir(placed.back().c_str(), 0700);
    }
    // Making 3000 directories can be slow. The run is tried only while at least 500 of the
    // reserved milliseconds remain; otherwise it could find a free name and succeed.
    if (Os::GetMillisecs() < now + 2500) {
        EXPECT_EQ(taken.Execute(), Task::Progress::Failure);
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Cannot create temporary directory for ident file"), 1u);
    }
    // A run that fails on a directory it did not make must not remove it while cleaning up.
    for (std::string const& directory : placed)
        EXPECT_TRUE(Exists(directory)) << directory;
    // Cleared away so that the IdentDirectories check at the end sees nothing but leftovers of the
    // runs.
    for (std::string const& directory : placed)
        ::rmdir(directory.c_str());

    // A directory of the show that cannot be listed.
    m_log->Clear();
    ShowArchiveTask task(WideShow(), Wide(archive));
    EXPECT_FALSE(task.ExpandShowPath(Wide(m_dir / "nowhere")));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Cannot open directory " + (m_dir / "nowhere")), 1u);
    EXPECT_EQ(IdentDirectories(), std::vector<std::string>());
    EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "earlier");
}

TEST_F(ShowArchiveTaskTest, UnarchivingFailuresRemoveTheNewDirectoryAndNeverTouchAnExistingOne)
{
    std::string const archive = Pack();
    // An archive without an ident file, which extracts fully.
    std::string const bare = m_dir / "bare.zub4show";
    // The archive is whole apart from the ident, so the restore fails on the missing ident and not
    // on damage, after files have already been extracted.
    Lumadex::ArchiveSources sources;
    for (std::string const& file : ShowFiles())
        sources.push_back(Lumadex::ArchiveSource(WideShow(), Wide(file)));
    ASSERT_EQ(Lumadex::ArchiveTask(sources, Wide(bare)).Execute(), Task::Progress::Success);
    ::mkdir((m_dir / "existing").c_str(), 0755);
    m_dir.WriteFile("existing/mine", "kept");

    struct Case {
        char const* name;
        std::string archive;
        std::string target;
        std::string message;
    };
    Case const cases[] = {
        {"an existing directory", archive, m_dir / "existing",
         "Creation of directory " + (m_dir / "existing") + " failed"},
        {"no ident file in the archive", bare, m_dir / "new", "Missing or corrupt show ident file"},
        {"a missing archive", m_dir / "missing.zub4show", m_dir / "new",
         "Open of archive " + (m_dir / "missing.zub4show") + " failed"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        ShowUnarchiveTask task(Wide(c.archive), Wide(c.target));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 " + c.message);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.message), 1u);
        EXPECT_FALSE(Exists(m_dir / "new"));
        EXPECT_EQ(Names(m_dir / "existing"), std::vector<std::string>{"mine"});
    }

    // A cancel during extraction.
    ShowUnarchiveTask task(Wide(archive), Wide(m_dir / "new"));
    // The ident is the first member, so the cancel arrives with four files still to extract and a
    // partly filled directory to remove.
    CancelAfter cancel("Extracted ~zub3_ident from archive");
    Watch(task, cancel);
    EXPECT_EQ(task.Execute(), Task::Progress::Cancelled);
    EXPECT_FALSE(Exists(m_dir / "new"));
    // No staging directory is left beside the show either.
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"bare.zub4show", "existing", "show", "show.zub4show"}));
}

// Archives cut short, compressed and as tar streams gzip'd whole again, one
// of them on a block boundary where libtar alone would see a clean end: a
// part of a show is never restored as the whole.
TEST_F(ShowArchiveTaskTest, ACutArchiveFailsAndLeavesNoShowDirectory)
{
    std::string const archive = Pack();
    std::string const whole = testsupport::TempDir::ReadFile(archive);
    std::string plain;
    ASSERT_EQ(RunPeer("gzip", {"-dc", archive}, &plain), 0);
    // Tar data comes in blocks of 512 bytes; the cuts below count on it.
    ASSERT_EQ(plain.size() % 512, 0u);
    std::size_t const size = whole.size();
    struct Cut {
        std::string name;
        std::string bytes;
        bool compress;
    };
    // The gzip trailer is 8 bytes and the tar end marker two zero blocks, 1024 bytes. Dividing by
    // 1024 and multiplying by 512 rounds to a block boundary: 102400 gives 51200. Half the size is
    // a multiple of 256, so adding 100 always lands inside a block.
    std::vector<Cut> const cuts = {
        {"compressed at 100", whole.substr(0, 100), false},
        {"compressed at a third", whole.substr(0, size / 3), false},
        {"compressed at the half", whole.substr(0, size / 2), false},
        {"compressed before the trailer", whole.substr(0, size - 8), false},
        {"compressed one byte short", whole.substr(0, size - 1), false},
        {"tar on the block boundary in the middle", plain.substr(0, plain.size() / 1024 * 512), true},
        {"tar without its end marker", plain.substr(0, plain.size() - 1024), true},
        {"tar inside a block", plain.substr(0, plain.size() / 2 + 100), true},
    };
    for (Cut const& cut : cuts) {
        SCOPED_TRACE(cut.name);
        m_log->Clear();
        std::string input = m_dir.WriteFile("cut.zub4show", cut.bytes);
        // The gzip layer is complete for these cuts, so the damage can be noticed only in the tar
        // stream.
        if (cut.compress) {
            ASSERT_EQ(RunPeer("gzip", {"-n", "-f", input}), 0);
            // gzip replaces its input with a .gz file; moving it back restores the name the task
            // is given and the listing below expects.
            ASSERT_EQ(::rename((input + ".gz").c_str(), input.c_str()), 0);
        }
        ShowUnarchiveTask task(Wide(input), Wide(m_dir / "restored"));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 Archive is damaged or truncated");
        EXPECT_FALSE(Exists(m_dir / "restored"));
        EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"cut.zub4show", "show", "show.zub4show"}));
    }
}

} // namespace
} // namespace archivetest
