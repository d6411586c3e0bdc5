// The surface table on this machine's console in a running playback cloud:
// its row layout (surfaces 10 and 11 left out), putting playbacks on
// masters and what each change reports, the surface columns, and the chosen
// and selected masters' flags.

#include "playback/vantor/datasets/pb_surface_playback_data_set.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_surface.h"
#include "system/os/oslock.h"
#include "system/qorlib/text.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/vantor/RecordingDataListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace surface_data_set_test {

using testsupport::RecordingDataListener;
using Set = pb::SurfacePlaybackDataSet;

// The status comes back with the returned variant, so one call serves tests that check the value
// and tests that check the flags. A column the table does not have gives an empty variant.
variant Cell(DataSet const& set, unsigned row, unsigned column)
{
    variant value;
    set.GetCellValue(row, column, value, 0);
    return value;
}

TEST(SurfacePlaybackDataSetLayoutTest, MastersMapToRowsAndBack)
{
    // One master and the row it should have. A row of -1 stands for a master without a row.
    struct Case {
        int surface;
        int index;
        std::int32_t row;
    };
    // Surfaces 0 to 9 take 11 rows each, so 9/10 is 9 * 11 + 10 = 109. Surfaces 12 to 14 follow
    // from row 110 with 30 rows each, so 14/29 is 110 + 2 * 30 + 29 = 199. The -1 cases sit just
    // past those limits, on the left-out surfaces, or below zero.
    std::vector<Case> const cases = {
        {0, 0, 0},   {1, 0, 11},  {1, 10, 21}, {9, 10, 109}, {12, 0, 110}, {13, 0, 140}, {14, 29, 199}, {1, 11, -1},
        {9, 11, -1}, {10, 0, -1}, {11, 5, -1}, {12, 30, -1}, {15, 0, -1},  {-1, 0, -1},  {1, -1, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.surface) + "/" + std::to_string(c.index));
        EXPECT_EQ(Set::RowForSurface(c.surface, c.index), c.row);
        // A master without a row has no way back, and the cast below would turn -1 into a huge row
        // number.
        if (c.row < 0)
            continue;
        int surface = 0;
        int index = 0;
        Set::SurfaceForRow(static_cast<std::uint32_t>(c.row), surface, index);
        EXPECT_EQ(surface, c.surface);
        EXPECT_EQ(index, c.index);
    }
    int surface = 0;
    int index = 0;
    // Row 200 is the first past the end. The surface starts at 0, a real surface, so the -1 must
    // have been written by the call.
    Set::SurfaceForRow(200, surface, index);
    EXPECT_EQ(surface, -1);
}

// Surfaces 10 and 11 are said once a process, however often they are asked
// for (CTest runs each case in a process of its own).
TEST(SurfacePlaybackDataSetLayoutTest, TheLeftOutSurfacesAreLoggedOnce)
{
    // Once a process: a fresh one, whatever this program's other tests asked before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, which must both exit with 0 and print the text. The
    // exit code carries the exact count, since the pattern alone would also match "said 10".
    EXPECT_EXIT(
        {
            testsupport::ScopedNoFloodControl unlimited;
            testsupport::ScopedLogRecorder log("SurfaceLayoutTest");
            for (int i = 0; i < 3; ++i) {
                // Six requests over two surfaces must add up to one message, so the two surfaces
                // share it rather than having one each.
                Set::RowForSurface(10, i);
                Set::RowForSurface(11, i);
            }
            std::size_t said = 0;
            for (std::string const& text : log->Texts())
                said += text.find("has no rows in the surface playback table") != std::string::npos;
            std::fprintf(stderr, "said %zu\n", said);
            std::_Exit(said == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "said 1");
}

// Each test gets a fresh host and an empty table. The surface handle is the console's surface 1,
// whose index 0 is row 11.
class SurfacePlaybackDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp, so the test body does not run and the surface handle stays
        // invalid.
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_surface = m_host.Cloud().Console()->Surface(1);
        ASSERT_TRUE(m_surface.IsValid());
    }
    // Runs after a skip as well. The table's reference is dropped here, while the host, a member
    // of the fixture, still exists.
    void TearDown() override { m_set = nullptr; }

    testsupport::ControlPlaybackHost m_host;
    // Created with the fixture, before SetUp starts the host, so constructing the table must not
    // depend on a started cloud.
    qor::counted_ref<Set> m_set{new Set()};
    pb::HSurface m_surface;
};

