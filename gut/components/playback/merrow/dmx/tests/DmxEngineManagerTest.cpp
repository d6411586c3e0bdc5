// The engine manager builds DMX engines from the show's processors: one per
// universe of a node's device-id map, or per output in visualiser mode.

#include "playback/merrow/VirtualEngineManager.h"

#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// These tests fill processors' device-id maps before the show opens, have the manager Sync a node,
// and then look at which engines it holds under that node. Physical outputs come from a maker that
// returns a silent engine, so each one carries just an id that FindPhysicalEngine can match. The
// fixture sets up one processor with a gap and a doubled universe, which normal mode has to follow
// and visualiser mode has to ignore. The last test patches a value into an engine's buffer and
// compares the live level with the copy kept by Transmit.
constexpr std::uint32_t RealNode = 5;
constexpr std::uint32_t SecondProcessor = 6;
constexpr std::uint32_t Viewer = 7;

std::unique_ptr<pb::Dmx::PhysicalEngine> MakeSilentOutput(std::uint32_t node, PhysicalDevice::Id const& id,
                                                          pb::Dmx::Buffer& buffer)
{
    // The constructor is inherited and the four actions are empty, so the node, id and buffer
    // given by the manager are all such an output holds.
    struct Silent : pb::Dmx::PhysicalEngine {
        using pb::Dmx::PhysicalEngine::PhysicalEngine;
        void Sync() override {}
        void Refresh() override {}
        void Transmit() override {}
        void StopTransmit() override {}
    };
    return std::make_unique<Silent>(node, id, buffer);
}

PhysicalDevice::Id Port(PhysicalDevice::Index index)
{
    return PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 1, 2, 3, index);
}

VirtualDevice::Id Dmx(VirtualDevice::Index index)
{
    return VirtualDevice::Id(VirtualDevice::DMX, index);
}

// The physical ids of an engine, in its order.
std::vector<PhysicalDevice::Id> Devices(pb::VirtualEngineManager& manager, std::uint32_t node,
                                        VirtualDevice::Id const& id, std::vector<PhysicalDevice::Id> const& candidates)
{
    // The result follows the order of the candidates and leaves out those the engine lacks. A
    // device that is not among the candidates goes unnoticed, so a caller lists the ids that must
    // be absent as well.
    std::vector<PhysicalDevice::Id> found;
    manager.WithEngine(node, id, [&](pb::VirtualEngine& engine) {
        for (PhysicalDevice::Id const& candidate : candidates)
            if (engine.FindPhysicalEngine(candidate))
                found.push_back(candidate);
    });
    return found;
}

class DmxEngineManagerTest : public ::testing::Test {
protected:
    DmxEngineManagerTest()
    {
        // The makers are set per device type outside the manager, so they must be in place before
        // the first Sync and are taken back in the destructor.
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxUsbExternal, &MakeSilentOutput);
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxVisualizer, &MakeSilentOutput);
        // Universe 1 has one port, universe 2 is left out, and universe 3 has two ports that must
        // end up in a single engine.
        Lumadex::OutputBox5200& box = show.AddBox(RealNode, 1);
        box.GetDeviceIdMap().Map(Dmx(1), Port(1));
        box.GetDeviceIdMap().Map(Dmx(3), Port(3));
        box.GetDeviceIdMap().Map(Dmx(3), Port(4));
    }
    ~DmxEngineManagerTest() override
    {
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxUsbExternal, nullptr);
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxVisualizer, nullptr);
    }

    Lumadex::OutputBox& Box(std::uint32_t node)
    {
        // The array hands out const nodes, and the cast lets a test edit the map of a show that is
        // already open. The returned reference outlives this local one, so it is good only while
        // the show holds the node.
        Comm::ConstObjectRef<Lumadex::LogicalNode> const logical(
            Lumadex::LogicalNodeArray::GetArray()->GetObject(node, throw_off));
        return const_cast<Lumadex::OutputBox&>(dynamic_cast<Lumadex::OutputBox const&>(*logical));
    }

    // Members are destroyed in reverse order, so the manager and its engines go before the show
    // whose nodes they were built from.
    dmxtest::NodeShow show;
    pb::VirtualEngineManager manager;
};

