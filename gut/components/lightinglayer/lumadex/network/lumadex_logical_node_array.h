#pragma once

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The logical nodes of the show, stored with it in one file. A monitor
// follows this program's own node: the one whose net number is the
// program's and whose class is exactly the one it runs as; every change of
// it is told as txChangeAsTemplate on the program's main loop. A show
// server makes its own node, or points it at the show it serves, each time
// it opens the show. Interim: the other lookups and the own-node edits come
// with the network-node model.
class LogicalNodeArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 29;

    // Follows the program's own logical node.
    class Monitor : public Comm::ObjectMonitor<LogicalNode> {
    public:
        explicit Monitor(Comm::Array& array);
        bool Match(Comm::ObjectRef<LogicalNode> const& node) const override;
    };

    LogicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 29 of the current show, when there is one and it is of this class.
    static qor::counted_ref<LogicalNodeArray> GetArray();

    unsigned int GetMyNodeId() const { return m_monitor.GetFollowedId(); }
    // Empty while this program's node is not in the array.
    Comm::ConstObjectRef<LogicalNode> GetMyNode() const { return m_monitor.GetObject(); }

    // The node of the lowest id that is of the class, or derives from it,
    // and bears the net number; the invalid id when none does.
    LogicalNodeId GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const;

private:
    Monitor m_monitor;
};

} // namespace Lumadex
