// The wings on the playback bars: entries by family, the assignment and its
// file, keys, faders, LEDs, grab, the status subscribers.

#include "playback/vantor/wing/tests/WingRig.h"

#include "system/comm/store/comm_object_file.h"
#include "system/os/ospath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::HostPost;
using wingtest::FakeExpansionWing;
using wingtest::FakeMotorWing;
using wingtest::Key;
using wingtest::RecordingKeys;

namespace {

// Top bit of a status word. Below it come the section in bits 28 to 30, the bar in bits 24 to 27
// with 0xE for no bar, and the wing's key in the low 24 bits.
constexpr std::uint32_t Connected = 0x80000000;

std::uint32_t LedWord(unsigned int led, unsigned int master, unsigned int state)
{
    // The LED number sits in bits 0 to 11, the master in bits 12 to 27 and the state in the top
    // four. LedWord(4, 0x2003, 2) gives 0x22003004.
    return led | master << 12 | state << 28;
}

// The base class supplies the mapper, whose calls are recorded as text, the key recorder, the
// application and the log. Taking calls or posts also empties them, so a test drops the set-up
// noise before the step it checks.
class WingMessagesTest : public wingtest::WingRig {
protected:
    // The stored rows as (type, serial, quad).
    std::vector<std::array<std::uint32_t, 3>> StoredRows() const
    {
        bool badSkip = false;
        Comm::ObjectRef<Comm::Object> const object =
            Comm::ObjectFile::ReadObject(Os::make_path(m_app.GetPersistentDirectory().c_str(), L"wing_assignment.%"),
                                         nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
        std::vector<std::array<std::uint32_t, 3>> rows;
        // A missing file or one of another class gives no rows at all, so tests that index into
        // the result depend on an earlier save.
        if (auto const* config = dynamic_cast<PlaybackBarWingAssignmentConfig const*>(object.get()))
            for (PlaybackBarWingAssignmentElement const& row : config->playbackBarAssignment)
                rows.push_back({row.wingType, row.serialNumber, row.xWingQuad});
        return rows;
    }
    static std::array<std::uint32_t, 3> Empty() { return {0xFFFFFFFF, 0, 0}; }

    void Store(std::vector<PlaybackBarWingAssignmentElement> const& rows)
    {
        auto* config = new PlaybackBarWingAssignmentConfig;
        // A new config already holds nine empty rows. Without the clear the given rows would start
        // at index 9, past the last bar.
        config->playbackBarAssignment.clear();
        for (PlaybackBarWingAssignmentElement const& row : rows)
            config->playbackBarAssignment.push_back(row);
        ASSERT_TRUE(
            Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(config),
                                          Os::make_path(m_app.GetPersistentDirectory().c_str(), L"wing_assignment.%"),
                                          nullptr, false, Comm::ObjectFile::CurrentFileVersion, throw_off, true));
    }

    // A second object on the same mapper and files, as after a restart.
    std::unique_ptr<pb::WingMessages> Restarted()
    {
        // init() reads the assignment file, which is enough to look at the entries. Start() is not
        // called, so the new object does not answer the mapper's signals beside the first one.
        auto restarted = std::make_unique<pb::WingMessages>(m_mapper);
        restarted->init();
        return restarted;
    }
};

} // namespace

