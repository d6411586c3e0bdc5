// A steady frame of the engine with DMX universes going out as sACN
// allocates nothing: the manager's walk, the outputs' refresh and send, and
// the copy each engine keeps of what it sent.

#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/FixtureNetwork.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// One processor sends four sACN universes through the whole engine, and the test counts
// allocations over a run of settled frames. A single array of 512 values is patched into all four
// buffers, so one pass of Set changes every universe. Warm-up frames come first, then the counted
// ones, and then the values are unpatched and the engines shut down while the fixture network is
// still up.
constexpr std::uint32_t SteadyNode = 8;
constexpr std::uint16_t SteadyUniverses = 4;

TEST(DmxFrameAllocationTest, SteadyFramesOfSacnOutputAllocateNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    dmxtest::NodeShow show;
    Lumadex::OutputBox5200& box = show.AddBox(SteadyNode, 2);
    for (std::uint16_t u = 0; u < SteadyUniverses; ++u) {
        // Output u goes to sACN universe u + 1, so outputs 0 to 3 use universes 1 to 4. Only the
        // first also sends channel priorities, which brings both kinds of packet into the counted
        // frames.
        PhysicalDevice::DmxAcnId id(Acn::Address(Acn::MulticastBase | (u + 1), Acn::UniverseAddress(u + 1)));
        id.SetTransmitChannelPriority(u == 0);
        box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, u), id);
    }
    show.Open();
    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace&) {
        merrowtest::EngineClocks clocks{1000, 50000};
        merrowtest::ScopedBoss scoped;
        Boss& boss = scoped.boss;
        boss.Sync(SteadyNode);
        std::array<pb::Dmx::OutVal, 512> values;
        for (std::uint16_t u = 0; u < SteadyUniverses; ++u)
            boss.GetEngines().WithEngine(
                SteadyNode, VirtualDevice::Id(VirtualDevice::DMX, u), [&](pb::VirtualEngine& engine) {
                    pb::Dmx::Buffer& buffer = dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer();
                    for (std::uint32_t i = 0; i < 512; ++i) {
                        values[i].Patch(1, 0, buffer.GetChannel(i));
                        buffer.Use(i);
                    }
                });
        ASSERT_EQ(pb::Dmx::OutputAcn::M_instanceCount.load(), SteadyUniverses)
            << "one sACN output per universe of the map";
        std::uint32_t now = 50000;
        auto frame = [&] {
            // Each slot moves by one per frame, so there is new data to send every time. At 50000
            // slot 0 is 2000 & 0xFF = 208, and in the next frame it is 209.
            for (std::uint32_t i = 0; i < 512; ++i)
                values[i].Set(static_cast<std::uint16_t>((now / 25 + i) & 0xFF));
            std::uint32_t const deadline = static_cast<std::uint32_t>(clocks.local.Now()) + 25;
            PlaybackAPI::MainRefresh(now, deadline);
            PlaybackAPI::DoIdleTime(deadline);
            now += 25;
        };
        // The first frames join the groups, fetch the socket and make the
        // log contexts; the priority packet's first send comes after 800 ms.
        for (int i = 0; i < 40; ++i)
            frame();
        // The clock fixture's own list of sleeps must not grow while the counter runs, or its
        // allocation would be charged to the engine.
        clocks.sleeps.reserve(1024);
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 200; ++i)
            frame();
        EXPECT_EQ(counter.Count(), 0u);
        // A count of zero would also come from an output that sends nothing, so the first universe
        // must still be transmitting.
        boss.GetEngines().WithEngine(SteadyNode, VirtualDevice::Id(VirtualDevice::DMX, 0),
                                     [&](pb::VirtualEngine& engine) { EXPECT_TRUE(engine.IsTransmitting()); });
        // The values are locals that the channels follow, so each channel is released before the
        // engines and the array go.
        for (std::uint16_t u = 0; u < SteadyUniverses; ++u)
            boss.GetEngines().WithEngine(
                SteadyNode, VirtualDevice::Id(VirtualDevice::DMX, u), [&](pb::VirtualEngine& engine) {
                    pb::Dmx::Buffer& buffer = dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer();
                    for (std::uint32_t i = 0; i < 512; ++i)
                        values[i].Unpatch(0, buffer.GetChannel(i));
                });
        boss.GetEngines().ShutdownEngines();
    });
}

} // namespace
