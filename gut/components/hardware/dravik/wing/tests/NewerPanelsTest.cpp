/*
 * Checks the newer panel models against a simulated device: their tables, the exact bytes they
 * send and the events the top box reader delivers. Table tests use panels built without a node,
 * while request tests plug a simulated device, open it through WidgetManager and compare the
 * recorded input records. The simulator has to know a request code and its sizes before a panel
 * sends it, so the fixture's constructor defines them first. Expected records list the hardware
 * number first, which shows the translation from key or index as well as the payload.
 */
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/dravik/wing/Zub4TopBox.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Hardware::UmWing;
using Hardware::UmZubNextWing;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::ElementsAre;

namespace Request = Hardware::WingRequest;
namespace NextRequest = Hardware::ZubNextRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the order of sending and any repeats, so a comparison with the result also catches a
// request sent twice or out of turn.
std::vector<Bytes> Sent(testsupport::SimulatedNode const& node, std::uint32_t code)
{
    std::vector<Bytes> sent;
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == code)
            sent.push_back(request.input);
    return sent;
}

// Joins code, index and LED into one string, so a failed comparison shows the whole row. An empty
// row reads 248/65535/255.
std::string Row(Hardware::ButtonMapDef const& row)
{
    return std::to_string(row.m_code) + "/" + std::to_string(row.m_index) + "/" + std::to_string(row.m_led);
}

class NewerPanelTest : public testing::Test {
protected:
    NewerPanelTest()
    {
        // The sizes must match the records the senders build: two bytes here for a number and a
        // value, with no answer.
        for (std::uint32_t code :
             {Request::SetDimmer, Request::SetLed, NextRequest::SetLcdBrightness, NextRequest::SetFader})
            sim.DefineRequest(code, 2, 0);
        for (std::uint32_t code : {NextRequest::ClearLcdDisplay, NextRequest::Capsense, NextRequest::BeaconSection})
            sim.DefineRequest(code, 1, 0);
        sim.DefineRequest(NextRequest::SetLcdColor, 4, 0);
        sim.DefineRequest(NextRequest::SetLcdDisplay, 3, 0);
        sim.DefineRequest(NextRequest::SetLcdFlash, 5, 0);
        // One byte of LCD number and 256 bytes of image.
        sim.DefineRequest(NextRequest::SetLcdImage, 257, 0);
        // The state query is the one request here with an answer, three bytes each way.
        sim.DefineRequest(Request::StateQuery, 3, 3);
    }

    // A device of the class and the first open node of it.
    WidgetMapData Open(void const* classKey, testsupport::SimulatedNode*& node,
                       std::array<std::uint8_t, 10> version = {})
    {
        // The device has to be plugged before the manager is asked for its nodes. The reference
        // parameter gives the test the simulated node, on which requests are recorded.
        node = &sim.Plug(classKey, 0, testsupport::DeviceIdentity{1, 1, version});
        // Returns a copy of the first entry; a class without open nodes falls through to an empty
        // WidgetMapData.
        for (WidgetMapData const& open : WidgetManager::GetClassMapData(classKey))
            return open;
        return {};
    }

    testsupport::DeviceSimulator sim;
};

