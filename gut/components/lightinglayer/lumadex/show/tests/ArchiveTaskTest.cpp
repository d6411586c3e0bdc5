// The archive tasks: their sources, descriptions, messages and progress,
// cancels between members, failures with their texts, and clean-up that
// removes only what a run made; the archive takes the target's place only
// once whole.

#include "lightinglayer/lumadex/show/lumadex_archive_task.h"

#include "lightinglayer/lumadex/show/tests/ShowArchiveFixture.h"
#include "system/os/osarchive.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MountNamespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace archivetest {
namespace {

using Lumadex::ArchiveSource;
using Lumadex::ArchiveSources;
using Lumadex::ArchiveTask;
using Lumadex::UnarchiveTask;

class ArchiveTaskTest : public ShowArchiveFixture {
protected:
    // Three sources: a file, a tree and a file in it.
    ArchiveSources Sources() const
    {
        MakeShow();
        return {ArchiveSource(WideShow(), L"0.z3"), ArchiveSource(WideShow(), L"cues"),
                ArchiveSource(WideShow(), L"media/clip.bin")};
    }
};

TEST_F(ArchiveTaskTest, SourcesKeepTheirOrderAndDuplicatesAndDescriptionsNameThePaths)
{
    ArchiveSource const a(L"/base", L"a"), b(L"/base", L"b");
    ArchiveTask task({a, b, a}, L"/x/backup.tgz");
    task.AddSources({b});
    EXPECT_EQ(task.GetSources(), (ArchiveSources{a, b, a, b}));
    task.RemoveSource(a);
    EXPECT_EQ(task.GetSources(), (ArchiveSources{b, a, b}));
    task.RemoveSources({b, ArchiveSource(L"/base", L"none"), ArchiveSource(L"/other", L"a")});
    EXPECT_EQ(task.GetSources(), (ArchiveSources{a, b}));
    EXPECT_EQ(task.GetDescription(), L"Creating archive /x/backup.tgz");
    EXPECT_EQ(UnarchiveTask(L"/x/backup.tgz", L"/y").GetDescription(), L"Extracting archive /x/backup.tgz");
    UnarchiveTask unarchive;
    unarchive.SetArchivePath(L"p");
    unarchive.SetDestination(L"d");
    EXPECT_EQ(unarchive.GetArchivePath(), L"p");
    EXPECT_EQ(unarchive.GetDestination(), L"d");
}

TEST_F(ArchiveTaskTest, PackingCountsSourcesAndUnpackingCountsArchiveBytes)
{
    std::string const archive = m_dir / "out.tgz";
    ArchiveTask pack(Sources(), Wide(archive));
    testsupport::RecordingProgress packed;
    Watch(pack, packed);
    ASSERT_EQ(pack.Execute(), Task::Progress::Success);
    // The count ends one above the total.
    EXPECT_EQ(packed.Calls(), (std::vector<std::string>{"total 3", "text 0 Adding 0.z3 to archive", "move 1",
                                                        "text 0 Adding cues to archive", "move 1",
                                                        "text 0 Adding media/clip.bin to archive", "move 1", "move 1",
                                                        "text 0 Archive creation complete"}));
    EXPECT_GE(packed.CancelQuestions(), 3);

    std::string const out = m_dir / "out/below";
    UnarchiveTask unpack(Wide(archive), Wide(out));
    testsupport::RecordingProgress unpacked;
    Watch(unpack, unpacked);
    ASSERT_EQ(unpack.Execute(), Task::Progress::Success);
    std::vector<std::string> const calls = unpacked.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "total " + std::to_string(testsupport::TempDir::ReadFile(archive).size()));
    std::vector<std::string> members;
    long long last = 0;
    for (std::size_t i = 1; i + 2 < calls.size(); i += 2) {
        ASSERT_EQ(calls[i].rfind("text 0 Extracted ", 0), 0u) << calls[i];
        members.push_back(calls[i].substr(17, calls[i].size() - 17 - 13));
        ASSERT_EQ(calls[i + 1].rfind("current ", 0), 0u) << calls[i + 1];
        long long const current = std::stoll(calls[i + 1].substr(8));
        EXPECT_GE(current, last);
        last = current;
    }
    EXPECT_EQ(last, static_cast<long long>(testsupport::TempDir::ReadFile(archive).size()));
    EXPECT_EQ(calls[calls.size() - 2], "move 1");
    EXPECT_EQ(calls.back(), "text 0 Archive extraction complete");
    // A tree is stored whole, its directories with it.
    EXPECT_THAT(members,
                ::testing::UnorderedElementsAre("0.z3", "cues/", "cues/00000001.z3", "cues/deep/",
                                                "cues/deep/00000002.z3", "cues/~zub3_ident", "media/clip.bin"));
    EXPECT_EQ(members.front(), "0.z3");
    EXPECT_EQ(members.back(), "media/clip.bin");
    EXPECT_EQ(testsupport::TempDir::ReadFile(out + "/cues/deep/00000002.z3"), std::string(70000, 'b'));
}

