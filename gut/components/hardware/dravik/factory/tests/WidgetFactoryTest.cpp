/*
 * Checks the factory against simulated nodes: the type built for a class, the id it gets, the
 * warning for shared ids, and the results for an unreadable serial number and for unsupported
 * classes. Tests that need an open device plug it into the simulator, find its map data by path
 * with OpenFactoryNode and pass that to Create. Log output is captured by a recorder that lives
 * for part or all of a test.
 */
#include "hardware/dravik/factory/WidgetFactory.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/dmx/DmxWidget.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/dravik/trackball/TrackballWidget.h"
#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/dravik/wing/Zub4TopBox.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using Hardware::WidgetFactory;
using Hardware::WidgetKey;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;

namespace {

// Selects by path because several nodes of one class can be open at once, as in the tests below.
// The simulator's path is converted to the manager's wide string type for the comparison. When no
// open node matches, a default-built WidgetMapData is returned.
WidgetMapData OpenFactoryNode(void const* classKey, testsupport::SimulatedNode const& simulated)
{
    for (WidgetMapData const& open : WidgetManager::GetClassMapData(classKey))
        if (open.GetPath() == qor::string<wchar_t>(simulated.WidePath().c_str()))
            return open;
    return {};
}

TEST(WidgetFactoryTest, EachFamilyGetsItsObjectAndAnIdOfFamilyAndSerial)
{
    testsupport::DeviceSimulator sim;
    // One device to plug in and what the factory must make of it: index tells apart nodes of the
    // same class, id is the full expected key, and isFamily checks the type of the object.
    struct Case {
        void const* classKey;
        int index;
        std::uint32_t serial;
        WidgetKey id;
        bool (*isFamily)(Hardware::Dravik const*);
    };
    // The ids are spelled out instead of taken from MakeKey, so a wrong family number or mask
    // shows up here. Serial 0xABCD1234 in family 9 gives 0x91234; serial 0x20003 in family 0 gives
    // just 3.
    Case const cases[] = {
        {&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0, 1, (7u << 16) | 1,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::DmxWidget const*>(d) != nullptr; }},
        // Only the low 16 bits of the serial number count.
        {&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 1, 65537, (7u << 16) | 1,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::DmxWidget const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0, 0xABCD1234, (9u << 16) | 0x1234,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::LtcWidget const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING, 0, 0x20003, 3,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::ProgrammerWing const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, 4, (1u << 16) | 4,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::PlaybackWing const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0, 5, (2u << 16) | 5,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::ExpansionWing const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN, 0, 1, (13u << 16) | 1,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::Zub4Velden const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING, 0, 6, (4u << 16) | 6,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::Zub4ExternalPlayback const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, 0, 7, (12u << 16) | 7,
         [](Hardware::Dravik const* d) {
             // The second cast makes sure the object is not also a Zub4ExternalPlayback, the type
             // that family 4 builds for a different playback class.
             return dynamic_cast<Hardware::Zub4BrannockPlayback const*>(d) != nullptr &&
                    dynamic_cast<Hardware::Zub4ExternalPlayback const*>(d) == nullptr;
         }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL, 0, 8, (18u << 16) | 8,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::Zub4Tamsel const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMTBALLD, 0, 10, (15u << 16) | 10,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::TrackballWidget const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0, 11, (10u << 16) | 11,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::Rx5Widget const*>(d) != nullptr; }},
        {&Hardware::GUID_DEVINTERFACE_QVXUMZUB4TOUCHD, 0, 9, (16u << 16) | 9,
         [](Hardware::Dravik const* d) { return dynamic_cast<Hardware::Zub4TopBox const*>(d) != nullptr; }},
    };
    // Every device is plugged in before the first Create, so all nodes are open together. nodes[i]
    // belongs to cases[i].
    std::vector<testsupport::SimulatedNode*> nodes;
    for (Case const& c : cases)
        nodes.push_back(&sim.Plug(c.classKey, c.index, testsupport::DeviceIdentity{17, c.serial, {}}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        WidgetMapData const node = OpenFactoryNode(cases[i].classKey, *nodes[i]);
        WidgetKey id = 0;
        // Create hands over ownership, so the pointer goes straight into a unique_ptr and is freed
        // even when an assertion ends the test early.
        std::unique_ptr<Hardware::Dravik> device(WidgetFactory::Get().Create(node, id));
        ASSERT_TRUE(device) << i;
        EXPECT_TRUE(cases[i].isFamily(device.get())) << i;
        EXPECT_EQ(id, cases[i].id) << i;
        EXPECT_TRUE(device->IsMapDataEqual(node)) << i;
        // The object is a view: deleting it leaves the node open.
        device.reset();
        EXPECT_TRUE(WidgetManager::IsOpen(node)) << i;
    }
}

