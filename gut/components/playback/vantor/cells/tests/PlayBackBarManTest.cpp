// The playback-bar cell store in a segment under the test's own name prefix:
// its layout as another process reads it (a Python reader that knows only
// the C library), the allocation of runs of cells, the refusals of a full
// store and of a process that did not construct it, and writes from two
// threads through the write bracket.

#include "playback/vantor/cells/playbackbar_structs.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/SharedMemoryTag.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace cellstest {

void SetText(pbs_text& field, wchar_t const* text)
{
    // wcsncpy fills the rest of the 63 characters with zeros, which wipes a longer former text,
    // but writes no terminator when the source has 63 or more. The next line supplies it.
    std::wcsncpy(field.text, text, 63);
    field.text[63] = 0;
    field.changed = 1;
}

class PlayBackBarManTest : public ::testing::Test {
protected:
    // Drops the connection while m_prefix is still in force, so that the next test's Create does
    // not return early with this test's store.
    void TearDown() override { _playbackBarMan.reset(); }

    // The reader is a separate program without this library, so it gets the path as an argument.
    // The user id and the prefix in it keep test runs apart.
    std::string KeyFile() const
    {
        return "/tmp/gutshm_" + std::to_string(getuid()) + "_" + m_prefix.Prefix() + "PlaybackBarMan";
    }

    testsupport::ScopedSharedMemoryPrefix m_prefix;
};

TEST_F(PlayBackBarManTest, ANewStoreHoldsItsCellsWhereTheLayoutSays)
{
    // Also shows that no earlier test left its connection behind.
    EXPECT_EQ(PlayBackBarMan::Get(), nullptr);
    PlayBackBarMan::Create(true);
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->CellCount(), 110u);
    // Distance in bytes from the start of the store, the way another process addresses the cells.
    auto const at = [&](void const* p) { return static_cast<char const*>(p) - reinterpret_cast<char const*>(store); };
    // (3 - 1) * 11 + 4 = 26, and that cell starts behind the 4-byte count at 4 + 26 * 8,828 =
    // 229,532.
    EXPECT_EQ(PlayBackBarMan::CellIndex(3, 4), 26u);
    EXPECT_EQ(at(&store->Cell(26)), 229532);
    EXPECT_EQ(at(&store->Cell(109)) + static_cast<long>(sizeof(pbs_cell)), 971084);
    // The constructor does not write to the cells, so the zeros checked here come from the newly
    // made segment.
    for (unsigned int i = 0; i < PbsCellCount; ++i) {
        pbs_cell const& cell = store->Cell(i);
        EXPECT_EQ(cell.kind, PbsEmpty) << i;
        EXPECT_EQ(cell.changed, 0) << i;
        EXPECT_EQ(cell.name.text[0], 0) << i;
    }
    // The kinds' bodies overlap: a scene keeps a former cuelist's values.
    pbs_cell& cell = store->Cell(3);
    cell.kind = PbsCuelist;
    cell.body.cuelist.feedbackFlags.value = 0xD011;
    SetText(cell.body.cuelist.chaseRate, L"50%");
    cell.kind = PbsScene;
    // The scene's text starts at byte 844 of the cell. The cuelist's flags at 560 and the start of
    // its chase rate at 588 lie in the scene's first 260 unused bytes, so they survive this write.
    SetText(cell.body.scene.current, L"2");
    std::uint32_t flags = 0;
    // Reads the raw bytes at the body's offset, as a reader that goes by offsets alone would.
    std::memcpy(&flags, reinterpret_cast<char const*>(&cell) + 560, 4);
    EXPECT_EQ(flags, 0xD011u);
    EXPECT_EQ(cell.body.cuelist.chaseRate.text[0], L'5');
}

