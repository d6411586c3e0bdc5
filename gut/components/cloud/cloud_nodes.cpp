/*
 * Keeps the table of the cloud's other member nodes and answers questions from it. InitialFill
 * takes in the nodes already announced, and Probe::HandleEvent then applies each later node event
 * to the table, the packet ids, the owned objects and the locks. The table and the round robin's
 * position share m_nodeLock, and the position is drawn anew after changes because it is an
 * iterator into the table. This node itself is kept out of the table.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/os/oslock.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace cloud {

namespace {

auto Name(Gut::Guid const& node)
{
    return node.GetTextName(true);
}

} // namespace

unsigned int Cloud::NodeState(ZubNet::Node::Attributes const& attrs) const
{
    // The state is the low two bits of this cloud's property: a value of 6 gives 2, ready, and 5
    // gives 1, joining.
    return attrs.m_userProperties[m_index] & 3;
}

bool Cloud::IsMemberType(Gut::Guid const& node) const
{
    return std::find(m_nodeTypes.begin(), m_nodeTypes.end(), node.GetNodeType()) != m_nodeTypes.end();
}

// The lock is released before the 250 ms wait, since the probe needs it to add nodes, and taken
// again to look at the result.
void Cloud::InitialFill()
{
    {
        Os::Key hold(m_nodeLock);
        Gut::Guid const& self = Self();
        for (Gut::NodeType const type : m_nodeTypes)
            for (ZubNet::Node::Attributes const& attrs : m_transport->Announced(type)) {
                unsigned int const state = NodeState(attrs);
                OS_LOG(NodeLogContext(), Os::Log::Debug,
                       "Node " << Name(attrs.GetGuid()).c_str() << " found in ZubNet, valid cloud"
                               << " node state is " << (state != 0 ? "true" : "false"));
                if (attrs.GetGuid() != self && state != 0)
                    m_nodes.insert_or_assign(attrs.GetGuid(), attrs);
            }
        PickRandomNode();
    }
    // The probe adds the nodes whose announcements come meanwhile.
    m_transport->Wait(250);
    Os::Key hold(m_nodeLock);
    if (m_nodes.empty())
        OS_LOG(NodeLogContext(), Os::Log::Information, "No additional cloud nodes found");
}

// Turns an event into up to three steps, leave, join and guid change, carried out in that order
// under the node-table lock.
void Cloud::Probe::HandleEvent(unsigned int events, ZubNet::Node::Attributes const& oldAttrs,
                               ZubNet::Node::Attributes const& newAttrs)
{
    using namespace ZubNet::Node;
    Cloud& cloud = m_cloud;
    Gut::Guid const& from = oldAttrs.GetGuid();
    Gut::Guid const& to = newAttrs.GetGuid();
    Gut::Guid const& self = cloud.Self();
    if (from == self || to == self || !cloud.IsMemberType(to))
        return;
    // Whatever the event, a node that announces 0 leaves and any other
    // joins; a node that goes down leaves whatever it last announced.
    bool const joined = cloud.NodeState(newAttrs) != 0;
    // The announced state adds its own flag to the event's. A NodeDown event with state 2 thus has
    // both flags, and the leave step below clears NodeUp so that the node is not put back.
    unsigned int flags = events | (joined ? NodeUp : NodeDown);
    // A cloud that starts anew says so, joining (1) after it left or went
    // down, and so does one under a new guid: its packet ids start anew,
    // and a break from its last ids to them marks nothing missing.
    if ((flags & NodeDown) || (events & (NodeUp | GuidChanged)) ||
        (cloud.NodeState(newAttrs) == 1 && cloud.NodeState(oldAttrs) != 1)) {
        cloud.m_packets.ForgetIds(from);
        if (to != from)
            cloud.m_packets.ForgetIds(to);
    }
    // Before the node-table lock: the object-table lock comes first.
    if (flags & NodeDown)
        cloud.DeleteOwned(from);
    if (flags & GuidChanged)
        cloud.ChangeOwner(from, to);
    Os::Key hold(cloud.m_nodeLock);
    bool changed = false;
    if (flags & NodeDown) {
        OS_LOG(NodeLogContext(), Os::Log::Information, "Node " << Name(to).c_str() << " leaving cloud");
        cloud.m_nodes.erase(from);
        cloud.m_locks.ReleaseLocks(from);
        flags &= ~NodeUp;
        changed = true;
    }
    if (flags & NodeUp) {
        OS_LOG(NodeLogContext(), Os::Log::Information, "Node " << Name(to).c_str() << " joining cloud");
        // Also replaces the attributes of a node already in the table, which keeps the state that
        // NextRRNode tests up to date.
        cloud.m_nodes.insert_or_assign(to, newAttrs);
        changed = true;
    }
    if (flags & GuidChanged) {
        OS_LOG(NodeLogContext(), Os::Log::Information,
               "Node guid changed from " << Name(from).c_str() << " to " << Name(to).c_str());
        // The entry is filed under the guid, so it has to move. Locks move to the new guid as well
        // instead of being released.
        cloud.m_nodes.erase(from);
        if (joined)
            cloud.m_nodes.insert_or_assign(to, newAttrs);
        cloud.m_locks.ChangeLocks(from, to);
        changed = true;
    }
    // An entry removed may have been the round robin's position.
    if (changed)
        cloud.PickRandomNode();
}

void Cloud::PickRandomNode()
{
    // For an empty table begin is also the end, and the test below avoids a modulo by zero. With 3
    // nodes and a draw of 7 the position moves 1 step, to the second node.
    m_rrPosition = m_nodes.begin();
    if (!m_nodes.empty())
        std::advance(m_rrPosition, static_cast<std::size_t>(::random()) % m_nodes.size());
}

// Looks at each node at most once. If only B of A, B and C is ready and previous is B, the search
// goes full circle, returns false and leaves out untouched.
bool Cloud::NextRRNode(Gut::Guid& out, Gut::Guid const* previous)
{
    Os::Key hold(m_nodeLock);
    if (m_nodes.empty())
        return false;
    if (m_rrPosition == m_nodes.end())
        m_rrPosition = m_nodes.begin();
    auto const start = m_rrPosition;
    bool accepted = false;
    do {
        auto const& [guid, attrs] = *m_rrPosition;
        accepted = NodeState(attrs) == 2 && (!previous || guid != *previous);
        if (accepted)
            out = guid;
        // Moves on even after a hit, so the next call starts behind the chosen node and the load
        // is spread.
        if (++m_rrPosition == m_nodes.end())
            m_rrPosition = m_nodes.begin();
    } while (!accepted && m_rrPosition != start);
    return accepted;
}

// Copied under the lock, so callers can walk the table without holding it; later events do not
// show in the copy.
Cloud::NodeTable Cloud::Nodes() const
{
    Os::Key hold(m_nodeLock);
    return m_nodes;
}

void Cloud::SubtractNodeSet(NodeTable const& exclude, NodeTable& result) const
{
    // Works on a copy and replaces whatever result held. Guids in exclude that are not members
    // have no effect.
    NodeTable nodes = Nodes();
    for (auto const& [guid, attrs] : exclude)
        nodes.erase(guid);
    result = std::move(nodes);
}

bool Cloud::IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply) const
{
    // An Unreachable reply settles it without asking the transport; any other reply, or none,
    // leaves the answer to the transport.
    if (reply && *reply == Transport::Reply::Unreachable)
        return false;
    return m_transport && m_transport->IsNodeAlive(node);
}

Cloud::LockNodes Cloud::GetLockNodes() const
{
    LockNodes nodes;
    {
        Os::Key hold(m_nodeLock);
        for (auto const& [guid, attrs] : m_nodes)
            nodes.insert(guid);
    }
    // The table never holds this node, so it is added here to take part in the locks.
    nodes.insert(Self());
    return nodes;
}

} // namespace cloud
