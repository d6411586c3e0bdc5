#include "system/net/acn/e131_stream.h"
#include "system/net/artnet/artnet_server.h"

#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/FixtureNetwork.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureNetwork;

// A frame of output, once running, allocates nothing: not the Art-Net
// transmit, not the sACN send, not the packets' slot writes.
TEST(SteadySendAllocationTest, FramesAllocateNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    FixtureNetwork network;
    network.Run([](testsupport::PeerNamespace&) {
        ArtNet::Server server;
        ASSERT_TRUE(server.Start());
        ArtNet::ArtDmx dmx;
        dmx.SetUniverse(ArtNet::UniverseAddress(0, 1));
        Acn::E131::Stream stream;
        stream.BeginMessage();
        stream.SetUniverse(1);
        stream.SetDmxDataLength(512);
        stream.EndMessage();
        Acn::Address const group(Acn::MulticastBase | 1, Acn::UniverseAddress(1));
        // The first of each joins, fetches the socket and makes the log contexts.
        ASSERT_TRUE(stream.Send(group));
        dmx.SetDmxDataLength(512);
        ASSERT_TRUE(server.Transmit(dmx, FixtureNetwork::TheirIp));

        testsupport::AllocationCounter counter;
        for (int frame = 0; frame < 100; ++frame) {
            dmx.SetDmxDataLength(512);
            for (std::uint32_t i = 0; i < 512; ++i) {
                dmx.SetDmxData(std::uint8_t(frame + i), i);
                stream.SetDmxData(std::uint8_t(frame + i), i);
            }
            EXPECT_TRUE(server.Transmit(dmx, FixtureNetwork::TheirIp));
            dmx.IncrementSequence();
            EXPECT_TRUE(stream.Send(group));
        }
        EXPECT_EQ(counter.Count(), 0u);
    });
}

} // namespace
