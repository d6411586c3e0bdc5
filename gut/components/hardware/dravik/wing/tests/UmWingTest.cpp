#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/UmZubNextWing.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/os/oslogmanager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

using Hardware::ExpansionWing;
using Hardware::PlaybackWing;
using Hardware::ProgrammerWing;
using Hardware::UmWing;
using Hardware::UmZubNextWing;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace UmWingRequest = Hardware::WingRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

WidgetMapData OpenWingNode(void const* classKey)
{
    for (WidgetMapData const& open : WidgetManager::GetClassMapData(classKey))
        return open;
    return {};
}

std::vector<Bytes> SentRequests(testsupport::SimulatedNode const& node, std::uint32_t code)
{
    std::vector<Bytes> sent;
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == code)
            sent.push_back(request.input);
    return sent;
}

// Every wing request with the sizes the driver knows.
void DefineWingRequests(testsupport::DeviceSimulator& sim)
{
    for (std::uint32_t code : {UmWingRequest::SetDimmer, UmWingRequest::SetLed, UmWingRequest::SetTrackballButtonMode})
        sim.DefineRequest(code, 2, 0);
    for (std::uint32_t code : {UmWingRequest::SetTrackballMode, UmWingRequest::SetAllLeds, UmWingRequest::Sleep,
                               UmWingRequest::BeaconSection})
        sim.DefineRequest(code, 1, 0);
    sim.DefineRequest(UmWingRequest::StateQuery, UmWingRequest::StateQuerySize, UmWingRequest::StateQuerySize);
    sim.DefineRequest(UmWingRequest::RefreshState, 0, 0);
    sim.DefineRequest(UmWingRequest::SetConfiguration, 9, 0);
    sim.DefineRequest(UmWingRequest::GetConfiguration, 0, 9);
}

// The events a reader delivered, as "Kind first second".
struct Events {
    static void Readback(WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        auto* self = static_cast<Events*>(target);
        auto const* wing = dynamic_cast<UmWing::WingEvent const*>(event);
        std::string kind = "?";
        if (dynamic_cast<UmWing::ButtonEvent const*>(event))
            kind = "Button";
        else if (dynamic_cast<UmWing::ConfigurationEvent const*>(event))
            kind = "Configuration";
        else if (dynamic_cast<UmWing::DimmerEvent const*>(event))
            kind = "Dimmer";
        else if (dynamic_cast<UmWing::EncoderEvent const*>(event))
            kind = "Encoder";
        else if (dynamic_cast<UmWing::FaderEvent const*>(event))
            kind = "Fader";
        else if (dynamic_cast<UmWing::LedEvent const*>(event))
            kind = "Led";
        else if (dynamic_cast<UmWing::TrackballEvent const*>(event))
            kind = "Trackball";
        else if (dynamic_cast<UmWing::FaderUnlockEvent const*>(event))
            kind = "FaderUnlock";
        else if (dynamic_cast<UmZubNextWing::KeyboardDrawerEvent const*>(event))
            kind = "KeyboardDrawer";
        else if (dynamic_cast<UmZubNextWing::LcdColorEvent const*>(event))
            kind = "LcdColor";
        else if (dynamic_cast<UmZubNextWing::LcdBrightnessEvent const*>(event))
            kind = "LcdBrightness";
        else if (dynamic_cast<UmZubNextWing::MotorizedFaderEvent const*>(event))
            kind = "MotorizedFader";
        qor::checked_lock hold(self->lock);
        self->seen.push_back(kind + " " + std::to_string(wing ? wing->m_first : 0) + " " +
                             std::to_string(wing ? wing->m_second : 0));
        self->changed.notify_all();
    }

    std::vector<std::string> Take(std::size_t count)
    {
        qor::checked_lock hold(lock);
        changed.wait_for(hold.native(), std::chrono::seconds(5),
                         [&]() GUT_REQUIRES(lock) { return seen.size() >= count; });
        std::vector<std::string> taken;
        taken.swap(seen);
        return taken;
    }

    qor::checked_mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen GUT_GUARDED_BY(lock);
};

class WingTest : public testing::Test {
protected:
    WingTest() { DefineWingRequests(sim); }
    testsupport::DeviceSimulator sim;
};