TEST_F(NewerPanelTest, SpotRowsOfEachKeyMap)
{
    Hardware::Zub4BrannockProgrammer programmer;
    Hardware::Zub4BrannockPlayback playback;
    Hardware::Zub4ExternalPlayback external;
    Hardware::Zub4Mirrin mirrin;
    Hardware::Zub4Velden velden;
    Hardware::Zub4Fennick fennick;
    Hardware::Zub4Quenby quenby;
    Hardware::Zub4Tobble tobble;
    Hardware::Zub4Tamsel tamsel;
    struct Case {
        UmWing* wing;
        unsigned short row;
        std::string expected;
    };
    // Spot rows cover real keys, keys without an LED and rows that hold no key, such as 500 on the
    // programmer. Models that are nearly alike are told apart by one field: row 72 has index 5 on
    // Quenby and 10 on Tobble, with the same LED 89.
    for (Case const& c : {Case{&programmer, 0, "248/65535/255"},  Case{&programmer, 11, "136/65535/255"},
                          Case{&programmer, 21, "48/65535/14"},   Case{&programmer, 56, "18/65535/255"},
                          Case{&programmer, 64, "18/65535/255"},  Case{&programmer, 77, "143/65535/37"},
                          Case{&programmer, 127, "54/65535/255"}, Case{&programmer, 500, "248/65535/255"},
                          Case{&playback, 0, "82/65535/62"},      Case{&playback, 9, "77/65535/111"},
                          Case{&playback, 10, "74/1/58"},         Case{&playback, 64, "70/0/0"},
                          Case{&playback, 68, "23/0/255"},        Case{&playback, 81, "75/0/255"},
                          Case{&playback, 82, "248/65535/255"},   Case{&external, 10, "74/1/58"},
                          Case{&mirrin, 14, "70/1/33"},           Case{&mirrin, 3, "23/0/255"},
                          Case{&mirrin, 137, "23/65535/255"},     Case{&velden, 14, "70/1/33"},
                          Case{&fennick, 7, "70/1/179"},          Case{&fennick, 95, "70/0/101"},
                          Case{&fennick, 119, "69/65535/102"},    Case{&fennick, 120, "248/65535/255"},
                          Case{&quenby, 72, "74/5/89"},           Case{&tobble, 72, "74/10/89"},
                          Case{&quenby, 122, "34/65535/255"},     Case{&tamsel, 1, "77/65535/4"},
                          Case{&tamsel, 47, "70/1/19"},           Case{&tamsel, 60, "248/65535/255"}})
        EXPECT_EQ(Row(c.wing->GetButtonMapDef(c.row)), c.expected) << c.wing->GetProductId() << " row " << c.row;

    // A code standing in two rows is found at the first.
    EXPECT_EQ(programmer.GetButtonIndex(18, 0xFFFF), 56);
    // These two lines go round the loop: key 70/1 stands in row 14 with LED 33, and LED 33 points
    // back to key 14. The two tables must agree like this when either is edited.
    EXPECT_EQ(mirrin.GetLedIndex(70, 1), 33);
    EXPECT_EQ(mirrin.GetLedMapDef(33).m_key, 14);
    EXPECT_EQ(fennick.GetLedMapDef(184).m_code, Hardware::NoKeyCode);

    struct Identity {
        UmWing* wing;
        std::uint16_t product;
        bool front;
        int masters;
    };
    for (Identity const& i :
         {Identity{&programmer, 134, true, 10}, Identity{&playback, 136, true, 11}, Identity{&external, 139, false, 11},
          Identity{&mirrin, 141, false, 10}, Identity{&velden, 142, true, 10}, Identity{&fennick, 144, false, 10},
          Identity{&quenby, 146, true, 10}, Identity{&tobble, 148, false, 10}, Identity{&tamsel, 150, false, 10}}) {
        EXPECT_EQ(i.wing->GetProductId(), i.product);
        EXPECT_EQ(i.wing->IsFrontPanel(), i.front) << i.product;
        EXPECT_EQ(i.wing->GetWingMetric(UmWing::MastersPerSection), i.masters) << i.product;
    }

    std::vector<int> codes;
    // Runs past the ten mapped encoders on purpose, so the last two lookups must give the end
    // code.
    for (unsigned short e = 0; e < 12; ++e)
        codes.push_back(programmer.GetEncoderMapDef(e).m_code);
    EXPECT_THAT(codes, ElementsAre(4, 5, 6, 7, 8, 0, 11, 10, 1, 2, 0xFFFF, 0xFFFF));
    EXPECT_EQ(playback.GetEncoderMapDef(0).m_code, 9);
    EXPECT_EQ(quenby.GetEncoderMapDef(3).m_code, 7);
    // The base table would give code 9 here, so this shows that Quenby has its own, shorter map.
    EXPECT_EQ(quenby.GetEncoderMapDef(4).m_code, 0xFFFF);
    EXPECT_EQ(tamsel.GetEncoderMapDef(0).m_code, 0xFFFF);
    EXPECT_EQ(playback.GetFaderMapDef(10).m_fader, 10);
    // Row 10 is the last with a fader number; row 11 and the far larger 40 both read 0xFF.
    EXPECT_EQ(playback.GetFaderMapDef(11).m_fader, 0xFF);
    EXPECT_EQ(playback.GetFaderMapDef(40).m_fader, 0xFF);
    EXPECT_EQ(fennick.GetFaderMapDef(0).m_code, 0xFFFF);
    EXPECT_EQ(programmer.GetLcdMapDef(7).m_code, 150);
    EXPECT_EQ(programmer.GetLcdMapDef(12).m_code, Hardware::NoKeyCode);
    EXPECT_EQ(mirrin.GetLcdMapDef(0).m_lcd, 0xFF);
    EXPECT_EQ(programmer.GetLcdMetric(UmZubNextWing::LcdWidth), 64);
    // Metric 5 lies outside the enum's named values and must give -1 even on a panel that has
    // LCDs.
    EXPECT_EQ(programmer.GetLcdMetric(static_cast<UmZubNextWing::LcdMetric>(5)), -1);
    EXPECT_EQ(mirrin.GetLcdMetric(UmZubNextWing::LcdCount), -1);
}