TEST_F(WingMessagesTest, StartConnectsBothWaysTakesThePresentWingsAndRunsTheRefreshTimer)
{
    // Add puts the wing in the mapper without announcing it, so Start() has to find it by itself.
    m_mapper.Add(Key(1, 5));
    m_wings->init();
    m_app.ClearPosts();
    m_wings->Start();

    std::vector<std::string> calls = m_mapper.Take();
    // One call turns everything off, 155 calls send LEDs 0 to 154, and one refresh ends the burst.
    // LED n is therefore at index n + 1.
    ASSERT_EQ(calls.size(), 1u + 155u + 1u);
    EXPECT_EQ(calls.front(), "all 10005 0");
    EXPECT_EQ(calls[1], "led 10005 0 65535 0");
    EXPECT_EQ(calls[155], "led 10005 154 65535 0");
    EXPECT_EQ(calls.back(), "refresh 10005");
    // Key(1, 5) is 0x10005, family above the low 16 bits and serial in them. With 0xE for no bar
    // the word comes to 0x8E010005.
    EXPECT_THAT(TakePosts(Gut::MID_WING_STATUS),
                ElementsAre(HostPost{Gut::MID_WING_STATUS, 5, Connected | 0x0E000000 | 0x10005, Desktop}));

    // The key-repeat interval, and only its own timer's events are taken.
    EXPECT_THAT(m_app.TimerIntervals(), ElementsAre(100u));
    EXPECT_TRUE(m_wings->FilterMessage(Gut::Message(Gut::MID_TIMER_EVENT, m_wings->GetTimerId(), 0)));
    EXPECT_FALSE(m_wings->FilterMessage(Gut::Message(Gut::MID_TIMER_EVENT, m_wings->GetTimerId() + 1, 0)));
    EXPECT_FALSE(m_wings->FilterMessage(Gut::Message(Gut::MID_WING_STATUS, 5, 0)));

    // The mapper's six signals reach the slots; the six signals its slots.
    Assign(Key(1, 5), 1, 0);
    m_mapper.Take();
    // Bar 1 starts at 0x2002, that is (bar + 1) << 12 plus 2. Keys count from 1, so key 2 is
    // 0x2003.
    emit m_mapper.button_press(Key(1, 5), 77, 2, true);
    EXPECT_THAT(m_keys.Take(), ElementsAre(RecordingKeys::Press{77, 0x2003, true}));
    m_app.ClearPosts();
    // Faders count from 0, so fader 1 reaches the same master as key 2 above.
    emit m_mapper.fader_move(Key(1, 5), 1, 200);
    EXPECT_THAT(TakePosts(Gut::MID_SET_FP_GUI_FADERS),
                ElementsAre(HostPost{Gut::MID_SET_FP_GUI_FADERS, 0x2003, 200, Desktop}));
    emit m_mapper.encoder_move(Key(1, 5), 9, 40);
    EXPECT_NE(static_cast<int>(CController::GetValue(CControllerRateWheel, 0)), 0);
    emit m_mapper.trackball_move(Key(1, 5), 40, 0, 0);
    EXPECT_EQ(TakePosts(Gut::MID_WHEEL_MOVE).size(), 1u);
    Hardware::QVX_XWING_CONFIGURATION configuration;
    emit m_mapper.xwing_config(Key(2, 17), configuration);
    EXPECT_NE(LoadXWingConfigurationRecord(17), nullptr);
    // The same wing and bar 1, but without the top bit: unplugging reports the wing as gone while
    // its assignment stays in the word.
    m_mapper.Unplug(Key(1, 5));
    EXPECT_THAT(TakePosts(Gut::MID_WING_STATUS),
                ElementsAre(HostPost{Gut::MID_WING_STATUS, 5, 0x01000000 | 0x10005, Desktop}));

    Filter(Gut::MID_CLEAR_FRONT_PANEL_LEDS, 0, 0);
    // Master 0x2003 is key 2 of the wing on bar 1, hence "led 10005 4 2 2" below: LED 4, key 2,
    // state 2.
    Filter(Gut::MID_FP_LED_COMMAND, LedWord(4, 0x2003, 2), 0);
    Assign(Key(2, 17), 1, 3);
    // The order matters: the section that loses the bar goes dark before the new one shows its
    // surface. The playback wing gets no "clear", which appears in the next step for the extension
    // wing's section.
    EXPECT_THAT(m_mapper.Take(),
                ElementsAre("all 10005 0", "led 10005 4 2 2", "section 10005 0 0", "surface 20011 3 255"));
    Assign(Key(2, 18), 1, 0);
    EXPECT_THAT(m_mapper.Take(), ElementsAre("section 20011 3 0", "clear 20011 3", "surface 20012 0 255"));
    m_mapper.Plug(Key(1, 6));
    EXPECT_THAT(m_mapper.Take(), Contains("refresh 10006"));
}

TEST_F(WingMessagesTest, AWingPluggedInLaterGetsLedsConfigurationSurfacesAndAStatusBurst)
{
    m_wings->init();
    m_wings->Start();
    // One message carries two LED words. Both arrive before the wing does, so they have to be
    // remembered and sent again when it is plugged in.
    Filter(Gut::MID_FP_LED_COMMAND, LedWord(7, 0, 3), LedWord(9, 0xFFFF, 1));
    // The assignment comes before the wing as well; its surface call is taken away below, so the
    // one at index 156 can come only from plugging in.
    Assign(Key(2, 17), 2, 1);
    m_app.ClearPosts();
    m_mapper.Take();

    auto const wing = std::make_shared<FakeExpansionWing>(17);
    m_mapper.Plug(Key(2, 17), wing);
    std::vector<std::string> const calls = m_mapper.Take();
    ASSERT_EQ(calls.size(), 1u + 155u + 2u);
    EXPECT_EQ(calls[0], "all 20011 0");
    EXPECT_EQ(calls[1 + 7], "led 20011 7 65535 3");
    EXPECT_EQ(calls[1 + 9], "led 20011 9 65535 1");
    EXPECT_EQ(calls[156], "surface 20011 1 255");
    EXPECT_EQ(calls[157], "refresh 20011");
    // No stored record: the defaults.
    EXPECT_THAT(wing->Configurations(), ElementsAre(std::array<std::uint8_t, 9>{1, 72, 72, 72, 72, 255, 255, 0, 255}));
    // An extension wing reports one word for each of its four sections. Section 1 carries bar 2,
    // as 0x92020011; the others carry 0xE.
    EXPECT_THAT(TakePosts(Gut::MID_WING_STATUS),
                ElementsAre(HostPost{Gut::MID_WING_STATUS, 5, Connected | 0x0E020011, Desktop},
                            HostPost{Gut::MID_WING_STATUS, 5, Connected | 0x10000000 | 0x02020011, Desktop},
                            HostPost{Gut::MID_WING_STATUS, 5, Connected | 0x20000000 | 0x0E020011, Desktop},
                            HostPost{Gut::MID_WING_STATUS, 5, Connected | 0x30000000 | 0x0E020011, Desktop}));
}

