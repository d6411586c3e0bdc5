// Three nodes, each a node driver process in a namespace of its own on one
// bridge, each with a wall clock off by its own amount.

#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::DriverLine;
using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

constexpr unsigned int Nodes = 3;
constexpr char const* LanPort = "6600";
// Far apart, so that a node that did not synchronise stands out.
constexpr std::int32_t Skews[Nodes] = {-4000000, 1234567, 86400000};
constexpr std::int32_t Agreement = 2;

struct Reading {
    bool ok = false;
    std::int32_t lead = 0;
    std::string server;
    bool self = false;
};

Reading ReadTime(NodeDrivers& drivers, unsigned int node)
{
    DriverLine const line = drivers.Ask(node, "time");
    Reading reading;
    reading.ok = line.Ok();
    if (reading.ok) {
        reading.lead = static_cast<std::int32_t>(std::strtol(line.Field("lead").c_str(), nullptr, 10));
        reading.server = line.Field("server");
        reading.self = line.Field("self") == "1";
    }
    return reading;
}

// Asks the nodes every 100 ms until the condition holds of their readings,
// at most `limit`; whether it did.
template <typename Condition>
bool AwaitReadings(NodeDrivers& drivers, std::vector<unsigned int> const& nodes, std::chrono::milliseconds limit,
                   Condition condition)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    do {
        std::vector<Reading> readings;
        for (unsigned int node : nodes)
            readings.push_back(ReadTime(drivers, node));
        if (std::all_of(readings.begin(), readings.end(), [](Reading const& r) { return r.ok; }) && condition(readings))
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::int32_t Spread(std::vector<Reading> const& readings)
{
    auto const [low, high] = std::minmax_element(readings.begin(), readings.end(),
                                                 [](Reading const& a, Reading const& b) { return a.lead < b.lead; });
    return high->lead - low->lead;
}

TEST(ZubClockLan, SkewedNodesAgreeAndSurviveTheLossOfTheirServer)
{
    LanTopology lan(Nodes);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    NodeDrivers drivers(lan, GUT_NODE_DRIVER);
    for (unsigned int i = 0; i < Nodes; ++i) {
        ASSERT_EQ(drivers.Launch(i), "");
        ASSERT_TRUE(drivers.Ask(i, std::string("start ") + LanPort).Ok());
    }
    // Every node hears the others' announcements, which validate them,
    // before the clocks ask.
    std::this_thread::sleep_for(1000ms);
    std::vector<std::string> guids;
    for (unsigned int i = 0; i < Nodes; ++i) {
        DriverLine const started = drivers.Ask(i, "clock " + std::to_string(Skews[i]));
        ASSERT_TRUE(started.Ok()) << started.text;
        guids.push_back(drivers.Ask(i, "stats").Field("guid"));
    }

    // Node 0 has the lowest guid and started first: it serves, and the
    // others follow it. Each reply's sample is off by up to a millisecond
    // either way, so they are taken as settled once within 1 ms of one
    // another; each period gives a new sample.
    std::vector<unsigned int> const all{0, 1, 2};
    std::vector<Reading> settled;
    ASSERT_TRUE(AwaitReadings(drivers, all, 16000ms,
                              [&](std::vector<Reading> const& readings) {
                                  settled = readings;
                                  return readings[0].self &&
                                         std::all_of(readings.begin(), readings.end(),
                                                     [&](Reading const& r) { return r.server == guids[0]; }) &&
                                         Spread(readings) <= 1;
                              }))
        << "the nodes did not settle on node 0, last spread " << (settled.empty() ? -1 : Spread(settled));
    EXPECT_EQ(settled[0].lead, Skews[0]) << "the server runs on its own clock";
    Reading const before1 = settled[1];
    Reading const before2 = settled[2];

    // The server dies without a word: node 1, the lowest guid left, takes
    // over when node 0 expires, keeping its time; node 2 follows it.
    auto const killed = std::chrono::steady_clock::now();
    drivers.Kill(0);
    std::vector<unsigned int> const survivors{1, 2};
    std::int32_t moved1 = 0;
    auto const track = [&](std::vector<Reading> const& readings) {
        moved1 = std::max(moved1, std::abs(readings[0].lead - before1.lead));
    };
    ASSERT_TRUE(AwaitReadings(drivers, survivors, 6000ms, [&](std::vector<Reading> const& readings) {
        track(readings);
        return readings[0].self;
    })) << "node 1 did not take over";
    auto const tookOver =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    EXPECT_LE(tookOver.count(), 5500) << "took " << tookOver.count() << " ms";
    ::testing::Test::RecordProperty("take_over_ms", std::to_string(tookOver.count()));
    std::vector<Reading> after;
    EXPECT_TRUE(AwaitReadings(drivers, survivors, 16000ms,
                              [&](std::vector<Reading> const& readings) {
                                  track(readings);
                                  after = readings;
                                  return readings[1].server == guids[1] && Spread(readings) <= 1 &&
                                         std::abs(readings[1].lead - before2.lead) <= Agreement;
                              }))
        << "node 2 did not follow node 1 within " << Agreement << " ms of its time, lead " << before2.lead << " then "
        << (after.empty() ? 0 : after[1].lead);
    EXPECT_LE(moved1, Agreement) << "node 1's time moved";
    for (unsigned int node : survivors)
        for (DriverLine const& line : drivers.Journal(node))
            EXPECT_EQ(line.text.find("event clock warped"), std::string::npos) << "node " << node << ": " << line.text;
}

} // namespace
