#pragma once

#include "cloud/cloud_locks.h"
#include "cloud/cloud_packetbatch.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <vector>

namespace cloud {

// The other member nodes of one cloud: the node kinds that can be members,
// the attributes each member last announced, and the round robin over the
// ready ones that synchronisation draws its sources from.
class Membership : public Members, public Locks::Peers {
public:
    using NodeTable = ZubNet::GuidToAttrsMap;

    // What one node event made of a member.
    struct Change {
        bool left = false;
        bool joined = false;
        bool renamed = false;
    };

    // The members of `nodeTypes` (ended by the invalid type) among the nodes
    // the transport announces, in the cloud of `index`; with no type there
    // are none. With some, `events` hears the node events of the cloud's
    // state from now on, and 250 ms later "No additional cloud nodes found"
    // is logged when the table is still empty.
    void Start(Transport& transport, unsigned int index, Gut::NodeType const* nodeTypes,
               ZubNet::Node::EventHandler& events);
    void Clear();
    bool HasMemberTypes() const;

    // The node's state in this cloud, as its attributes announce it: 0 none,
    // 1 joining, 2 ready (3 a member that serves no synchronisation).
    unsigned int NodeState(ZubNet::Node::Attributes const& attrs) const;
    bool IsMemberType(Gut::Guid const& node) const;
    // Takes a node event into the table: a node that announces 0 leaves and
    // any other joins; a node that goes down leaves whatever it last
    // announced; a guid change moves the entry.
    Change Apply(unsigned int events, ZubNet::Node::Attributes const& oldAttrs,
                 ZubNet::Node::Attributes const& newAttrs);

    // The next ready member from the round robin's position on, in guid
    // order, other than `previous`; the position moves past it.
    bool NextRRNode(Gut::Guid& out, Gut::Guid const* previous);
    // A copy of the node table.
    NodeTable Nodes() const;
    void SubtractNodeSet(NodeTable const& exclude, NodeTable& result) const override;
    Locks::LockNodes GetLockNodes() const override;
    bool IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply) const override;

private:
    // The round robin's start: a member drawn at random. The caller holds
    // the lock.
    void PickRandomNode() GUT_REQUIRES(m_lock);

    Transport* m_transport = nullptr;
    unsigned int m_index = 0;
    // The node types, the node table and the round robin's position. A leaf
    // of the cloud's lock order (7, at cloud.h).
    mutable Os::CriticalSection m_lock;
    std::vector<Gut::NodeType> m_nodeTypes GUT_GUARDED_BY(m_lock);
    NodeTable m_nodes GUT_GUARDED_BY(m_lock);
    // Where the next choice of a synchronisation source starts; the end
    // when the table is empty.
    NodeTable::const_iterator m_rrPosition GUT_GUARDED_BY(m_lock) = m_nodes.end();
};

} // namespace cloud