TEST_F(WingTest, ReportsBecomeEventsThreeBytesAtATime)
{
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0);
    WidgetMapData const open = OpenWingNode(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    Events events;
    Hardware::ReaderContext context{&events, &Events::Readback};
    WidgetManager::RegisterReaderCallback(open, PlaybackWing(open).GetCallbackFunc(), &context);
    ASSERT_TRUE(node.WaitUntilRead());

    struct Case {
        Bytes report;
        std::vector<std::string> events;
        std::vector<std::string> warnings;
    };
    std::vector<Case> const cases{
        {{0x42, 0x80, 0x05}, {"Button 5 1"}, {}},
        {{0x42, 0x01, 0x05}, {"Button 261 0"}, {}},
        {{0x45, 0x03, 0xFE}, {"Encoder 3 -2"}, {}},
        {{0x44, 0x01, 0x80}, {"Dimmer 2 128"}, {}},
        {{0x44, 0x06, 0x10, 0x44, 0x04, 0x11, 0x44, 0x09, 0x12}, {"Dimmer 9 16", "Dimmer 4 17", "Dimmer 9 18"}, {}},
        {{0x46, 0x02, 0x7F}, {"Fader 2 127"}, {}},
        {{0x54, 0xFF, 0x01}, {"Trackball -1 1"}, {}},
        {{0x43, 0x08, 0x01, 0x4C, 0x07, 0x02, 0x55, 0x03, 0x04},
         {"Configuration 8 1", "Led 7 2", "FaderUnlock 3 4"},
         {}},
        {{0x4B, 0x01, 0x02, 0x4D, 0x05, 0xC8, 0x52, 0x03, 0x04, 0x62, 0x05, 0x06},
         {"KeyboardDrawer 1 2", "MotorizedFader 5 200", "LcdColor 3 4", "LcdBrightness 5 6"},
         {}},
        // Two events in one report, and a trailing byte dropped.
        {{0x42, 0x80, 0x05, 0x46, 0x02, 0x7F, 0x00}, {"Button 5 1", "Fader 2 127"}, {"buffer not empty  1"}},
        // A stray byte is skipped with one warning.
        {{0x21, 0x42, 0x80, 0x05}, {"Button 5 1"}, {"Unexpected data in buffer  !"}},
        {{0x42, 0x80}, {}, {"buffer not empty  2"}},
    };
    for (Case const& c : cases) {
        testsupport::ScopedLogRecorder recorder;
        ASSERT_TRUE(node.Report(c.report));
        // A marker report after each case shows when the case has been read.
        ASSERT_TRUE(node.Report({0x43, 0xEE, 0xEE}));
        std::vector<std::string> seen = events.Take(c.events.size() + 1);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), "Configuration 238 238");
        seen.pop_back();
        EXPECT_EQ(seen, c.events) << testing::PrintToString(c.report);
        EXPECT_EQ(recorder->Texts(), c.warnings) << testing::PrintToString(c.report);
    }
    WidgetManager::RemoveReaderCallback(open, &UmWing::WingReader, &context);
}

