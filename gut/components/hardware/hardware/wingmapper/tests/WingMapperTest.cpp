/*
 * Runs the wing mapper against simulated USB devices and checks both directions of its work:
 * device reports turn into signals, and output slot calls turn into device requests. A test plugs
 * devices through the fixture, calls WingMapper::Begin(), takes the arrival lines from the signal
 * log and then compares what follows. Signals may come from other threads, so the tests wait on
 * the log or poll with Eventually. The mapper is one object for the whole process, so the fixture
 * ends it after each test to leave no devices or registrations for the next.
 */
#include "hardware/hardware/wingmapper/wing_mapper.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/dravik/trackball/TrackballWidget.h"
#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/dravik/wing/Zub4TopBox.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/PanelRequests.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedProductType.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

using Hardware::WidgetKey;
using Hardware::WingMapper;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::DeviceIdentity;
using testsupport::RequestInputs;
using testsupport::SimulatedNode;

namespace Request = Hardware::WingRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every signal of the mapper as a line of text, from whichever thread.
class SignalLog {
public:
    // The connections are direct, so a slot runs in the thread that emits and before the emit
    // returns. That is why Add locks, and why the order of lines is the order in which the slots
    // got the lock.
    explicit SignalLog(WingMapper& mapper)
    {
        // A bool is promoted to int by std::to_string, so pressed or added prints as 1 and
        // released or removed as 0.
        auto const n = [](auto value) { return std::to_string(value); };
        auto const connect = [&](auto signal, auto slot) {
            m_connections.push_back(QObject::connect(&mapper, signal, &mapper, slot, Qt::DirectConnection));
        };
        connect(&WingMapper::button_press, [=, this](WidgetKey id, unsigned short c, unsigned short i, bool p) {
            Add("button " + n(id) + " " + n(c) + " " + n(i) + " " + n(p));
        });
        connect(&WingMapper::fader_move,
                [=, this](WidgetKey id, unsigned short f, int v) { Add("fader " + n(id) + " " + n(f) + " " + n(v)); });
        connect(&WingMapper::fader_motor_move,
                [=, this](WidgetKey id, unsigned short f, int v) { Add("motor " + n(id) + " " + n(f) + " " + n(v)); });
        connect(&WingMapper::encoder_move, [=, this](WidgetKey id, unsigned short e, int v) {
            Add("encoder " + n(id) + " " + n(e) + " " + n(v));
        });
        connect(&WingMapper::trackball_move, [=, this](WidgetKey id, int x, int y, int r) {
            Add("trackball " + n(id) + " " + n(x) + " " + n(y) + " " + n(r));
        });
        connect(&WingMapper::led_change, [=, this](WidgetKey id, unsigned short l, Hardware::UmWing::LedState s) {
            Add("led " + n(id) + " " + n(l) + " " + n(s));
        });
        connect(&WingMapper::wing_change,
                [=, this](WidgetKey id, bool added) { Add("wing " + n(id) + " " + n(added)); });
        // Two fields stand for the whole record here, one from near its start and one from its
        // end, so a record read with shifted fields would show up in the line.
        connect(&WingMapper::xwing_config, [=, this](WidgetKey id, Hardware::QVX_XWING_CONFIGURATION& c) {
            Add("xwing " + n(id) + " " + n(c.m_contrastLowerLeft) + " " + n(c.m_ledLevel));
        });
        connect(&WingMapper::keyboard_change,
                [=, this](WidgetKey id, int a, int b) { Add("drawer " + n(id) + " " + n(a) + " " + n(b)); });
    }

    // The mapper outlives the log. Without the disconnect, signals of a later test would call
    // lambdas that hold a pointer to a destroyed log.
    ~SignalLog()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
    }

    // The lines since the last take, once there are at least `count`.
    std::vector<std::string> Take(std::size_t count, unsigned int timeoutMs = 5000)
    {
        qor::checked_lock hold(m_lock);
        // When the time runs out the lines seen so far are returned, possibly fewer than asked
        // for, so a missing signal fails the caller's matcher and does not hang the test. With a
        // count of 0, or a timeout of 0, there is no real wait.
        m_changed.wait_for(hold.native(), std::chrono::milliseconds(timeoutMs),
                           [&]() GUT_REQUIRES(m_lock) { return m_seen.size() >= count; });
        std::vector<std::string> taken;
        // The swap empties the log under the lock, so a line is handed out by one Take and cannot
        // turn up again in the next.
        taken.swap(m_seen);
        return taken;
    }

