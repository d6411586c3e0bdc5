// The extension wings' displays from the playback-bar cells, their sections'
// surfaces from the bar table, and their stored configurations.

#include "playback/vantor/wing/tests/WingRig.h"

#include "playback/vantor/cells/playbackbar_structs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <thread>

using testing::ElementsAre;
using wingtest::FakeExpansionWing;
using wingtest::Key;

namespace {

// Family 2 and serial 17 make the widget key 0x20011, which the mapper's log prints in hex.
constexpr Hardware::WidgetKey Wing17 = Key(2, 17);
// Section 1 of the wing shows bar 0, whose cells start at 20.
constexpr unsigned int Shown = 1, FirstCell = 20;

// The buffer is cleared first because wcsncpy adds no terminator when the text fills its count of
// 63.
void SetText(pbs_text& text, wchar_t const* value)
{
    std::wmemset(text.text, 0, 64);
    std::wcsncpy(text.text, value, 63);
    text.changed = 1;
}

template <class T, class U>
void SetFlagged(T& field, U value)
{
    field.value = value;
    field.changed = 1;
}

// Starts with wing 17 plugged in and its section 1 on bar 0, so Cell(n) is what the wing's model
// holds under [Shown][n].
class XwingDisplayTest : public wingtest::WingRig {
protected:
    XwingDisplayTest()
    {
        // The store comes first, since a timer tick without it refreshes nothing.
        PlayBackBarMan::Create(true);
        m_wings->init();
        // Gets the timer id that Tick() sends, and connects the mapper, so that the Plug() below
        // is heard.
        m_wings->Start();
        m_mapper.Plug(Wing17, m_wing);
        Assign(Wing17, 0, Shown);
        // Row 0 names bar 0 by its start id 0x1002. Without the row the section has no cells and
        // is not refreshed.
        Filter(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x1002, 0u << 16 | FirstCell);
        // Drops what the set-up logged, so that a test sees its own calls.
        m_mapper.Take();
    }
    // Runs before the base destructor, so the store goes while WingMessages still exists; no tick
    // may follow.
    ~XwingDisplayTest() override { _playbackBarMan.reset(); }

    static pbs_cell& Cell(unsigned int master) { return PlayBackBarMan::Get()->Cell(FirstCell + master); }
    // The id must be the one Start() got: other timers are left alone, and Filter() would then
    // fail.
    void Tick() { Filter(Gut::MID_TIMER_EVENT, m_wings->GetTimerId(), 0); }

    std::shared_ptr<FakeExpansionWing> const m_wing = std::make_shared<FakeExpansionWing>(17);
};

} // namespace

