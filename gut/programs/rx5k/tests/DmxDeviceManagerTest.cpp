// The DMX device manager on a show in memory with this node's own records,
// against the USB simulator's DMX interfaces.

#include "programs/rx5k/DmxDeviceManager.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_map_persister.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_object_monitor.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Lumadex::DeviceIdMap;
using Lumadex::OutputBox5200;
using PhysicalDevice::Id;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The vendor id the simulator's devices report.
constexpr std::uint16_t SimulatedVendor = 0x4755;

// Drives the DMX device manager through a show in memory and reads back what it commits there. The
// fixture's constructor stores this node's physical record, Open adds the logical record with the
// show's map and then builds the manager, and Initialize lists the ports of the plugged interfaces
// in the first record and publishes the output map in the second. The tests check the results with
// Devices, Published and counts of log lines. Persist works through the show's node array, so it
// comes after Open and before Initialize. Plug changes arrive on another thread, so tests that
// plug or unplug later have to wait.
VirtualDevice::Id Dmx(unsigned int index)
{
    return VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(index));
}
// Product and serial are printed in hexadecimal: product 23 with serial 0x100 and index 0 reads as
// 4755:0017:00000100:0 after the type's name in the log.
Id UsbPort(PhysicalDevice::Type type, std::uint16_t product, std::uint32_t serial, std::uint16_t index)
{
    return Id(type, SimulatedVendor, product, serial, index);
}
Id Internal(std::uint32_t serial, std::uint16_t index)
{
    return UsbPort(PhysicalDevice::DmxUsbInternal, 23, serial, index);
}
// An Art-Net output carries no USB vendor, product or serial here; broadcast flag and universe
// address are what tell two of them apart.
Id ArtNetBroadcast(std::uint16_t subnet, std::uint16_t universe)
{
    PhysicalDevice::ArtNetId id(PhysicalDevice::DmxArtNetOutput);
    id.SetBroadcast(true);
    id.SetUniverseAddress(ArtNet::UniverseAddress(subnet, universe));
    return id;
}
// The result is a std::string of its own, since the text buffer ends with the function.
std::string Text(DeviceIdMap const& map)
{
    qor::text_base<char> text(4096, 0);
    text << map;
    return text.c_str();
}

class DmxDeviceManagerTest : public ::testing::Test {
protected:
    // The product comes in as an argument because the members that depend on it are built before
    // the body runs, and before a derived fixture's body.
    explicit DmxDeviceManagerTest(Os::QorProductType product = Os::ProductRx5200) : m_product(product)
    {
        // These two are static and outlive a test, so every test starts by setting them afresh and
        // the destructor clears them.
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(OutputBox5200::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 1;
        auto* physical = new Lumadex::PhysicalNode;
        // The stored record repeats the node's constant data and user number 1, so that the show's
        // record and the process's own idea of the node agree.
        physical->constNodeData = *Node::constantData;
        physical->nodeData.userNum = 1;
        m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, 0, physical);
    }
    ~DmxDeviceManagerTest() override
    {
        // The manager has to go before the node data it works with; left to the member's own
        // destruction, it would end only after this body had cleared them.
        m_manager.reset();
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }

