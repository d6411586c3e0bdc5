// Clouds of node driver processes, each in a namespace of its own on one
// bridge, compared by the digests of their object tables.

#include "testsupport/LanTopology.h"
#include "testsupport/NodeDrivers.h"

#include <gtest/gtest.h>

#include <chrono>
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

// Starts every node's framework, then its cloud, the first one alone.
void StartClouds(NodeDrivers& drivers, unsigned int nodes)
{
    for (unsigned int i = 0; i < nodes; ++i) {
        ASSERT_EQ(drivers.Launch(i), "");
        ASSERT_TRUE(drivers.Ask(i, std::string("start ") + Port).Ok());
    }
    // Every node knows and has validated the others before a cloud starts.
    std::this_thread::sleep_for(1000ms);
    for (unsigned int i = 0; i < nodes; ++i) {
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
    if (loss > 0)
        for (unsigned int i = 0; i < nodes; ++i)
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::ToNode, loss), "");
    DriverLine const pushed = drivers.Ask(0, "push 10000 1000", 30000ms);
    ASSERT_TRUE(pushed.Ok()) << pushed.text;
    std::vector<std::string> last;
    EXPECT_TRUE(AwaitEqual(drivers, nodes, 10000, 30000ms, last))
        << last.front() << " | " << last.back();
    DriverLine const deleted = drivers.Ask(0, "delete 1000", 30000ms);
    ASSERT_TRUE(deleted.Ok()) << deleted.text;
    EXPECT_TRUE(AwaitEqual(drivers, nodes, 0, 30000ms, last)) << last.front() << " | " << last.back();
}

INSTANTIATE_TEST_SUITE_P(Nodes, CloudLan,
                         ::testing::Values(std::make_tuple(3u, 0.0), std::make_tuple(2u, 0.1),
                                           std::make_tuple(3u, 0.1)));

} // namespace