TEST_F(DmxEngineManagerTest, EachUniverseOfTheMapGetsAnEngine)
{
    show.Open();
    manager.Sync(RealNode);
    EXPECT_NE(manager.GetEngine(RealNode, Dmx(1)), nullptr);
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(2)), nullptr);
    // Port(1) is offered too, to prove that universe 1's device did not slip into the engine of
    // universe 3.
    EXPECT_EQ(Devices(manager, RealNode, Dmx(3), {Port(1), Port(3), Port(4)}),
              (std::vector<PhysicalDevice::Id>{Port(3), Port(4)}));
    EXPECT_TRUE(manager.MatchRecord(Lumadex::DMXRecord(RealNode, 3, 0)));
    EXPECT_FALSE(manager.MatchRecord(Lumadex::DMXRecord(RealNode, 2, 0)));

    // The address is kept to tell an engine that stayed from one rebuilt with the same outputs.
    // Sync has to drop universe 1 and leave this object in place.
    pb::VirtualEngine* const kept = manager.GetEngine(RealNode, Dmx(3));
    Box(RealNode).GetDeviceIdMap().Destroy(Dmx(1));
    manager.Sync(RealNode);
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(1)), nullptr);
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(3)), kept) << "the other engine stays with its outputs";
    EXPECT_EQ(Devices(manager, RealNode, Dmx(3), {Port(3), Port(4)}).size(), 2u);
}

TEST_F(DmxEngineManagerTest, ShutdownEmptiesANodeAndKeepsItMapped)
{
    show.Open();
    EXPECT_FALSE(manager.IsNodeMapped(9));
    // Node 9 is not in the show, yet shutting it down creates its entry. Shutting down one node
    // removes its engines and keeps the entry, while the call without a node further down removes
    // the entries too.
    manager.ShutdownEngines(9);
    EXPECT_TRUE(manager.IsNodeMapped(9)) << "a node without entry gets an empty one";
    manager.Sync(RealNode);
    manager.ShutdownEngines(RealNode);
    EXPECT_TRUE(manager.IsNodeMapped(RealNode));
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(1)), nullptr);
    manager.ShutdownEngines();
    EXPECT_FALSE(manager.IsNodeMapped(9));
    EXPECT_FALSE(manager.IsNodeMapped(RealNode));
}

TEST_F(DmxEngineManagerTest, VisualiserModeServesEveryOutputOfTheProcessors)
{
    // A processor of another model is not served.
    show.Store(SecondProcessor, new Lumadex::OutputBox1300(2));
    show.Open();
    manager.Sync(RealNode);
    EXPECT_FALSE(manager.GetVisualizerMode());
    // No Sync follows the change of mode, so the switch itself has to replace the engines of a
    // node that is already mapped.
    manager.SetVisualizerMode(true);
    EXPECT_TRUE(Devices(manager, RealNode, Dmx(1), {Port(1)}).empty()) << "the normal engines are gone";
    // The map names just universes 1 and 3, but here outputs 0 to 15 each get an engine, and 16 is
    // the first index without one.
    for (VirtualDevice::Index i = 0; i < 16; ++i)
        EXPECT_EQ(
            Devices(manager, RealNode, Dmx(i), {PhysicalDevice::Id(PhysicalDevice::DmxVisualizer, 0, 0, 0, i)}).size(),
            1u)
            << "without a visualiser node, the default visualiser id " << i;
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(16)), nullptr);
    manager.Sync(SecondProcessor);
    EXPECT_EQ(manager.GetEngine(SecondProcessor, Dmx(0)), nullptr);

    manager.SetVisualizerMode(true);
    EXPECT_NE(manager.GetEngine(RealNode, Dmx(0)), nullptr) << "the same mode changes nothing";
    // Going back rebuilds from the map: universe 1 has its port again, and output 0, which the map
    // does not name, disappears.
    manager.SetVisualizerMode(false);
    EXPECT_EQ(Devices(manager, RealNode, Dmx(1), {Port(1)}).size(), 1u);
    EXPECT_EQ(manager.GetEngine(RealNode, Dmx(0)), nullptr);
}

