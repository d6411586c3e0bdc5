// The playback table on this machine's console in a running playback cloud:
// its titles and columns, the fade percentage, the ranges a change reports,
// empty rows, additions and removals, the chosen and selected masters' flags,
// a cuelist on a show of its own, and readers and writers on several threads.

#include "playback/vantor/datasets/pb_playback_data_set.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback_emitter.h"
#include "playback/playback/pb_rate_values.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"
#include "system/qorlib/text.h"
#include "system/xtti/percentage.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/vantor/RecordingDataListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace playback_data_set_test {

using testsupport::HostPlayback;
using testsupport::RecordingDataListener;
using Set = pb::PlaybackDataSet;
// Put in both column places of a range, this stands for the whole row: {1, All, 1, All} is all of
// row 1.
constexpr std::uint32_t All = CellRange::unbounded;

// The order of the list is kept, which the case of the first match only depends on.
pb::fb::ActiveFades Fades(std::vector<pb::fb::ActiveFadeData> const& list)
{
    pb::fb::ActiveFades fades;
    fades.assign(list.begin(), list.end());
    return fades;
}

std::wstring Title(DataSet const& set, unsigned field)
{
    qor::text_base<wchar_t> text(64);
    set.GetFieldText(field, text, 0);
    return text.c_str();
}

// The value starts out empty, so a column that clears it and one that leaves it alone look the
// same here. Tests that must tell the two apart pass a value already filled to GetCellValue
// themselves.
variant Cell(DataSet const& set, unsigned row, unsigned column)
{
    variant value;
    set.GetCellValue(row, column, value, 0);
    return value;
}

class PlaybackDataSetTest : public ::testing::Test {
protected:
    // A host that could not be set up skips the test, while one that was set up and then does not
    // start fails it.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
    }
    void TearDown() override
    {
        // The table goes first, while the host still runs. The static arrays are emptied before
        // the show is reset, since the cuelist and scene tests point them at that show's arrays
        // and they would otherwise outlast it.
        m_set = nullptr;
        Lumadex::Cuelist::parray = {};
        Lumadex::Scene::parray = {};
        Lumadex::PublicDirectory::parray = {};
        m_show.reset();
    }

    // The playback becomes the last row, so in a fresh table the first call fills row 0. The
    // handle keeps the host's own type, through which a test can script feedback.
    cloud::HObject<HostPlayback> Add(unsigned int number)
    {
        cloud::HObject<HostPlayback> const playback = m_host.NewPlayback(number);
        m_set->AddPlayback(playback);
        return playback;
    }

    // Declared before the table and the show, so it is destroyed after both of them.
    testsupport::ControlPlaybackHost m_host;
    qor::counted_ref<Set> m_set{new Set()};
    // Filled by the cuelist and scene tests alone; the others run without a show.
    std::optional<testsupport::CurrentShow> m_show;
};

TEST_F(PlaybackDataSetTest, FifteenTitledColumnsKeyedByTheirNumber)
{
    std::vector<std::wstring> const titles = {L"Identifier",  L"Name",         L"Playback Type", L"Current Cue",
                                              L"Fade %",      L"Fader Pos",    L"Led State",     L"Fader Control",
                                              L"Options",     L"Intensity",    L"Rate",          L"Effect Rate",
                                              L"Effect Size", L"Chase X Fade", L"Held Over"};
    ASSERT_EQ(m_set->GetNumFields(), titles.size());
    for (unsigned field = 0; field < titles.size(); ++field) {
        EXPECT_EQ(Title(*m_set, field), titles[field]);
        // 99 is no field's key, so the comparison below also proves that the call wrote the key.
        unsigned key = 99;
        EXPECT_TRUE(m_set->FieldIdxToColKey(field, key));
        EXPECT_EQ(key, field);
    }
    EXPECT_EQ(m_set->GetNumRows(), 0u);
    EXPECT_STREQ(m_set->metaObject()->className(), "pb::PlaybackDataSet");
    // Qt finds a slot by the exact text of its signature and answers -1 when there is none, so a
    // renamed slot or a parameter type spelled another way fails here.
    EXPECT_GE(m_set->metaObject()->indexOfSlot("rxChosenMasterChanged(quint32)"), 0);
    EXPECT_GE(m_set->metaObject()->indexOfSlot("rxSelectedMastersChanged(pb::MasterIdSet)"), 0);
}