    // Opens the show with the processor's record holding the map.
    void Open(DeviceIdMap const& showMap = {})
    {
        // The map is put into the record before the show opens, so the manager finds it there from
        // the start. The box's number and its id in the array are both 1.
        auto* box = new OutputBox5200(1);
        box->GetDeviceIdMap() = showMap;
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, box);
        m_show.Open();
        // Id 0 is where the constructor stored the physical record. The ASSERT macros return from
        // the function without a value, so this helper has to be void.
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
        // Built last: the manager exists only once both arrays can name this node.
        m_manager.emplace();
    }
    // The node's map as the persister keeps it in its file.
    void Persist(DeviceIdMap const& map)
    {
        // The returned map is dropped; the call makes sure that the persister exists before the
        // change signal below goes out.
        Lumadex::DeviceIdMapPersister::Get().GetIdMap();
        // This box is never stored in the show. Only the signal carries it, so the persisted map
        // can differ from the one Open put into the show's record.
        Comm::ObjectRef<Lumadex::LogicalNode> node(new OutputBox5200(1));
        static_cast<OutputBox5200&>(*node).GetDeviceIdMap() = map;
        Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal const change(
            {}, Comm::ConstObjectRef<Lumadex::LogicalNode>(node));
        Lumadex::LogicalNodeArray::GetArray()->txChangeAsTemplate(change);
    }

    // The index names the place in the simulator and the serial names the device, so a replacement
    // is plugged at another index with another serial. The reference returned is what a test
    // unplugs later.
    testsupport::SimulatedNode& Plug(int index, std::uint16_t product, std::uint32_t serial)
    {
        testsupport::DeviceIdentity identity;
        identity.productId = product;
        identity.serialNumber = serial;
        return m_sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, index, identity);
    }

    // Returns a copy, so a list taken before a commit can be compared with the one after it.
    PhysicalDevice::IdList Devices() const
    {
        return Lumadex::PhysicalNodeArray::GetArray()->GetMyNode().get()->deviceList;
    }
    // The cast holds because Open stores an OutputBox5200 under this node's id. The reference
    // keeps the record alive while the map is copied out.
    DeviceIdMap Published() const
    {
        Comm::ConstObjectRef<Lumadex::LogicalNode> const node = Lumadex::LogicalNodeArray::GetArray()->GetMyNode();
        return static_cast<OutputBox5200 const&>(*node).GetDeviceIdMap();
    }
    // Compares the number of ports and not which they are. A swap of one four-port interface for
    // another must therefore wait for 0 first and then for 4, or the old list would satisfy it at
    // once.
    bool DevicesBecome(std::size_t count) const
    {
        return testsupport::Eventually([&] { return Devices().size() == count; }, 5000, 10);
    }
    std::size_t Logged(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }

    // Members are built in this order and destroyed in reverse, so the product stands before the
    // scope that reads it.
    Os::QorProductType const m_product;
    testsupport::ScopedProductType const m_productType{m_product};
    testsupport::TestApplication m_application{L"rx5k"};
    testsupport::DeviceSimulator m_sim;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"DmxDeviceManagerTest"};
    // The comma runs the context function first and then yields the name, so the log context is
    // there when its mask is set. The mask lets through the debug lines that tests count.
    testsupport::ScopedLogMask const m_debug{(DmxDeviceManagerLogContext(), "DmxDeviceManager"), Os::Log::All};
    // Empty until Open fills it, because the manager is built against an open show.
    std::optional<DmxDeviceManager> m_manager;
};

TEST_F(DmxDeviceManagerTest, AnInterfacesPortsAreListedSortedAndAddingItAgainOnlyCommits)
{
    // The higher serial is plugged first, so the expected order can come only from sorting: two
    // interfaces of four ports give eight ids, serial 0x100 ahead of 0x200.
    Plug(0, 23, 0x200);
    Plug(1, 23, 0x100);
    Open();
    ASSERT_TRUE(m_manager->Initialize());
    EXPECT_THAT(Devices(), ElementsAre(Internal(0x100, 0), Internal(0x100, 1), Internal(0x100, 2), Internal(0x100, 3),
                                       Internal(0x200, 0), Internal(0x200, 1), Internal(0x200, 2), Internal(0x200, 3)));

    std::set<Hardware::WidgetMapData> const present =
        Hardware::WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD);
    ASSERT_EQ(present.size(), 2u);
    PhysicalDevice::IdList const before = Devices();
    // The list alone can't show that a commit took place, as adding a known interface leaves it
    // equal; the record's version has to move.
    auto const version = Lumadex::PhysicalNodeArray::GetArray()->GetMyNode().get()->GetVersion();
    m_manager->processAdd(*present.begin());
    EXPECT_EQ(Devices(), before);
    EXPECT_NE(Lumadex::PhysicalNodeArray::GetArray()->GetMyNode().get()->GetVersion(), version);
    EXPECT_EQ(Logged(Os::Log::Error, "Device add commit failure"), 0u);
}

TEST_F(DmxDeviceManagerTest, RemovalTakesEveryPortOfThatSerialOnly)
{
    // Both interfaces have product 23 and port indexes 0 to 3, so the serial is all that separates
    // the ports to remove from those to keep.
    testsupport::SimulatedNode& first = Plug(0, 23, 0x100);
    Plug(1, 23, 0x200);
    Open();
    ASSERT_TRUE(m_manager->Initialize());
    ASSERT_EQ(Devices().size(), 8u);
    first.Unplug();
    ASSERT_TRUE(DevicesBecome(4));
    EXPECT_THAT(Devices(), ElementsAre(Internal(0x200, 0), Internal(0x200, 1), Internal(0x200, 2), Internal(0x200, 3)));
}