TEST_F(ArchiveTaskTest, AnEmptySourceListMakesAnEmptyArchive)
{
    std::string const archive = m_dir / "empty.tgz";
    ArchiveTask task({}, Wide(archive));
    testsupport::RecordingProgress progress;
    Watch(task, progress);
    ASSERT_EQ(task.Execute(), Task::Progress::Success);
    EXPECT_EQ(progress.Calls(), (std::vector<std::string>{"total 0", "move 1", "text 0 Archive creation complete"}));
    std::string plain;
    ASSERT_EQ(RunPeer("gzip", {"-dc", archive}, &plain), 0);
    EXPECT_EQ(plain, std::string(1024, '\0'));
}

TEST_F(ArchiveTaskTest, ACancelBeforeAnyMemberOrAFailedSourceLeavesTheEarlierArchive)
{
    std::string const archive = m_dir.WriteFile("out.tgz", "earlier");
    {
        ArchiveTask task(Sources(), Wide(archive));
        testsupport::RecordingProgress progress;
        progress.SetCancelled(true);
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Cancelled);
        EXPECT_EQ(Texts(progress), (std::vector<std::string>{"Adding 0.z3 to archive", "Archive creation cancelled"}));
        EXPECT_EQ(m_log->Count(Os::Log::Information, "Archive creation cancelled"), 1u);
    }
    {
        ArchiveSources sources = Sources();
        sources.push_back(ArchiveSource(WideShow(), L"missing"));
        ArchiveTask task(sources, Wide(archive));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 Archive of missing failed");
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Archive of missing failed"), 1u);
    }
    {
        ArchiveTask task(Sources(), Wide(m_dir / "none/out.tgz"));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls(),
                  std::vector<std::string>{"text 2 Creation of archive file " + (m_dir / "none/out.tgz") + " failed"});
    }
    EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "earlier");
    // The temporaries went with the runs.
    EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"out.tgz", "show"}));
}

// A file system that is full when the archive's last compressed bytes are
// written: the archive is not whole, and its close says so.
TEST_F(ArchiveTaskTest, AFailedCloseFailsTheRunAndKeepsTheEarlierArchive)
{
    std::string const mount = m_dir / "small";
    ::mkdir(mount.c_str(), 0755);
    std::string random;
    for (unsigned int i = 0, x = 12345; i < 60000; ++i) {
        x = x * 1103515245u + 12345u;
        random.push_back(static_cast<char>(x >> 24));
    }
    m_dir.WriteFile("noise", random);
    std::string const why = testsupport::RunOnTmpfs(mount, 32 * 1024, [&] {
        std::string const archive = mount + "/out.tgz";
        FILE* earlier = std::fopen(archive.c_str(), "w");
        ASSERT_NE(earlier, nullptr);
        std::fputs("earlier", earlier);
        std::fclose(earlier);
        // Less than zlib's buffer, so that everything is written on closing.
        ArchiveTask task({ArchiveSource(Wide(m_dir.Path()), L"noise")}, Wide(archive));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 Creation of archive file " + archive + " failed");
        EXPECT_EQ(testsupport::TempDir::ReadFile(archive), "earlier");
        EXPECT_EQ(Names(mount), std::vector<std::string>{"out.tgz"});
    });
    if (!why.empty())
        GTEST_SKIP() << why;
}