private:
    // May be called from several threads at once. It wakes a waiting Take after each line, and
    // Take's predicate decides whether there are enough.
    void Add(std::string line)
    {
        qor::checked_lock hold(m_lock);
        m_seen.push_back(std::move(line));
        m_changed.notify_all();
    }

    qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen GUT_GUARDED_BY(m_lock);
    std::vector<QMetaObject::Connection> m_connections;
};

// The widget id as the signal lines print it: the family in the upper bits, the serial in the low
// 16. Id(1, 4) is 65536 + 4, so "65540". The serial must fit in 16 bits or it would run into the
// family.
std::string Id(int family, int serial)
{
    return std::to_string((family << 16) | serial);
}

// The flagship console (type 7): the wings, both Brannock panels, the top
// box and the trackball are all watched. The process's mapper begins in each
// test and ends before the simulator goes.
class WingMapperTest : public testing::Test {
protected:
    // The product type is in place before a test body runs, which matters because the mapper reads
    // it in Begin() to choose the classes it watches.
    explicit WingMapperTest(Os::QorProductType type = Os::ProductZub4) : m_type(type)
    {
        testsupport::DefinePanelRequests(sim);
    }
    ~WingMapperTest() override
    {
        // The order counts: End() unregisters the classes while the simulator still exists, and
        // the log goes after the mapper has been cut off from its signallers, so no slot is called
        // on a log that is gone.
        WingMapper::End();
        log.reset();
    }

    // Adds a device of the class at the given node index. The index tells nodes of one class
    // apart, while the serial decides the widget id, so the same serial at another index comes
    // back under the same id.
    SimulatedNode& Plug(void const* classKey, int index, std::uint32_t serial)
    {
        return sim.Plug(classKey, index, DeviceIdentity{1, serial, {}});
    }

    WingMapper& mapper = WingMapper::Get();
    testsupport::DeviceSimulator sim;
    testsupport::ScopedProductType m_type;
    // Held by pointer so that the destructor can drop it at a chosen moment, after End() and
    // before the other members go.
    std::unique_ptr<SignalLog> log = std::make_unique<SignalLog>(mapper);
};

TEST_F(WingMapperTest, WingsComeAndGoUnderTheirIds)
{
    Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 0x10004);
    // The device is present before Begin(), so its signal is emitted on this thread before Begin()
    // returns. That is why the Take below can use a timeout of 0, and a second announcement by
    // then would fail the match.
    WingMapper::Begin();
    // Taken over once during Begin(); the serial's low 16 bits make the id.
    EXPECT_THAT(log->Take(1, 0), ElementsAre("wing " + Id(1, 4) + " 1"));
    WidgetKey const playback = (1u << 16) | 4;
    EXPECT_TRUE(mapper.is_wing_connected(playback));
    EXPECT_TRUE(std::dynamic_pointer_cast<Hardware::PlaybackWing>(mapper.get_wing(playback)));

    // A later arrival comes from the device-change thread.
    SimulatedNode& expansion = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 7);
    EXPECT_THAT(log->Take(1), ElementsAre("wing " + Id(2, 7) + " 1"));

    // A removed wing keeps its id among the connected ones, without a device.
    expansion.Unplug();
    EXPECT_THAT(log->Take(1), ElementsAre("wing " + Id(2, 7) + " 0"));
    WidgetKey const xwing = (2u << 16) | 7;
    // The ids come from a std::set and are therefore in ascending order: 65540 for the playback
    // wing, then 131079 for the expansion wing.
    EXPECT_THAT(mapper.connected_wings(), ElementsAre(playback, xwing));
    EXPECT_FALSE(mapper.get_wing(xwing));
    EXPECT_FALSE(mapper.is_wing_connected(xwing));

    // Another node index with the same serial 7 gives id 131079 again, so the entry left empty by
    // the removal is filled and the wing counts as connected once more.
    Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 1, 7);
    EXPECT_THAT(log->Take(1), ElementsAre("wing " + Id(2, 7) + " 1"));
    EXPECT_TRUE(mapper.is_wing_connected(xwing));

    // End() forgets every entry; the removals it causes find nothing.
    WingMapper::End();
    // After End() even the ids are gone, unlike after an unplug, where the id stays and just the
    // device is dropped.
    EXPECT_THAT(mapper.connected_wings(), IsEmpty());
    EXPECT_THAT(log->Take(0, 0), IsEmpty());
    EXPECT_FALSE(mapper.get_wing(playback));
}