// Every column of a control playback against the playback's own accessors.
TEST_F(PlaybackDataSetTest, ColumnsReadTheLivePlayback)
{
    cloud::HObject<HostPlayback> const playback = Add(7);
    ASSERT_TRUE(playback.IsValid());
    // The values set here differ from column to column, so a column that read its neighbour's
    // accessor would show the wrong number.
    playback->_InitFaderPos(0x8000);
    playback->SetRate(0x20000, true, true, true, false);
    playback->SetRateMod(0x1000, true, false);
    playback->SetRateScale(0.5f, true, false);
    playback->SetFxRate(0x18000, true, true, true, false);
    playback->SetFxSizeMod(-0x800, true, false);

    variant const name = Cell(*m_set, 0, Set::Name);
    ASSERT_TRUE(name.get<Lumadex::ShowItemId>());
    // The playback made with number 7 is item 7 of array 2, and the name column hands out that id
    // rather than a text.
    EXPECT_EQ(*name.get<Lumadex::ShowItemId>(), Lumadex::ShowItemId(2, 7));
    variant const type = Cell(*m_set, 0, Set::PlaybackType);
    ASSERT_TRUE(type.get<Lumadex::PlayBackType>());
    EXPECT_EQ(*type.get<Lumadex::PlayBackType>(), Lumadex::PlayBackType_List);
    ASSERT_TRUE(Cell(*m_set, 0, Set::FaderPos).get<unsigned>());
    EXPECT_EQ(*Cell(*m_set, 0, Set::FaderPos).get<unsigned>(), 0x8000u);
    ASSERT_TRUE(Cell(*m_set, 0, Set::LedState).get<int>());
    EXPECT_EQ(*Cell(*m_set, 0, Set::LedState).get<int>(), static_cast<int>(playback->LedState()));
    ASSERT_TRUE(Cell(*m_set, 0, Set::FaderControl).get<int>());
    EXPECT_EQ(*Cell(*m_set, 0, Set::FaderControl).get<int>(), static_cast<int>(playback->FaderStyle()));
    ASSERT_TRUE(Cell(*m_set, 0, Set::HeldOver).get<bool>());
    EXPECT_FALSE(*Cell(*m_set, 0, Set::HeldOver).get<bool>());

    struct Rates {
        unsigned column;
        std::int32_t base;
        std::int32_t offset;
        float scale;
    };
    // Only the rate was given a base, an offset and a scale of its own: 0x20000, 0x1000 and 0.5.
    // The others expect offset 0 or scale 1 wherever nothing was set, and the effect size checks
    // that a negative offset keeps its sign.
    for (Rates const& r : std::vector<Rates>{
             {Set::Intensity, static_cast<std::int32_t>(playback->Intensity()), 0, 1.0f},
             {Set::Rate, 0x20000, 0x1000, 0.5f},
             {Set::EffectRate, 0x18000, 0, 1.0f},
             {Set::EffectSize, playback->FxSize(), -0x800, 1.0f},
         }) {
        SCOPED_TRACE(r.column);
        variant const cell = Cell(*m_set, 0, r.column);
        pb::RateValues const* const values = cell.get<pb::RateValues>();
        ASSERT_TRUE(values);
        EXPECT_EQ(values->base, r.base);
        EXPECT_EQ(values->offset, r.offset);
        EXPECT_EQ(values->scale, r.scale);
        EXPECT_FALSE(values->isChase);
        EXPECT_EQ(values->places, 0u);
    }

    // Not a cuelist playback: no options, and no current cue of a cuelist's
    // kind, so the value passed in stays.
    EXPECT_TRUE(Cell(*m_set, 0, Set::Options).empty());
    // Feedback with cue 4 is there to be read, so the untouched value below is due to the kind of
    // playback and not to a lack of feedback.
    playback->Script(0x1, 4);
    playback->RefreshFeedback();
    variant kept;
    // A filled value shows the difference between a column that writes nothing and one that
    // clears: 1234 must come back unchanged.
    kept = 1234;
    m_set->GetCellValue(0, Set::CurrentCue, kept, 0);
    ASSERT_TRUE(kept.get<int>());
    EXPECT_EQ(*kept.get<int>(), 1234);
    // Nor a chase crossfade, which only a cuelist playback has.
    EXPECT_TRUE(Cell(*m_set, 0, Set::ChaseXFade).empty());

    // A column past the table: empty and false.
    pb::PlaybackDataSet::Row row;
    // GetVariant takes the row's data and not its number, so the row is put together by hand.
    // Unlike the current cue above, an unknown column clears the 5 it is handed.
    row.playback = playback;
    variant unknown;
    unknown = 5;
    EXPECT_FALSE(m_set->GetVariant(row, Set::NumColumns, unknown));
    EXPECT_TRUE(unknown.empty());
}

