// The playback-bar cell drawing without a show: the compare-and-set of
// texts and values, the time texts, the empty cells of a page and a cell
// past the store, read back by another process through the C library alone.

#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/vantor/console/pb_cpage.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/SharedMemoryTag.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

pb::fb::ActiveFades Fades(std::vector<pb::fb::ActiveFadeData> const& records)
{
    pb::fb::ActiveFades fades;
    for (pb::fb::ActiveFadeData const& record : records)
        fades.push_back(record);
    return fades;
}

// SetText compares after cutting, and raises the flag without the caller's help but does not lower
// it for an equal text. The test resets the flag by hand, so a raised one can come only from the
// call that follows.
TEST(PBSHackTextTest, ATextIsCutAtSixtyThreeAndFlaggedOnlyWhenItChanges)
{
    pbs_text field{};
    std::wstring const seventy(70, L'x');
    pb::PBSHack::SetText(field, seventy.c_str());
    EXPECT_EQ(field.changed, 1);
    EXPECT_EQ(std::wstring(field.text), std::wstring(63, L'x'));
    field.changed = 0;
    pb::PBSHack::SetText(field, seventy.c_str());
    EXPECT_EQ(field.changed, 0) << "the same first 63 characters";
    pb::PBSHack::SetText(field, std::wstring(63, L'x').c_str());
    EXPECT_EQ(field.changed, 0);
    // The 62 characters match the start of the stored 63, so the comparison has to include the
    // terminator to notice the shorter text.
    pb::PBSHack::SetText(field, std::wstring(62, L'x').c_str());
    EXPECT_EQ(field.changed, 1) << "a prefix is a change";
    field.changed = 0;
    pb::PBSHack::SetText(field, L"");
    EXPECT_EQ(field.changed, 1);
    EXPECT_EQ(field.text[0], 0);

    pbs_flagged<std::int32_t> value{};
    // The field starts zeroed, so writing 0 is no change, even though it is the first write.
    pb::PBSHack::SetValue(value, std::int32_t{0});
    EXPECT_EQ(value.changed, 0);
    pb::PBSHack::SetValue(value, std::int32_t{-1});
    EXPECT_EQ(value.changed, 1);
    EXPECT_EQ(value.value, -1);
}