// Each report of a device becomes the signal of its event, with the key
// identity of the device's own maps.
TEST_F(WingMapperTest, ReportsBecomeSignalsOfTheirDevice)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 4);
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 5);
    SimulatedNode& topBox = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZUB4TOUCHD, 0, 6);
    SimulatedNode& trackball = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, 8);
    WingMapper::Begin();
    // Takes the four arrival lines out of the log, so that each case below sees nothing but the
    // signal of its own report.
    ASSERT_EQ(log->Take(4).size(), 4u);
    for (SimulatedNode* node : {&playback, &panel, &topBox, &trackball})
        ASSERT_TRUE(node->WaitUntilRead());

    // The expected key codes and indexes are read from the devices' own tables, so the test checks
    // that the mapper looks up the right row and does not repeat the table's contents.
    Hardware::ButtonMapDef const key5 = Hardware::PlaybackWing::s_buttonMapTable[5];
    Hardware::ButtonMapDef const panelKey1 = Hardware::Zub4BrannockPlayback::s_buttonMapTable[1];
    struct Case {
        SimulatedNode* node;
        Bytes report;
        std::string signal;
    };
    // A wing report is an event byte, an element number and a value. Values are signed where
    // movement is meant: 0xFE of the encoder is 254 - 256 = -2, while 0xC8 of the motor fader
    // stays 200. The trackball widget sends one axis per report with a 16-bit value, low byte
    // first: FE FF is 0xFFFE, which is -2. A button's second byte is 0x80 for a press and 0x00 for
    // a release.
    std::vector<Case> const cases{
        {&playback,
         {0x42, 0x80, 0x05},
         "button " + Id(1, 4) + " " + std::to_string(key5.m_code) + " " + std::to_string(key5.m_index) + " 1"},
        {&playback,
         {0x42, 0x00, 0x05},
         "button " + Id(1, 4) + " " + std::to_string(key5.m_code) + " " + std::to_string(key5.m_index) + " 0"},
        {&playback, {0x46, 0x02, 0x7F}, "fader " + Id(1, 4) + " 2 127"},
        {&playback,
         {0x45, 0x03, 0xFE},
         "encoder " + Id(1, 4) + " " + std::to_string(Hardware::UmWing::s_encoderMapTable[3].m_code) + " -2"},
        {&playback, {0x4C, 0x07, 0x02}, "led " + Id(1, 4) + " 7 2"},
        {&playback, {0x54, 0xFF, 0x01}, "trackball " + Id(1, 4) + " -1 1 0"},
        {&panel,
         {0x42, 0x80, 0x01},
         "button " + Id(12, 5) + " " + std::to_string(panelKey1.m_code) + " " + std::to_string(panelKey1.m_index) +
             " 1"},
        {&panel, {0x4D, 0x05, 0xC8}, "motor " + Id(12, 5) + " 5 200"},
        {&panel, {0x4B, 0x00, 0x01}, "drawer " + Id(12, 5) + " 0 1"},
        // A top-box key is named by its code alone.
        {&topBox,
         {'B', 0x80, 0x02},
         "button " + Id(16, 6) + " " + std::to_string(Hardware::Zub4TopBox::GetKey(2)) + " 65535 1"},
        {&trackball, {'X', 0xFE, 0xFF}, "trackball " + Id(15, 8) + " -2 0 0"},
        {&trackball, {'Y', 0x03, 0x00}, "trackball " + Id(15, 8) + " 0 3 0"},
        {&trackball, {'R', 0x10, 0x00}, "trackball " + Id(15, 8) + " 0 0 16"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_TRUE(c.node->Report(c.report));
        // ElementsAre asks for exactly one line, so a report that gave two signals by then would
        // fail as well as one that gave none or the wrong one.
        EXPECT_THAT(log->Take(1), ElementsAre(c.signal));
    }
    // Events without a signal (a top-box wheel) emit nothing.
    ASSERT_TRUE(topBox.Report({'E', 0x01, 0x02}));
    // The fader report gives Take a line to wait for. Waiting for the absence of a signal alone
    // would mean running out the whole timeout.
    ASSERT_TRUE(playback.Report({0x46, 0x01, 0x10}));
    EXPECT_THAT(log->Take(1), ElementsAre("fader " + Id(1, 4) + " 1 16"));
}