TEST_F(WingMessagesTest, EntriesAndSectionsByFamily)
{
    struct Case {
        unsigned int family;
        bool console;
        bool entry;
        // First master of section 0 right after plugging in: 0xFFFF for no bar, 0x1002 for a panel
        // that sits on bar 0 from the start.
        std::uint16_t start0;
        // One word per section: four for family 2, three for family 6, one for a single-section
        // wing. Families 0 and 11 get an entry but report nothing.
        std::size_t statusWords;
    };
    Case const cases[] = {
        {0, false, true, 0xFFFF, 0},   {1, false, true, 0xFFFF, 1},  {2, false, true, 0xFFFF, 4},
        {4, false, true, 0xFFFF, 1},   {5, false, true, 0xFFFF, 1},  {6, false, true, 0xFFFF, 3},
        {7, false, false, 0xFFFF, 0},  {11, false, true, 0xFFFF, 0}, {12, true, true, 0x1002, 1},
        {13, true, true, 0x1002, 1},   {14, true, true, 0x1002, 1},  {12, false, false, 0xFFFF, 0},
        {14, false, false, 0xFFFF, 0}, {17, false, true, 0xFFFF, 1}, {18, false, true, 0xFFFF, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " console " << c.console);
        // Families 12 and 14 are tried under both products, with an entry on the console alone.
        // The scope ends with the pass, so one case's product does not leak into the next.
        testsupport::ScopedProductType const product(c.console ? Os::ProductBrannock4 : Os::ProductZubPC);
        // A new object per case, neither initialised nor started, so its entries come from the
        // direct wing_changed call below.
        pb::WingMessages wings(m_mapper);
        m_app.ClearPosts();
        m_mapper.Add(Key(c.family, 40));
        wings.wing_changed(Key(c.family, 40), true);
        pb::WingMessages::Wings const entries = wings.GetWings();
        ASSERT_EQ(entries.count(Key(c.family, 40)), c.entry ? 1u : 0u);
        if (c.entry) {
            EXPECT_EQ(entries.at(Key(c.family, 40)).start[0], c.start0);
        }
        std::vector<HostPost> const posts = TakePosts(Gut::MID_WING_STATUS);
        ASSERT_EQ(posts.size(), c.statusWords);
        if (c.console && c.statusWords == 1) {
            // The bar field is 0 here, which means bar 0 and not "none"; the word is just the top
            // bit and the key.
            EXPECT_EQ(posts[0].data2, Connected | Key(c.family, 40));
        }
        // The mapper outlives the pass and families 12 and 14 come up twice with the same serial,
        // so the wing is taken out again.
        m_mapper.Unplug(Key(c.family, 40));
    }
}

