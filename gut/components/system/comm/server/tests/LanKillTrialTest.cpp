// Kill trials of the server on the test LAN: a client on another node makes
// a seeded stream of commits through the server, which is killed with
// SIGKILL at a random time under it; after every kill the server opens
// again on its directory in this process, and every commit the client was
// answered must be there, every object a state the client wrote, and no
// commit across arrays half there (testsupport/comm/TrialChecker.h).
// GUT_TRIAL_SCALE=<n> runs n times the kills, for the figures of a longer run.

#include "testsupport/comm/CrashTrial.h"
#include "testsupport/comm/TrialSandbox.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace testsupport::trials {
namespace {

using namespace std::chrono_literals;

constexpr unsigned int server_node = 0;
constexpr unsigned int client_node = 1;
constexpr char port[] = "6690";
constexpr char local_id[] = "7";
// Kills come up to this long after the client's stream began.
constexpr unsigned kill_spread_ms = 400;
// More than a run makes within the spread, so that nearly every kill
// comes under the stream.
constexpr unsigned commits_per_run = 400;

class LanKillTrialTest : public ::testing::Test {
protected:
    TrialSandbox m_sandbox{L"lan-kill-trial"};
};

TEST_F(LanKillTrialTest, EveryCommitAClientWasAnsweredOutlivesAKillOfTheServer)
{
    LanTopology topology(2);
    if (!topology.Error().empty())
        GTEST_SKIP() << topology.Error();
    NodeDrivers drivers(topology, GUT_NODE_DRIVER);
    std::string const root = topology.Root() + "/store";
    std::uint64_t const seed = 21;
    TrialRandom random(seed);
    TrialCycles cycles(root, seed);
    unsigned const kills = 5 * TrialScale();
    for (unsigned cycle = 0; cycle < kills; ++cycle) {
        std::uint64_t const draw = random.Next();
        KillPlan plan;
        plan.after = std::chrono::milliseconds(draw % kill_spread_ms);
        // A third as fast as the client can, the rest a few milliseconds apart.
        std::uint64_t const pace = draw / kill_spread_ms;
        plan.paceMs = pace % 3 == 0 ? 0 : static_cast<unsigned>(1 + pace / 3 % 8);

        ASSERT_EQ(StartNode(drivers, server_node, port), "");
        DriverLine const served = drivers.Ask(server_node, std::string("trialserve ") + local_id + " " + root);
        ASSERT_TRUE(served.Ok()) << "cycle " << cycle << ": " << served.text;
        ASSERT_EQ(StartNode(drivers, client_node, port), "");
        std::string const command = std::string("trialclient ") + local_id + " " + std::to_string(seed) + " " +
                                    std::to_string(cycles.Run()) + " " + std::to_string(commits_per_run) + " " +
                                    std::to_string(plan.paceMs);
        std::future<DriverLine> writing = std::async(
            std::launch::async, [&drivers, &command] { return drivers.Ask(client_node, command, WriterLimit); });
        std::vector<Violation> found;
        DriverLine const opened = drivers.AwaitJournal(
            client_node, [](DriverLine const& line) { return line.text == "event trial opened"; }, WriterLimit);
        if (!opened.text.empty())
            std::this_thread::sleep_for(plan.after);
        bool const answered = writing.wait_for(0s) == std::future_status::ready;
        drivers.Kill(server_node);
        // What the client was answered before the kill is in its journal.
        drivers.Kill(client_node);
        DriverLine const answer = writing.get();
        TrialFigures& figures = cycles.Figures();
        if (answer.Ok())
            ++figures.cleanEnds;
        else if (answered || opened.text.empty())
            found.push_back({"writer", answer.text});
        else
            ++figures.kills["random"];
        cycles.Check(commits_per_run, LastStep(drivers.Journal(client_node), "persisted"), std::move(found),
                     plan.Text());
    }
    TrialFigures const& figures = cycles.Figures();
    std::printf("LAN kill trial: %s\n", figures.Text().c_str());
    EXPECT_EQ(figures.Failures(), 0u) << figures.Text();
    EXPECT_EQ(figures.cycles, kills);
    // Most cycles end in their kill: a run that outlasts it checks little.
    EXPECT_GE(figures.Kills() * 2, kills) << figures.Text();
    EXPECT_GT(figures.acknowledged, 0u) << figures.Text();
}

} // namespace
} // namespace testsupport::trials