TEST_F(ArchiveTaskTest, UnpackingFailuresNameTheirCauseAndRemoveOnlyWhatTheRunMade)
{
    std::string const archive = m_dir / "good.tgz";
    ASSERT_EQ(ArchiveTask(Sources(), Wide(archive)).Execute(), Task::Progress::Success);
    std::string const whole = testsupport::TempDir::ReadFile(archive);
    m_dir.WriteFile("empty.tgz", "");
    m_dir.WriteFile("cut.tgz", whole.substr(0, whole.size() / 2));
    m_dir.WriteFile("file", "a file, not a directory");

    struct Case {
        char const* name;
        std::string archive;
        std::string destination;
        std::string message;
    };
    Case const cases[] = {
        {"a destination that cannot be made", archive, m_dir / "file/below",
         "Creation of directory " + (m_dir / "file/below") + " failed"},
        {"a missing archive", m_dir / "missing.tgz", m_dir / "made",
         "Open of archive " + (m_dir / "missing.tgz") + " failed"},
        {"an empty archive", m_dir / "empty.tgz", m_dir / "made", "Size of archive " + (m_dir / "empty.tgz") + " is 0"},
        {"a cut archive", m_dir / "cut.tgz", m_dir / "made", "Archive is damaged or truncated"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        UnarchiveTask task(Wide(c.archive), Wide(c.destination));
        testsupport::RecordingProgress progress;
        Watch(task, progress);
        EXPECT_EQ(task.Execute(), Task::Progress::Failure);
        EXPECT_EQ(progress.Calls().back(), "text 2 " + c.message);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.message), 1u);
        EXPECT_FALSE(Exists(m_dir / "made"));
    }

    // Into a directory that was there: it stays, with what it held.
    ::mkdir((m_dir / "mine").c_str(), 0755);
    m_dir.WriteFile("mine/own", "kept");
    UnarchiveTask cut(Wide(m_dir / "cut.tgz"), Wide(m_dir / "mine"));
    EXPECT_EQ(cut.Execute(), Task::Progress::Failure);
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "mine/own"), "kept");
    UnarchiveTask good(Wide(archive), Wide(m_dir / "mine"));
    EXPECT_EQ(good.Execute(), Task::Progress::Success);
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "mine/own"), "kept");
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "mine/cues/00000001.z3"), "one");
}

TEST_F(ArchiveTaskTest, ACancelAfterTheFirstMemberRemovesTheDirectoryTheRunMade)
{
    std::string const archive = m_dir / "good.tgz";
    ASSERT_EQ(ArchiveTask(Sources(), Wide(archive)).Execute(), Task::Progress::Success);
    std::string const target = m_dir / "made";
    UnarchiveTask task(Wide(archive), Wide(target));
    CancelAfter progress("Extracted 0.z3 from archive");
    Watch(task, progress);
    EXPECT_EQ(task.Execute(), Task::Progress::Cancelled);
    std::vector<std::string> const calls = progress.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"text 0 Extracted 0.z3 from archive", "text 0 Archive extraction cancelled"}));
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Archive extraction cancelled"), 1u);
}

// The elapsed time of the Debug lines is a difference of 32-bit stamps,
// right across the wrap of the millisecond clock.
TEST_F(ArchiveTaskTest, ElapsedTimesAreRightAcrossTheClocksWrap)
{
    testsupport::ManualClock clock;
    clock.SetWall((std::uint64_t{7} << 32) - 250);
    // Each step of progress takes 100 ms.
    class Ticking : public testsupport::RecordingProgress {
    public:
        explicit Ticking(testsupport::ManualClock& clock) : m_clock(clock) {}
        void MoveCurrent(long long steps) override
        {
            m_clock.SetWall(m_clock.Wall().Now() + 100);
            RecordingProgress::MoveCurrent(steps);
        }

    private:
        testsupport::ManualClock& m_clock;
    } progress(clock);
    std::string const archive = m_dir / "timed.tgz";
    ArchiveTask task(Sources(), Wide(archive));
    task.SetClock(clock.Wall());
    Watch(task, progress);
    ASSERT_EQ(task.Execute(), Task::Progress::Success);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Archive " + archive + " created in 400ms"), 1u);

    UnarchiveTask unpack(Wide(archive), Wide(m_dir / "out"));
    unpack.SetClock(clock.Wall());
    Watch(unpack, progress);
    clock.SetWall((std::uint64_t{8} << 32) - 50);
    ASSERT_EQ(unpack.Execute(), Task::Progress::Success);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Archive " + archive + " extracted in 100ms"), 1u);
}

} // namespace
} // namespace archivetest
