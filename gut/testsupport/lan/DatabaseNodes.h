#pragma once

#include "testsupport/lan/NodeDrivers.h"

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A test LAN of object databases, for tests and benchmarks of several
// nodes: a topology of its own with a node driver (`program`) per node, each
// running one database of the driver's test arrays (cached, uncached, file,
// null and delegated) under local id 7 on the LAN framework's port. Each
// step answers an empty string when it did its work, else why not.
class DatabaseNodes {
public:
    static constexpr unsigned int LocalId = 7;

    DatabaseNodes(unsigned int nodes, std::string const& program, std::string port);

    // Empty when the LAN stands, else why not (for the test to skip with).
    std::string const& Error() const { return m_topology.Error(); }
    LanTopology& Topology() { return m_topology; }
    NodeDrivers& Drivers() { return m_drivers; }

    // Launches the node's driver and starts its LAN framework; Guid() tells
    // its guid afterwards.
    std::string Start(unsigned int node, NodeDrivers::Options const& options = {});
    // A server database with its datastores in Directory(node), opened; the
    // options launch its driver (a crash point to stop at, say).
    std::string OpenServer(unsigned int node, NodeDrivers::Options const& options = {});
    // A client database, opened.
    std::string OpenClient(unsigned int node);
    // Servers 0 to servers - 1 in order, so that node 0 is the active one
    // and the others its backups, then that many clients after them; waits
    // until every one of them names node 0 as the active server.
    std::string Open(unsigned int servers, unsigned int clients, std::chrono::milliseconds limit);
    // Cuts the node off the LAN, both ways, or heals the cut.
    std::string Cut(unsigned int node, bool cut);
    // The node's guid as its driver named it at its start, or empty.
    std::string const& Guid(unsigned int node) const { return m_guids.at(node); }
    // Under the topology's root, one per node: a server that starts again
    // finds what it left there.
    std::string Directory(unsigned int node) const;

    // Waits until each of the nodes names `server` as the active one.
    std::string AwaitServer(std::vector<unsigned int> const& nodes, std::string const& server,
                            std::chrono::milliseconds limit);
    // Waits until the nodes answer the command alike (in the field given),
    // and answers that value in `value`.
    std::string AwaitAlike(std::vector<unsigned int> const& nodes, std::string const& command, std::string const& field,
                           std::chrono::milliseconds limit, std::string* value = nullptr);
    // The parts of a field's list: "a,b" split at ','.
    static std::vector<std::string> Split(std::string const& text, char separator);
    // Asks and answers the field, or "error: <the answer>".
    std::string Field(unsigned int node, std::string const& command, std::string const& field);

private:
    std::string OpenDatabase(unsigned int node, std::string const& make, NodeDrivers::Options const& options);

    LanTopology m_topology;
    // Gone before their topology.
    NodeDrivers m_drivers;
    std::string m_port;
    std::vector<std::string> m_guids;
};

} // namespace testsupport
