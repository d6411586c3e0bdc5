#pragma once

// Header-only: include from the show model's test program, which names the
// show node program in GUT_SHOW_NODE.

#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace testsupport {

// A test of show node programs on the test LAN, one on each of the first
// nodes (all of them unless fewer are given), each with the net number of
// its index plus one; the other nodes are left to the test's own sockets.
// Skipped without a test LAN.
class ShowNodeLanTest : public ::testing::Test {
protected:
    explicit ShowNodeLanTest(unsigned int nodes) : ShowNodeLanTest(nodes, nodes) {}
    ShowNodeLanTest(unsigned int nodes, unsigned int programs) : m_lan(nodes), m_programs(programs) {}

    void SetUp() override
    {
        if (!m_lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << m_lan.Error();
        for (unsigned int node = 0; node < m_programs && node < m_lan.Size(); ++node) {
            NodeDrivers::Options options;
            options.netnum = node + 1;
            ASSERT_EQ(m_nodes.Launch(node, options), "");
        }
    }

    // The answer, expected to be "ok".
    DriverLine Ask(unsigned int node, std::string const& command)
    {
        DriverLine answer = m_nodes.Ask(node, command);
        EXPECT_TRUE(answer.Ok()) << answer.text;
        return answer;
    }
    // The first journal line from `after` on that starts with the text.
    DriverLine Await(unsigned int node, std::string const& start, std::chrono::milliseconds limit,
                     std::size_t after = 0)
    {
        std::size_t seen = 0;
        DriverLine const line = m_nodes.AwaitJournal(
            node, [&](DriverLine const& l) { return seen++ >= after && l.text.rfind(start, 0) == 0; }, limit);
        EXPECT_FALSE(line.text.empty()) << "node " << node << " never wrote \"" << start << "\"";
        return line;
    }

    LanTopology m_lan;
    unsigned int const m_programs;
    // Gone before their topology.
    NodeDrivers m_nodes{m_lan, GUT_SHOW_NODE};
};

} // namespace testsupport
