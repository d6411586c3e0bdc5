#pragma once

#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TempDir.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A LAN of nodes for tests of several nodes at once, made wholly of network
// namespaces of the test's own: a hub namespace holding the bridge "lan",
// and per node a namespace whose "eth0" is joined by a veth pair to a port
// of the bridge ("h<i>" on the hub's side). Node i, from 0, has the hardware
// address 02:00:00:00:00:<i+1> (so the device ids, and the guids made from
// them, sort in node order) and 10.61.0.<i+1>/24, with 239.0.0.0/8 routed
// out of eth0.
//
// Programs for a node are started on its namespace's thread (Node(i).Run),
// so that they run in that namespace and die with the topology when they
// ask for their parent's death signal. They read their adapters' settings
// under Root(): an etc/network/interfaces with eth0's static stanza and its
// multicast route, and a link to /proc.
//
// Everything goes with the object: the namespaces end with their threads
// once no process is left in them.
class LanTopology {
public:
    static constexpr unsigned int MaxNodes = 200;
    static constexpr char const* Bridge = "lan";
    static constexpr char const* NodeInterface = "eth0";
    static constexpr char const* Netmask = "255.255.255.0";

    // Which way a loss filter drops: on the way into the node (at the hub's
    // end of its veth pair) or out of it (at its eth0).
    enum class Direction {
        ToNode,
        FromNode
    };

    explicit LanTopology(unsigned int nodes);
    ~LanTopology();
    LanTopology(LanTopology const&) = delete;
    LanTopology& operator=(LanTopology const&) = delete;

    // Empty when the whole LAN stands; otherwise why it could not be made
    // (no root, no namespaces), for the test to skip with.
    std::string const& Error() const { return m_error; }
    unsigned int Size() const { return static_cast<unsigned int>(m_nodes.size()); }

    PeerNamespace& Hub() { return *m_hub; }
    PeerNamespace& Node(unsigned int index) { return *m_nodes.at(index); }
    std::string const& Root() const { return m_root.Path(); }

    static std::array<std::uint8_t, 6> HardwareAddress(unsigned int index);
    // "10.61.0.<index+1>".
    static std::string Address(unsigned int index);
    // The hub's end of the node's veth pair.
    static std::string HubInterface(unsigned int index);

    // Drops about `share` of the node's IPv4 frames going the given way
    // (AddLossFilter); each call replaces the last. Empty on success.
    std::string SetLoss(unsigned int index, Direction direction, double share);
    std::string ClearLoss(unsigned int index, Direction direction);
    // Gives the node's eth0 another address in the same /24.
    std::string SetNodeAddress(unsigned int index, std::string const& address);

private:
    std::string Build();

    TempDir m_root;
    std::unique_ptr<PeerNamespace> m_hub;
    std::vector<std::unique_ptr<PeerNamespace>> m_nodes;
    std::string m_error;
};

} // namespace testsupport