TEST_F(DmxDeviceManagerTest, ANewSerialOfTheSameModelTakesOverTheMappings)
{
    testsupport::SimulatedNode& old = Plug(0, 23, 0x100);
    Open();
    ASSERT_TRUE(m_manager->Initialize());
    ASSERT_THAT(Published().GetPhysicalIdList(Dmx(2), PhysicalDevice::DmxUsbInternal), ElementsAre(Internal(0x100, 2)));

    old.Unplug();
    ASSERT_TRUE(DevicesBecome(0));
    // The absent interface keeps its outputs until another takes them.
    EXPECT_THAT(Published().GetPhysicalIdList(Dmx(2), PhysicalDevice::DmxUsbInternal), ElementsAre(Internal(0x100, 2)));
    Plug(1, 23, 0x300);
    ASSERT_TRUE(DevicesBecome(4));
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return Published().GetPhysicalIdList(Dmx(0), PhysicalDevice::DmxUsbInternal).size() == 1; }, 5000, 10));
    // Ports take over one for one: port 2 of serial 0x300 now feeds output 2, which port 2 of
    // serial 0x100 held.
    for (std::uint16_t port = 0; port < 4; ++port)
        EXPECT_THAT(Published().GetPhysicalIdList(Dmx(port), PhysicalDevice::DmxUsbInternal),
                    ElementsAre(Internal(0x300, port)))
            << port;
}

TEST_F(DmxDeviceManagerTest, InitializeTwiceRegistersOnceAndShutdownForgetsTheInterfaces)
{
    Plug(0, 23, 0x100);
    Open();
    ASSERT_TRUE(m_manager->Initialize());
    // The second call succeeds too, but leaves one notice and adds no port again: the line for
    // port 0 stays at a count of one.
    ASSERT_TRUE(m_manager->Initialize());
    EXPECT_EQ(Logged(Os::Log::Information, "DMX device manager already initialized"), 1u);
    EXPECT_EQ(Logged(Os::Log::Debug, "Adding DMX output DmxUsbInternal:4755:0017:00000100:0"), 1u);

    m_manager->Shutdown();
    // Unplugged after the shutdown, the interface stays listed.
    m_log->Clear();
    m_sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1, testsupport::DeviceIdentity{23, 0x200, {}});
    // Nothing signals that an event was ignored, so a fixed pause gives a handler that is still
    // attached the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Devices().size(), 4u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Adding DMX output DmxUsbInternal:4755:0017:00000200:0"), 0u);
    // Started again, it follows the interfaces present.
    ASSERT_TRUE(m_manager->Initialize());
    // Four ports of serial 0x100 and four of 0x200, the latter plugged while the manager was shut
    // down.
    EXPECT_EQ(Devices().size(), 8u);
}

TEST_F(DmxDeviceManagerTest, WithoutItsOwnRecordsItFailsAndFollowsNothing)
{
    Plug(0, 23, 0x100);
    Open();
    // An id the array does not hold stays recorded.
    Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(7);
    EXPECT_FALSE(m_manager->Initialize());
    // The same text is expected once at each of two severities, which Logged counts apart.
    EXPECT_EQ(Logged(Os::Log::Error, "Physical node not found"), 1u);
    EXPECT_EQ(Logged(Os::Log::Warning, "Physical node not found"), 1u);
}

// The default map on a PC with the node's net number 1.
class DefaultMapTest : public DmxDeviceManagerTest {
protected:
    DefaultMapTest() : DmxDeviceManagerTest(Os::ProductZubPC) {}
};

