#include "system/net/artnet/artnet_server.h"

#include "system/net/socket.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/FixtureNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace ArtNet;
// Not the program number of the same name.
using ArtNet::Server;
using testsupport::AllocationCounter;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

// Once running, the listener allocates nothing per packet: not its pass, not
// the copy into the packet's kind, not the signal to a direct slot.
TEST(ArtNetReceiveAllocationTest, ReceivedPacketsAllocateNothing)
{
    ASSERT_TRUE(AllocationCounter::IsInstalled());
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        constexpr int packets = 50;
        Server server;
        qor::checked_mutex lock;
        std::condition_variable changed;
        int received = 0;
        std::size_t allocations = std::numeric_limits<std::size_t>::max();
        // Made by the first packet on the listener thread and read by the
        // last, so that it counts the whole passes between them.
        std::optional<AllocationCounter> counter;
        QObject::connect(
            &server, &Server::dmxReceived, &server,
            [&](ArtDmx const&, NodeAddress const&) {
                qor::checked_lock hold(lock);
                if (received == 0) {
                    counter.emplace();
                } else if (received == packets - 1) {
                    allocations = counter->Count();
                    counter.reset();
                }
                ++received;
                changed.notify_all();
            },
            Qt::DirectConnection);
        ASSERT_TRUE(server.Start());

        ArtDmx dmx;
        dmx.SetUniverse(UniverseAddress(0, 1));
        dmx.SetDmxDataLength(512);
        ASSERT_EQ(peer.Run([&] {
            Net::Socket socket(Net::Socket::Udp);
            Net::Address const to(Net::HostIp(FixtureNetwork::OurIp), ArtNet::Port);
            for (int i = 0; i < packets; ++i) {
                dmx.SetDmxData(std::uint8_t(i), 0);
                if (socket.SendTo(dmx.GetBuffer(), dmx.GetSize(), to, 1000) != static_cast<int>(dmx.GetSize()))
                    return std::string("send failed");
            }
            return std::string();
        }),
                  "");
        qor::checked_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold.native(), std::chrono::seconds(3),
                                     [&]() GUT_REQUIRES(lock) { return received == packets; }))
            << received << " of " << packets;
        EXPECT_EQ(allocations, 0u);
    });
}

} // namespace