TEST_F(WingMessagesTest, AssigningABarMovesItBetweenSectionsAndSavesTheRows)
{
    m_wings->init();
    m_wings->Start();
    m_mapper.Plug(Key(2, 17), std::make_shared<FakeExpansionWing>(17));
    m_mapper.Plug(Key(1, 5));
    m_app.ClearPosts();
    m_mapper.Take();

    // The first value is the wing's key, the second the section in the high half and the bar in
    // the low half: section 2, bar 3.
    Filter(Gut::MID_SET_WING_PLAYBACK_INDEX, 0x020011, 0x00020003);
    // (3 + 1) << 12 plus 2 gives 0x4002, the first master on bar 3.
    EXPECT_EQ(Entry(Key(2, 17)).start[2], 0x4002);
    std::vector<HostPost> const posts = TakePosts(Gut::MID_WING_STATUS);
    // The playback wing, then the extension wing's sections 0 to 3.
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].data2, Connected | 0x0E010005);
    // 0x80000000 for connected, section 2 as 0x20000000, bar 3 as 0x03000000, then key 0x020011.
    // Index 3 is section 2 because the playback wing's word comes first.
    EXPECT_EQ(posts[3].data2, 0xA3020011u);
    EXPECT_THAT(m_mapper.Take(), ElementsAre("surface 20011 2 255"));
    std::vector<std::array<std::uint32_t, 3>> rows = StoredRows();
    ASSERT_EQ(rows.size(), 9u);
    // The row's index is the bar, and the row itself names the wing and section, so bar 3 is row
    // 3.
    EXPECT_EQ(rows[3], (std::array<std::uint32_t, 3>{2, 17, 2}));
    EXPECT_EQ(rows[0], Empty());

    // Bar 3 to the playback wing: the extension wing's section goes dark first.
    Assign(Key(1, 5), 3, 0);
    EXPECT_THAT(m_mapper.Take(), ElementsAre("section 20011 2 0", "clear 20011 2"));
    EXPECT_EQ(Entry(Key(2, 17)).start[2], 0xFFFF);
    EXPECT_EQ(Entry(Key(1, 5)).start[0], 0x4002);
    rows = StoredRows();
    EXPECT_EQ(rows[3], (std::array<std::uint32_t, 3>{1, 5, 0}));

    // Serial 0 only takes the bar from its wing.
    Filter(Gut::MID_SET_WING_PLAYBACK_INDEX, 0x010000, 3);
    // Family 1 with serial 0 names no wing: the bar is released and no new entry takes it.
    EXPECT_EQ(Entry(Key(1, 5)).start[0], 0xFFFF);
    EXPECT_EQ(StoredRows()[3], Empty());

    // Bar 9: refused, nothing changes, nothing is saved.
    Assign(Key(1, 5), 2, 0);
    std::ifstream const before(AssignmentFile());
    ASSERT_TRUE(before.good());
    m_log->Clear();
    // Bars run from 0 to 8. The range is checked before anything is released, so bar 2 stays with
    // the playback wing.
    Assign(Key(2, 17), 9, 0);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "GetWingPlaybackIndex() >= NUM_PLAYBACK_BARS for serial: 17"), 1u);
    EXPECT_EQ(Entry(Key(2, 17)).start[0], 0xFFFF);
    EXPECT_EQ(StoredRows()[2], (std::array<std::uint32_t, 3>{1, 5, 0}));

    // A section field with bit 2: the bar still leaves its wing, and is saved so.
    m_app.ClearPosts();
    // This asks for section 4 on bar 2, while the wing has sections 0 to 3. Unlike a bad bar
    // number, a bad section is turned down after the bar has been released.
    Filter(Gut::MID_SET_WING_PLAYBACK_INDEX, Key(2, 17), 4u << 16 | 2);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Invalid section for wing at serial: 17"), 1u);
    EXPECT_EQ(Entry(Key(1, 5)).start[0], 0xFFFF);
    EXPECT_FALSE(TakePosts(Gut::MID_WING_STATUS).empty());
    EXPECT_EQ(StoredRows()[2], Empty());
}

TEST_F(WingMessagesTest, AnUnpluggedWingKeepsItsBarsInTheFileAndAfterARestart)
{
    m_wings->init();
    m_wings->Start();
    m_mapper.Plug(Key(2, 17), std::make_shared<FakeExpansionWing>(17));
    m_mapper.Plug(Key(1, 5));
    Assign(Key(2, 17), 3, 2);
    m_mapper.Unplug(Key(2, 17));
    // Each save writes all nine rows. If unplugging dropped the entry, this unrelated assignment
    // would wipe row 3 from the file.
    Assign(Key(1, 5), 4, 0);
    std::vector<std::array<std::uint32_t, 3>> const rows = StoredRows();
    EXPECT_EQ(rows[3], (std::array<std::uint32_t, 3>{2, 17, 2}));
    EXPECT_EQ(rows[4], (std::array<std::uint32_t, 3>{1, 5, 0}));

    // The unplugged wing reports as not connected.
    m_app.ClearPosts();
    Filter(Gut::MID_WING_REQUEST, Desktop, 0);
    std::vector<HostPost> const posts = TakePosts(Gut::MID_WING_STATUS);
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].data2, Connected | 0x04010005);
    // Section 2 on bar 3 again, 0xA3020011 without its top bit.
    EXPECT_EQ(posts[3].data2, 0x23020011u);

    std::unique_ptr<pb::WingMessages> const restarted = Restarted();
    pb::WingMessages::Wings const wings = restarted->GetWings();
    ASSERT_EQ(wings.count(Key(2, 17)), 1u);
    EXPECT_EQ(wings.at(Key(2, 17)).start[2], 0x4002);
    EXPECT_EQ(wings.at(Key(1, 5)).start[0], 0x5002);
}