TEST_F(XwingDisplayTest, TitlesAndCueLinesAsTheCellsSay)
{
    struct Case {
        std::int32_t kind;
        wchar_t const* number;
        wchar_t const* name;
        wchar_t const* title;
    };
    // An empty number drops the space and an empty name leaves it. Kind 9 is outside the known
    // range: its type is passed on, but it gets no title.
    Case const cases[] = {
        {PbsGroup, L"3", L"Wash", L"3 Wash"},
        {PbsGroup, L"", L"Wash", L"Wash"},
        {PbsGrandMaster, L"", L"", L"Grand Master"},
        {PbsEmpty, L"1", L"Spare", L""},
        {PbsBatch, L"7", L"", L"7 "},
        {PbsCuelist, L"12", L"Main", L"12 Main"},
        {9, L"4", L"Odd", L""},
    };
    for (unsigned int i = 0; i < std::size(cases); ++i) {
        Cell(i).kind = cases[i].kind;
        SetText(Cell(i).number, cases[i].number);
        SetText(Cell(i).name, cases[i].name);
    }
    // Cell 5 is the cuelist of the table above. Its four lines cover both parts, the name alone,
    // neither, and the number alone, which keeps its colon.
    pbs_cuelist_body& list = Cell(5).body.cuelist;
    SetText(list.cueNumber[0], L"1");
    SetText(list.cueName[0], L"Go");
    SetText(list.cueName[1], L"Go");
    SetText(list.cueNumber[3], L"2.5");

    Tick();
    // Seven changed cells make one write, because the changes of a wing are gathered before it is
    // written.
    EXPECT_EQ(m_wing->Writes(), 1);
    for (unsigned int i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_wing->m_cellType[Shown][i], static_cast<std::uint32_t>(cases[i].kind));
        EXPECT_EQ(m_wing->m_cellTitle[Shown][i], cases[i].title);
        // Cleared for the empty and the unknown kind too: number and name are taken before the
        // kind is looked at.
        EXPECT_EQ(Cell(i).name.changed, 0);
        EXPECT_EQ(Cell(i).number.changed, 0);
    }
    EXPECT_EQ(m_wing->m_cellText[Shown][5][0], L"1: Go");
    EXPECT_EQ(m_wing->m_cellText[Shown][5][1], L"Go");
    EXPECT_EQ(m_wing->m_cellText[Shown][5][2], L"");
    EXPECT_EQ(m_wing->m_cellText[Shown][5][3], L"2.5: ");
    // The unassigned sections are not touched.
    EXPECT_EQ(m_wing->m_cellTitle[0][0], L"");
}

TEST_F(XwingDisplayTest, FieldsAreTakenOnceUnderTheirFlagAndOnlyVisibleChangesAreWritten)
{
    Cell(0).kind = PbsGroup;
    // The cell's own flag asks for a redraw, which takes the graph as well: two faders at 0 and no
    // lock give 0, 0, 1.
    Cell(0).changed = 1;
    SetText(Cell(0).name, L"Wash");
    Tick();
    ASSERT_EQ(m_wing->Writes(), 1);
    EXPECT_EQ(std::to_array(m_wing->m_cellGraph[Shown][0]), (std::array<std::uint8_t, 3>{0, 0, 1}));

    // A text changed without its flag is not taken.
    std::wcscpy(Cell(0).name.text, L"Spot");
    Tick();
    EXPECT_EQ(m_wing->m_cellTitle[Shown][0], L"Wash");
    EXPECT_EQ(m_wing->Writes(), 1);

    Cell(0).name.changed = 1;
    Tick();
    EXPECT_EQ(m_wing->m_cellTitle[Shown][0], L"Spot");
    EXPECT_EQ(m_wing->Writes(), 2);

    // Flagged again with the same values: nothing visible changed.
    Cell(0).name.changed = 1;
    Cell(0).changed = 1;
    Tick();
    EXPECT_EQ(m_wing->Writes(), 2);
    // Taken and cleared all the same, so the next tick has nothing left to compare.
    EXPECT_EQ(Cell(0).changed, 0);
    Tick();
    EXPECT_EQ(m_wing->Writes(), 2);
}

TEST_F(XwingDisplayTest, MarksAndCrossfaderIconsWaitForTheNextVisibleChange)
{
    Cell(2).kind = PbsGroup;
    SetFlagged(Cell(2).fromTemplate, std::uint8_t{1});
    SetFlagged(Cell(2).heldOver, std::uint8_t{1});
    // The task is the low 16 bits, so the 5 above them must not matter, and 14 lights the upper
    // icon.
    SetFlagged(Cell(2).controlDetails, 0x00050000u | 14);
    Tick();
    EXPECT_EQ(m_wing->m_markLow[Shown][2], 1);
    EXPECT_EQ(m_wing->m_markFlag[Shown][2], 1);
    EXPECT_EQ(m_wing->m_iconUpper[Shown][2], 1);
    EXPECT_EQ(m_wing->m_iconUpperAlt[Shown][2], 0);
    // These fields reach the wing's model but do not count as a change.
    EXPECT_EQ(m_wing->Writes(), 0);

    SetFlagged(Cell(2).controlDetails, 13u);
    Tick();
    EXPECT_EQ(m_wing->m_iconUpper[Shown][2], 0);
    EXPECT_EQ(m_wing->m_iconUpperAlt[Shown][2], 1);
    // A task other than 13 and 14 clears both icons. The fader, 50 percent in the graph, is what
    // brings the write.
    SetFlagged(Cell(2).controlDetails, 12u);
    SetFlagged(Cell(2).surfaceFader, 0x8000);
    Tick();
    EXPECT_EQ(m_wing->m_iconUpperAlt[Shown][2], 0);
    EXPECT_EQ(m_wing->Writes(), 1);
}