TEST_F(SurfacePlaybackDataSetTest, TwoHundredRowsOfEighteenColumns)
{
    // 10 surfaces of 11 rows and 3 of 30 make 200.
    ASSERT_EQ(m_set->GetNumRows(), 200u);
    ASSERT_EQ(m_set->GetNumFields(), 18u);
    std::vector<std::wstring> const titles = {L"SurfaceFaderPos", L"SurfaceLockState", L"SurfaceFromTemplate"};
    // The surface's own columns are the last three, 15 to 17, hence the offset of 15 into the
    // titles.
    for (unsigned field = 15; field < 18; ++field) {
        qor::text_base<wchar_t> text(64);
        m_set->GetFieldText(field, text, 0);
        EXPECT_EQ(std::wstring(text.c_str()), titles[field - 15]);
    }
    // get gives a null pointer when the cell holds another type, so the type is asserted before
    // the value is read. No playback was put on row 7, so these are the values a row starts with.
    ASSERT_TRUE(Cell(*m_set, 7, Set::SurfaceFaderPos).get<unsigned>());
    EXPECT_EQ(*Cell(*m_set, 7, Set::SurfaceFaderPos).get<unsigned>(), 0x10000u);
    ASSERT_TRUE(Cell(*m_set, 7, Set::SurfaceLockState).get<bool>());
    EXPECT_FALSE(*Cell(*m_set, 7, Set::SurfaceLockState).get<bool>());
    ASSERT_TRUE(Cell(*m_set, 7, Set::SurfaceFromTemplate).get<bool>());
    EXPECT_FALSE(*Cell(*m_set, 7, Set::SurfaceFromTemplate).get<bool>());
    // Columns run from 0 to 17, so 18 is the first one outside.
    EXPECT_TRUE(Cell(*m_set, 7, 18).empty());
    // The surface table's status has no flag of its own.
    EXPECT_EQ(Cell(*m_set, 7, Set::Name).status().flags & pb::PlaybackDataSet::OwnFlag, 0);
}

TEST_F(SurfacePlaybackDataSetTest, SetPlaybackReportsWhatChanged)
{
    pb::HPlayback const a = m_host.NewPlayback(1);
    pb::HPlayback const b = m_host.NewPlayback(2);
    RecordingDataListener listener(*m_set);
    // Returns the ranges reported since the last call and forgets them, so each check sees one
    // change only. A bare call further down just discards a report.
    auto const told = [&] {
        std::vector<CellRanges> const cells = listener.Cells();
        listener.Clear();
        return cells;
    };
    using Told = std::vector<CellRanges>;

    m_set->SetPlayback(1, 0, a, false, false);
    // A range reads first row, first column, last row, last column. A new playback reports its
    // whole row except column 0.
    EXPECT_EQ(told(), (Told{{{11, 1, 11, 17}}}));
    EXPECT_EQ(m_set->PlaybackForSurface(1, 0).Get(), a.Get());
    EXPECT_EQ(*Cell(*m_set, 11, Set::SurfaceFaderPos).get<unsigned>(), m_surface->FaderPos(0));
    EXPECT_EQ(*Cell(*m_set, 11, Set::SurfaceLockState).get<bool>(), m_surface->Locked(0));

    // Repeating the same values reports nothing.
    m_set->SetPlayback(1, 0, a, false, false);
    EXPECT_EQ(told(), Told{});
    // With the playback unchanged, each flag reports just its own column: the first one column 17,
    // the second one column 14.
    m_set->SetPlayback(1, 0, a, true, false);
    EXPECT_EQ(told(), (Told{{{11, 17, 11, 17}}}));
    m_set->SetPlayback(1, 0, a, true, true);
    EXPECT_EQ(told(), (Told{{{11, 14, 11, 14}}}));
    EXPECT_TRUE(*Cell(*m_set, 11, Set::SurfaceFromTemplate).get<bool>());

    // A on two masters; then B takes the first: A keeps only the second.
    m_set->SetPlayback(1, 1, a, false, false);
    told();
    EXPECT_EQ(m_set->RowsForPlaybackId(a->guid), (pb::PlaybackDataSet::RowSet{11, 12}));
    // The playback is on rows 11 and 12, and this flag concerns columns 7 and 8, so both rows must
    // be reported.
    m_set->NotifyChangedFlags(a, 0x20);
    // Adjacent rows of the same columns merge.
    EXPECT_EQ(told(), (Told{{{11, 7, 12, 8}}}));
    // Both flags are as they were on this row, yet the whole row is reported because the playback
    // differs.
    m_set->SetPlayback(1, 0, b, true, true);
    EXPECT_EQ(told(), (Told{{{11, 1, 11, 17}}}));
    EXPECT_EQ(m_set->RowsForPlaybackId(a->guid), pb::PlaybackDataSet::RowSet{12});
    EXPECT_EQ(m_set->RowsForPlaybackId(b->guid), pb::PlaybackDataSet::RowSet{11});
    // An invalid handle empties the master. Row 12 was the last one of this playback, so its row
    // set becomes empty.
    m_set->SetPlayback(1, 1, pb::HPlayback(), false, false);
    told();
    EXPECT_TRUE(m_set->RowsForPlaybackId(a->guid).empty());

    // A surface the console does not have: locked, fader at 0.
    m_set->SetPlayback(3, 2, a, false, false);
    // Surface 3, index 2 is row 3 * 11 + 2 = 35.
    EXPECT_EQ(told(), (Told{{{35, 1, 35, 17}}}));
    EXPECT_EQ(*Cell(*m_set, 35, Set::SurfaceFaderPos).get<unsigned>(), 0u);
    EXPECT_TRUE(*Cell(*m_set, 35, Set::SurfaceLockState).get<bool>());

    // Outside the table: ignored.
    for (auto [surface, index] : std::vector<std::pair<int, int>>{{15, 0}, {10, 0}, {1, 11}}) {
        m_set->SetPlayback(surface, index, b, false, false);
        EXPECT_EQ(told(), Told{});
    }
    EXPECT_FALSE(m_set->PlaybackForSurface(15, 0).IsValid());

    // Clean takes the playbacks off but keeps the 200 rows, and it reports no cells to the
    // listener.
    m_set->Clean();
    EXPECT_EQ(m_set->GetNumRows(), 200u);
    EXPECT_FALSE(m_set->PlaybackForSurface(1, 0).IsValid());
    EXPECT_TRUE(m_set->RowsForPlaybackId(b->guid).empty());
    EXPECT_EQ(told(), Told{});
}

