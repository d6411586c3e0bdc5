// The show's start-up stages for real on the test LAN: a show server and two
// nodes that join its show through their stage tables, each a show node
// program in a namespace of its own. A port edited in the show from one node
// sends the other back to its LAN stage, which it starts again on the new
// port, having saved it in its settings file.

#include "testsupport/lumadex/ShowNodeLan.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::DriverLine;

// A start under a sanitizer beside parallel builds takes seconds; these only
// catch a node that never gets there.
constexpr auto up_limit = 90s;
constexpr auto change_limit = 60s;

constexpr unsigned int server = 0;
constexpr unsigned int edited = 1;
constexpr unsigned int editor = 2;

// The net number of each node: its index on the LAN plus one.
std::string NetNumber(unsigned int node)
{
    return std::to_string(node + 1);
}

class StartupStagesLanTest : public testsupport::ShowNodeLanTest {
protected:
    StartupStagesLanTest() : ShowNodeLanTest(3) {}

    // Asks until the field has the value, within the limit.
    bool Eventually(unsigned int node, std::string const& command, std::string const& field,
                    std::function<bool(std::string const&)> const& wanted, std::chrono::milliseconds limit)
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        do {
            if (wanted(m_nodes.Ask(node, command).Field(field)))
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    std::vector<std::string> Journal(unsigned int node) const
    {
        std::vector<std::string> lines;
        for (DriverLine const& line : m_nodes.Journal(node))
            lines.push_back(line.text);
        return lines;
    }
};

TEST_F(StartupStagesLanTest, TwoNodesJoinTheServersShowAndAnEditedPortMovesOneToIt)
{
    Ask(server, "up server 6600 Opera house");
    Await(server, "event ready", up_limit);

    for (unsigned int node : {edited, editor})
        Ask(node, "up node 6600");
    // Each node joined the show and waits for its logical node, which a
    // console of the show makes for it: here the editing node.
    for (unsigned int node : {edited, editor}) {
        Await(node, "event stage 80 up attempt=1", up_limit);
        EXPECT_NE(Ask(node, "stats").Field("physical"), std::to_string(0xFFFFFFFFu));
    }
    for (unsigned int node : {edited, editor})
        Ask(editor, "addlogical " + NetNumber(node));
    for (unsigned int node : {edited, editor}) {
        DriverLine const ready = Await(node, "event ready", up_limit);
        EXPECT_EQ(ready.Field("port"), "6600");
        std::vector<std::string> const journal = Journal(node);
        EXPECT_NE(std::find(journal.begin(), journal.end(), "event info Scanning for show on port 6600"),
                  journal.end());
    }
    // The server's show holds both nodes' records, each with its port.
    EXPECT_TRUE(Eventually(
        server, "physical", "nodes",
        [](std::string const& nodes) {
            return nodes.find(":2:6600") != std::string::npos && nodes.find(":3:6600") != std::string::npos;
        },
        change_limit));

    // The editing node gives the other one a new port in the show.
    std::size_t const before = m_nodes.Journal(edited).size();
    Ask(editor, "setport " + NetNumber(edited) + " 6601");
    Await(edited, "event stage 40 down", change_limit, before);
    DriverLine const restarted = Await(edited, "event stage 40 up attempt=1", change_limit, before);
    Await(edited, "event info Scanning for show on port 6601", change_limit, before);
    // It went down through its show stages, leaving the show, to its LAN stage.
    std::vector<std::string> journal = Journal(edited);
    journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<std::string> downs;
    for (std::string const& line : journal)
        if (line.find(" down") != std::string::npos)
            downs.push_back(line);
    EXPECT_EQ(downs, (std::vector<std::string>{"event stage 90 down", "event stage 80 down", "event stage 70 down",
                                               "event stage 60 down", "event stage 50 down", "event stage 40 down"}));
    EXPECT_FALSE(restarted.text.empty());
    EXPECT_EQ(Ask(edited, "stats").Field("port"), "6601");
    DriverLine const settings = Ask(edited, "settings");
    EXPECT_EQ(settings.Field("port"), "6601");
    EXPECT_EQ(settings.Field("usernum"), NetNumber(edited));
    // The settings hold the node's PIN.
    EXPECT_EQ(settings.Field("mode"), "600");

    // The show no longer holds the node that left it; the other stays on 6600.
    EXPECT_TRUE(Eventually(
        server, "physical", "nodes",
        [](std::string const& nodes) {
            return nodes.find(":2:") == std::string::npos && nodes.find(":3:6600") != std::string::npos;
        },
        change_limit));
    EXPECT_EQ(Ask(editor, "stats").Field("port"), "6600");
    EXPECT_EQ(Ask(editor, "stats").Field("stage"), "90");

    // A node that starts again takes its port from its settings file.
    m_nodes.Kill(edited);
    testsupport::NodeDrivers::Options options;
    options.netnum = edited + 1;
    ASSERT_EQ(m_nodes.Launch(edited, options), "");
    Ask(edited, "up node 6600");
    Await(edited, "event info Scanning for show on port 6601", up_limit);

    // Each takes its stages down and ends cleanly, the sanitizers' checks at
    // its exit included.
    for (unsigned int node : {edited, editor, server}) {
        SCOPED_TRACE(node);
        Ask(node, "quit");
        int const status = m_nodes.AwaitExit(node, change_limit);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

} // namespace