// The expansion wing's configuration item 8 makes the mapper read the
// record and pass it on; a record that cannot be read is passed on as nothing.
TEST_F(WingMapperTest, TheExpansionWingsConfigurationIsReadOnItsEvent)
{
    SimulatedNode& expansion = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 3);
    // The nine bytes are the record as the device answers it. The signal line shows 60, the second
    // byte, and 99, the last one.
    expansion.SetAnswer(Request::GetConfiguration, {1, 60, 61, 62, 63, 200, 201, 0, 99});
    WingMapper::Begin();
    ASSERT_EQ(log->Take(1).size(), 1u);
    ASSERT_TRUE(expansion.WaitUntilRead());

    // Event 0x43 carries the item number in its second byte. Item 8 triggers the read; item 7,
    // sent further down, must not.
    ASSERT_TRUE(expansion.Report({0x43, 0x08, 0x01}));
    EXPECT_THAT(log->Take(1), ElementsAre("xwing " + Id(2, 3) + " 60 99"));
    ASSERT_TRUE(expansion.Report({0x43, 0x07, 0x01}));
    // From here the read request fails with an I/O error, so the next item 8 event must end
    // without an xwing line.
    expansion.FailRequest(Request::GetConfiguration, EIO);
    ASSERT_TRUE(expansion.Report({0x43, 0x08, 0x01}));
    ASSERT_TRUE(expansion.Report({0x46, 0x01, 0x10}));
    // The fader report comes from the same device after the failed read, so an xwing line for that
    // read would stand before it and break the match.
    EXPECT_THAT(log->Take(1), ElementsAre("fader " + Id(2, 3) + " 1 16"));
    // Two requests for three configuration events: the item 7 event asked for nothing, and the
    // failed read counts as a request too.
    EXPECT_EQ(expansion.CountRequests(Request::GetConfiguration), 2u);
}

// Checks for each output slot which devices receive a request and which must be left alone, by
// counting the requests at the simulated nodes.
TEST_F(WingMapperTest, OutputSlotsReachTheWingsThatHaveThem)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 4);
    SimulatedNode& programmer = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING, 0, 2);
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 5);
    SimulatedNode& topBox = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZUB4TOUCHD, 0, 6);
    SimulatedNode& trackball = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, 8);
    WingMapper::Begin();
    // The programmer wing is family 0, so its id is just its serial, 2. The others are built as
    // family << 16 | serial, for example 12 << 16 | 5 for the panel.
    WidgetKey const playbackId = (1u << 16) | 4, programmerId = 2, panelId = (12u << 16) | 5,
                    topBoxId = (16u << 16) | 6, trackballId = (15u << 16) | 8;

    Hardware::ButtonMapDef const key = Hardware::PlaybackWing::s_buttonMapTable[5];
    mapper.set_led(playbackId, key.m_code, key.m_index, 2);
    mapper.set_led_all(playbackId, 1);
    mapper.refresh_state(playbackId);
    // The caller names a key by code and index, but the request carries the LED number from the
    // key's table row, followed by the state.
    EXPECT_THAT(RequestInputs(playback, Request::SetLed), ElementsAre(Bytes{static_cast<std::uint8_t>(key.m_led), 2}));
    EXPECT_THAT(RequestInputs(playback, Request::SetAllLeds), ElementsAre(Bytes{1}));
    EXPECT_EQ(playback.CountRequests(Request::RefreshState), 1u);

    // Motor faders are the newer panels' only.
    mapper.set_fader(playbackId, 1, 0x1FF);
    // The value is 511 on purpose, more than the one byte a fader request has for it.
    mapper.set_fader(panelId, 1, 0x1FF);
    EXPECT_EQ(playback.CountRequests(Hardware::ZubNextRequest::SetFader), 0u);
    EXPECT_EQ(panel.CountRequests(Hardware::ZubNextRequest::SetFader), 1u);
    // Of 0x1FF the low eight bits go out, so the value byte of the request is 0xFF.
    EXPECT_EQ(RequestInputs(panel, Hardware::ZubNextRequest::SetFader).back().at(1), 0xFF);

    // The trackball has no LEDs and sends no state; the top box is no wing.
    for (WidgetKey id : {trackballId, topBoxId}) {
        mapper.set_led(id, 0, 0xFFFF, 1);
        mapper.set_led_all(id, 1);
        mapper.set_led_section(id, 0, 1);
        mapper.set_fader(id, 1, 10);
        mapper.refresh_state(id);
    }
    // The top box is in the mapper's map, yet it is not a UmWing and so does not count as a
    // connected wing. The trackball widget is a UmWing and does, which is why the LED and state
    // slots must sort it out by its product id.
    EXPECT_FALSE(mapper.is_wing_connected(topBoxId));
    EXPECT_TRUE(mapper.is_wing_connected(trackballId));
    for (SimulatedNode* node : {&trackball, &topBox})
        for (std::uint32_t code :
             {Request::SetLed, Request::SetAllLeds, Request::RefreshState, Hardware::ZubNextRequest::SetFader})
            EXPECT_EQ(node->CountRequests(code), 0u) << node->Name();

    // The older programmer wing has no masters in its sections.
    mapper.set_led_section(programmerId, 0, 1);
    EXPECT_EQ(programmer.CountRequests(Request::SetLed), 0u);
    // Unknown ids do nothing.
    mapper.set_led_all(0x7FFFFF, 1);
    // There is nothing to compare for an unknown id: the calls must simply return without touching
    // a device.
    mapper.set_led_section(0x7FFFFF, 1, 1);
}