TEST_F(XwingDisplayTest, TheGraphShowsFaderAndLevelInPercentAndTheLock)
{
    struct Case {
        std::int32_t kind;
        std::int32_t fader;
        std::int32_t level;
        std::uint8_t locked;
        std::array<std::uint8_t, 3> graph;
    };
    // A full position is 0x10000 and percent rounds down: 0xFFFF gives 99 and 1 gives 0, while
    // 0x199A and 0x28F6 are the smallest that reach 10 and 16. The last number is 1 when unlocked.
    Case const cases[] = {
        {PbsGroup, 0x8000, 0x10000, 0, {50, 100, 1}}, {PbsGrandMaster, 0x10000, 0x4000, 1, {100, 25, 0}},
        {PbsCuelist, 0xFFFF, 0, 0, {99, 0, 1}},       {PbsScene, 0x199A, 0x8000, 1, {10, 50, 0}},
        {PbsBatch, 1, 0x28F6, 0, {0, 16, 1}},
    };
    for (unsigned int i = 0; i < std::size(cases); ++i) {
        Cell(i).kind = cases[i].kind;
        SetFlagged(Cell(i).surfaceFader, cases[i].fader);
        SetFlagged(Cell(i).playbackFader, cases[i].level);
        SetFlagged(Cell(i).faderLocked, cases[i].locked);
    }
    // An empty cell draws no graph.
    SetFlagged(Cell(6).surfaceFader, 0x10000);
    Tick();
    for (unsigned int i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::to_array(m_wing->m_cellGraph[Shown][i]), cases[i].graph);
    }
    EXPECT_EQ(std::to_array(m_wing->m_cellGraph[Shown][6]), (std::array<std::uint8_t, 3>{0, 0, 0}));
    // Its kind has no graph, so the flag stays set until the cell gets a kind that draws one.
    EXPECT_EQ(Cell(6).surfaceFader.changed, 1);
    EXPECT_EQ(m_wing->Writes(), 1);
}

