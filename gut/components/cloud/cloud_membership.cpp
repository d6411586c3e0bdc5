/*
 * Keeps the table of the other nodes in the cloud and turns node events into changes to it. Start
 * fills the table from the nodes already announced; after that Probe::HandleEvent filters each
 * event, updates the stores, and calls Apply for the table before the lock tables follow.
 * NextRRNode hands out members in turn, and GetLockNodes gives the locks their node set. The
 * table, the types and the round robin position share m_lock.
 */
#include "cloud/cloud_membership.h"

#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/os/oslock.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace cloud {

namespace {

auto Name(Gut::Guid const& node)
{
    return node.GetTextName(true);
}

} // namespace

void Membership::Start(Transport& transport, unsigned int index, Gut::NodeType const* nodeTypes,
                       ZubNet::Node::EventHandler& events)
{
    // Clear takes m_lock itself, so it runs before the block that holds it.
    Clear();
    {
        Os::Key hold(m_lock);
        m_transport = &transport;
        m_index = index;
        // The type list ends at InvalidNodeType; a null pointer counts as an empty list. With no
        // types, Start returns without registering for events.
        for (; nodeTypes && *nodeTypes != Gut::Guid::InvalidNodeType; ++nodeTypes)
            m_nodeTypes.push_back(*nodeTypes);
        if (m_nodeTypes.empty())
            return;
    }
    // Registered before the scan below, so a node announced between the two is not missed. m_lock
    // is free here because the event path takes it too.
    transport.Register(events, ZubNet::Node::UserPropertyChanged(index & 31) | ZubNet::Node::NodeDown |
                                   ZubNet::Node::NodeUp | ZubNet::Node::GuidChanged);
    {
        Os::Key hold(m_lock);
        Gut::Guid const& self = transport.Self();
        for (Gut::NodeType const type : m_nodeTypes)
            for (ZubNet::Node::Attributes const& attrs : transport.Announced(type)) {
                unsigned int const state = NodeState(attrs);
                OS_LOG(NodeLogContext(), Os::Log::Debug,
                       "Node " << Name(attrs.GetGuid()).c_str() << " found in ZubNet, valid cloud"
                               << " node state is " << (state != 0 ? "true" : "false"));
                // A node found by both the scan and an event is overwritten, not doubled. This
                // node stays out of its own table.
                if (attrs.GetGuid() != self && state != 0)
                    m_nodes.insert_or_assign(attrs.GetGuid(), attrs);
            }
        PickRandomNode();
    }
    // The node events add the nodes whose announcements come meanwhile.
    transport.Wait(250);
    Os::Key hold(m_lock);
    if (m_nodes.empty())
        OS_LOG(NodeLogContext(), Os::Log::Information, "No additional cloud nodes found");
}

void Membership::Clear()
{
    Os::Key hold(m_lock);
    m_nodeTypes.clear();
    m_nodes.clear();
    // The old position may point at an entry that clear has just removed.
    m_rrPosition = m_nodes.end();
}

bool Membership::HasMemberTypes() const
{
    Os::Key hold(m_lock);
    return !m_nodeTypes.empty();
}

unsigned int Membership::NodeState(ZubNet::Node::Attributes const& attrs) const
{
    // Keeps the low two bits, so a property of 6 gives state 2. State 0 means not in the cloud,
    // and NextRRNode picks nodes in state 2.
    return attrs.m_userProperties[m_index] & 3;
}

bool Membership::IsMemberType(Gut::Guid const& node) const
{
    Os::Key hold(m_lock);
    return std::find(m_nodeTypes.begin(), m_nodeTypes.end(), node.GetNodeType()) != m_nodeTypes.end();
}

// Updates the table for one event and tells the caller what happened. The state adds NodeUp or
// NodeDown to the event, so a plain property change from 1 to 2 counts as joined and stores the
// new attributes, which NextRRNode needs to see.
Membership::Change Membership::Apply(unsigned int events, ZubNet::Node::Attributes const& oldAttrs,
                                     ZubNet::Node::Attributes const& newAttrs)
{
    using namespace ZubNet::Node;
    Gut::Guid const& from = oldAttrs.GetGuid();
    Gut::Guid const& to = newAttrs.GetGuid();
    bool const joined = NodeState(newAttrs) != 0;
    unsigned int flags = events | (joined ? NodeUp : NodeDown);
    Change change;
    Os::Key hold(m_lock);
    if (flags & NodeDown) {
        OS_LOG(NodeLogContext(), Os::Log::Information, "Node " << Name(to).c_str() << " leaving cloud");
        m_nodes.erase(from);
        // Leaving wins when both flags are set, so the node just erased is not put back by the
        // next step.
        flags &= ~NodeUp;
        change.left = true;
    }
    if (flags & NodeUp) {
        OS_LOG(NodeLogContext(), Os::Log::Information, "Node " << Name(to).c_str() << " joining cloud");
        m_nodes.insert_or_assign(to, newAttrs);
        change.joined = true;
    }
    if (flags & GuidChanged) {
        OS_LOG(NodeLogContext(), Os::Log::Information,
               "Node guid changed from " << Name(from).c_str() << " to " << Name(to).c_str());
        // The table is keyed by guid, so a rename means erasing the old entry and adding one under
        // the new guid.
        m_nodes.erase(from);
        if (joined)
            m_nodes.insert_or_assign(to, newAttrs);
        change.renamed = true;
    }
    // An entry removed may have been the round robin's position.
    if (change.left || change.joined || change.renamed)
        PickRandomNode();
    return change;
}