// Section 2 of a wing with ten masters per section is key indexes 21 to 30
// of each of the five master keys; the Brannock playback panel's sections
// hold eleven.
TEST_F(WingMapperTest, ASectionsLedsAreThoseOfItsMasterKeys)
{
    SimulatedNode& expansion = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 3);
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 5);
    WingMapper::Begin();
    struct Case {
        SimulatedNode* node;
        WidgetKey id;
        int section;
        int masters;
        // A wing object without a device, asked for its LED numbers so that the expectation comes
        // from the same key map the real wing uses.
        Hardware::UmWing* oracle;
    };
    Hardware::ExpansionWing xwing;
    Hardware::Zub4BrannockPlayback brannock;
    Case const cases[] = {
        {&expansion, (2u << 16) | 3, 2, 10, &xwing},
        {&panel, (12u << 16) | 5, 0, 11, &brannock},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.node->Name());
        std::vector<Bytes> expected;
        // The loops run in the mapper's own order, masters outside and the five codes inside,
        // because the requests are compared as a sequence. For section 2 with ten masters the
        // index runs from 21 to 30, for section 0 with eleven from 1 to 11.
        for (int i = 1; i <= c.masters; ++i)
            for (unsigned short code : {70, 71, 72, 74, 54}) {
                int const led = c.oracle->GetLedIndex(code, static_cast<unsigned short>(c.section * 10 + i));
                // Keys without an LED are left out, since no request is expected for them.
                if (led >= 0 && led != Hardware::NoLed)
                    expected.push_back(Bytes{static_cast<std::uint8_t>(led), 3});
            }
        // Guards against an empty comparison: if no key had an LED, sending nothing would pass as
        // correct.
        ASSERT_FALSE(expected.empty());
        mapper.set_led_section(c.id, c.section, 3);
        std::vector<Bytes> sent = RequestInputs(*c.node, Request::SetLed);
        // The Brannock panel sends its states mapped; the LED numbers are the point here.
        for (Bytes& request : sent)
            request.at(1) = 3;
        EXPECT_EQ(sent, expected);
    }
}