TEST_F(XwingDisplayTest, CuelistAndSceneDetailsAndTheirIcons)
{
    pbs_cuelist_body& list = Cell(0).body.cuelist;
    Cell(0).kind = PbsCuelist;
    SetFlagged(list.options, 0x2u | 0x10u | 0x10000u);
    // Travels as 32 unsigned bits and comes back signed from its low byte, 0xFD.
    SetFlagged(list.priority, static_cast<std::uint32_t>(-3));
    SetFlagged(list.chase, std::uint8_t{1});
    SetText(list.chaseRate, L"2.5 bpm");

    pbs_scene_body& scene = Cell(1).body.scene;
    Cell(1).kind = PbsScene;
    // The last two lines of a scene are emptied on a redraw only, so the stale text below needs
    // this flag.
    Cell(1).changed = 1;
    SetText(scene.current, L"Look");
    SetText(scene.next, L"Next");
    SetFlagged(scene.options, 0x10000u);
    SetFlagged(scene.priority, 4u);
    m_wing->m_cellText[Shown][1][2] = L"stale";
    Tick();

    EXPECT_EQ(m_wing->m_cellChase[Shown][0], L"2.5 bpm");
    EXPECT_EQ(m_wing->m_iconSign[Shown][0], -3);
    EXPECT_EQ(m_wing->m_iconActive[Shown][0], 1);
    EXPECT_EQ(m_wing->m_iconMiddle[Shown][0], 1);
    EXPECT_EQ(m_wing->m_iconMiddleAlt[Shown][0], 1);
    EXPECT_EQ(m_wing->IconByte(Shown, 0), 0x19);

    EXPECT_EQ(m_wing->m_cellText[Shown][1][0], L"Look");
    EXPECT_EQ(m_wing->m_cellText[Shown][1][1], L"Next");
    EXPECT_EQ(m_wing->m_cellText[Shown][1][2], L"");
    EXPECT_EQ(m_wing->m_iconSign[Shown][1], 4);
    // Option bit 16 alone gives 0x08, which is also part of the cuelist's 0x19.
    EXPECT_EQ(m_wing->IconByte(Shown, 1), 0x08);
    EXPECT_EQ(scene.current.changed, 0);
    EXPECT_EQ(scene.next.changed, 0);
    EXPECT_EQ(scene.options.changed, 0);

    // The chase text shows only while the chase is on.
    SetFlagged(list.chase, std::uint8_t{0});
    Tick();
    EXPECT_EQ(m_wing->m_cellChase[Shown][0], L"");
    EXPECT_EQ(list.chaseRate.changed, 0);
}

TEST_F(XwingDisplayTest, TheBarTableGivesSectionsTheirCellsAndSurfaces)
{
    // Row 9 is no row.
    Filter(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x6002, 9u << 16 | 30);
    // The refused row must not have landed in another one: rows 1 to 8 still have their first
    // value.
    for (unsigned int r = 1; r < pb::WingMessages::NUM_PLAYBACK_BARS; ++r)
        EXPECT_EQ(m_wings->GetBarRow(r).firstCell, 255u) << r;
    EXPECT_THAT(m_mapper.Take(), testing::IsEmpty());

    // A bar no row names: surface 255 and no cells.
    Assign(Wing17, 5, 3);
    // Both assigned sections are reported, not just the new one, so section 1 appears with its row
    // 0.
    EXPECT_THAT(m_mapper.Take(), ElementsAre("surface 20011 1 0", "surface 20011 3 255"));
    EXPECT_EQ(Entry(Wing17).firstCell[1], FirstCell);
    EXPECT_EQ(Entry(Wing17).firstCell[3], 0xFFFF);

    // Row 3 for bar 5, its cells beyond the store's last ten: not refreshed.
    Filter(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x6002, 3u << 16 | 101);
    // The surface is the number of the row, whatever first cell the row gives.
    EXPECT_THAT(m_mapper.Take(), ElementsAre("surface 20011 1 0", "surface 20011 3 3"));
    EXPECT_EQ(m_wings->GetBarRow(3).masterId, 0x6002u);
    PlayBackBarMan::Get()->Cell(101).kind = PbsGroup;
    SetText(PlayBackBarMan::Get()->Cell(101).name, L"Far");
    Tick();
    EXPECT_EQ(PlayBackBarMan::Get()->Cell(101).name.changed, 1);
    EXPECT_EQ(m_wing->Writes(), 0);

    // Row 8 attaches the store when it is not yet; the playback bars' own
    // program keeps it meanwhile.
    std::unique_ptr<Os::SharedMemoryPtr<PlayBackBarMan>> const owner = std::move(_playbackBarMan);
    ASSERT_EQ(PlayBackBarMan::Get(), nullptr);
    // With no store attached the tick must return early and touch no cell.
    Tick();
    Filter(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x9002, 8u << 16 | 88);
    EXPECT_NE(PlayBackBarMan::Get(), nullptr);
}