TEST_F(DefaultMapTest, ListedPortsThenArtNetUniversesOfTheNodesSubnet)
{
    Open();
    PhysicalDevice::IdList const usb{UsbPort(PhysicalDevice::DmxUsbExternal, 17, 5, 0),
                                     UsbPort(PhysicalDevice::DmxUsbExternal, 17, 5, 1),
                                     UsbPort(PhysicalDevice::DmxUsbExternal, 17, 5, 2)};
    // The port list is passed in directly, so no interface is plugged and Initialize isn't needed.
    // The caller owns the map returned.
    std::unique_ptr<DeviceIdMap> const map(m_manager->CreateIdMap(8, 8, usb));
    // Three ports meet eight outputs: output 1 gets USB port 1 and then universe 1, while output 3
    // gets universe 3 alone. The comparison includes the order, USB first.
    for (unsigned int i = 0; i < 8; ++i) {
        PhysicalDevice::IdList expected;
        if (i < 3)
            expected.push_back(*std::next(usb.begin(), i));
        expected.push_back(ArtNetBroadcast(1, static_cast<std::uint16_t>(i)));
        EXPECT_EQ(map->GetPhysicalIdList(Dmx(i)), expected) << i;
    }
    EXPECT_EQ(map->GetVirtualIdList(VirtualDevice::DMX).size(), 8u);
    // The walk stops at the limit.
    std::unique_ptr<DeviceIdMap> const limited(m_manager->CreateIdMap(2, 2, usb));
    // With a limit of 2 the third USB port is left out. Each id is followed by a space, hence the
    // space before the comma.
    EXPECT_EQ(
        Text(*limited), "DMX:0 - " + std::string("DmxUsbExternal:4755:0011:00000005:0 ") +
                            [] {
                                qor::text_base<char> t(64, 0);
                                t << ArtNetBroadcast(1, 0);
                                return std::string(t.c_str());
                            }() +
                            ", DMX:1 - DmxUsbExternal:4755:0011:00000005:1 " +
                            [] {
                                qor::text_base<char> t(64, 0);
                                t << ArtNetBroadcast(1, 1);
                                return std::string(t.c_str());
                            }());
}

// The Quenby consoles keep outputs 0 and 1 for their built-in ports.
TEST_F(DefaultMapTest, OnAQuenbyTheBuiltInPortsTakeTheFirstTwoOutputs)
{
    Open();
    // Set after Open, so the manager was built under the PC product and the map has to follow the
    // product in force when CreateIdMap is called.
    testsupport::ScopedProductType const quenby(Os::ProductQuenby4);
    // The external port is listed first and still ends on output 2, because products 42 and 44
    // claim outputs 0 and 1.
    PhysicalDevice::IdList const devices{UsbPort(PhysicalDevice::DmxUsbExternal, 17, 5, 0),
                                         UsbPort(PhysicalDevice::DmxUsbInternal, 42, 6, 0),
                                         UsbPort(PhysicalDevice::DmxUsbInternal, 44, 7, 0)};
    std::unique_ptr<DeviceIdMap> const map(m_manager->CreateIdMap(4, 8, devices));
    EXPECT_EQ(map->GetVirtualId(*std::next(devices.begin(), 0)), Dmx(2));
    EXPECT_EQ(map->GetVirtualId(*std::next(devices.begin(), 1)), Dmx(0));
    EXPECT_EQ(map->GetVirtualId(*std::next(devices.begin(), 2)), Dmx(1));
}

TEST_F(DefaultMapTest, AnInternalInterfaceIsNotSupportedOnAPc)
{
    Plug(0, 23, 0x100);
    Plug(1, 17, 0x200);
    Open();
    // An unsupported interface is no failure: Initialize still succeeds and the other interface is
    // listed in full.
    ASSERT_TRUE(m_manager->Initialize());
    EXPECT_EQ(Logged(Os::Log::Information, "DMX output type DmxUsbInternal is not supported"), 1u);
    EXPECT_THAT(Devices(), ElementsAre(UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 0),
                                       UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 1),
                                       UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 2),
                                       UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 3)));
}

TEST_F(DefaultMapTest, TheShowsArtNetMappingsReplaceTheDefaultsAndThePersistedUsbOnesStay)
{
    DeviceIdMap show;
    show.Map(Dmx(0), ArtNetBroadcast(3, 9));
    show.Map(Dmx(5), ArtNetBroadcast(3, 10));
    Open(show);
    // No interface with this serial is plugged in this test, so the mapping has to survive for an
    // absent device.
    Id const usb = UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 1);
    DeviceIdMap persisted;
    persisted.Map(Dmx(0), ArtNetBroadcast(1, 0));
    persisted.Map(Dmx(4), usb);
    persisted.Map(Dmx(4), ArtNetBroadcast(1, 4));
    Persist(persisted);
    ASSERT_TRUE(m_manager->Initialize());

    DeviceIdMap const published = Published();
    // Searches by type across all outputs, so it also proves that the persisted universes 0 and 4
    // of subnet 1 are gone.
    EXPECT_THAT(published.Find(PhysicalDevice::DmxArtNetOutput),
                ElementsAre(ArtNetBroadcast(3, 9), ArtNetBroadcast(3, 10)));
    // Output 4 was persisted with a USB port and an Art-Net universe; the port stays and the
    // universe goes, though the show maps nothing to this output.
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(4)), ElementsAre(usb));
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(5)), ElementsAre(ArtNetBroadcast(3, 10)));
    EXPECT_TRUE(published.IsSet());
}

