// The status LEDs and the device beacons against the USB simulator's DMX
// interfaces, with this node's own record in a show in memory.
#include "programs/rx5k/leds/Rx5kLed.h"
#include "programs/rx5k/leds/ObBeaconListener.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/dmx/DmxWidget.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "pellin/application/GutPegApplication.h"
#include "programs/rx5k/services/EngineServices.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using Hardware::DmxWidget;
using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
namespace DmxRequest = Hardware::DmxRequest;

constexpr std::uint16_t LedTestVendor = 0x4755;

// The LED codes the interface holds after its requests: 0xFF for a LED never set.
std::array<std::uint8_t, 4> Leds(testsupport::SimulatedNode const& node)
{
    std::array<std::uint8_t, 4> leds{0xFF, 0xFF, 0xFF, 0xFF};
    for (testsupport::DeviceRequest const& request : node.Requests())
        if (request.code == DmxRequest::SetLeds)
            for (std::size_t i = 0; i < leds.size() && i < request.input.size(); ++i)
                if (request.input[i] != 0xFF)
                    leds[i] = request.input[i];
    return leds;
}

std::uint8_t Code(int state)
{
    return DmxWidget::LedCode(static_cast<DmxWidget::LedState>(state));
}

class Rx5kLedTest : public ::testing::Test {
protected:
    Rx5kLedTest()
    {
        m_sim.DefineRequest(DmxRequest::SetLeds, DmxRequest::LedRecordSize, 0);
        m_sim.DefineRequest(Hardware::PanelRequest::Beacon, 0, 0);
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 1;
        auto* physical = new Lumadex::PhysicalNode;
        physical->constNodeData = *Node::constantData;
        physical->nodeData.userNum = 1;
        m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, 0, physical);
    }
    ~Rx5kLedTest() override
    {
        GetEngineServices() = EngineServices();
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    // The show opened with this node's record mapping the ports given.
    void Open(Lumadex::DeviceIdMap const& map = {})
    {
        auto* box = new Lumadex::OutputBox5200(1);
        box->GetDeviceIdMap() = map;
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, box);
        m_show.Open();
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
    }
    // The interfaces present once the widget manager has seen `count`.
    static std::set<Hardware::WidgetMapData> Present(std::size_t count)
    {
        std::set<Hardware::WidgetMapData> present;
        testsupport::Eventually(
            [&] {
                present = Hardware::WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD);
                return present.size() == count;
            },
            5000, 10);
        return present;
    }
    testsupport::SimulatedNode& Plug(int index, std::uint16_t product, std::uint32_t serial)
    {
        testsupport::DeviceIdentity identity;
        identity.productId = product;
        identity.serialNumber = serial;
        return m_sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, index, identity);
    }

    testsupport::ScopedProductType const m_product{Os::ProductRx5200};
    testsupport::TestApplication m_application{L"rx5k"};
    testsupport::DeviceSimulator m_sim;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    Rx5kLed m_led;
};

TEST_F(Rx5kLedTest, StartSwitchesEveryLedOffAndTicksItsOwnTimerOnly)
{
    testsupport::SimulatedNode& leds = Plug(0, 29, 0x10);
    Open();
    Present(1);
    m_led.Start();
    EXPECT_EQ(Leds(leds), (std::array<std::uint8_t, 4>{Code(0), Code(0), Code(0), Code(0)}));
    EXPECT_FALSE(m_led.HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, m_led.m_timerId + 1, 0)));
    m_application.SetRunState(Gut::Running);
    EXPECT_TRUE(m_led.HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, m_led.m_timerId, 0)));
    EXPECT_EQ(Leds(leds)[0], Code(1)) << "running";
    m_led.Stop();
    EXPECT_EQ(m_led.m_timerId, 0u);
    EXPECT_EQ(Leds(leds), (std::array<std::uint8_t, 4>{Code(0), Code(0), Code(0), Code(0)}));
}