TEST_F(WingTest, TheNewerProgrammerPanelNamesTwoDimmersOtherwise)
{
    Events events;
    Hardware::ReaderContext context{&events, &Events::Readback};
    Bytes report{0x44, 0x01, 0x80, 0x44, 0x06, 0x01, 0x44, 0x00, 0x02};
    WidgetMapData const newer(L"/dev/umznxtprog0", &Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
    UmWing::WingReader(newer, &context, report.data(), report.size());
    EXPECT_THAT(events.Take(3), ElementsAre("Dimmer 6 128", "Dimmer 8 1", "Dimmer 1 2"));
    WidgetMapData const classic(L"/dev/umprogram0", &Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING);
    UmWing::WingReader(classic, &context, report.data(), report.size());
    EXPECT_THAT(events.Take(3), ElementsAre("Dimmer 2 128", "Dimmer 9 1", "Dimmer 1 2"));
}

TEST_F(WingTest, NullDataOrContextIsLoggedAndNotRead)
{
    testsupport::ScopedLogRecorder recorder;
    Bytes report{0x42, 0x80, 0x05};
    Hardware::ReaderContext noReadback{nullptr, nullptr};
    UmWing::WingReader(WidgetMapData(), nullptr, report.data(), 3);
    UmWing::WingReader(WidgetMapData(), &noReadback, report.data(), 3);
    UmWing::WingReader(WidgetMapData(), &noReadback, nullptr, 3);
    UmWing::WingReader(WidgetMapData(), &noReadback, report.data(), 0);
    EXPECT_THAT(recorder->Texts(),
                ElementsAre("Unexpected reader data, bufferSize 3", "Unexpected reader data, bufferSize 3",
                            "Unexpected reader data, bufferSize 3", "Unexpected reader data, bufferSize 0"));
}

std::string MapRow(Hardware::ButtonMapDef const& row)
{
    return std::to_string(row.m_code) + "/" + std::to_string(row.m_index) + "/" + std::to_string(row.m_led);
}

TEST_F(WingTest, SpotRowsOfTheClassicButtonMaps)
{
    PlaybackWing playback;
    ExpansionWing expansion;
    ProgrammerWing programmer;
    struct Case {
        UmWing* wing;
        unsigned short row;
        std::string expected;
    };
    for (Case const& c : {Case{&playback, 0, "70/1/3"},           Case{&playback, 3, "74/1/0"},
                          Case{&playback, 4, "74/6/20"},          Case{&playback, 7, "70/6/23"},
                          Case{&playback, 39, "70/10/39"},        Case{&playback, 40, "248/65535/255"},
                          Case{&playback, 42, "65/65535/255"},    Case{&playback, 47, "78/65535/255"},
                          Case{&playback, 48, "78/65535/255"}, // past the end: the last row
                          Case{&expansion, 0, "70/7/6"},          Case{&expansion, 15, "74/10/39"},
                          Case{&expansion, 16, "70/3/2"},         Case{&expansion, 32, "78/65535/255"},
                          Case{&expansion, 33, "80/65535/41"},    Case{&expansion, 40, "70/1/0"},
                          Case{&expansion, 47, "74/2/31"},        Case{&expansion, 64, "70/17/50"},
                          Case{&expansion, 102, "63/65535/86"},   Case{&expansion, 103, "62/65535/87"},
                          Case{&expansion, 207, "74/40/171"},     Case{&expansion, 239, "74/32/163"},
                          Case{&expansion, 256, "248/65535/255"}, Case{&expansion, 300, "248/65535/255"},
                          Case{&programmer, 0, "54/65535/255"},   Case{&programmer, 2, "51/65535/15"},
                          Case{&programmer, 4, "248/65535/255"},  Case{&programmer, 80, "70/0/2"},
                          Case{&programmer, 87, "62/65535/0"},    Case{&programmer, 88, "61/65535/16"},
                          Case{&programmer, 89, "248/65535/255"}})
        EXPECT_EQ(MapRow(c.wing->GetButtonMapDef(c.row)), c.expected) << c.wing->GetProductId() << " row " << c.row;

    // The LED maps: the first key carrying each LED, and an end row of no key.
    EXPECT_EQ(programmer.GetLedMapDef(16).m_key, 3);
    EXPECT_EQ(programmer.GetLedMapDef(2).m_code, 70);
    EXPECT_EQ(programmer.GetLedMapDef(17).m_code, Hardware::NoKeyCode);
    EXPECT_EQ(playback.GetLedMapDef(23).m_key, 7);
    EXPECT_EQ(playback.GetLedMapDef(40).m_code, Hardware::NoKeyCode);
    EXPECT_EQ(expansion.GetLedMapDef(171).m_index, 40);
    EXPECT_EQ(expansion.GetLedMapDef(171).m_key, 207);
    EXPECT_EQ(expansion.GetLedMapDef(172).m_code, Hardware::NoKeyCode);
    EXPECT_EQ(expansion.GetLedMapDef(999).m_code, Hardware::NoKeyCode);

    EXPECT_EQ(programmer.GetButtonIndex(70, 0), 80);
    EXPECT_EQ(expansion.GetLedIndex(70, 11), 44);
    EXPECT_EQ(expansion.GetButtonIndex(70, 99), -1);
    EXPECT_EQ(playback.GetWingMetric(UmWing::MastersPerSection), 10);
    EXPECT_EQ(programmer.GetWingMetric(UmWing::MastersPerSection), 0);
    EXPECT_EQ(playback.GetWingMetric(static_cast<UmWing::WingMetric>(2)), -1);
    std::vector<int> codes;
    for (unsigned short encoder = 0; encoder < 10; ++encoder)
        codes.push_back(playback.GetEncoderMapDef(encoder).m_code);
    EXPECT_THAT(codes, ElementsAre(4, 5, 6, 7, 9, 0, 1, 2, 0xFFFF, 0xFFFF));
}

TEST_F(WingTest, RequestsCarryTheirBytes)
{
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0);
    ExpansionWing wing(OpenWingNode(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING));

    EXPECT_TRUE(wing.SetLed(70, 11, 3));
    EXPECT_FALSE(wing.SetLed(78, 0xFFFF, 3)); // a key without an LED
    EXPECT_FALSE(wing.SetLed(70, 99, 3));     // no such key
    EXPECT_THAT(SentRequests(node, UmWingRequest::SetLed), ElementsAre(Bytes{44, 3}));

    for (int dimmer : {1, 2, 3, 4, 5, 6})
        wing.SetDimmer(static_cast<UmWing::DimmerIndex>(dimmer), static_cast<unsigned char>(dimmer * 10));
    EXPECT_THAT(SentRequests(node, UmWingRequest::SetDimmer),
                ElementsAre(Bytes{0, 10}, Bytes{1, 20}, Bytes{2, 30}, Bytes{3, 50}));

    struct Mode {
        int buttons, mode;
        Bytes record;
    };
    for (Mode const& m : {Mode{1, 0, {4, 1}}, Mode{2, 1, {1, 2}}, Mode{3, 2, {3, 3}}, Mode{0, 7, {2, 3}}}) {
        EXPECT_TRUE(wing.SetTrackballButtonMode(static_cast<UmWing::TrackballButtons>(m.buttons),
                                                static_cast<UmWing::TrackballButtonMode>(m.mode)));
        EXPECT_EQ(SentRequests(node, UmWingRequest::SetTrackballButtonMode).back(), m.record);
    }
    EXPECT_TRUE(wing.SetAllLed(2));
    EXPECT_TRUE(wing.SetSleep(true));
    EXPECT_TRUE(wing.SetSleep(false));
    EXPECT_TRUE(wing.SetTrackballMode(static_cast<UmWing::TrackballMode>(5)));
    EXPECT_TRUE(wing.BeaconSection(static_cast<UmWing::WingSections>(3)));
    EXPECT_TRUE(wing.RefreshState());
    EXPECT_THAT(SentRequests(node, UmWingRequest::SetAllLeds), ElementsAre(Bytes{2}));
    EXPECT_THAT(SentRequests(node, UmWingRequest::Sleep), ElementsAre(Bytes{1}, Bytes{0}));
    EXPECT_THAT(SentRequests(node, UmWingRequest::SetTrackballMode), ElementsAre(Bytes{5}));
    EXPECT_THAT(SentRequests(node, UmWingRequest::BeaconSection), ElementsAre(Bytes{3}));
    EXPECT_EQ(node.CountRequests(UmWingRequest::RefreshState), 1u);
    node.FailRequest(UmWingRequest::SetAllLeds, EIO);
    EXPECT_FALSE(wing.SetAllLed(0));
}