TEST_F(PlaybackDataSetTest, FadePercentIsTheFirstMatchingFadeInWholePercent)
{
    // The percentage has its whole percents above the low 16 bits: 3000 of 4000 is 75, and 75 ×
    // 65536 = 4915200. No percentage means that the cell must be empty.
    struct Case {
        char const* name;
        std::uint16_t cue;
        pb::fb::ActiveFades fades;
        std::optional<std::uint32_t> percent;
    };
    // The order is the cue's id, the kind of fade, the elapsed time and the total.
    auto const fade = [](std::uint16_t id, std::uint16_t kind, std::uint32_t elapsed, std::uint32_t total) {
        return pb::fb::ActiveFadeData{id, kind, elapsed, total};
    };
    // A fade counts when its id is the current cue, or when its kind is 3 or 9 whatever its id. In
    // the case of the first match only, the fade of cue 9 is passed over, the one of cue 5 with a
    // total of 0 matches and gives nothing, and the half-done fade behind it is not tried.
    std::vector<Case> const cases = {
        {"3000 of 4000", 5, Fades({fade(5, 1, 3000, 4000)}), 4915200},
        {"a total of 0", 5, Fades({fade(5, 1, 0, 0)}), std::nullopt},
        {"elapsed past the total", 5, Fades({fade(5, 1, 4001, 4000)}), std::nullopt},
        {"crossfade kind 3 of another cue", 5, Fades({fade(9, 3, 1000, 4000)}), 25u << 16},
        {"manual kind 9 of another cue", 5, Fades({fade(9, 9, 2000, 4000)}), 50u << 16},
        {"the first match only", 5, Fades({fade(9, 1, 1, 2), fade(5, 1, 0, 0), fade(5, 1, 1, 2)}), std::nullopt},
        {"no match", 5, Fades({fade(9, 1, 1, 2)}), std::nullopt},
        // 50,000,000 × 100 wraps 32 bits.
        {"a fade of 27.8 hours", 5, Fades({fade(5, 1, 50000000, 100000000)}), 50u << 16},
        {"whole percents, rounded down", 5, Fades({fade(5, 1, 2, 3)}), 66u << 16},
    };
    cloud::HObject<HostPlayback> const playback = Add(3);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache takes feedback whose state changed.
        playback->Script(0, c.cue);
        playback->RefreshFeedback();
        // Each case goes through state 0 and then to 0x1. Without the step through 0 the state
        // would stay at 0x1 from the case before, and the new fades would not be taken.
        playback->Script(0x1, c.cue, c.fades);
        playback->RefreshFeedback();
        variant const cell = Cell(*m_set, 0, Set::FadePercent);
        if (!c.percent) {
            EXPECT_TRUE(cell.empty());
            continue;
        }
        ASSERT_TRUE(cell.get<Percentage>());
        EXPECT_EQ(cell.get<Percentage>()->value, *c.percent);
    }
    // An elapsed time equal to the total still counts, as 100 percent. At the largest 32-bit
    // values the product with 100 is 429,496,729,500, so the calculation has to be done in 64
    // bits.
    EXPECT_EQ(Set::Percentage(0xFFFFFFFF, 0xFFFFFFFF), std::optional<std::uint32_t>(100u << 16));
}