TEST_F(NewerPanelTest, TheProgrammerPanelsLcdKeysAndAllLcds)
{
    testsupport::SimulatedNode* node = nullptr;
    Hardware::Zub4BrannockProgrammer panel(Open(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING, node));
    // Key codes 143 to 154 stand for LCDs 0 to 11, so key 150 is LCD 7.
    EXPECT_TRUE(panel.SetLcdBrightness(150, 200));
    // Key 160 has no LCD. The list of sent records below has no entry for it, so the refusal comes
    // before any request.
    EXPECT_FALSE(panel.SetLcdBrightness(160, 200));
    EXPECT_TRUE(panel.SetLcdColor(143, 1, 2, 3));
    EXPECT_TRUE(panel.SetLcdDisplay(154, 4, 5));
    EXPECT_TRUE(panel.ClearLcdDisplay(144));
    EXPECT_TRUE(panel.SetLcdFlash(145, 6, 7, 8, 9));
    EXPECT_TRUE(panel.SetAllLcdColor(10, 11, 12));
    EXPECT_TRUE(panel.SetAllLcdBrightness(13));
    EXPECT_TRUE(panel.ClearAllLcdDisplay());
    // The second record comes from SetAllLcdBrightness: 0x7F is the number 127 that addresses
    // every LCD.
    EXPECT_THAT(Sent(*node, NextRequest::SetLcdBrightness), ElementsAre(Bytes{7, 200}, Bytes{0x7F, 13}));
    EXPECT_THAT(Sent(*node, NextRequest::SetLcdColor), ElementsAre(Bytes{0, 1, 2, 3}, Bytes{0x7F, 10, 11, 12}));
    EXPECT_THAT(Sent(*node, NextRequest::SetLcdDisplay), ElementsAre(Bytes{11, 4, 5}));
    EXPECT_THAT(Sent(*node, NextRequest::ClearLcdDisplay), ElementsAre(Bytes{1}, Bytes{0x7F}));
    EXPECT_THAT(Sent(*node, NextRequest::SetLcdFlash), ElementsAre(Bytes{2, 6, 7, 8, 9}));

    Bytes image(256);
    // Each image byte differs from the others, so a shifted or shortened copy would show.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(panel.SetLcdImage(3, image.data()));
    Bytes expected{3};
    expected.insert(expected.end(), image.begin(), image.end());
    EXPECT_THAT(Sent(*node, NextRequest::SetLcdImage), ElementsAre(expected));

    // Dimmer 6 of a report names DimmerIndex 8 here, which sets hardware dimmer 6.
    EXPECT_TRUE(panel.SetDimmer(static_cast<UmWing::DimmerIndex>(8), 50));
    // Index 6 is this panel's name for hardware dimmer 1; the base class would refuse it.
    EXPECT_TRUE(panel.SetDimmer(static_cast<UmWing::DimmerIndex>(6), 51));
    // Index 9 is what dimmer 6 is called on the other classes, so this panel must refuse it.
    EXPECT_FALSE(panel.SetDimmer(static_cast<UmWing::DimmerIndex>(9), 52));
    EXPECT_THAT(Sent(*node, Request::SetDimmer), ElementsAre(Bytes{6, 50}, Bytes{1, 51}));
    EXPECT_EQ(UmWing::DimmerIndexOf(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING, 6), 8);
    EXPECT_EQ(panel.GetFaderState(1), 0);
    // The 0 above is the base's fixed answer, so no query may reach the device.
    EXPECT_EQ(node->CountRequests(Request::StateQuery), 0u);
}

