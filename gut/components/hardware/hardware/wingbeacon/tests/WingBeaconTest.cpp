/*
 * Checks which simulated USB nodes receive a flash request for a given wing id. The fixture plugs
 * nodes into a device simulator, the tests call WingBeacon, and the requests recorded by the nodes
 * show who flashed. The tests cover matching by family and serial, a wing that has been unplugged,
 * and the console families, where the product type decides.
 */
#include "hardware/hardware/wingbeacon/wing_beacon.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/PanelRequests.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedProductType.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Hardware::WingBeacon;
using testing::ElementsAre;
using testsupport::DeviceIdentity;
using testsupport::RequestInputs;
using testsupport::SimulatedNode;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto Beacon = Hardware::PanelRequest::Beacon;
constexpr auto Sections = static_cast<Hardware::UmWing::WingSections>(1);

class WingBeaconTest : public testing::Test {
protected:
    WingBeaconTest() { testsupport::DefinePanelRequests(sim); }

    // The index numbers the nodes within a class and shows in their names, as in "umxwing2"; the
    // serial is what an id is matched against.
    SimulatedNode& Plug(void const* classKey, int index, std::uint32_t serial)
    {
        return sim.Plug(classKey, index, DeviceIdentity{1, serial, {}});
    }

    // The flashes of the nodes since the last call: "name beacon" or
    // "name sections N" for each request.
    std::vector<std::string> Flashed()
    {
        std::vector<std::string> flashed;
        for (SimulatedNode* node : m_nodes) {
            std::vector<testsupport::DeviceRequest> const requests = node->Requests();
            for (std::size_t i = m_seen[node]; i < requests.size(); ++i) {
                std::uint32_t const code = requests[i].code;
                // Requests with other codes are passed over, so traffic that is not a flash cannot
                // upset an expectation.
                if (code == Beacon)
                    flashed.push_back(node->Name() + " beacon");
                else if (code == Hardware::WingRequest::BeaconSection ||
                         code == Hardware::ZubNextRequest::BeaconSection)
                    flashed.push_back(node->Name() + " sections " + std::to_string(requests[i].input.at(0)));
            }
            m_seen[node] = requests.size();
        }
        return flashed;
    }

    testsupport::DeviceSimulator sim;
    std::vector<SimulatedNode*> m_nodes;
    // How many requests of each node Flashed has already reported; a node not yet in the map
    // starts at 0.
    std::map<SimulatedNode*, std::size_t> m_seen;
};

TEST_F(WingBeaconTest, OnlyTheDevicesOfTheIdsFamilyAndSerialFlash)
{
    // A console type, under which a console-panel id would flash whole panels: the ids below must
    // still reach only their own family.
    testsupport::ScopedProductType console(Os::ProductBrannock4);
    // Flashed reports in this order. Serial 12 recurs across the classes, so the family has to
    // decide, and 0x1000C has the same low 16 bits as 12.
    m_nodes = {&Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 12),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 1, 13),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 2, 0x1000C),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 12),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK, 0, 0x1000C),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL, 0, 12),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING, 0, 12),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, 12)};
    struct Case {
        Hardware::WidgetKey id;
        std::vector<std::string> flashed;
    };
    // Id 0x2000C is family 2, serial 12: expansion wing 0 has serial 12, and wing 2 has 0x1000C,
    // whose low 16 bits are 12 as well, so both flash. Id 0x2000E has a known family but no wing
    // with serial 14.
    std::vector<Case> const cases{
        // Every match flashes, the serial's low 16 bits compared as the id holds them.
        {0x2000C, {"umxwing0 sections 1", "umxwing2 sections 1"}},
        {0x2000D, {"umxwing1 sections 1"}},
        {0x1000C, {"umplayback0 beacon"}},
        // The Fennick numbers its sections from 1.
        {0x6000C, {"umzfennick0 sections 2"}},
        {0x12000C, {"umtamsel0 beacon"}},
        // The programmer wing, the trackball and unknown families never flash.
        {0x0000C, {}},
        {0xF000C, {}},
        {0x3000C, {}},
        {0x13000C, {}},
        {0x2000E, {}},
    };
    // Marks any requests made while plugging as seen, so the first case starts from nothing.
    Flashed();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        WingBeacon::Get().beacon(c.id, Sections);
        EXPECT_EQ(Flashed(), c.flashed);
    }
}

TEST_F(WingBeaconTest, AnUnpluggedWingFlashesNothing)
{
    SimulatedNode& gone = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 4);
    SimulatedNode& stays = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 1, 5);
    // Both wings must be listed before the unplug, or the wait for a count of 1 below could be met
    // without the removal.
    ASSERT_EQ(Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING).size(), 2u);
    gone.Unplug();
    ASSERT_TRUE(testsupport::Eventually(
        [] {
            return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING).size() == 1;
        },
        5000));
    // Family 1, serial 4: the wing that is gone. The one still present has serial 5 and must not
    // flash in its place.
    WingBeacon::Get().beacon(0x10004, Sections);
    EXPECT_EQ(gone.CountRequests(Beacon), 0u);
    EXPECT_EQ(stays.CountRequests(Beacon), 0u);
}

// An id of any console-panel family flashes every panel of the console, as
// the product type has them; a machine that is no console flashes none.
TEST_F(WingBeaconTest, AConsolePanelsIdFlashesTheWholeConsole)
{
    // Panels of several consoles are plugged together, so a wrong choice by product type shows up
    // as a count on the wrong node.
    m_nodes = {&Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 1),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 1, 2),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING, 0, 3),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY, 0, 4),
               &Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN, 0, 5)};
    struct Case {
        Os::QorProductType type;
        Hardware::WidgetKey id;
        std::vector<int> flashes; // per node, in total so far
    };
    // The counts add up from row to row, so the order of the rows matters. Zub4 brings the first
    // three nodes to 1 and Brannock4B to 2; Quenby4S then adds only the fourth node and Velden4
    // only the fifth. The last row adds nothing. Id 0xD0099 carries a serial that no node has, and
    // the panels flash all the same.
    Case const cases[] = {
        {Os::ProductRx5200, 0xB0003, {0, 0, 0, 0, 0}},   {Os::ProductZubPC, 0xC0001, {0, 0, 0, 0, 0}},
        {Os::ProductZub4, 0xD0099, {1, 1, 1, 0, 0}},     {Os::ProductBrannock4B, 0xE0000, {2, 2, 2, 0, 0}},
        {Os::ProductQuenby4S, 0xB0000, {2, 2, 2, 1, 0}}, {Os::ProductVelden4, 0xC0000, {2, 2, 2, 1, 1}},
        {Os::ProductCorvel4, 0xB0000, {2, 2, 2, 1, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::ScopedProductType type(c.type);
        WingBeacon::Get().beacon(c.id, Sections);
        std::vector<int> flashes;
        for (SimulatedNode* node : m_nodes)
            flashes.push_back(static_cast<int>(node->CountRequests(Beacon)));
        EXPECT_EQ(flashes, c.flashes);
    }
}

} // namespace