TEST_F(WingTest, StateQueriesToldApartFromFailuresAndUnknownKeysNeverAsked)
{
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0);
    PlaybackWing wing(OpenWingNode(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING));
    node.SetAnswer(UmWingRequest::StateQuery, {0, 0, 1});

    EXPECT_EQ(wing.GetButtonState(74, 6), 1);
    EXPECT_EQ(wing.GetLedState(74, 6), 1);
    EXPECT_EQ(wing.GetFaderState(10), 1);
    EXPECT_EQ(wing.GetFaderState(11), 0);
    EXPECT_EQ(wing.GetFaderState(0), 0);
    EXPECT_THAT(SentRequests(node, UmWingRequest::StateQuery),
                ElementsAre(Bytes{66, 4, 0xFF}, Bytes{76, 20, 0xFF}, Bytes{70, 9, 0xFF}));

    // A key the wing lacks, or one without an LED, is not asked about.
    EXPECT_EQ(wing.GetButtonState(70, 99), std::nullopt);
    EXPECT_EQ(wing.GetLedState(65, 0xFFFF), std::nullopt);
    EXPECT_EQ(node.CountRequests(UmWingRequest::StateQuery), 3u);

    // A failed query is no state, not 0xFF.
    node.FailRequest(UmWingRequest::StateQuery, EIO);
    EXPECT_EQ(wing.GetButtonState(74, 6), std::nullopt);
    EXPECT_EQ(wing.GetStateOf(70, 0), std::nullopt);
}