TEST_F(WingMessagesTest, LoadingTakesNineRowsWithinEachFamilysSectionsAndSavesNine)
{
    // The index is the bar. Section 4 is too high for family 2, section 3 for family 6 and section
    // 1 for family 1, so rows 1, 3 and 4 make no entries; rows 0, 2, 5, 6 and 7 do.
    std::vector<PlaybackBarWingAssignmentElement> rows = {
        {2, 17, 3}, {2, 18, 4}, {6, 19, 2}, {6, 20, 3}, {1, 21, 1}, {1, 22, 0}, {18, 23, 0}, {2, 0x10024, 0}, {}};
    for (unsigned int i = 0; i < 3; ++i)
        rows.push_back({1, 30 + i, 0});
    Store(rows);
    m_wings->init();

    pb::WingMessages::Wings const wings = m_wings->GetWings();
    EXPECT_EQ(wings.at(Key(2, 17)).start[3], 0x1002);
    // The bad row is skipped by itself and the rows after it keep their own bars.
    EXPECT_EQ(wings.count(Key(2, 18)), 0u);
    EXPECT_EQ(wings.at(Key(6, 19)).start[2], 0x3002);
    EXPECT_EQ(wings.count(Key(6, 20)), 0u);
    EXPECT_EQ(wings.count(Key(1, 21)), 0u);
    EXPECT_EQ(wings.at(Key(1, 22)).start[0], 0x6002);
    EXPECT_EQ(wings.at(Key(18, 23)).start[0], 0x7002);
    // A key has room for 16 bits of serial, so 0x10024 is found as 0x24. Row 7 gives (7 + 1) << 12
    // plus 2, which is 0x8002.
    EXPECT_EQ(wings.at(Key(2, 0x24)).start[0], 0x8002);
    // Rows past the ninth are not bars, and the empty row makes no entry.
    EXPECT_EQ(wings.count(Key(1, 30)), 0u);
    EXPECT_EQ(wings.size(), 5u);

    // Bar 8 is the last one and was empty. Saving it writes the file anew, which cuts the twelve
    // rows down to nine.
    Assign(Key(1, 30), 8, 0);
    std::vector<std::array<std::uint32_t, 3>> const stored = StoredRows();
    ASSERT_EQ(stored.size(), 9u);
    EXPECT_EQ(stored[0], (std::array<std::uint32_t, 3>{2, 17, 3}));
    EXPECT_EQ(stored[8], (std::array<std::uint32_t, 3>{1, 30, 0}));
}

TEST_F(WingMessagesTest, AMissingOrDamagedFileLeavesEverySectionUnassigned)
{
    m_wings->init();
    EXPECT_EQ(m_log->Count(Os::Log::Information, "No wing assignment file to load"), 1u);
    {
        std::ofstream damaged(AssignmentFile(), std::ios::binary | std::ios::trunc);
        damaged << "not an object file";
    }
    m_log->Clear();
    std::unique_ptr<pb::WingMessages> const restarted = Restarted();
    // A file that cannot be read gives the same information line as no file, and no entries are
    // left half loaded.
    EXPECT_EQ(m_log->Count(Os::Log::Information, "No wing assignment file to load"), 1u);
    EXPECT_THAT(restarted->GetWings(), IsEmpty());
}

TEST_F(WingMessagesTest, AnAssignmentThatCannotBeWrittenSaysSoAndStillHolds)
{
    m_wings->init();
    // A directory where the file goes.
    ::mkdir((m_app.Dir() / "home/.gut/persistent").c_str(), 0755);
    ASSERT_EQ(::mkdir(AssignmentFile().c_str(), 0755), 0);
    // The directory must not be empty, or it might be removed or replaced to make room for the
    // file.
    ASSERT_EQ(::mkdir((AssignmentFile() + "/inside").c_str(), 0755), 0);
    Assign(Key(1, 5), 2, 0);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Wing assignment not written to " +
                                               std::string(m_app.Dir() / "home/.gut/persistent") +
                                               "/wing_assignment.%"),
              1u);
    // The entry is set in memory whether or not the save works, so the wing can be used on bar 2
    // for this run.
    EXPECT_EQ(Entry(Key(1, 5)).start[0], 0x3002);
}

TEST_F(WingMessagesTest, TheProcessObjectIsMadeOnceAndBegunOnTheProcessMapper)
{
    // The first call makes the object and logs it. The count of one after the second call shows
    // that nothing was set up again.
    pb::WingMessages& first = pb::WingMessages::Get();
    EXPECT_EQ(&pb::WingMessages::Get(), &first);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "WingMessages initialized."), 1u);
    pb::WingMessages::Begin();
    EXPECT_THAT(m_app.TimerIntervals(), ElementsAre(100u));
    EXPECT_NE(first.GetTimerId(), 0xFFFFFFFFu);
    // The object belongs to the process and not to the fixture, so it is ended while the test's
    // application still exists.
    pb::WingMessages::End();
}

