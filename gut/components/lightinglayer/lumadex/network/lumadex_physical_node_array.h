#pragma once

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

#include <atomic>

namespace Comm {
class EditSession;
}

namespace Lumadex {

// The physical nodes of the show: one per program that joined it, kept in
// memory by the server only. Each program knows which record is its own.
// Interim: a program's own record is added through an edit of its own and
// waited for, until the node-add manager comes with the network-node model;
// the lookups by class and guid come with it too.
class PhysicalNodeArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 30;
    static constexpr unsigned int NoNode = 0xFFFFFFFF;
    // How long an added record may take to reach this node's array.
    static constexpr unsigned int AddWaitMs = 10000;

    PhysicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 30 of the current show, when there is one and it is of this class.
    static qor::counted_ref<PhysicalNodeArray> GetArray();

    unsigned int GetMyNodeId() const { return m_myNodeId.load(); }
    // Records the id as this program's own; true for none, or when the array
    // holds it. The id stays recorded either way.
    bool SetMyNodeId(unsigned int id);
    Comm::ObjectRef<PhysicalNode> GetMyNode();
    // Adds the record when it describes this program, and makes it its own.
    bool AddMyNode(Comm::ObjectRef<PhysicalNode> const& node);
    // The own record changed or removed in the caller's session; false, with
    // an Error, while this program has no record.
    bool UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node, Comm::EditSession& session);
    bool RemoveMyNode(Comm::EditSession& session);
    // The same in a session of their own, committed when the change was
    // taken: the commit's result. The own-node id stays as it was.
    bool UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node);
    bool RemoveMyNode();

private:
    // The own-node id, or NoNode with the Error of a program without a record.
    unsigned int MyNodeIdOrError() const;
    // The change in a session of its own, committed when it was taken.
    template <class Change>
    bool CommitOwn(Change const& change);

    Comm::Database& m_database;
    std::atomic<unsigned int> m_myNodeId{NoNode};
};

} // namespace Lumadex