TEST_F(NewerPanelTest, LedStatesByModel)
{
    // Both plugged before the manager starts and opens them.
    testsupport::SimulatedNode* fennickNode = &sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK, 0);
    testsupport::SimulatedNode* mirrinNode = nullptr;
    Hardware::Zub4Mirrin mirrin(Open(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN, mirrinNode));
    Hardware::Zub4Fennick fennick(
        *WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK).begin());
    // Key 70/1 is LED 33 on this model. State 4 goes out as 0, while 5 in the next call goes out
    // unchanged.
    EXPECT_TRUE(mirrin.SetLed(70, 1, 4));
    EXPECT_TRUE(mirrin.SetLed(70, 1, 5));
    EXPECT_FALSE(mirrin.SetLed(23, 0, 1)); // no LED
    // The same key and state on Fennick reach LED 179 with the 4 kept, so the state mapping
    // belongs to the model and not to the base.
    EXPECT_TRUE(fennick.SetLed(70, 1, 4));
    EXPECT_THAT(Sent(*mirrinNode, Request::SetLed), ElementsAre(Bytes{33, 0}, Bytes{33, 5}));
    EXPECT_THAT(Sent(*fennickNode, Request::SetLed), ElementsAre(Bytes{179, 4}));

    // Fennick's sections flash by their codes.
    for (int section : {0, 1, 2, 3})
        fennick.BeaconSection(static_cast<UmWing::WingSections>(section));
    // Sections 0 to 3 go out as 1, 2, 3 and 0: the last one wraps to 0 and does not become 4.
    EXPECT_THAT(Sent(*fennickNode, NextRequest::BeaconSection), ElementsAre(Bytes{1}, Bytes{2}, Bytes{3}, Bytes{0}));
}

// Key 77 has LED 111 in the map, but a panel whose first version byte is 1 gets LED 72 instead.
// The state mapping changes with it, so the cases check both together.
TEST(Zub4BrannockPlaybackTest, TheMovedLedFollowsThePanelsVersion)
{
    struct Case {
        std::uint8_t version;
        std::vector<int> states;
        std::vector<Bytes> sent;
    };
    // With version 1 only state 4 changes, to 0. With version 0 states 5, 6 and 7 also fold onto
    // 1, 2 and 3, while 8 passes through.
    for (Case const& c : {Case{1, {1, 2, 3, 4, 5}, {{72, 1}, {72, 2}, {72, 3}, {72, 0}, {72, 5}}},
                          Case{0,
                               {1, 5, 2, 6, 3, 7, 4, 8},
                               {{111, 1}, {111, 1}, {111, 2}, {111, 2}, {111, 3}, {111, 3}, {111, 0}, {111, 8}}}}) {
        // A simulator for each case keeps one version's device and recorded requests out of the
        // next.
        testsupport::DeviceSimulator own;
        own.DefineRequest(Request::SetLed, 2, 0);
        testsupport::SimulatedNode& node = own.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0,
                                                    testsupport::DeviceIdentity{136, 1, {c.version}});
        Hardware::Zub4BrannockPlayback panel(
            *WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING).begin());
        for (int state : c.states)
            EXPECT_TRUE(panel.SetLed(77, 0xFFFF, static_cast<UmWing::LedState>(state)));
        EXPECT_EQ(Sent(node, Request::SetLed), c.sent) << int(c.version);
        // Other keys take the model's states.
        EXPECT_TRUE(panel.SetLed(82, 0xFFFF, 4));
        // Key 82 is LED 62 whichever version is plugged, and its state 4 goes out as 0.
        EXPECT_EQ(Sent(node, Request::SetLed).back(), (Bytes{62, 0}));
    }
}