TEST(WidgetFactoryTest, TwoDevicesOfAFamilySharingAnIdAreReported)
{
    // The playback wings have serials 1, 65537 and 2. The low 16 bits of 65537 are 1, so the
    // second shares the first one's id and the third does not.
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& first =
        sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0, testsupport::DeviceIdentity{12, 1, {}});
    sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 1, testsupport::DeviceIdentity{12, 65537, {}});
    sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 2, testsupport::DeviceIdentity{12, 2, {}});
    // The same serial in another family is another id.
    sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0, testsupport::DeviceIdentity{2, 1, {}});
    WidgetMapData const open = OpenFactoryNode(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, first);
    // Recording starts after the devices are plugged in and the node is found, so it covers the
    // Create call alone.
    testsupport::ScopedLogRecorder recorder;
    WidgetKey id = 0;
    std::unique_ptr<Hardware::Dravik> device(WidgetFactory::Get().Create(open, id));
    ASSERT_TRUE(device);
    EXPECT_EQ(id, (1u << 16) | 1);
    std::vector<std::string> collisions;
    // rfind with position 0 can only match at the start of the text, which makes this a prefix
    // test; other messages are left out.
    for (std::string const& text : recorder->Texts())
        if (text.rfind("Widget id collision: ", 0) == 0)
            collisions.push_back(text);
    // Exactly one line is expected: the node itself, the wing with serial 2 and the DMX widget
    // must not appear. The 65537 in the text is the id, (1 << 16) | 1 in decimal, which happens to
    // equal the second wing's serial number.
    EXPECT_THAT(collisions, testing::ElementsAre("Widget id collision: 65537 " + first.Path() + " " + sim.Directory() +
                                                 "umplayback1"));
}

TEST(WidgetFactoryTest, AnUnreadableSerialNumberLeavesTheFamilyAlone)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& node =
        sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0, testsupport::DeviceIdentity{9, 42, {}});
    WidgetMapData const open = OpenFactoryNode(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, node);
    // The failure is set after the node has been found, so it hits the factory's own query for the
    // serial number.
    node.FailRequest(Hardware::PanelRequest::DeviceInfo, EIO);
    WidgetKey id = 0;
    std::unique_ptr<Hardware::Dravik> device(WidgetFactory::Get().Create(open, id));
    ASSERT_TRUE(device);
    // The object is still built and the unreadable serial counts as 0, which leaves 0x90000 and
    // not 9 << 16 | 42.
    EXPECT_EQ(id, 9u << 16);
}

TEST(WidgetFactoryTest, ClassesItDoesNotBuildGiveNullAndLeaveTheId)
{
    testsupport::ScopedLogRecorder recorder;
    // No simulator is needed: these nodes are made by hand, and Create turns them down at the
    // table lookup, before any object is built.
    for (WidgetMapData const& node :
         {WidgetMapData(L"/dev/umtouch0", &Hardware::GUID_DEVINTERFACE_QVXUMTOUCHD),
          WidgetMapData(L"/dev/umeeprom0", &Hardware::GUID_DEVINTERFACE_QVXUMEED), WidgetMapData()}) {
        // A recognisable starting value, so that any write to the id on the failing path is seen.
        WidgetKey id = 0x12345678;
        EXPECT_EQ(WidgetFactory::Get().Create(node, id), nullptr);
        EXPECT_EQ(id, 0x12345678u);
    }
    std::vector<std::string> const texts = recorder->Texts();
    // One error for each of the three nodes.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Create(): Class not supported"), 3);
    EXPECT_EQ(WidgetFactory::Family(&Hardware::GUID_DEVINTERFACE_QVXUMTOUCHD), -1);
    EXPECT_EQ(WidgetFactory::Family(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD), 7);
}

} // namespace