TEST_F(WingMessagesTest, KeysMapToTheMastersOfTheirSection)
{
    m_wings->init();
    m_wings->Start();
    for (Hardware::WidgetKey key : {Key(6, 9), Key(1, 5), Key(2, 17)})
        m_mapper.Plug(key);
    // Section 0 of this wing is left without a bar on purpose; keys 0 and 5 below depend on that.
    Assign(Key(6, 9), 0, 1);
    Assign(Key(1, 5), 2, 0);
    Assign(Key(2, 17), 1, 2);

    struct Case {
        Hardware::WidgetKey key;
        unsigned short number;
        // An empty value means no press at all. That differs from 0, which is a press passed on
        // with instance 0.
        std::optional<unsigned int> instance;
    };
    Case const cases[] = {
        {Key(6, 9), 15, 0x1006},       {Key(6, 9), 11, 0x1002},  {Key(6, 9), 0, std::nullopt},
        {Key(6, 9), 5, std::nullopt},  {Key(1, 5), 0, 0},        {Key(1, 5), 3, 0x3004},
        {Key(1, 5), 0xFFFF, 0xFFFF},   {Key(2, 17), 23, 0x2004}, {Key(2, 17), 41, std::nullopt},
        {Key(1, 99), 1, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " key " << std::dec << c.number);
        // Section is (number - 1) / 10. Key 23 falls in section 2 as its third key: 0x2002 + 2 is
        // 0x2004. Key 41 would need section 4, which the wing lacks, and key 5 lands in a section
        // without a bar. Key 0xFFFF passes through as it is.
        emit m_mapper.button_press(c.key, 33, c.number, false);
        std::vector<RecordingKeys::Press> const presses = m_keys.Take();
        if (c.instance) {
            EXPECT_THAT(presses, ElementsAre(RecordingKeys::Press{33, *c.instance, false}));
        } else {
            EXPECT_THAT(presses, IsEmpty());
        }
    }
    // Key 0 goes to 0 once section 0 holds a bar.
    Assign(Key(6, 9), 4, 0);
    // Key 0 depends on section 0 alone: section 1 had its bar during the cases above and the key
    // was still dropped.
    emit m_mapper.button_press(Key(6, 9), 33, 0, true);
    EXPECT_THAT(m_keys.Take(), ElementsAre(RecordingKeys::Press{33, 0, true}));
}

TEST_F(WingMessagesTest, FadersSetTheirMastersGatesAndTellTheDesktop)
{
    m_wings->init();
    m_wings->Start();
    m_mapper.Plug(Key(2, 17));
    m_mapper.Plug(Key(1, 5));
    Assign(Key(2, 17), 0, 2);
    Assign(Key(1, 5), 1, 0);
    m_app.ClearPosts();

    // Fader 23 is section 2, position 3, so 0x1002 + 3 is 0x1005. Of the next two, 45 lies past
    // the last section and 3 is in a section without a bar, so neither is posted.
    emit m_mapper.fader_move(Key(2, 17), 23, 180);
    emit m_mapper.fader_move(Key(2, 17), 45, 90);
    emit m_mapper.fader_move(Key(2, 17), 3, 90);
    emit m_mapper.fader_move(Key(1, 5), 3, 60);
    EXPECT_THAT(TakePosts(Gut::MID_SET_FP_GUI_FADERS),
                ElementsAre(HostPost{Gut::MID_SET_FP_GUI_FADERS, 0x1005, 180, Desktop},
                            HostPost{Gut::MID_SET_FP_GUI_FADERS, 0x2005, 60, Desktop}));
    // The master itself has moved too; the post to the desktop is not the only effect.
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x1005), 180u);
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x2005), 60u);
}