TEST_F(PlaybackDataSetTest, ChangeFlagsReportTheirColumnsMergedOnEachRow)
{
    // This playback only takes row 0, so that the ranges expected on row 1 prove that the row was
    // looked up.
    Add(1);
    cloud::HObject<HostPlayback> const second = Add(2);
    RecordingDataListener listener(*m_set);
    struct Case {
        int flags;
        CellRanges expected;
    };
    // A range is row, column, row, column. Neighbouring columns join, so 0x0C00 gives 10 to 11,
    // and the single flag 0x0020 covers 7 and 8. 0x0004 alone is column 9, but with 0x0080 the
    // whole row is reported and column 9 is not named apart. 0x0148 stays three ranges, in the
    // order of the columns and not of the flags. The flags of the last case have no column and
    // report nothing.
    std::vector<Case> const cases = {
        {0x0C00, {{1, 10, 1, 11}}},
        {0x0084, {{1, All, 1, All}}},
        {0x0020, {{1, 7, 1, 8}}},
        {0x0004, {{1, 9, 1, 9}}},
        {0x0008, {{1, 5, 1, 5}}},
        {0x0040, {{1, 1, 1, 1}}},
        {0x0100, {{1, 3, 1, 3}}},
        {0x7C00, {{1, 10, 1, 14}}},
        {0x0148, {{1, 1, 1, 1}, {1, 3, 1, 3}, {1, 5, 1, 5}}},
        {0x0001 | 0x0002 | 0x0010 | 0x0200 | 0x8000, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        listener.Clear();
        m_set->NotifyChangedFlags(second, c.flags);
        std::vector<CellRanges> const told = listener.Cells();
        if (c.expected.empty()) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        // However many ranges the flags give, the listener is called once with all of them.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], c.expected);
    }
    listener.Clear();
    // Of these three calls only the first is heard: an empty handle has no row, and neither has a
    // playback that was never added.
    m_set->NotifyFaderPos(second);
    m_set->NotifyHeld(pb::HPlayback());
    m_set->NotifyChangedFlags(m_host.NewPlayback(3), 0x8);
    EXPECT_EQ(listener.Cells(), (std::vector<CellRanges>{CellRanges{{1, 5, 1, 5}}}));
}

TEST_F(PlaybackDataSetTest, ACleanedRowReadsEmpty)
{
    Add(1);
    // Cleaning takes the playback out of the row but leaves the row, so the count stays 1 while
    // the lookups by row and by id find nothing.
    m_set->Clean();
    ASSERT_EQ(m_set->GetNumRows(), 1u);
    EXPECT_FALSE(m_set->PlaybackForRow(0).IsValid());
    EXPECT_EQ(m_set->RowForPlaybackId(m_host.NewPlayback(1)->guid), -1);

    variant const text = Cell(*m_set, 0, Set::Identifier);
    // The identifier is a text of no characters here, not an empty value. The type and the LED
    // state below also keep a typed value in an empty row.
    ASSERT_TRUE(text.get<qor::gstring>());
    EXPECT_EQ(*text.get<qor::gstring>(), L"");
    ASSERT_TRUE(Cell(*m_set, 0, Set::PlaybackType).get<Lumadex::PlayBackType>());
    EXPECT_EQ(*Cell(*m_set, 0, Set::PlaybackType).get<Lumadex::PlayBackType>(), 0);
    ASSERT_TRUE(Cell(*m_set, 0, Set::LedState).get<int>());
    EXPECT_EQ(*Cell(*m_set, 0, Set::LedState).get<int>(), 0x10111);
    variant kept;
    kept = 77;
    m_set->GetCellValue(0, Set::CurrentCue, kept, 0);
    ASSERT_TRUE(kept.get<int>());
    EXPECT_EQ(*kept.get<int>(), 77);
    // These are the columns not checked above: 0, 2 and 6 give a value even for an empty row, and
    // 3 leaves the caller's.
    for (unsigned column : {1u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(Cell(*m_set, 0, column).empty());
    }
    // No chosen master, so no chosen playback: the empty row matches it.
    variant const status = Cell(*m_set, 0, Set::Name);
    EXPECT_EQ(status.status().flags, Set::OwnFlag | Set::ChosenFlag);
    EXPECT_EQ(status.status().code, 0);
}

TEST_F(PlaybackDataSetTest, RowsFollowAdditionsAndRemovals)
{
    RecordingDataListener listener(*m_set);
    cloud::HObject<HostPlayback> const first = Add(1);
    cloud::HObject<HostPlayback> const second = Add(2);
    cloud::HObject<HostPlayback> const third = Add(3);
    EXPECT_EQ(listener.AllChanged(), 3);
    // A playback already in the table, an empty handle and the removal of a playback that has no
    // row change nothing, so the listener's count stays at 3.
    m_set->AddPlayback(second);
    m_set->AddPlayback(pb::HPlayback());
    m_set->RemovePlayback(m_host.NewPlayback(4));
    EXPECT_EQ(listener.AllChanged(), 3);
    EXPECT_EQ(m_set->GetNumRows(), 3u);

    // Taking out row 0 moves the others up, and the lookup by id has to follow: the second goes
    // from row 1 to 0 and the third from 2 to 1.
    m_set->RemovePlayback(first);
    EXPECT_EQ(listener.AllChanged(), 4);
    ASSERT_EQ(m_set->GetNumRows(), 2u);
    EXPECT_EQ(m_set->RowForPlaybackId(first->guid), -1);
    EXPECT_EQ(m_set->RowForPlaybackId(second->guid), 0);
    EXPECT_EQ(m_set->RowForPlaybackId(third->guid), 1);
    EXPECT_EQ(m_set->RowsForPlaybackId(third->guid), Set::RowSet{1});
    EXPECT_TRUE(m_set->RowsForPlaybackId(first->guid).empty());
    EXPECT_EQ(m_set->PlaybackForRow(1).Get(), third.Get());
    // With two rows left, 2 is the first number past the end and gives an empty handle.
    EXPECT_FALSE(m_set->PlaybackForRow(2).IsValid());
    // Additions and removals shift rows, so they are told as a change of everything and not as
    // ranges of cells.
    EXPECT_TRUE(listener.Cells().empty());

    // Past the last row the caller's value stays, status and all.
    variant kept;
    kept = 9;
    kept.status() = cell_status{3, 4};
    m_set->GetCellValue(2, Set::Name, kept, 0);
    ASSERT_TRUE(kept.get<int>());
    EXPECT_EQ(*kept.get<int>(), 9);
    EXPECT_EQ(kept.status(), (cell_status{3, 4}));
}

TEST_F(PlaybackDataSetTest, TheChosenAndSelectedMastersFlagTheirRows)
{
    pb::HConsole const console = m_host.Cloud().Console();
    RecordingDataListener listener(*m_set);
    // No rows: nothing to tell.
    m_set->rxChosenMasterChanged(0x1002);
    EXPECT_TRUE(listener.Cells().empty());

    // The playback put on with index 0 sits on the master with id 0x1002, and the one with index 1
    // on 0x1003. The third playback added is on neither, so its row carries just the table's own
    // flag.
    pb::HPlayback const chosen = m_host.Cloud().PlaybackOn(0, 21);
    pb::HPlayback const selected = m_host.Cloud().PlaybackOn(1, 22);
    m_set->AddPlayback(chosen);
    m_set->AddPlayback(selected);
    m_set->AddPlayback(m_host.NewPlayback(23));
    console->DoChooseMaster(0x1002);
    console->DoSetSelection({0x1003});
    // Checks the pairing of master id and playback first; if it were wrong, the flags below would
    // be compared with the wrong rows.
    ASSERT_EQ(console->ChosenPlayback().Get(), chosen.Get());
    std::vector<std::uint16_t> const flags = {Set::OwnFlag | Set::ChosenFlag, Set::OwnFlag | Set::SelectedFlag,
                                              Set::OwnFlag};
    for (unsigned row = 0; row < flags.size(); ++row)
        EXPECT_EQ(Cell(*m_set, row, Set::FaderPos).status().flags, flags[row]) << row;

    m_set->ConnectToEmitters();
    listener.Clear();
    // Whichever master the signal names, the whole table is reported, rows 0 to 2 and columns 0 to
    // 14, since the row that loses the flag changes as well as the one that gains it.
    emit console->Emitter().txChosenMasterChanged(0x1003);
    emit console->Emitter().txSelectedMastersChanged({0x1002});
    m_set->DisconnectFromEmitters();
    // Sent after the disconnection, so it must not be heard: the listener has two reports, not
    // three. No event loop runs in between, so those two must have arrived during the emit itself.
    emit console->Emitter().txChosenMasterChanged(0x1002);
    std::vector<CellRanges> const whole(2, CellRanges{{0, 0, 2, 14}});
    EXPECT_EQ(listener.Cells(), whole);
}

// A bulk read takes a row's status once for its cells, and again after any
// change report; outside a bulk read every cell takes it afresh.
TEST_F(PlaybackDataSetTest, ABulkReadTakesARowsStatusOnceUntilAChangeIsReported)
{
    pb::HConsole const console = m_host.Cloud().Console();
    m_set->AddPlayback(m_host.Cloud().PlaybackOn(0, 21));
    m_set->AddPlayback(m_host.Cloud().PlaybackOn(1, 22));
    console->DoChooseMaster(0x1002);
    auto const flags = [&](unsigned row, unsigned column) { return Cell(*m_set, row, column).status().flags; };
    constexpr std::uint16_t Chosen = Set::OwnFlag | Set::ChosenFlag;

    m_set->GetBulkBegin();
    // The first cell read in the bulk read takes row 0's status, which the row's later cells then
    // share.
    EXPECT_EQ(flags(0, Set::Name), Chosen);
    // Not connected to the console: the change goes unreported, and the
    // row's next cells keep the status it had.
    console->DoChooseMaster(0x1003);
    EXPECT_EQ(flags(0, Set::FaderPos), Chosen);
    // Called by hand in place of the missing connection. The report makes the kept status of the
    // rows void, so row 0 loses the flag and row 1 shows it.
    m_set->rxChosenMasterChanged(0x1003);
    EXPECT_EQ(flags(0, Set::HeldOver), Set::OwnFlag);
    EXPECT_EQ(flags(1, Set::Name), Chosen);
    // A removal renumbers the rows: row 0 takes its status again.
    EXPECT_EQ(flags(0, Set::Name), Set::OwnFlag);
    // Playback 22 moves up to row 0, and its master 0x1003 is the chosen one. Had row 0 kept the
    // status taken just before, it would still read as not chosen.
    m_set->RemovePlayback(m_host.Cloud().PlaybackOn(0, 21));
    EXPECT_EQ(flags(0, Set::FaderPos), Chosen);
    m_set->GetBulkEnd();

    // With the bulk read over, changes show without a report. Row 0 now holds playback 22, so
    // choosing 0x1002 takes its flag away and choosing 0x1003 gives it back.
    console->DoChooseMaster(0x1002);
    EXPECT_EQ(flags(0, Set::Name), Set::OwnFlag);
    console->DoChooseMaster(0x1003);
    EXPECT_EQ(flags(0, Set::FaderPos), Chosen);
}

TEST_F(PlaybackDataSetTest, ABulkReadTakesARowsValuesOnceAndSeesEveryReportedChangeBetweenTwoCells)
{
    cloud::HObject<HostPlayback> const playback = Add(4);
    // Sets the fade of cue 6 to the elapsed part of 4000, so 1000, 2000 and 3000 read as 25, 50
    // and 75 percent. It reports nothing to the table.
    auto const script = [&](std::uint32_t elapsed) {
        // The cache takes feedback whose state changed.
        playback->Script(0, 6);
        playback->RefreshFeedback();
        playback->Script(0x1, 6, Fades({pb::fb::ActiveFadeData{6, 1, elapsed, 4000}}));
        playback->RefreshFeedback();
    };
    // No value means that the cell held no percentage, as it does once the row is cleaned.
    auto const percent = [&]() -> std::optional<std::uint32_t> {
        variant const cell = Cell(*m_set, 0, Set::FadePercent);
        if (Percentage const* const value = cell.get<Percentage>())
            return value->value;
        return std::nullopt;
    };
    auto const rate = [&]() -> std::optional<std::int32_t> {
        variant const cell = Cell(*m_set, 0, Set::Rate);
        if (pb::RateValues const* const values = cell.get<pb::RateValues>())
            return values->base;
        return std::nullopt;
    };
    script(1000);

    m_set->GetBulkBegin();
    EXPECT_EQ(percent(), 25u << 16);
    // Unreported, the row's next cells keep the feedback they took.
    script(2000);
    EXPECT_EQ(percent(), 25u << 16);
    // The report drops the values kept for the row, so the next cell reads the playback again and
    // finds 2000 of 4000.
    m_set->NotifyFeedback(playback);
    EXPECT_EQ(percent(), 50u << 16);
    // So do the rates, all of a row's cells from one read of the playback;
    // a report of any column between two cells of the row is seen in all.
    std::optional<std::int32_t> const taken = rate();
    ASSERT_TRUE(taken);
    // If the rate already were the one set next, the checks that follow could not tell a kept
    // value from a fresh one.
    ASSERT_NE(*taken, 0x30000);
    playback->SetRate(0x30000, true, true, true, false);
    EXPECT_EQ(rate(), taken);
    script(3000);
    // Only the rate is reported, yet the fade percentage moves on to 75 too: the row's values are
    // kept and dropped together, not column by column.
    m_set->NotifyRate(playback);
    EXPECT_EQ(percent(), 75u << 16);
    EXPECT_EQ(rate(), 0x30000);
    // Cleaning tells no one, and still empties the row's next cells; a cell
    // that leaves its value as it was keeps it inside a bulk read too.
    m_set->Clean();
    EXPECT_FALSE(percent());
    EXPECT_FALSE(rate());
    variant kept;
    kept = 88;
    m_set->GetCellValue(0, Set::CurrentCue, kept, 0);
    ASSERT_TRUE(kept.get<int>());
    EXPECT_EQ(*kept.get<int>(), 88);
    m_set->GetBulkEnd();
}

// A cuelist playback on a show of one list in the list directory.
class ShownList : public pb::CListPlayback {
public:
    explicit ShownList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}
    // Written out because the atomic members cannot be copied, which would delete the implicit
    // copy constructor. A copy starts with their initial values, not with those of the source.
    ShownList(ShownList const& other) : pb::CListPlayback(other) {}
    bool NeedsFeedback() const override { return false; }
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        // The scripted state goes in before the base class's step, so that step works on the
        // values the test chose.
        element.data.flags = flags.load();
        element.data.cue = cue.load();
        pb::CListPlayback::FixupFeedback(element, mask);
    }
    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::uint16_t> cue{0xFFFF};
};