// A row's display type goes out with the next cell write; clearing a row
// zeroes its ten cell types and writes every cell. Rows past 3 are ignored.
TEST_F(WingMapperTest, ExpansionDisplayRowsAreSetAndCleared)
{
    SimulatedNode& expansion = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 3);
    WingMapper::Begin();
    WidgetKey const id = (2u << 16) | 3;
    auto wing = std::dynamic_pointer_cast<Hardware::ExpansionWing>(mapper.get_wing(id));
    ASSERT_TRUE(wing);
    // Fills all cells with a value other than 0, so that the cleared row can be told from the rows
    // that must stay as they are.
    for (auto& row : wing->m_cellType)
        for (std::uint32_t& type : row)
            type = 9;

    mapper.set_xwing_surface(id, 1, 5);
    // Row 4 is the first one out of range. Neither this call nor the clearing of row 4 may write,
    // and setting row 1 alone writes nothing either, so no output is seen within the 200 ms.
    mapper.set_xwing_surface(id, 4, 6);
    mapper.clear_xwing_display(id, 4);
    EXPECT_THAT(expansion.ReadOutput(1, 200), IsEmpty());
    mapper.clear_xwing_display(id, 1);
    // One clear writes all four rows, 13 bytes each: 0x84, the row number, the row's display type
    // and its ten cell types. Row 0 keeps its nines; row 1 shows type 5 and ten zeros.
    Bytes const types = expansion.ReadOutput(4 * 13);
    ASSERT_EQ(types.size(), 4u * 13);
    EXPECT_EQ(Bytes(types.begin(), types.begin() + 13), (Bytes{0x84, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(Bytes(types.begin() + 13, types.begin() + 26), (Bytes{0x84, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A device handed out stays whole while its holder uses it, though the
// device-change thread removes the wing meanwhile: its requests then fail.
TEST_F(WingMapperTest, AHandedOutWingOutlivesItsRemoval)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 4);
    WingMapper::Begin();
    ASSERT_EQ(log->Take(1).size(), 1u);
    std::shared_ptr<Hardware::Dravik> held = mapper.get_wing((1u << 16) | 4);
    ASSERT_TRUE(held);
    playback.Unplug();
    // Waiting for the removal line makes sure the mapper has let go of the device before the
    // lookup below is checked.
    EXPECT_THAT(log->Take(1), ElementsAre("wing " + Id(1, 4) + " 0"));
    EXPECT_FALSE(mapper.get_wing((1u << 16) | 4));
    // The plain pointer is valid for as long as held is; nothing else needs to keep the device
    // alive after the removal.
    auto* wing = dynamic_cast<Hardware::PlaybackWing*>(held.get());
    ASSERT_TRUE(wing);
    EXPECT_EQ(wing->SerialNumber(), 4u);
    EXPECT_FALSE(wing->SetAllLed(1));
}

// Output slots and lookups on one thread while the wing is plugged and
// unplugged on the device-change thread.
TEST_F(WingMapperTest, OutputsRunWhileWingsComeAndGo)
{
    WingMapper::Begin();
    std::atomic<bool> stop{false};
    WidgetKey const id = (2u << 16) | 3;
    // Keeps calling into the mapper, with and without a wing behind the id, so that lookups,
    // requests and the release of the device overlap with arrivals and removals. The short sleep
    // leaves the other threads room.
    std::thread user([&] {
        while (!stop) {
            mapper.set_led_all(id, 1);
            if (auto wing = mapper.get_wing(id))
                wing->SerialNumber();
            mapper.is_wing_connected(id);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 5; ++round) {
        // Each round uses a new node index but the same serial 3, so the wing returns under the id
        // the user thread is working on.
        SimulatedNode& node = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, round, 3);
        // Waits until the user thread has reached this very device. The checks are EXPECT and not
        // ASSERT: an early return would destroy a thread that is still joinable, which terminates
        // the process.
        EXPECT_TRUE(testsupport::Eventually([&] { return node.CountRequests(Request::SetAllLeds) > 0; }, 5000));
        node.Unplug();
        EXPECT_TRUE(testsupport::Eventually([&] { return !mapper.is_wing_connected(id); }, 5000));
    }
    stop = true;
    // The flag is set before the join, as the thread's loop ends on nothing else. The join must
    // come before the locals it refers to go out of scope.
    user.join();
}

// The rack node watches the wing classes alone.
class NodeWingMapperTest : public WingMapperTest {
protected:
    NodeWingMapperTest() : WingMapperTest(Os::ProductRx5200) {}
};

// Three devices are present, but of their classes just the last is in the list that every machine
// watches. The other two belong to the console part of the mapper's registration, so one arrival
// and one id, 18 << 16 | 9, are expected.
TEST_F(NodeWingMapperTest, TheNodeTakesNoConsolePanelsNorTrackball)
{
    Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, 8);
    Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 5);
    Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL, 0, 9);
    WingMapper::Begin();
    EXPECT_THAT(log->Take(1, 0), ElementsAre("wing " + Id(18, 9) + " 1"));
    EXPECT_THAT(mapper.connected_wings(), ElementsAre((18u << 16) | 9));
}

} // namespace
