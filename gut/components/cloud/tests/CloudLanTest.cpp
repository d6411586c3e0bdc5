// Clouds of node driver processes, each in a namespace of its own on one
// bridge, compared by the digests of their object tables.

#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"
#include "testsupport/system/NetNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using testsupport::DriverLine;
using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

constexpr char const* Port = "6620";

// Starts every node's framework, then the clouds of the first `clouds`
// nodes (all by default), the first one alone.
void StartClouds(NodeDrivers& drivers, unsigned int nodes, unsigned int clouds = ~0u)
{
    for (unsigned int i = 0; i < nodes; ++i)
        ASSERT_EQ(testsupport::StartNode(drivers, i, Port), "");
    // Every node knows and has validated the others before a cloud starts.
    std::this_thread::sleep_for(1000ms);
    for (unsigned int i = 0; i < nodes && i < clouds; ++i) {
        DriverLine const started = drivers.Ask(i, "cloud 0", 30000ms);
        ASSERT_TRUE(started.Ok()) << started.text;
    }
}

// Asks every node for its digest until they all equal node 0's and it
// holds `objects`, at most `limit`; the last answers.
bool AwaitEqual(NodeDrivers& drivers, unsigned int nodes, std::size_t objects, std::chrono::milliseconds limit,
                std::vector<std::string>& last)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    do {
        last.clear();
        bool equal = true;
        for (unsigned int i = 0; i < nodes; ++i) {
            DriverLine const line = drivers.Ask(i, "digest");
            last.push_back(line.text);
            equal = equal && line.Ok() && line.Field("objects") == std::to_string(objects) &&
                    line.Field("digest") == drivers.Ask(0, "digest").Field("digest");
        }
        if (equal)
            return true;
        std::this_thread::sleep_for(250ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The datagrams the node's namespace dropped for a full receive buffer.
long Drops(LanTopology& lan, unsigned int node)
{
    return std::stol(lan.Node(node).Run([] { return std::to_string(testsupport::ReceiveBufferErrors()); }));
}

// Every node's last answer, each with its drops.
std::string Report(LanTopology& lan, std::vector<std::string> const& last)
{
    std::string text;
    for (unsigned int i = 0; i < last.size(); ++i)
        text += "\nnode " + std::to_string(i) + ": " + last[i] + " (receive buffer drops " +
                std::to_string(Drops(lan, i)) + ")";
    return text;
}

class CloudLan : public ::testing::TestWithParam<std::tuple<unsigned int, double>> {};

// Ten thousand objects at a thousand a second, then every one deleted.
TEST_P(CloudLan, PushedAndDeletedObjectsLeaveEqualTables)
{
    auto const [nodes, loss] = GetParam();
    LanTopology lan(nodes);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    NodeDrivers drivers(lan, GUT_NODE_DRIVER);
    StartClouds(drivers, nodes);
    if (loss > 0) {
        for (unsigned int i = 0; i < nodes; ++i)
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::ToNode, loss), "");
    }
    DriverLine const pushed = drivers.Ask(0, "push 10000 1000", 30000ms);
    ASSERT_TRUE(pushed.Ok()) << pushed.text;
    std::vector<std::string> last;
    EXPECT_TRUE(AwaitEqual(drivers, nodes, 10000, 30000ms, last)) << Report(lan, last);
    DriverLine const deleted = drivers.Ask(0, "delete 1000", 30000ms);
    ASSERT_TRUE(deleted.Ok()) << deleted.text;
    EXPECT_TRUE(AwaitEqual(drivers, nodes, 0, 30000ms, last)) << Report(lan, last);
}

INSTANTIATE_TEST_SUITE_P(Nodes, CloudLan,
                         ::testing::Values(std::make_tuple(3u, 0.0), std::make_tuple(2u, 0.1),
                                           std::make_tuple(3u, 0.1)));

// A receiver held up for longer than its receive buffer holds the traffic
// (stopped for 2 s, short of its expiry, while another node pushes a
// thousand objects a second) loses the bursts its kernel drops, packets and
// acknowledgements alike, and asks for every one once it runs again.
TEST(CloudStallLan, AReceiverThatFallsBehindItsReceiveBufferTakesEveryObjectAfterwards)
{
    LanTopology lan(3);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    NodeDrivers drivers(lan, GUT_NODE_DRIVER);
    StartClouds(drivers, 3);
    auto pushing = std::async(std::launch::async, [&] { return drivers.Ask(0, "push 10000 1000", 30000ms); });
    std::this_thread::sleep_for(3000ms);
    long const before = Drops(lan, 2);
    ASSERT_TRUE(drivers.Signal(2, SIGSTOP));
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(drivers.Signal(2, SIGCONT));
    DriverLine const pushed = pushing.get();
    ASSERT_TRUE(pushed.Ok()) << pushed.text;
    EXPECT_GT(Drops(lan, 2), before) << "the stop overflowed the receive buffer";
    std::vector<std::string> last;
    EXPECT_TRUE(AwaitEqual(drivers, 3, 10000, 30000ms, last)) << Report(lan, last);
}