TEST_F(PlaybackDataSetTest, ACuelistShowsItsDirectoryNumberOptionsCueAndChase)
{
    constexpr unsigned int ListArray = Lumadex::CUELIST_ID_SPACE;
    // The show gets two arrays: 1 for the directory and the one of the cuelists.
    m_show.emplace(std::initializer_list<unsigned int>{1, ListArray});
    auto* const directory = new Lumadex::CuelistDirectory();
    auto* const cuelist = new Lumadex::Cuelist();
    // The list is stored as item 12 but carries the number 3.5. The identifier expected below,
    // "List 3.5", therefore has to come from the list and not from its item number.
    cuelist->number = decimal(3, 5000);
    cuelist->options.flags = pb::CListPlayback::Chase;
    // The pointer stays in use after this: the chase cases below change the options of the stored
    // list itself.
    m_show->Store(ListArray, 12, cuelist);
    directory->directory.m_list.push_back(Lumadex::ShowItemId(ListArray, 12));
    m_show->Store(1, 0, directory);
    m_show->Open();
    // The static arrays are how the cuelist and its directory are found. They are set once the
    // show is open, and TearDown empties them again.
    Lumadex::Cuelist::parray = m_show->Array(ListArray);
    Lumadex::PublicDirectory::parray = m_show->Array(1);
    // Has to be in place before FindOrCreate, which makes its playback through this hook. With
    // another class the handle of ShownList below would not be valid.
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new ShownList(create);
    };
    cloud::HObject<ShownList> const list(pb::Playback::FindOrCreate(ListArray, 12, false));
    ASSERT_TRUE(list.IsValid());
    m_set->AddPlayback(list);

    variant const text = Cell(*m_set, 0, Set::Identifier);
    ASSERT_TRUE(text.get<qor::gstring>());
    EXPECT_EQ(*text.get<qor::gstring>(), L"List 3.5");
    variant const options = Cell(*m_set, 0, Set::Options);
    ASSERT_TRUE(options.get<Lumadex::CuelistOptions>());
    EXPECT_EQ(options.get<Lumadex::CuelistOptions>()->flags, static_cast<unsigned>(pb::CListPlayback::Chase));

    // The rate's chase flag follows the list's chase state; the chase
    // crossfade is the playback's own, a rate that never chases.
    struct Chase {
        unsigned optionFlags;
        std::uint32_t xfade;
        bool chase;
    };
    // The chase option alone decides the rate's flag, with the crossfade at its default or at
    // another value. Without the option the crossfade still shows its number, here at its maximum
    // and at 0.
    for (Chase const& c : std::vector<Chase>{{pb::CListPlayback::Chase, pb::CListPlayback::DefaultChaseXFade, true},
                                             {pb::CListPlayback::Chase, 0x320000, true},
                                             {0, pb::CListPlayback::MaxChaseXFade, false},
                                             {0, 0, false}}) {
        SCOPED_TRACE(c.xfade);
        cuelist->options.flags = c.optionFlags;
        list->SetChaseXFade(c.xfade, true, false);
        variant const rate = Cell(*m_set, 0, Set::Rate);
        ASSERT_TRUE(rate.get<pb::RateValues>());
        EXPECT_EQ(rate.get<pb::RateValues>()->isChase, c.chase);
        variant const xfade = Cell(*m_set, 0, Set::ChaseXFade);
        pb::RateValues const* const values = xfade.get<pb::RateValues>();
        ASSERT_TRUE(values);
        EXPECT_EQ(values->base, static_cast<std::int32_t>(c.xfade));
        EXPECT_EQ(values->offset, 0);
        EXPECT_EQ(values->scale, 1.0f);
        EXPECT_FALSE(values->isChase);
        EXPECT_EQ(values->places, 0u);
    }

    struct Case {
        std::uint32_t flags;
        std::uint16_t cue;
        std::optional<unsigned> shown;
    };
    // Some states show the cue and some leave the cell empty. 0x200 alone shows a cue, and with
    // 0x4 added it shows none; 0x4000 shows its cue with or without 0x8080. The 16-bit 0xFFFF
    // comes out as 0xFFFFFFFF, not as 65535.
    for (Case const& c : std::vector<Case>{{0x01, 4, 4u},
                                           {0x200, 0xFFFF, 0xFFFFFFFFu},
                                           {0x204, 4, std::nullopt},
                                           {0xC080, 6, 6u},
                                           {0x4000, 7, 7u},
                                           {0x02, 4, std::nullopt}}) {
        SCOPED_TRACE(c.flags);
        list->flags = c.flags;
        list->cue = c.cue;
        // New flags and a new cue reach the table only through this refresh, which passes them
        // through FixupFeedback.
        list->RefreshFeedback();
        variant const cell = Cell(*m_set, 0, Set::CurrentCue);
        if (!c.shown) {
            EXPECT_TRUE(cell.empty());
            continue;
        }
        ASSERT_TRUE(cell.get<Lumadex::CueId>());
        EXPECT_EQ(static_cast<unsigned>(*cell.get<Lumadex::CueId>()), *c.shown);
    }
}