TEST_F(DefaultMapTest, WithoutAPersistedMapTheShowsArtNetMappingsReplaceEveryDefaultOne)
{
    Plug(0, 17, 0x200);
    DeviceIdMap show;
    show.Map(Dmx(0), ArtNetBroadcast(3, 9));
    show.Map(Dmx(1), ArtNetBroadcast(3, 10));
    Open(show);
    ASSERT_TRUE(m_manager->Initialize());
    // Shows that the defaults were built, not read: outputs 0 to 3 start with a USB port and a
    // universe. Output 0 then has its universe replaced by the show's, and output 3 is left with
    // its port alone.
    EXPECT_EQ(Logged(Os::Log::Debug, "Persisted device map not found, creating"), 1u);
    DeviceIdMap const published = Published();
    EXPECT_THAT(published.Find(PhysicalDevice::DmxArtNetOutput),
                ElementsAre(ArtNetBroadcast(3, 9), ArtNetBroadcast(3, 10)));
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(0)),
                ElementsAre(UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 0), ArtNetBroadcast(3, 9)));
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(3)),
                ElementsAre(UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 3)));
}

TEST_F(DefaultMapTest, MappingsTheMapRefusesAreLoggedAndSkipped)
{
    // Maps as a file or the show may hold them: an Art-Net universe twice
    // under DMX, and an Invalid id.
    DeviceIdMap show;
    show.Map(Dmx(0), ArtNetBroadcast(1, 7));
    show.Map(Dmx(1), ArtNetBroadcast(1, 8));
    // Pushed straight into the list, around Map, because universe 7 is already mapped to output 0.
    show.Find(Dmx(1))->physicalIdList.push_back(ArtNetBroadcast(1, 7));
    Open(show);
    DeviceIdMap persisted;
    // The entry has to exist before Find can give a list to push the invalid id into.
    persisted.Create(Dmx(2));
    persisted.Find(Dmx(2))->physicalIdList.push_back(Id());
    // A good mapping behind the bad one, to show that a refusal doesn't end the walk.
    persisted.Map(Dmx(3), UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 0));
    Persist(persisted);
    ASSERT_TRUE(m_manager->Initialize());

    qor::text_base<char> twice(128, 0);
    twice << "Device mapping refused: DMX:1 \u2192 " << ArtNetBroadcast(1, 7);
    EXPECT_EQ(Logged(Os::Log::Error, twice.c_str()), 1u);
    EXPECT_EQ(Logged(Os::Log::Error, "Device mapping refused: DMX:2 \u2192 Invalid:0000:0000:00000000:0"), 1u);
    DeviceIdMap const published = Published();
    // Only the repeated pair is dropped; output 1 keeps its own universe 8.
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(1)), ElementsAre(ArtNetBroadcast(1, 8)));
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(2)), ElementsAre());
    EXPECT_THAT(published.GetPhysicalIdList(Dmx(3)),
                ElementsAre(UsbPort(PhysicalDevice::DmxUsbExternal, 17, 0x200, 0)));
}

// Interfaces come and go on the device-watch thread while the manager
// shuts down: no handler runs after Shutdown returned (the sanitizers see
// one that touches what the manager frees).
TEST_F(DmxDeviceManagerTest, InterfacesComingAndGoingDuringShutdown)
{
    Open();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(m_manager->Initialize());
        std::atomic<bool> stop{false};
        std::thread plugging([&] {
            for (int i = 0; i < 6 && !stop.load(); ++i) {
                // Indexes run 0 to 5, 10 to 15 and 20 to 25 over the rounds, and serials step by
                // 16 a round, so no device repeats an earlier one.
                testsupport::SimulatedNode& node = Plug(10 * round + i, 23, 0x1000u + 16u * round + i);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                node.Unplug();
            }
        });
        // With 15 ms between plug and unplug, 40 ms puts the shutdown in the midst of the changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        m_manager->Shutdown();
        // Cleared once Shutdown has returned and before plugging is told to stop, so an "Adding"
        // line recorded from here on comes from a late handler.
        m_log->Clear();
        stop.store(true);
        // The thread uses this round's stop flag by reference and has to end before the flag does.
        plugging.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Physical node not found"), 0u);
        for (testsupport::LogRecord const& r : m_log->Records())
            EXPECT_NE(r.text.rfind("Adding DMX output", 0), 0u) << r.text;
    }
    // Destroyed while the show, the simulator and the log still stand; the destructor's own reset
    // then finds nothing to do.
    m_manager.reset();
}

} // namespace