// How many objects the node holds, or -1 when it does not answer.
long Objects(NodeDrivers& drivers, unsigned int node)
{
    DriverLine const line = drivers.Ask(node, "digest");
    return line.Ok() ? std::stol(line.Field("objects")) : -1;
}

// Waits until the node counts `count` other members; false at the limit.
bool AwaitMembers(NodeDrivers& drivers, unsigned int node, unsigned int count, std::chrono::milliseconds limit)
{
    return testsupport::AwaitField(drivers, node, "members", "count", std::to_string(count), limit).empty();
}

// The third node's cloud starts halfway through the other's push: it takes
// what is there by synchronisation and the rest as it is pushed.
TEST(CloudJoinLan, ANodeJoiningWhileAnotherPushesEndsWithAnEqualTable)
{
    LanTopology lan(3);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    NodeDrivers drivers(lan, GUT_NODE_DRIVER);
    StartClouds(drivers, 3, 2);
    auto pushing = std::async(std::launch::async, [&] { return drivers.Ask(0, "push 10000 1000", 30000ms); });
    std::this_thread::sleep_for(5000ms);
    long const before = Objects(drivers, 1);
    DriverLine const joined = drivers.Ask(2, "cloud 0", 30000ms);
    ASSERT_TRUE(joined.Ok()) << joined.text;
    // Only the start of the join is the test's to place: on a loaded machine
    // the join itself may take until the push has ended.
    EXPECT_GT(before, 1000) << "the push had begun";
    EXPECT_LT(before, 10000) << "the push went on when the join began";
    DriverLine const pushed = pushing.get();
    ASSERT_TRUE(pushed.Ok()) << pushed.text;
    std::vector<std::string> last;
    EXPECT_TRUE(AwaitEqual(drivers, 3, 10000, 20000ms, last)) << Report(lan, last);
}

// The layer has no anti-entropy: node 2's objects, owned by it, go at the
// others when it expires behind a link that loses everything, and nothing
// sends them again once the link heals. This pins that limitation: the
// others keep their equal tables without them, and node 2 keeps its own.
TEST(CloudPartitionLan, ObjectsOfACutOffOwnerAreGoneAndNotRestoredWhenThePartitionHeals)
{
    LanTopology lan(3);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    NodeDrivers drivers(lan, GUT_NODE_DRIVER);
    StartClouds(drivers, 3);
    for (unsigned int i = 0; i < 3; ++i)
        ASSERT_TRUE(AwaitMembers(drivers, i, 2, 5000ms)) << "node " << i;
    ASSERT_TRUE(drivers.Ask(0, "push 100 1000", 5000ms).Ok());
    ASSERT_TRUE(drivers.Ask(2, "push 100 1000 owned", 5000ms).Ok());
    std::vector<std::string> last;
    ASSERT_TRUE(AwaitEqual(drivers, 3, 200, 10000ms, last)) << Report(lan, last);

    auto const cut = std::chrono::steady_clock::now();
    for (auto direction : {LanTopology::Direction::ToNode, LanTopology::Direction::FromNode})
        ASSERT_EQ(lan.SetLoss(2, direction, 1.0), "");
    EXPECT_TRUE(AwaitMembers(drivers, 0, 1, 6000ms)) << "node 2 did not expire";
    EXPECT_GE(std::chrono::steady_clock::now() - cut, 2500ms) << "gone before its expiry";
    EXPECT_TRUE(AwaitEqual(drivers, 2, 100, 2000ms, last)) << Report(lan, last);
    EXPECT_TRUE(AwaitMembers(drivers, 2, 0, 2000ms)) << "node 2 did not see the others go";
    EXPECT_EQ(Objects(drivers, 2), 200) << "node 2 keeps its own and the shared objects";

    for (auto direction : {LanTopology::Direction::ToNode, LanTopology::Direction::FromNode})
        ASSERT_EQ(lan.ClearLoss(2, direction), "");
    for (unsigned int i = 0; i < 3; ++i)
        ASSERT_TRUE(AwaitMembers(drivers, i, 2, 5000ms)) << "node " << i << " after the heal";
    // A few of the others' passes and node 2's announcements later.
    std::this_thread::sleep_for(2000ms);
    EXPECT_TRUE(AwaitEqual(drivers, 2, 100, 1000ms, last)) << Report(lan, last);
    EXPECT_EQ(Objects(drivers, 2), 200);
}

} // namespace