// A scene playback on a show of one scene, its feedback scripted.
class ShownScene : public pb::CScenePlayback {
public:
    explicit ShownScene(pb::PlaybackCreateStruct const& create) : pb::CScenePlayback(create) {}
    // Needed for the same reason as in ShownList: the atomic member has no copy.
    ShownScene(ShownScene const& other) : pb::CScenePlayback(other) {}
    bool NeedsFeedback() const override { return false; }
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        element.data.flags = flags.load();
        // The cue is fixed at 0, so the item that the current cue column shows for a scene cannot
        // come from the feedback.
        element.data.cue = 0;
        pb::CScenePlayback::FixupFeedback(element, mask);
    }
    std::atomic<std::uint32_t> flags{0};
};

TEST_F(PlaybackDataSetTest, ASceneShowsItselfAsItsCueAndTheScenesOptions)
{
    constexpr unsigned int SceneArray = Lumadex::Scene::ArrayId;
    m_show.emplace(std::initializer_list<unsigned int>{SceneArray});
    auto* const scene = new Lumadex::Scene();
    scene->options.flags = 0x20000;
    m_show->Store(SceneArray, 7, scene);
    m_show->Open();
    Lumadex::Scene::parray = m_show->Array(SceneArray);
    // As for the cuelist, the hook must be set before the playback is created, so that
    // FindOrCreate makes a ShownScene.
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new ShownScene(create);
    };
    cloud::HObject<ShownScene> const shown(pb::Playback::FindOrCreate(SceneArray, 7, false));
    ASSERT_TRUE(shown.IsValid());
    m_set->AddPlayback(shown);

    variant const options = Cell(*m_set, 0, Set::Options);
    ASSERT_TRUE(options.get<Lumadex::SceneOptions>());
    EXPECT_EQ(options.get<Lumadex::SceneOptions>()->flags, 0x20000u);
    // A scene fills the same four rate columns as the other playbacks, and none of them is marked
    // as a chase.
    for (unsigned column : {Set::Intensity, Set::Rate, Set::EffectRate, Set::EffectSize}) {
        SCOPED_TRACE(column);
        variant const rates = Cell(*m_set, 0, column);
        ASSERT_TRUE(rates.get<pb::RateValues>());
        EXPECT_FALSE(rates.get<pb::RateValues>()->isChase);
    }
    shown->flags = 0x4000;
    shown->RefreshFeedback();
    variant const cue = Cell(*m_set, 0, Set::CurrentCue);
    // The type differs from a cuelist's: the cell holds the id of the scene itself, item 7 of its
    // array, where a cuelist's cell holds a cue id.
    ASSERT_TRUE(cue.get<Lumadex::ShowItemId>());
    EXPECT_EQ(*cue.get<Lumadex::ShowItemId>(), Lumadex::ShowItemId(SceneArray, 7));

    // A scene the show no longer has leaves the caller's options.
    Lumadex::Scene::parray = {};
    variant kept;
    kept = 3;
    // The playback and its row are still there; only the lookup of the scene fails, so the 3 must
    // come back and not an empty value.
    m_set->GetCellValue(0, Set::Options, kept, 0);
    ASSERT_TRUE(kept.get<int>());
    EXPECT_EQ(*kept.get<int>(), 3);
}