TEST_F(WingMessagesTest, LedWordsLightTheKeysOfTheirMasters)
{
    // The product is set before the panel is plugged in, because family 12 gets an entry only on a
    // console.
    testsupport::ScopedProductType const console(Os::ProductBrannock4);
    m_wings->init();
    m_wings->Start();
    // The extension wing's section 2 on bar 0, the console panel on bar 0 too.
    m_mapper.Plug(Key(2, 17));
    // Plugging in the panel later does not take bar 0 from this section, so both hold the same
    // masters.
    Assign(Key(2, 17), 0, 2);
    m_mapper.Plug(Key(12, 1));
    m_mapper.Take();

    struct Case {
        std::uint32_t word;
        std::vector<std::string> calls;
    };
    std::vector<Case> const first = {
        // Lit on the extension wing, and no further.
        {LedWord(40, 0x1007, 3), {"led 20011 40 26 3"}},
        // Past the extension wing's ten: the console panel's eleventh.
        {LedWord(41, 0x100C, 2), {"led c0001 41 11 2"}},
        {LedWord(42, 0x100D, 2), {}},
        {LedWord(155, 0, 1), {}},
        {LedWord(154, 0xFFFF, 1), {"led 20011 154 65535 1", "led c0001 154 65535 1"}},
    };
    // Master 0x1007 is 5 past 0x1002, so in section 2 it is key 20 + 5 + 1 = 26. 0x100C is 10
    // past, beyond a section's ten but still the panel's key 11; 0x100D is past both. LED 155 is
    // out of range, and master 0xFFFF reaches both wings.
    for (Case const& c : first) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Filter(Gut::MID_FP_LED_COMMAND, c.word, 0);
        EXPECT_EQ(m_mapper.Take(), c.calls);
    }

    // A single-section wing on bar 0: lit, and the walk goes on to the panel.
    Assign(Key(1, 5), 0, 0);
    m_mapper.Take();
    // The playback wing now holds bar 0 and the extension wing has lost it, so the first word
    // skips the latter. The second word has master 0, which goes to all three wings as 65535.
    Filter(Gut::MID_FP_LED_COMMAND, LedWord(40, 0x1007, 3), LedWord(5, 0, 4));
    EXPECT_THAT(m_mapper.Take(), ElementsAre("led 10005 40 6 3", "led c0001 40 6 3", "led 10005 5 65535 4",
                                             "led 20011 5 65535 4", "led c0001 5 65535 4"));
    Filter(Gut::MID_CLEAR_FRONT_PANEL_LEDS, 0, 0);
    EXPECT_THAT(m_mapper.Take(), ElementsAre("all 10005 0", "all 20011 0", "all c0001 0"));
}

TEST_F(WingMessagesTest, MotorFadersFlyOnTheFirstWingThatHoldsTheMaster)
{
    m_wings->init();
    auto const motor = std::make_shared<FakeMotorWing>();
    m_mapper.Plug(Key(4, 3), motor);
    m_mapper.Plug(Key(1, 5));
    Assign(Key(4, 3), 1, 0);
    Assign(Key(1, 5), 2, 0);

    // Master 0x2005 is 3 past 0x2002, so fader 3 flies to 200. 0x200C is 10 past and has no fader
    // on the wing, and 0x3002 belongs to the playback wing, so the motor wing gets a single move.
    Filter(Gut::MID_FLY_FADER, 0x2005, 200);
    Filter(Gut::MID_FLY_FADER, 0x200C, 100);
    Filter(Gut::MID_FLY_FADER, 0x3002, 100);
    EXPECT_THAT(motor->Moves(), ElementsAre(std::pair<unsigned short, unsigned char>{3, 200}));
    // Flying a fader also sets its master's value, so the control and the fader agree.
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x2005), 200u);
}

TEST_F(WingMessagesTest, GrabbedWingsUnlockGatesInsteadOfMovingMasters)
{
    m_wings->init();
    m_wings->Start();
    m_mapper.Plug(Key(1, 5));
    Assign(Key(1, 5), 0, 0);
    m_app.ClearPosts();

    Filter(Gut::MID_GRAB_WING_EVENTS, 1, 0);
    EXPECT_TRUE(m_wings->IsGrabbed());
    EXPECT_EQ(m_keys.Clears(), 1);
    EXPECT_THAT(TakePosts(Gut::MID_GRAB_WING_EVENTS), ElementsAre(HostPost{Gut::MID_GRAB_WING_EVENTS, 1, 0, Critical}));
    // Read after the grab and compared later, so the check does not depend on where the wheel
    // stood before.
    int const rate = static_cast<int>(CController::GetValue(CControllerRateWheel, 0));
    // Fader 2 is master 0x1004. While grabbed, the move opens that fader's gate and tells the
    // desktop nothing.
    emit m_mapper.fader_move(Key(1, 5), 2, 120);
    emit m_mapper.button_press(Key(1, 5), 33, 1, true);
    emit m_mapper.encoder_move(Key(1, 5), 9, 40);
    emit m_mapper.trackball_move(Key(1, 5), 40, 40, 40);
    EXPECT_TRUE(CController::IsFaderUnlocked(CControllerFader, 0x1004));
    EXPECT_THAT(m_keys.Take(), IsEmpty());
    EXPECT_EQ(static_cast<int>(CController::GetValue(CControllerRateWheel, 0)), rate);
    EXPECT_THAT(TakePosts(Gut::MID_SET_FP_GUI_FADERS), IsEmpty());
    EXPECT_THAT(TakePosts(Gut::MID_WHEEL_MOVE), IsEmpty());

    Filter(Gut::MID_GRAB_WING_EVENTS, 0, 0);
    EXPECT_FALSE(m_wings->IsGrabbed());
    // The held keys are cleared on grabbing and not again on release, so the count stays at 1.
    EXPECT_EQ(m_keys.Clears(), 1);
    emit m_mapper.button_press(Key(1, 5), 33, 1, true);
    EXPECT_THAT(m_keys.Take(), ElementsAre(RecordingKeys::Press{33, 0x1002, true}));
    // One post per axis that moved: the third is 0 and sends none. The first value tells the axis,
    // 1 or 2, and the second axis comes out negated, so +40 gives a negative move.
    emit m_mapper.trackball_move(Key(1, 5), 40, 40, 0);
    std::vector<HostPost> const wheels = TakePosts(Gut::MID_WHEEL_MOVE);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].data1, 1u);
    EXPECT_EQ(wheels[1].data1, 2u);
    EXPECT_LT(static_cast<int>(wheels[1].data2), 0);
}