// The caller must hold m_lock. With three nodes, a random value of 7 gives 7 % 3 = 1, the second
// entry; the check for an empty table avoids a division by zero.
void Membership::PickRandomNode()
{
    m_rrPosition = m_nodes.begin();
    if (!m_nodes.empty())
        std::advance(m_rrPosition, static_cast<std::size_t>(::random()) % m_nodes.size());
}

// Looks at each node at most once, starting from the saved position, and leaves out untouched when
// none fits. For A in state 2, B in 1 and C in 2, with the position at B, it skips B, returns C
// and wraps to A for the next call.
bool Membership::NextRRNode(Gut::Guid& out, Gut::Guid const* previous)
{
    Os::Key hold(m_lock);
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
        if (++m_rrPosition == m_nodes.end())
            m_rrPosition = m_nodes.begin();
    } while (!accepted && m_rrPosition != start);
    return accepted;
}

Membership::NodeTable Membership::Nodes() const
{
    Os::Key hold(m_lock);
    return m_nodes;
}

void Membership::SubtractNodeSet(NodeTable const& exclude, NodeTable& result) const
{
    // Works on a copy and assigns at the end, so exclude and result may be the same table.
    NodeTable nodes = Nodes();
    for (auto const& [guid, attrs] : exclude)
        nodes.erase(guid);
    result = std::move(nodes);
}

bool Membership::IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply) const
{
    // A failed request is fresher news than the transport's view, so Unreachable settles it.
    if (reply && *reply == Transport::Reply::Unreachable)
        return false;
    return m_transport && m_transport->IsNodeAlive(node);
}

Locks::LockNodes Membership::GetLockNodes() const
{
    Locks::LockNodes nodes;
    Os::Key hold(m_lock);
    for (auto const& [guid, attrs] : m_nodes)
        nodes.insert(guid);
    // This node is not in m_nodes and has to be added; the set also sorts the guids into the order
    // LockAny follows.
    if (m_transport)
        nodes.insert(m_transport->Self());
    return nodes;
}

void Cloud::Probe::HandleEvent(unsigned int events, ZubNet::Node::Attributes const& oldAttrs,
                               ZubNet::Node::Attributes const& newAttrs)
{
    using namespace ZubNet::Node;
    Cloud& cloud = m_cloud;
    Membership& members = cloud.m_membership;
    Gut::Guid const& from = oldAttrs.GetGuid();
    Gut::Guid const& to = newAttrs.GetGuid();
    Gut::Guid const& self = cloud.Self();
    // Events about this node under either guid are ignored, as are nodes whose type is not a
    // member type.
    if (from == self || to == self || !members.IsMemberType(to))
        return;
    bool const joined = members.NodeState(newAttrs) != 0;
    unsigned int const flags = events | (joined ? NodeUp : NodeDown);
    // A cloud that starts anew says so, joining (1) after it left or went
    // down, and so does one under a new guid: its packet ids start anew,
    // and a break from its last ids to them marks nothing missing.
    if ((flags & NodeDown) || (events & (NodeUp | GuidChanged)) ||
        (members.NodeState(newAttrs) == 1 && members.NodeState(oldAttrs) != 1)) {
        // Both guids are cleared on a rename, so ids left over from an earlier user of the new
        // guid do not count either.
        cloud.m_packets.ForgetIds(from);
        if (to != from)
            cloud.m_packets.ForgetIds(to);
    }
    // Before the node table's lock: the object-table lock comes first.
    if (flags & NodeDown)
        cloud.Store().DeleteOwned(from);
    if (flags & GuidChanged)
        cloud.Store().ChangeOwner(from, to);
    Membership::Change const change = members.Apply(events, oldAttrs, newAttrs);
    // Apply has let go of the membership lock by now, so the lock table's own lock is not taken
    // inside it. The entries are still under the old guid, hence from.
    if (change.left)
        cloud.m_locks.ReleaseLocks(from);
    if (change.renamed)
        cloud.m_locks.ChangeLocks(from, to);
}

} // namespace cloud