// The mend: the set belongs to no thread, so its last reference may go on
// any, with no timer or child left behind.
TEST_F(PlaybackDataSetTest, TheLastReferenceMayDropOnAnyThread)
{
    Add(1);
    // A QObject that belongs to a thread should be deleted on that thread, and so should its
    // children. With neither a thread nor children the table is free of that rule.
    EXPECT_EQ(m_set->thread(), nullptr);
    EXPECT_TRUE(m_set->children().isEmpty());
    // The move leaves the thread with the only reference, so setting it to null there destroys the
    // table on that thread. The lambda is mutable because it changes what it captured.
    std::thread([set = std::move(m_set)]() mutable { set = nullptr; }).join();
    EXPECT_FALSE(m_set);
}

// A grid reads every cell while the delivery thread adds and removes
// playbacks and an engine-side thread changes them and emits the changes.
TEST_F(PlaybackDataSetTest, ChangesOnTwoThreadsWhileAGridReads)
{
    // These handles keep the playbacks alive during the time they are out of the table.
    std::vector<cloud::HObject<HostPlayback>> playbacks;
    for (unsigned int number = 1; number <= 8; ++number)
        playbacks.push_back(Add(number));
    RecordingDataListener listener(*m_set);
    // Counts the writers still at work; each takes one off when its rounds are over, and the
    // reading loop ends at 0.
    std::atomic<int> running{2};
    std::thread delivery([&] {
        for (int round = 0; round < 200; ++round) {
            m_set->RemovePlayback(playbacks[round % 8]);
            // Each removal is followed by the addition of the same playback, so all eight are back
            // at the end, though their order may have changed.
            m_set->AddPlayback(playbacks[round % 8]);
        }
        --running;
    });
    std::thread engine([&] {
        for (int round = 0; round < 400; ++round) {
            cloud::HObject<HostPlayback> const& playback = playbacks[round % 8];
            playback->SetRateMod(round, true, false);
            // The state alternates between 0 and 1, so each refresh brings a changed state, which
            // the cache needs to take the new fades.
            playback->Script(round % 2, 1,
                             Fades({pb::fb::ActiveFadeData{1, 1, static_cast<std::uint32_t>(round), 400}}));
            playback->RefreshFeedback();
            // Reports columns 10 and 3. The playback may be out of the table at this moment, in
            // which case it has no row and nothing is told.
            m_set->NotifyChangedFlags(playback, 0x0400 | 0x0100);
        }
        --running;
    });
    // The grid reads until both are done, for at most 20 s.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running > 0 && std::chrono::steady_clock::now() < until) {
        m_set->GetBulkBegin();
        // The count can be out of date by the time the last row is read, as the other thread may
        // have removed one. A cell past the end leaves its value alone, so this does no harm.
        unsigned const rows = m_set->GetNumRows();
        for (unsigned row = 0; row < rows; ++row)
            for (unsigned column = 0; column < Set::NumColumns; ++column)
                Cell(*m_set, row, column);
        m_set->GetBulkEnd();
    }
    // The time limit stops only the reading. Both writers have a fixed number of rounds, and the
    // joins wait for them before the table is checked.
    delivery.join();
    engine.join();
    EXPECT_EQ(m_set->GetNumRows(), 8u);
    // The rows may have changed places, so the check is that each playback has a row, not which
    // one.
    for (cloud::HObject<HostPlayback> const& playback : playbacks)
        EXPECT_NE(m_set->RowForPlaybackId(playback->guid), -1);
    EXPECT_FALSE(listener.Cells().empty());
}

} // namespace playback_data_set_test
} // namespace