TEST_F(XwingDisplayTest, ConfigurationsAreStoredUnderTheKeysSerialAndGivenBack)
{
    // Nothing is stored yet, so plugging in sent the defaults of a new record.
    ASSERT_THAT(m_wing->Configurations(),
                ElementsAre(std::array<std::uint8_t, 9>{1, 72, 72, 72, 72, 255, 255, 0, 255}));
    Hardware::QVX_XWING_CONFIGURATION zero{0, 0, 0, 0, 0, 0, 0, 0, 0};
    emit m_mapper.xwing_config(Wing17, zero);
    EXPECT_EQ(LoadXWingConfigurationRecord(17), nullptr);

    std::array<std::uint8_t, 9> const set = {0x01, 0x50, 0x50, 0x50, 0x50, 0xFF, 0xFF, 0x00, 0xFF};
    Hardware::QVX_XWING_CONFIGURATION reported{0x01, 0x50, 0x50, 0x50, 0x50, 0xFF, 0xFF, 0x00, 0xFF};
    emit m_mapper.xwing_config(Wing17, reported);
    std::unique_ptr<XwingConfigurationRecord> const stored = LoadXWingConfigurationRecord(17);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->contrastUpperRight, 0x50u);
    EXPECT_EQ(stored->desklightBlueLevel, 0u);
    EXPECT_TRUE(stored->enableState);

    // Plugging in again reads the record back from the file and sends it to the wing.
    m_mapper.Unplug(Wing17);
    m_mapper.Plug(Wing17, m_wing);
    EXPECT_EQ(m_wing->Configurations().back(), set);

    // A serial of 65,536 or more finds the record of its widget key.
    auto const high = std::make_shared<FakeExpansionWing>(0x10011);
    // The low half of 0x10011 is 0x11, which is 17, so the record stored above is found.
    m_mapper.Plug(Wing17, high);
    EXPECT_THAT(high->Configurations(), ElementsAre(set));
}

TEST_F(XwingDisplayTest, MapperSignalsOnTheirThreadAgainstTheLoop)
{
    constexpr int Rounds = 200;
    Cell(0).kind = PbsGroup;
    std::atomic<bool> done{false};
    std::thread mapperThread([&] {
        Hardware::QVX_XWING_CONFIGURATION configuration;
        for (int i = 0; i < Rounds; ++i) {
            // Faders 10 to 19 are section 1 counted from 0, and buttons 11 to 20 are the same
            // section counted from 1.
            emit m_mapper.fader_move(Wing17, static_cast<unsigned short>(10 + i % 10), i % 256);
            emit m_mapper.button_press(Wing17, 33, static_cast<unsigned short>(11 + i % 10), i % 2 == 0);
            if (i % 20 == 0) {
                // Unplugging keeps the table's entry, so the loop's assignments to this wing
                // survive.
                m_mapper.Unplug(Key(1, 5));
                m_mapper.Plug(Key(1, 5));
                m_mapper.Plug(Wing17, m_wing);
                configuration.m_backlight = static_cast<std::uint8_t>(i);
                emit m_mapper.xwing_config(Wing17, configuration);
            }
        }
        done = true;
    });
    for (int i = 0; i < Rounds; ++i) {
        SetText(Cell(0).name, i % 2 ? L"Odd" : L"Even");
        Tick();
        Filter(Gut::MID_FP_LED_COMMAND, static_cast<std::uint32_t>(i % 155), 0);
        // Bars 1 to 3 in turn, so bar 0 is not taken from wing 17.
        Assign(Key(1, 5), 1 + i % 3, 0);
        Filter(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x1002, 0u << 16 | FirstCell);
        Filter(Gut::MID_WING_REQUEST, 1u << 28 | 20, static_cast<std::uint32_t>(i % 4));
    }
    mapperThread.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Entry(Wing17).start[Shown], 0x1002);
    // The last round is 199, and 199 % 3 is 1, so the wing ends on bar 2 with start 0x3002.
    EXPECT_EQ(Entry(Key(1, 5)).start[0], 0x1002 + 0x1000 * (1 + (Rounds - 1) % 3));
}