TEST_F(Rx5kLedTest, TheUsbLedShowsWhatIsPresentAndWhatTheShowMaps)
{
    Plug(0, 29, 0x10);
    Open(Lumadex::DeviceIdMap());
    EXPECT_EQ(Rx5kLed::Compute(Present(1)).usb, 0) << "only the LED carrier";
    Plug(1, 2, 0x20);
    EXPECT_EQ(Rx5kLed::Compute(Present(2)).usb, 2) << "a USB output interface whose ports the show does not use";
    Plug(2, 23, 0x30);
    EXPECT_EQ(Rx5kLed::Compute(Present(3)).usb, 3) << "a foreign DMX interface wins over everything";
}

TEST_F(Rx5kLedTest, AMappedUsbPortAndTheRunStateAndTheNetworkOutputsShowAtTheNextRefresh)
{
    testsupport::SimulatedNode& carrier = Plug(0, 26, 0x10);
    Lumadex::DeviceIdMap map;
    map.Map(VirtualDevice::Id(VirtualDevice::DMX, 0),
            PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, LedTestVendor, 26, 0x10, 1));
    Open(map);
    Present(1);
    m_application.SetRunState(Gut::ShowLoad);
    GetEngineServices().artNetRunning = [] { return true; };
    m_led.Refresh();
    std::array<std::uint8_t, 4> const leds = Leds(carrier);
    EXPECT_EQ(leds[2], Code(1)) << "its port 1 is mapped";
    EXPECT_EQ(leds[1], Code(3)) << "Art-Net runs without an active adapter";
    EXPECT_EQ(leds[0], Code(2)) << "loading the show";
    GetEngineServices().artNetRunning = nullptr;
    m_application.SetRunState(Gut::Idle);
    m_led.Refresh();
    EXPECT_EQ(Leds(carrier)[1], Code(0));
    EXPECT_EQ(Leds(carrier)[0], Code(0));
}

TEST_F(Rx5kLedTest, ABeaconOfAnyPortFlashesItsWholeInterfaceAndNothingElse)
{
    testsupport::SimulatedNode& named = Plug(0, 2, 0x20);
    testsupport::SimulatedNode& other = Plug(1, 2, 0x21);
    Present(2);
    ObBeaconListener listener;
    listener.OnBeacon(PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, LedTestVendor, 2, 0x20, 3));
    EXPECT_EQ(named.CountRequests(Hardware::PanelRequest::Beacon), 1u);
    EXPECT_EQ(other.CountRequests(Hardware::PanelRequest::Beacon), 0u);
    listener.OnBeacon(PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, LedTestVendor, 2, 0x99, 0));
    listener.OnBeacon(PhysicalDevice::Id(PhysicalDevice::DmxArtNetOutput, LedTestVendor, 2, 0x20, 0));
    EXPECT_EQ(named.CountRequests(Hardware::PanelRequest::Beacon), 1u);
    EXPECT_EQ(other.CountRequests(Hardware::PanelRequest::Beacon), 0u);
}

TEST(ObBeaconPanelTest, ABeaconOfTheBuiltInOutputsQueuesTheBacklightFlashForThePanel)
{
    rx5ktest::PanelSandbox panel(false);
    ObBeaconListener listener;
    // From a thread of its own, as the LAN framework delivers it.
    std::thread([&] { listener.OnBeacon(PhysicalDevice::Id(PhysicalDevice::DmxEmbedded, 0, 0, 0, 0)); }).join();
    PegMessage msg;
    ASSERT_TRUE(PegThing::mpMessageQueue->Pop(&msg, 0));
    EXPECT_EQ(msg.wType, GutPegApplication::FlashBacklight);
    EXPECT_EQ(msg.pTarget, static_cast<PegThing*>(&panel.app));
    EXPECT_EQ(msg.lData, 5);
    EXPECT_EQ(msg.lUserData, 15);
}

} // namespace
