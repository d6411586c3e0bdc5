// ReliableUDP packets between real nodes, each a node driver process in a
// namespace of its own on one bridge, with datagrams lost on every link.

#include "testsupport/LanTopology.h"
#include "testsupport/NodeDrivers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::DriverLine;
using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

constexpr char const* Port = "6612";

TEST(CloudLossLan, TenPercentLossAtTheSenderAndOnEveryReceiverLosesNoReliablePacket)
{
    constexpr int Packets = 200;
    // Two nodes: nobody else acknowledges, so only the sender's resends
    // help; four: a receiver may miss a packet and the one acknowledgement.
    for (unsigned int nodes : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes");
        LanTopology lan{nodes};
        if (!lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << lan.Error();
        NodeDrivers drivers(lan, GUT_NODE_DRIVER);
        for (unsigned int i = 0; i < nodes; ++i) {
            ASSERT_EQ(drivers.Launch(i), "");
            ASSERT_TRUE(drivers.Ask(i, std::string("start ") + Port).Ok());
        }
        for (unsigned int i = 0; i < nodes; ++i) {
            DriverLine const joined = drivers.Ask(i, "cloud 0");
            ASSERT_TRUE(joined.Ok()) << joined.text;
        }
        auto const end = std::chrono::steady_clock::now() + 5s;
        for (unsigned int i = 0; i < nodes; ++i)
            while (drivers.Ask(i, "members").Field("count") != std::to_string(nodes - 1)) {
                ASSERT_LT(std::chrono::steady_clock::now(), end) << "node " << i << " did not see the others";
                std::this_thread::sleep_for(50ms);
            }
        for (unsigned int i = 0; i < nodes; ++i) {
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::FromNode, 0.1), "");
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::ToNode, 0.1), "");
        }
        DriverLine const sent = drivers.Ask(0, "reliable " + std::to_string(Packets) + " 10");
        ASSERT_EQ(sent.Field("sent"), std::to_string(Packets)) << sent.text;
        // The last resends leave 3,750 ms after their packet.
        auto const deadline = std::chrono::steady_clock::now() + 8s;
        for (unsigned int i = 1; i < nodes; ++i) {
            DriverLine received = drivers.Ask(i, "received");
            while (received.Field("distinct") != std::to_string(Packets) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
                received = drivers.Ask(i, "received");
            }
            EXPECT_EQ(received.Field("distinct"), std::to_string(Packets)) << "node " << i;
            EXPECT_EQ(received.Field("records"), std::to_string(Packets)) << "node " << i << ", each once";
        }
    }
}

} // namespace