TEST_F(PlayBackBarManTest, AnotherProcessReadsTheCellsThroughTheCLibraryAlone)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    PlayBackBarMan::Create(true);
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    {
        // Same order as in the store's own methods: the thread lock, then the segment lock, then
        // the write bracket.
        Os::Key const thread(_pbbarman_thread_lock);
        Os::Key const segment(*_playbackBarMan);
        _playbackBarMan->WriteStart();
        pbs_cell& cell = store->Cell(PlayBackBarMan::CellIndex(3, 4));
        cell.kind = PbsCuelist;
        cell.changed = 1;
        // The last character lies beyond 16 bits, so the name arrives whole only if the reader
        // takes 32-bit units.
        SetText(cell.name, L"Cue list \u00e9\u03a9\U0001F3AD");
        _playbackBarMan->WriteEnd();
    }
    testsupport::ChildProgram::Options options;
    // The script, the path and tag that lead it to the segment, and then the cells to print: 26,
    // which was written above, and 0, which was not.
    options.arguments = {GUT_PLAYBACKBAR_READER, KeyFile(),
                         std::to_string(testsupport::SharedMemoryTag(*_playbackBarMan)), "26", "0"};
    testsupport::ChildProgram reader("/usr/bin/python3", options);
    ASSERT_TRUE(reader.StartError().empty()) << reader.StartError();
    ASSERT_EQ(reader.AwaitExit(std::chrono::seconds(20)), 0);
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : reader.Lines())
        said.push_back(line.text);
    // The 24 hex digits are the 12 reserved bytes. Cell 0 is expected empty, which shows that the
    // write to cell 26 stayed inside its own cell.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "count 110",
                        "reserved 000000000000000000000000",
                        "cell 26 kind 2 changed 1 name Cue list \u00e9\u03a9\U0001F3AD",
                        "cell 0 kind 0 changed 0 name ",
                    }));
}

TEST_F(PlayBackBarManTest, RunsOfCellsComeFromTheLowestFreeRun)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ScopedNoFloodControl unlimited;
    PlayBackBarMan::Create(true);
    PlayBackBarMan& store = *PlayBackBarMan::Get();
    // Allocations ('+' count), frees ('-' start count) and the free run of a
    // count ('?' count) that follows, in order.
    struct Step {
        char op;
        unsigned int a;
        unsigned int b;
        // A first cell or MAX_UINT for '+' and '?'. For '-' it is the returned bool as a number: 1
        // freed, 0 refused.
        unsigned int expected;
    };
    // Each step works on the map the former ones left, so a step put in between changes the
    // expected values after it. For example, 5 cells and then 1 take 0 to 5; freeing the first
    // five leaves cell 5 in use, so a run of 11 starts at 6 while a single cell still fits at 0.
    Step const steps[] = {
        {'?', 0, 0, 0},          {'?', 110, 0, 0}, {'?', 111, 0, MAX_UINT}, {'+', 0, 0, 0},    {'?', 1, 0, 0},
        {'+', 11, 0, 0},         {'?', 11, 0, 11}, {'-', 0, 11, 1},         {'?', 11, 0, 0},   {'+', 5, 0, 0},
        {'+', 1, 0, 5},          {'-', 0, 5, 1},   {'?', 11, 0, 6},         {'?', 1, 0, 0},    {'?', 110, 0, MAX_UINT},
        {'+', 110, 0, MAX_UINT}, {'-', 5, 1, 1},   {'+', 110, 0, 0},        {'?', 0, 0, 110},  {'?', 1, 0, MAX_UINT},
        {'+', 1, 0, MAX_UINT},   {'+', 0, 0, 110}, {'-', 100, 11, 0},       {'-', 111, 0, 0},  {'-', 0, 110, 1},
        {'+', 111, 0, MAX_UINT}, {'+', 100, 0, 0}, {'?', 11, 0, MAX_UINT},  {'?', 10, 0, 100},
    };
    int index = 0;
    for (Step const& step : steps) {
        unsigned int got = 0;
        if (step.op == '+')
            got = store.AddPlaybackBar(step.a);
        else if (step.op == '-')
            got = store.RemovePlaybackBar(step.a, step.b);
        else
            got = store.GetFreeCellBlockId(step.a);
        EXPECT_EQ(got, step.expected) << "step " << index << " " << step.op << step.a;
        ++index;
    }
    // GetFreeCellBlockId logs nothing, so the '?' steps that fail for 110 and 111 do not add to
    // these counts; each message comes from one '+' step.
    EXPECT_EQ(log->Count(Os::Log::Error, "No free run of 110 playback-bar cells"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "No free run of 111 playback-bar cells"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Freeing 11 playback-bar cells from 100 refused"), 1u);
}

TEST_F(PlayBackBarManTest, CreatingTwiceConnectsOnceAndKeepsTheMap)
{
    PlayBackBarMan::Create(true);
    PlayBackBarMan* const first = PlayBackBarMan::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->AddPlaybackBar(11), 0u);
    first->Cell(0).kind = PbsGrandMaster;
    // Neither of these calls may run the constructor again. It would empty the map, and the second
    // allocation below would return 0 instead of 11.
    PlayBackBarMan::Create(true);
    PlayBackBarMan::Create(false);
    EXPECT_EQ(PlayBackBarMan::Get(), first);
    EXPECT_EQ(first->Cell(0).kind, PbsGrandMaster);
    EXPECT_EQ(first->AddPlaybackBar(11), 11u);
    PlayBackBarMan::Destroy();
    EXPECT_EQ(PlayBackBarMan::Get(), first) << "stays connected";
}

