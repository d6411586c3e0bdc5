#pragma once

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>

namespace Comm {
class EditSession;
}

namespace Lumadex {

// The logical nodes of the show, stored with it in one file. A monitor
// follows this program's own node: the one whose net number is the
// program's and whose class is exactly the one it runs as; every change of
// it is told as txChangeAsTemplate on the program's main loop. A show
// server makes its own node, or points it at the show it serves, each time
// it opens the show.
class LogicalNodeArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 29;

    // Follows the program's own logical node.
    class Monitor : public Comm::ObjectMonitor<LogicalNode> {
    public:
        explicit Monitor(Comm::Array& array);
        bool Match(Comm::ObjectRef<LogicalNode> const& node) const override;
        // Follows the id, which the array does not hold: the node followed
        // so far is told gone.
        void FollowAbsent(Comm::ObjectId id);
    };

    LogicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 29 of the current show, when there is one and it is of this class.
    static qor::counted_ref<LogicalNodeArray> GetArray();

    unsigned int GetMyNodeId() const { return m_monitor.GetFollowedId(); }
    // Empty while this program's node is not in the array.
    Comm::ConstObjectRef<LogicalNode> GetMyNode() const { return m_monitor.GetObject(); }
    // Moves on after every change of the own node or of its id; read
    // without a lock, before GetMyNode, by readers that keep what they found.
    std::uint64_t GetMyNodeStamp() const { return m_monitor.GetStamp(); }
    // Follows the node of the id as this program's own: true for none, or
    // when the array holds a logical node there. An id the array does not
    // hold is still followed, but the node followed before is dropped.
    bool SetMyNodeId(LogicalNodeId const& id);

    // The own node's changes in the caller's session; false, with an Error,
    // for a node that is not this program's, and without an own node.
    bool AddMyNode(LogicalNodeRef const& node, Comm::EditSession& session);
    bool UpdateMyNode(LogicalNodeRef const& node, Comm::EditSession& session);
    bool RemoveMyNode(Comm::EditSession& session);
    // The same in a session of their own, committed when the change was
    // taken: the commit's result.
    bool AddMyNode(LogicalNodeRef const& node);
    bool UpdateMyNode(LogicalNodeRef const& node);
    bool RemoveMyNode();

    // The node of the lowest id that is of the class, or derives from it,
    // and bears the net number; the invalid id when none does.
    LogicalNodeRef GetNode(LogicalNodeId& id, LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const;
    LogicalNodeRef GetNode(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const;
    LogicalNodeId GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const;
    // The node of the physical node's class and user number; none, leaving
    // the id as it was, for an empty reference.
    LogicalNodeRef GetNode(LogicalNodeId& id, Comm::ConstObjectRef<PhysicalNode> const& node) const;
    LogicalNodeRef GetNode(Comm::ConstObjectRef<PhysicalNode> const& node) const;
    // The node of the program with the guid: through its physical node,
    // else by the class its node type runs as and its node index.
    LogicalNodeRef GetNode(LogicalNodeId& id, Gut::Guid const& guid) const;
    LogicalNodeRef GetNode(Gut::Guid const& guid) const;
    // The guid of the program running the node; the empty guid when none does.
    Gut::Guid GetGuid(LogicalNodeId const& id);

    // The node class a program of the node type runs as; 0 for a node
    // type that runs none.
    static xtti::type_code NodeTypeClass(Gut::NodeType type);

private:
    // The change in a session of its own, committed when it was taken.
    template <class Change>
    bool CommitOwn(Change const& change);
    unsigned int MyNodeIdOrError() const;

    Comm::Database& m_database;
    Monitor m_monitor;
};

} // namespace Lumadex
