/*
 * Builds a LAN of database nodes and brings it to a known state by sending commands to the node
 * drivers. Opening a node launches its driver, learns its guid, makes the database and opens it;
 * the guid then serves to recognise the active server in the answers of other nodes. The waiting
 * methods poll until the nodes agree or a deadline passes, because the nodes reach agreement in
 * their own time.
 */
#include "testsupport/lan/DatabaseNodes.h"

#include "testsupport/lan/CloudNodes.h"

#include <sstream>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;

DatabaseNodes::DatabaseNodes(unsigned int nodes, std::string const& program, std::string port)
    : m_topology(nodes), m_drivers(m_topology, program), m_port(std::move(port)), m_guids(nodes)
{}

std::string DatabaseNodes::Start(unsigned int node, NodeDrivers::Options const& options)
{
    if (std::string const error = StartNode(m_drivers, node, m_port, options); !error.empty())
        return error;
    // The guid comes from the running framework, so it can be asked for only after StartNode. An
    // answer without one counts as a failed start, and a restart overwrites the earlier guid.
    DriverLine const stats = m_drivers.Ask(node, "stats");
    m_guids.at(node) = stats.Field("guid");
    return m_guids.at(node).empty() ? "node " + std::to_string(node) + ": " + stats.text : std::string();
}

std::string DatabaseNodes::Directory(unsigned int node) const
{
    return m_topology.Root() + "/db" + std::to_string(node);
}

std::string DatabaseNodes::OpenDatabase(unsigned int node, std::string const& make, NodeDrivers::Options const& options)
{
    if (std::string const error = Start(node, options); !error.empty())
        return error;
    // The database must be made before "dbopen" can open it, so a refused first command ends the
    // loop and the second is not sent.
    for (std::string const& command : {make, std::string("dbopen")}) {
        DriverLine const answer = m_drivers.Ask(node, command);
        if (!answer.Ok())
            return "node " + std::to_string(node) + ": " + answer.text;
    }
    return {};
}

std::string DatabaseNodes::OpenServer(unsigned int node, NodeDrivers::Options const& options)
{
    return OpenDatabase(node, "dbserver " + std::to_string(LocalId) + " " + Directory(node), options);
}

std::string DatabaseNodes::OpenClient(unsigned int node)
{
    return OpenDatabase(node, "dbclient " + std::to_string(LocalId), {});
}

std::string DatabaseNodes::Open(unsigned int servers, unsigned int clients, std::chrono::milliseconds limit)
{
    std::vector<unsigned int> nodes;
    for (unsigned int node = 0; node < servers + clients; ++node) {
        if (std::string const error = node < servers ? OpenServer(node) : OpenClient(node); !error.empty())
            return error;
        nodes.push_back(node);
    }
    // Guid(0) is filled in by node 0's start, so it is read only after the loop. The limit covers
    // this wait alone, not the time spent opening the nodes.
    return AwaitServer(nodes, Guid(0), limit);
}

std::string DatabaseNodes::Cut(unsigned int node, bool cut)
{
    // A loss of 1.0 drops everything in that direction. The loop stops at the first error, so a
    // direction already changed keeps its new setting.
    for (auto direction : {LanTopology::Direction::ToNode, LanTopology::Direction::FromNode})
        if (std::string const error =
                cut ? m_topology.SetLoss(node, direction, 1.0) : m_topology.ClearLoss(node, direction);
            !error.empty())
            return error;
    return {};
}

std::string DatabaseNodes::AwaitServer(std::vector<unsigned int> const& nodes, std::string const& server,
                                       std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    for (unsigned int node : nodes) {
        // All nodes share one deadline: with a limit of 1000 ms, if the first takes 700, the
        // second has about 300 left. Once the time is used up, the clamp to zero still gives each
        // remaining node one question.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (std::string const error = AwaitField(m_drivers, node, "dbservers", "server", server, std::max(left, 0ms));
            !error.empty())
            return error;
    }
    return {};
}

std::string DatabaseNodes::AwaitAlike(std::vector<unsigned int> const& nodes, std::string const& command,
                                      std::string const& field, std::chrono::milliseconds limit, std::string* value)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<std::string> answers;
        for (unsigned int node : nodes)
            answers.push_back(Field(node, command, field));
        bool alike = true;
        // Field turns a failed command into text that begins with "error", so nodes that all fail
        // in the same way do not pass as alike.
        for (std::string const& answer : answers)
            alike = alike && answer == answers.front() && answer.rfind("error", 0) != 0;
        if (alike) {
            if (value)
                *value = answers.front();
            return {};
        }
        // Each round asks every node anew, so values from different rounds are not compared. The
        // message lists the last round's answers, paired with their nodes by position.
        if (std::chrono::steady_clock::now() >= end) {
            std::string text = "\"" + command + "\" answered unlike in " + field + ":";
            for (std::size_t i = 0; i < nodes.size(); ++i)
                text += " node " + std::to_string(nodes[i]) + " " + answers[i] + ";";
            return text;
        }
        std::this_thread::sleep_for(100ms);
    }
}

std::vector<std::string> DatabaseNodes::Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    // Empty parts between separators are kept, but none follows a final one: "a,,b" gives three
    // parts, "a," gives one, and an empty text gives none.
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

std::string DatabaseNodes::Field(unsigned int node, std::string const& command, std::string const& field)
{
    DriverLine const answer = m_drivers.Ask(node, command);
    return answer.Ok() ? answer.Field(field) : "error: " + answer.text;
}

} // namespace testsupport