// The map lives in the process that built the store: another one that
// attached (here the library's own connection beside the host's) is refused.
TEST_F(PlayBackBarManTest, AProcessThatOnlyAttachedCannotAllocateOrFree)
{
    testsupport::ScopedLogRecorder log;
    // A second connection inside the test process stands in for the host. Running Ctor on it makes
    // its address the map's owner.
    Os::SharedMemoryPtr<PlayBackBarMan> host(L"PlaybackBarMan");
    void* const built = host.ConnectSharedMemory(PlayBackBarMan::SegmentSize, false, false,
                                                 &Os::SharedMemoryPtr<PlayBackBarMan>::Ctor, throw_on);
    ASSERT_NE(built, nullptr);
    auto* const hosted = static_cast<PlayBackBarMan*>(built);
    // The map does belong to this address, but _playbackBarMan is still null, so OwnsMap says no.
    EXPECT_EQ(hosted->AddPlaybackBar(11), MAX_UINT) << "a store this library did not connect";
    PlayBackBarMan::Create(false);
    PlayBackBarMan* const attached = PlayBackBarMan::Get();
    ASSERT_NE(attached, nullptr);
    // OwnsMap compares addresses, so the refusals below depend on the two connections mapping the
    // segment at different places.
    ASSERT_NE(attached, hosted);
    // Create(false) ran no constructor, so this count is the one the host wrote, seen through the
    // other mapping.
    EXPECT_EQ(attached->CellCount(), 110u);
    EXPECT_EQ(attached->AddPlaybackBar(1), MAX_UINT);
    EXPECT_FALSE(attached->RemovePlaybackBar(0, 1));
    EXPECT_GE(
        log->Count(Os::Log::Error, "Playback bar of 1 cells refused: the store was not constructed by this process"),
        1u);
    // The host is a local and goes away before TearDown runs, so the attached connection is
    // dropped here, ahead of it.
    _playbackBarMan.reset();
}

// Two drawing threads through the write bracket and a reader that takes the
// segment lock alone, clearing the flags it consumed.
TEST_F(PlayBackBarManTest, TwoWritersAndAReaderKeepEveryValueWhole)
{
    PlayBackBarMan::Create(true);
    PlayBackBarMan& store = *PlayBackBarMan::Get();
    constexpr int Rounds = 2000;
    auto const writer = [&](unsigned int cellIndex) {
        for (int round = 1; round <= Rounds; ++round) {
            Os::Key const thread(_pbbarman_thread_lock);
            Os::Key const segment(*_playbackBarMan);
            _playbackBarMan->WriteStart();
            pbs_cell& cell = store.Cell(cellIndex);
            // Both faders get the same number inside one bracket. A reader that finds them
            // different has seen a half-finished write.
            cell.surfaceFader.value = round;
            cell.playbackFader.value = round;
            cell.surfaceFader.changed = 1;
            _playbackBarMan->WriteEnd();
        }
    };
    // Plain integers are enough, as read runs on the test's own thread alone; the counter of
    // finished writers is touched by three threads and is atomic.
    int torn = 0;
    int seen = 0;
    std::atomic<int> finished{0};
    auto const read = [&] {
        PlayBackBarMan::Lock();
        for (unsigned int c : {0u, 1u}) {
            pbs_cell& cell = store.Cell(c);
            if (cell.surfaceFader.changed) {
                ++seen;
                torn += cell.surfaceFader.value != cell.playbackFader.value;
                // Cleared under the same lock as the read, so a flag that a writer sets afterwards
                // is not lost.
                cell.surfaceFader.changed = 0;
            }
        }
        PlayBackBarMan::Unlock();
    };
    std::thread a([&] {
        writer(0);
        ++finished;
    });
    std::thread b([&] {
        writer(1);
        ++finished;
    });
    while (finished.load() < 2)
        read();
    // Picks up what was written between the last pass and the end of the writers. Were the loop
    // never entered, this pass would still find both flags set, so seen cannot stay 0.
    read();
    a.join();
    b.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(seen, 0);
    // Each writer's last round stores 2,000, whatever the interleaving was.
    EXPECT_EQ(store.Cell(0).surfaceFader.value, Rounds);
    EXPECT_EQ(store.Cell(1).playbackFader.value, Rounds);
}

} // namespace cellstest