TEST_F(DmxEngineManagerTest, AVisualiserNodeSaysWhereEachProcessorUniverseIsSeen)
{
    auto* visualizer = new Lumadex::VisualizerNode(1);
    PhysicalDevice::VisualizerNetId net(PhysicalDevice::DmxVisualizer);
    // The entry at 100 supplies the network part for universes without an entry of their own.
    // Output 0 of the second processor is visualiser universe 16 and gets this id with universe
    // 16, while output 1 is universe 17 and gets the id mapped there.
    net.SetUniverse(0);
    visualizer->GetDeviceIdMap().Map(Dmx(100), net);
    PhysicalDevice::Id const seventeen(PhysicalDevice::DmxVisualizer, 9, 9, 9, 17);
    visualizer->GetDeviceIdMap().Map(Dmx(17), seventeen);
    show.Store(Viewer, visualizer);
    // The second processor's outputs are visualiser universes 16 on.
    show.Store(SecondProcessor, new Lumadex::OutputBox5200(2));
    show.Open();
    manager.SetVisualizerMode(true);
    // The viewer is the node synced, but the engines are looked for under the processors, and the
    // viewer itself gets no entry.
    manager.Sync(Viewer);

    for (VirtualDevice::Index i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PhysicalDevice::VisualizerNetId expected(net);
        expected.SetUniverse(static_cast<unsigned char>(16 + i));
        PhysicalDevice::Id const wanted = i == 1 ? seventeen : PhysicalDevice::Id(expected);
        EXPECT_EQ(Devices(manager, SecondProcessor, Dmx(i), {wanted}).size(), 1u);
    }
    EXPECT_NE(manager.GetEngine(SecondProcessor, Dmx(15)), nullptr);
    EXPECT_EQ(manager.GetEngine(SecondProcessor, Dmx(16)), nullptr);
    EXPECT_TRUE(manager.IsNodeMapped(RealNode)) << "every large processor of the show";
    EXPECT_FALSE(manager.IsNodeMapped(Viewer));

    testsupport::ScopedLogRecorder log;
    manager.Sync(99);
    EXPECT_EQ(log->Count(Os::Log::Error, "Logical Node data not found for logical node ID 99"), 1u);
}

} // namespace

namespace {

TEST_F(DmxEngineManagerTest, TheDmxStateIsWhatTheLastTransmitSent)
{
    show.Open();
    manager.Sync(RealNode);
    pb::Dmx::OutVal value;
    value.Set(0x0042);
    manager.WithEngine(RealNode, Dmx(1), [&](pb::VirtualEngine& engine) {
        pb::Dmx::Buffer& buffer = dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer();
        // The channel now follows the value under patch id 3, slot 0, and these are the fields
        // read back from the state below. Use(7) raises the used length to 8, the highest index
        // plus one.
        value.Patch(3, 0, buffer.GetChannel(7));
        buffer.Use(7);
    });
    manager.Transmit();
    // The patched channel sees this at once, but the kept copy still says 0x42 until the second
    // Transmit.
    value.Set(0x0099);

    pb::Dmx::Universe state;
    ASSERT_TRUE(manager.GetLocalDmxState(RealNode, 1, state));
    EXPECT_EQ(state.m_active, 8u);
    EXPECT_EQ(state.m_channels[7].m_source, pb::Dmx::Buffer::Follows);
    EXPECT_EQ(state.m_channels[7].m_patchId, 3);
    EXPECT_EQ(state.m_channels[7].GetSlot(0), 0x42) << "the level sent, not the one being written";
    manager.Transmit();
    ASSERT_TRUE(manager.GetLocalDmxState(RealNode, 1, state));
    EXPECT_EQ(state.m_channels[7].GetSlot(0), 0x99);

    testsupport::ScopedLogRecorder log;
    // A marker that no query here would produce, to show that neither failure writes to the
    // caller's universe.
    state.m_active = 77;
    EXPECT_FALSE(manager.GetLocalDmxState(RealNode, 2, state));
    EXPECT_EQ(log->Count(Os::Log::Error, "DMX engine not found for output ID 2 on logical node ID 5"), 1u);
    EXPECT_FALSE(manager.GetLocalDmxState(9, 1, state));
    EXPECT_EQ(log->Count(Os::Log::Error, "Logical node ID 9 not found"), 1u);
    EXPECT_EQ(state.m_active, 77u) << "a failed query leaves the universe as it was";
    // The value is local and the manager outlives the test body, so the channel must let go of it
    // first.
    manager.WithEngine(RealNode, Dmx(1), [&](pb::VirtualEngine& engine) {
        value.Unpatch(0, dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer().GetChannel(7));
    });
}

} // namespace