TEST_F(NewerPanelTest, ThePlaybackPanelsFadersAndCapsense)
{
    testsupport::SimulatedNode* node = nullptr;
    Hardware::Zub4BrannockPlayback panel(Open(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, node));
    // Only byte 2 of the answer is the state, so the 9 must be what GetFaderState returns.
    node->SetAnswer(Request::StateQuery, {0, 0, 9});
    EXPECT_TRUE(panel.SetFader(3, 100));
    // Fader 11 is accepted and goes out as 0xFF, the number its map row holds; 12 is the first one
    // refused.
    EXPECT_TRUE(panel.SetFader(11, 101));
    EXPECT_FALSE(panel.SetFader(12, 102));
    EXPECT_THAT(Sent(*node, NextRequest::SetFader), ElementsAre(Bytes{3, 100}, Bytes{0xFF, 101}));
    EXPECT_EQ(panel.GetFaderState(0), 9);
    EXPECT_EQ(panel.GetFaderState(10), 9);
    // Fader 11 reads 0 without a query, which is why just two queries are expected below.
    EXPECT_EQ(panel.GetFaderState(11), 0);
    // Reading uses other numbers than moving: fader 0 is queried as 10 and fader 10 as 9, whereas
    // SetFader sent fader 3 as 3. The leading 70 is the fader kind.
    EXPECT_THAT(Sent(*node, Request::StateQuery), ElementsAre(Bytes{70, 10, 0xFF}, Bytes{70, 9, 0xFF}));
    EXPECT_TRUE(panel.SetCapsense(true));
    EXPECT_TRUE(panel.SetCapsense(false));
    EXPECT_THAT(Sent(*node, NextRequest::Capsense), ElementsAre(Bytes{1}, Bytes{0}));
    // The other models keep the base: no fader moves.
    Hardware::Zub4Mirrin mirrin;
    EXPECT_FALSE(mirrin.SetFader(3, 100));
}

TEST(Zub4TopBoxTest, KeysWheelsAndReports)
{
    struct Key {
        int n;
        std::uint16_t code;
    };
    // The cases touch each block of the grid, including the one without keys (key 4), and both
    // sides of the valid range, 64 and -1.
    for (Key const k : {Key{0, 132}, Key{9, 129}, Key{3, 120}, Key{4, 248}, Key{36, 100}, Key{32, 107}, Key{35, 119},
                        Key{63, 91}, Key{64, 248}, Key{-1, 248}})
        EXPECT_EQ(Hardware::Zub4TopBox::GetKey(k.n), k.code) << k.n;
    EXPECT_EQ(Hardware::Zub4TopBox::GetWheel(2), 14);
    EXPECT_EQ(Hardware::Zub4TopBox::GetWheel(3), 15);

    std::vector<std::string> seen;
    // The lambda captures nothing; the list of seen events reaches it through the target pointer,
    // which must therefore point to a vector of strings.
    Hardware::ReaderContext context{
        &seen, [](WidgetMapData const&, void* target, Hardware::Dravik::Event* event) {
            auto& out = *static_cast<std::vector<std::string>*>(target);
            // The event's dynamic type is the only thing that tells a key from a wheel, since the
            // callback receives the base class.
            if (auto const* b = dynamic_cast<Hardware::Zub4TopBox::ButtonEvent*>(event))
                out.push_back(
                    std::string("B").append(std::to_string(b->m_key)).append(":").append(std::to_string(b->m_pressed)));
            if (auto const* e = dynamic_cast<Hardware::Zub4TopBox::EncoderEvent*>(event))
                out.push_back(
                    std::string("E").append(std::to_string(e->m_wheel)).append(":").append(std::to_string(e->m_steps)));
        }};
    // 42 80 09 is key 9 pressed, 00 is a stray byte to skip, 45 02 FD is wheel 2 by -3, and 42 00
    // is a cut-off message that must give no event.
    Bytes report{0x42, 0x80, 0x09, 0x00, 0x45, 0x02, 0xFD, 0x42, 0x00};
    Hardware::Zub4TopBox::Zub4TopBoxReader(WidgetMapData(), &context, report.data(), report.size());
    EXPECT_THAT(seen, ElementsAre("B9:1", "E2:-3"));
    // A missing context and missing data must each return before anything is read, the second even
    // though the size claims a whole message; the count stays at the two events seen before.
    Hardware::Zub4TopBox::Zub4TopBoxReader(WidgetMapData(), nullptr, report.data(), report.size());
    Hardware::Zub4TopBox::Zub4TopBoxReader(WidgetMapData(), &context, nullptr, 3);
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