TEST_F(WingTest, TheExpansionConfigurationIsNineBytesEachWay)
{
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0);
    ExpansionWing wing(OpenWingNode(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING));
    Hardware::_QVX_XWING_CONFIGURATION configuration;
    EXPECT_TRUE(wing.SetConfiguration(&configuration));
    EXPECT_THAT(SentRequests(node, UmWingRequest::SetConfiguration),
                ElementsAre(Bytes{1, 72, 72, 72, 72, 255, 255, 0, 255}));
    node.SetAnswer(UmWingRequest::GetConfiguration, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(wing.GetConfiguration(&configuration));
    EXPECT_EQ(configuration.m_contrastLowerLeft, 1);
    EXPECT_EQ(configuration.m_ledLevel, 8);
    node.FailRequest(UmWingRequest::GetConfiguration, EIO);
    EXPECT_FALSE(wing.GetConfiguration(&configuration));
    EXPECT_EQ(configuration.m_ledLevel, 8);
}

TEST_F(WingTest, WriteCellsSendsEveryRecordInOrder)
{
    testsupport::SimulatedNode& node = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0);
    ExpansionWing wing(OpenWingNode(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING));
    wing.m_surface[1] = 9;
    wing.m_cellType[1][2] = 0x105;
    wing.m_cellTitle[1][2] = L"A title longer than the thirty-two bytes of its field";
    wing.m_cellText[1][2][3] = L"x\u0141y";
    wing.m_cellGraph[1][2][0] = 1;
    wing.m_cellGraph[1][2][2] = 3;
    wing.m_cellChase[1][2] = L"go";
    wing.m_iconActive[1][2] = wing.m_iconUpper[1][2] = wing.m_iconMiddle[1][2] = 1;
    wing.m_iconUpperAlt[1][3] = wing.m_iconMiddleAlt[1][3] = 1;
    wing.m_iconSign[1][4] = 1;
    wing.m_iconSign[1][5] = -1;
    wing.m_iconUpperAlt[1][6] = 1;
    wing.m_markFlag[1][2] = 1;
    wing.m_markLow[1][2] = 1;
    ASSERT_TRUE(wing.WriteCells());

    struct Stage {
        std::uint8_t tag;
        std::size_t count, size;
    };
    std::vector<Stage> const stages{{0x84, 4, 13},  {0x8B, 40, 34}, {0x8A, 40, 50}, {0x87, 40, 5},
                                    {0x8C, 40, 13}, {0x85, 4, 12},  {0x8D, 4, 12}};
    std::map<std::uint8_t, std::vector<Bytes>> records;
    std::size_t total = 0;
    for (Stage const& stage : stages)
        for (std::size_t i = 0; i < stage.count; ++i) {
            Bytes const record = node.ReadOutput(stage.size);
            ASSERT_EQ(record.size(), stage.size);
            ASSERT_EQ(record[0], stage.tag);
            ASSERT_EQ(record[1], i);
            records[stage.tag].push_back(record);
            ++total;
        }
    EXPECT_EQ(total, 172u);
    EXPECT_TRUE(node.ReadOutput(1, 100).empty());

    EXPECT_EQ(records[0x84][1], (Bytes{0x84, 1, 9, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    Bytes title{0x8B, 12};
    for (char c : std::string("A title longer than the thirty-t"))
        title.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(records[0x8B][12], title);
    Bytes text(50, 0);
    text[0] = 0x8A, text[1] = 12, text[2 + 36] = 'x', text[2 + 37] = 0x41, text[2 + 38] = 'y';
    EXPECT_EQ(records[0x8A][12], text);
    EXPECT_EQ(records[0x87][12], (Bytes{0x87, 12, 3, 0, 1}));
    EXPECT_EQ(records[0x8C][12], (Bytes{0x8C, 12, 1, 'g', 'o', 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(records[0x8C][13], (Bytes{0x8C, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(records[0x85][1], (Bytes{0x85, 1, 0, 0, 0x79, 0x08, 6, 2, 0x20, 0, 0, 0}));
    EXPECT_EQ(records[0x8D][1], (Bytes{0x8D, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(WingTest, WriteCellsGoesOnPastAFailedWrite)
{
    ExpansionWing unbound;
    testsupport::ScopedLogRecorder recorder;
    // Every refused write is logged from one line of the base: let all through.
    unsigned int const floodCount = Os::Log::Manager::Get()->GetMaxFloodCount();
    Os::Log::Manager::Get()->SetMaxFloodCount(1000);
    EXPECT_FALSE(unbound.WriteCells());
    Os::Log::Manager::Get()->SetMaxFloodCount(floodCount);
    std::vector<std::string> const texts = recorder->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](std::string const& t) { return t.rfind("Invalid handle", 0) == 0; }),
              172);
}

} // namespace