TEST_F(SurfacePlaybackDataSetTest, SurfaceColumnsAreReadAgainOnNotice)
{
    RecordingDataListener listener(*m_set);
    // No playback is on these rows: the surface columns are reported without one.
    m_set->NotifySurfaceFaderPos(m_surface, 0);
    m_set->NotifySurfaceLockState(m_surface, 1);
    m_set->NotifyChangedSurfaceFlags(m_surface, 2, Set::FlagFaderPos | Set::FlagLocked);
    // Neither surface flag is in 0x1, so this call reports nothing, and nor does the invalid
    // surface after it. Five calls thus leave three ranges.
    m_set->NotifyChangedSurfaceFlags(m_surface, 2, 0x1);
    m_set->NotifySurfaceFaderPos(pb::HSurface(), 0);
    EXPECT_EQ(listener.Cells(), (std::vector<CellRanges>{{{11, 15, 11, 15}}, {{12, 16, 12, 16}}, {{13, 15, 13, 16}}}));
    EXPECT_EQ(*Cell(*m_set, 11, Set::SurfaceFaderPos).get<unsigned>(), m_surface->FaderPos(0));
    EXPECT_EQ(*Cell(*m_set, 12, Set::SurfaceLockState).get<bool>(), m_surface->Locked(1));
    int index = -1;
    // Row 12 is 11 + 1, so it leads back to surface 1 and index 1.
    pb::HSurface const owner = m_set->SurfaceForRow(12, index);
    EXPECT_EQ(owner.Get(), m_surface.Get());
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(m_set->SurfaceForRow(200, index).IsValid());
}

TEST_F(SurfacePlaybackDataSetTest, TheChosenMasterFlagsItsRowOnly)
{
    pb::HConsole const console = m_host.Cloud().Console();
    // The surface is in the top hex digit and the index, counted from 2, in the low ones: 0x1002
    // is surface 1, index 0, row 11. Likewise 0x1003 is row 12, and 0xC002 is surface 12, index 0,
    // row 110.
    console->DoChooseMaster(0x1002);
    console->DoSetSelection({0x1003, 0xC002});
    // The flags are compared whole, so the chosen row must not count as selected too, and the rows
    // named in neither call must have none.
    std::vector<std::pair<unsigned, std::uint16_t>> const flags = {
        {11, pb::PlaybackDataSet::ChosenFlag},
        {12, pb::PlaybackDataSet::SelectedFlag},
        {13, 0},
        {110, pb::PlaybackDataSet::SelectedFlag},
        {140, 0},
        {0, 0},
    };
    for (auto const& [row, expected] : flags)
        EXPECT_EQ(Cell(*m_set, row, Set::Name).status().flags, expected) << row;
}

// The console tells the table of its masters under its own lock; a grid
// holding the rows for a bulk read asks the console for each status. Neither
// waits for the other.
TEST_F(SurfacePlaybackDataSetTest, TheConsolesChangesGoOnWhileAGridHoldsTheRows)
{
    pb::HPlayback const a = m_host.NewPlayback(1);
    // The rows stay held until GetBulkEnd, through everything the other thread does.
    m_set->GetBulkBegin();
    std::atomic<bool> done{false};
    std::thread console([&] {
        // Takes the console's lock first and then changes the table, the order in which the
        // console does it.
        Os::Key hold(pb::Console::ConsoleLock());
        m_set->SetPlayback(1, 0, a, false, false);
        m_set->NotifySurfaceLockState(m_surface, 0);
        done = true;
    });
    // An EXPECT, so that a failure still reaches GetBulkEnd and join. Leaving early would destroy
    // a joinable thread, which ends the program.
    EXPECT_TRUE(testsupport::Eventually([&] { return done.load(); }, 5000, 5));
    variant status;
    m_set->GetCellValue(11, Set::Name, status, 0);
    // Released before the join: a thread still waiting for the rows could otherwise never finish.
    m_set->GetBulkEnd();
    console.join();
    EXPECT_EQ(m_set->PlaybackForSurface(1, 0).Get(), a.Get());
}

} // namespace surface_data_set_test
} // namespace