// Times are in milliseconds. A matching fade decides the text, either as a percentage or as the
// time left; without a usable one the in and out times are shown, joined by a slash when they
// differ.
TEST(PBSHackTextTest, TimeTexts)
{
    struct Row {
        std::vector<pb::fb::ActiveFadeData> fades;
        unsigned int key;
        unsigned int in;
        unsigned int out;
        std::wstring text;
    };
    // The row with 0xFFFFFFFF of 0x80000000 guards the arithmetic: multiplying by 100 in 32 bits
    // would wrap to 0xFFFFFF9C and give 1%. In the last row 2500 - 3000 would wrap as unsigned, so
    // that fade is dropped and the 1000 ms default shows as 1s.
    Row const rows[] = {
        {{}, 7, 75300, 75300, L"1m 15.3"},
        {{}, 7, 12340, 12340, L"12.3s"},
        {{}, 7, 2000, 3000, L"2/3s"},
        {{}, 7, 2500, 3000, L"2.5/3s"},
        {{}, 7, 2000, 2000, L"2s"},
        // A release or a manual fade of the key: its progress.
        {{{7, 9, 40, 100}}, 7, 2000, 3000, L"40%"},
        {{{7, 8, 40, 100}}, 7, 2000, 3000, L"40%"},
        {{{7, 8, 150, 100}}, 7, 2000, 3000, L"100%"},
        {{{7, 8, 0xFFFFFFFF, 0x80000000}}, 7, 2000, 3000, L"100%"},
        // A zero total counts as no percentage.
        {{{7, 9, 40, 0}}, 7, 2000, 3000, L"2/3s"},
        // Another key's fade is not this one's, unless every key is asked.
        {{{8, 9, 40, 100}}, 7, 2000, 3000, L"2/3s"},
        {{{8, 9, 40, 100}}, 0xFFFFFFFF, 2000, 3000, L"40%"},
        // What is left of an in fade, an out fade, the longer of both.
        {{{7, 0, 500, 2500}}, 7, 9000, 9000, L"2s"},
        {{{7, 1, 1000, 4000}}, 7, 9000, 9000, L"3s"},
        {{{7, 4, 0, 1000}, {7, 1, 0, 5000}}, 7, 0, 0, L"5s"},
        {{{7, 7, 0, 61000}, {7, 7, 0, 1000}}, 7, 0, 0, L"1m 1"},
        // A fade past its total is not counted.
        {{{7, 0, 3000, 2500}}, 7, 1000, 1000, L"1s"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(pb::PBSHack::GetTimeText(Fades(row.fades), row.key, row.in, row.out), row.text)
            << std::string(row.text.begin(), row.text.end());
}

class PBSHackCellTest : public ::testing::Test {
protected:
    // The prefix member is constructed before this runs and destroyed after TearDown, so the store
    // is created and released while the test's own prefix is in force.
    void SetUp() override { PlayBackBarMan::Create(true); }
    void TearDown() override { _playbackBarMan.reset(); }

    // The reader process is handed this path, so it must be built from the same user id and prefix
    // as the store's.
    std::string KeyFile() const
    {
        return "/tmp/gutshm_" + std::to_string(getuid()) + "_" + m_prefix.Prefix() + "PlaybackBarMan";
    }

    testsupport::ScopedSharedMemoryPrefix m_prefix;
};

TEST_F(PBSHackCellTest, AClearedPageEmptiesTheNineBarsAndKeepsTheirTexts)
{
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    // A bar has 11 cells, so the nine bars cover cells 0 to 98. 98 is the last one cleared, 99 the
    // first one kept and 109 the last in the store.
    for (unsigned int index : {5u, 98u, 99u, 109u}) {
        store->Cell(index).kind = PbsCuelist;
        pb::PBSHack::SetText(store->Cell(index).name, L"Main");
        // Lowered so that a raised flag below can come only from the clearing.
        store->Cell(index).changed = 0;
    }
    {
        pb::PBSWriteBracket const bracket;
        ASSERT_EQ(bracket.Store(), store);
        pb::PBSHack::ClearAllPBCells(pb::PBSHack::NoPage);
    }
    for (unsigned int index : {5u, 98u}) {
        EXPECT_EQ(store->Cell(index).kind, PbsEmpty) << index;
        EXPECT_EQ(store->Cell(index).changed, 1) << index;
        EXPECT_EQ(std::wstring(store->Cell(index).name.text), L"Main") << index;
        // Lowered again for the second clearing, which must leave it at 0.
        store->Cell(index).changed = 0;
    }
    for (unsigned int index : {99u, 109u}) {
        EXPECT_EQ(store->Cell(index).kind, PbsCuelist) << index;
        EXPECT_EQ(store->Cell(index).changed, 0) << index;
    }
    // An empty cell drawn again is not a change.
    {
        pb::PBSWriteBracket const bracket;
        pb::PBSHack::ClearAllPBCells(pb::PBSHack::NoPage);
    }
    EXPECT_EQ(store->Cell(5).changed, 0);
    // The fields inside the cell keep flags of their own, and redrawing an empty cell must not
    // raise those either.
    EXPECT_EQ(store->Cell(5).fromTemplate.changed, 0);

    // The checks above have already run by now, so a machine without the interpreter loses only
    // the reading from another process.
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    testsupport::ChildProgram::Options options;
    options.arguments = {GUT_PLAYBACKBAR_READER, KeyFile(),
                         std::to_string(testsupport::SharedMemoryTag(*_playbackBarMan)), "5", "99"};
    testsupport::ChildProgram reader("/usr/bin/python3", options);
    ASSERT_TRUE(reader.StartError().empty()) << reader.StartError();
    ASSERT_EQ(reader.AwaitExit(std::chrono::seconds(20)), 0);
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : reader.Lines())
        said.push_back(line.text);
    // The reader sees what this process left: cell 5 is empty, kind 0, but still named Main, and
    // cell 99 is an untouched cuelist, kind 2.
    EXPECT_EQ(said,
              (std::vector<std::string>{"count 110", "reserved 000000000000000000000000",
                                        "cell 5 kind 0 changed 0 name Main", "cell 99 kind 2 changed 0 name Main"}));
}

// Surfaces count from 1 and masters from 0, so the cell is (surface - 1) * 11 + master. Surface 3,
// master 4 gives 26, and surface 10, master 10 gives 109, the last cell. Surface 11 would start at
// 110, past the end.
TEST_F(PBSHackCellTest, ACellPastTheStoreIsNotDrawnAndLoggedOnceASurface)
{
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    // A copy of the whole segment, compared after the refused lookups to show that none of them
    // wrote to it.
    std::vector<unsigned char> const before(reinterpret_cast<unsigned char const*>(store),
                                            reinterpret_cast<unsigned char const*>(store) +
                                                PlayBackBarMan::SegmentSize);
    // Recording starts after the store exists, so what is counted comes from the lookups.
    testsupport::ScopedLogRecorder const log;
    pb::PageEntry entry;
    entry.surfaceIndex = 11;
    for (unsigned int master = 0; master < 11; ++master) {
        entry.masterIndex = master;
        EXPECT_EQ(pb::PBSHack::CellForEntry(entry), nullptr);
    }
    entry.surfaceIndex = 14;
    EXPECT_EQ(pb::PBSHack::CellForEntry(entry), nullptr);
    entry.surfaceIndex = 10;
    entry.masterIndex = 11;
    EXPECT_EQ(pb::PBSHack::CellForEntry(entry), nullptr) << "a twelfth master would be the next bar's";
    // Thirteen lookups were refused, but there is one text for each of surfaces 11, 14 and 10; the
    // eleven masters of surface 11 share theirs.
    EXPECT_EQ(log->Texts().size(), 3u);
    std::vector<unsigned char> const after(reinterpret_cast<unsigned char const*>(store),
                                           reinterpret_cast<unsigned char const*>(store) + PlayBackBarMan::SegmentSize);
    EXPECT_TRUE(before == after);

    entry.surfaceIndex = 3;
    entry.masterIndex = 4;
    EXPECT_EQ(pb::PBSHack::CellForEntry(entry), &store->Cell(26));
    entry.surfaceIndex = 10;
    entry.masterIndex = 10;
    EXPECT_EQ(pb::PBSHack::CellForEntry(entry), &store->Cell(109));
}

TEST_F(PBSHackCellTest, TheLibrarysStopEmptiesTheNineBars)
{
    // Setting the hook returns the previous one, so the test reads it by swapping in null. It must
    // be put back, because the hook outlives this test.
    pb::PlaybackHooks::CellsClear const pageLayer = pb::PlaybackHooks::SetCellsClear(nullptr);
    EXPECT_EQ(pageLayer, &pb::CPage::ClearXWingPage);
    pb::PlaybackHooks::SetCellsClear(pageLayer);
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    // Cell 0 belongs to the first bar and cell 99 to the tenth, so one lies inside the cleared
    // range and the other just beyond it.
    store->Cell(0).kind = PbsGroup;
    store->Cell(99).kind = PbsGroup;
    pb::CPage::ClearXWingPage();
    EXPECT_EQ(store->Cell(0).kind, PbsEmpty);
    EXPECT_EQ(store->Cell(99).kind, PbsGroup);
}

} // namespace
