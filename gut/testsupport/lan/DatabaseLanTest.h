#pragma once

// Header-only: include from test programs that run the node driver
// (GUT_NODE_DRIVER names it) and link gut_testsupport_lan.

#include "testsupport/lan/DatabaseNodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The base of the tests of object databases on the test LAN: one
// DatabaseNodes per test, made by the test with the nodes it needs.
class DatabaseLanTest : public ::testing::Test {
protected:
    // Long enough for a loaded machine, never waited out by a passing test.
    static constexpr std::chrono::milliseconds Limit{30000};

    // Empty when the LAN of that many nodes stands, else why not, for the
    // test to skip with.
    std::string Make(unsigned int nodes, std::string const& port = "6690")
    {
        m_lan.emplace(nodes, GUT_NODE_DRIVER, port);
        return m_lan->Error();
    }
    NodeDrivers& Drivers() { return m_lan->Drivers(); }
    DriverLine Ask(unsigned int node, std::string const& command) { return Drivers().Ask(node, command); }
    // A command that must succeed: its field.
    std::string Field(unsigned int node, std::string const& command, std::string const& field)
    {
        DriverLine const answer = Ask(node, command);
        EXPECT_TRUE(answer.Ok()) << "node " << node << ": " << answer.text;
        return answer.Field(field);
    }
    std::string const& Guid(unsigned int node) const { return m_lan->Guid(node); }

    // How many lines the node's journal holds now, to wait for later ones.
    std::size_t Mark(unsigned int node) { return Drivers().Journal(node).size(); }
    // The first journal line of the node from the `from`th on that begins
    // with `prefix` and, when `field` is given, holds that value there;
    // empty at the limit.
    DriverLine AwaitEvent(unsigned int node, std::string const& prefix, std::string const& field = {},
                          std::string const& value = {}, std::size_t from = 0)
    {
        return Drivers().AwaitJournal(
            node,
            [&](DriverLine const& line) {
                return line.text.rfind(prefix, 0) == 0 && (field.empty() || line.Field(field) == value);
            },
            Limit, from);
    }
    // How many journal lines of the node begin with `prefix`.
    std::size_t CountEvents(unsigned int node, std::string const& prefix)
    {
        std::size_t count = 0;
        for (DriverLine const& line : Drivers().Journal(node))
            count += line.text.rfind(prefix, 0) == 0;
        return count;
    }

    static std::vector<std::string> Split(std::string const& text, char separator)
    {
        return DatabaseNodes::Split(text, separator);
    }

    std::optional<DatabaseNodes> m_lan;
};

} // namespace testsupport