TEST_F(WingMessagesTest, StatusRequestsAreAnsweredOnceOrKeptUntilCancelled)
{
    // The lines about cancelled and unknown subscriptions are logged at debug level and would not
    // be counted without this mask.
    testsupport::ScopedLogMask const debug("WingMessages", Os::Log::Debug | Os::Log::AllButDebug);
    m_wings->init();
    m_wings->Start();
    m_mapper.Plug(Key(1, 5));
    Assign(Key(1, 5), 3, 0);
    // 0x83010005: connected, section 0, bar 3, wing 0x10005.
    constexpr std::uint32_t Word = Connected | 0x03010005;
    constexpr std::uint32_t Program = 20, Handler = 7;
    auto const targetted = [](std::uint32_t handler) {
        // A targetted message has the kind in its low 16 bits and the handler in the high 16: 5
        // with handler 7 gives 0x70005.
        return HostPost{Gut::MID_TARGET_EVENT, 5 | handler << 16, Word, static_cast<SystemObjectID>(Program)};
    };
    // The desktop gets its own copies of the status, so posts are picked by target. Clearing
    // afterwards means every call sees just what came since the last one.
    auto const toProgram = [&] {
        std::vector<HostPost> posts;
        for (HostPost const& p : m_app.Posts())
            if (p.target == static_cast<SystemObjectID>(Program))
                posts.push_back(p);
        m_app.ClearPosts();
        return posts;
    };
    m_app.ClearPosts();

    // Kind 0: one answer, nothing kept.
    Filter(Gut::MID_WING_REQUEST, Program, Handler);
    EXPECT_THAT(toProgram(), ElementsAre(targetted(Handler)));
    // Plugging in a wing that is already there sends a new status burst, which is how the test
    // asks who is still subscribed.
    m_mapper.Plug(Key(1, 5));
    EXPECT_THAT(toProgram(), IsEmpty());

    // Kind 1: answered and kept; handler 0 takes MID_WING_STATUS.
    Filter(Gut::MID_WING_REQUEST, 1u << 28 | Program, Handler);
    // The same program may hold two subscriptions that differ in the handler. The top four bits of
    // the first value are the kind of request.
    Filter(Gut::MID_WING_REQUEST, 1u << 28 | Program, 0);
    EXPECT_THAT(toProgram(), ElementsAre(targetted(Handler), HostPost{Gut::MID_WING_STATUS, 5, Word,
                                                                      static_cast<SystemObjectID>(Program)}));
    m_mapper.Plug(Key(1, 5));
    EXPECT_EQ(toProgram().size(), 2u);

    // Kind 2 cancels the first that matches.
    Filter(Gut::MID_WING_REQUEST, 2u << 28 | Program, Handler);
    // Program and handler both have to match, so the subscription with handler 0 survives and
    // still gets its status below.
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Wing updates cancelled from 20"), 1u);
    m_mapper.Plug(Key(1, 5));
    EXPECT_THAT(toProgram(),
                ElementsAre(HostPost{Gut::MID_WING_STATUS, 5, Word, static_cast<SystemObjectID>(Program)}));
    // The same cancel again finds nothing: the record is gone, the log says so, and a cancel is
    // not answered with a status.
    Filter(Gut::MID_WING_REQUEST, 2u << 28 | Program, Handler);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Wing update record not found for 20"), 1u);
    EXPECT_THAT(toProgram(), IsEmpty());

    // An id a targetted message cannot carry: an error and no answer.
    Filter(Gut::MID_WING_REQUEST, 1u << 28 | Program, 0x10000);
    // 0x10000 does not fit the 16 bits a targetted message has for the handler.
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Wing request with invalid handler id 65536 from 20"), 1u);
    EXPECT_THAT(toProgram(), IsEmpty());
    m_mapper.Plug(Key(1, 5));
    // The one post goes to the handler 0 subscription, so the refused request was not kept either.
    EXPECT_EQ(toProgram().size(), 1u);
}
