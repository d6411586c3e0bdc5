#pragma once

#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_node_add_manager.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Comm {
class EditSession;
}

namespace Lumadex {

// The physical nodes of the show: one per program that joined it, kept in
// memory by the server only. Each program knows which record is its own,
// which the server adds on its request through the node add manager, a
// service of this array.
class PhysicalNodeArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 30;
    static constexpr unsigned int NoNode = 0xFFFFFFFF;

    PhysicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database);
    ~PhysicalNodeArray() override;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 30 of the current show, when there is one and it is of this class.
    static qor::counted_ref<PhysicalNodeArray> GetArray();

    unsigned int GetMyNodeId() const { return m_myNodeId.load(); }
    // Records the id as this program's own; true for none, or when the array
    // holds it. The id stays recorded either way.
    bool SetMyNodeId(unsigned int id);
    Comm::ObjectRef<PhysicalNode> GetMyNode();
    // Has the server add the record when it describes this program, and
    // makes it its own once it arrived here.
    bool AddMyNode(Comm::ObjectRef<PhysicalNode> const& node);
    // The own record changed or removed in the caller's session; false, with
    // an Error, while this program has no record.
    bool UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node, Comm::EditSession& session);
    bool RemoveMyNode(Comm::EditSession& session);
    // The same in a session of their own, committed when the change was
    // taken: the commit's result. The own-node id stays as it was.
    bool UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node);
    bool RemoveMyNode();

    // The first record in ascending id of exactly the class with the user
    // number; the id is NoNode and the reference empty when there is none.
    Comm::ObjectRef<PhysicalNode> GetNode(unsigned int& id, LogicalNodeClassId const& nodeClass,
                                          unsigned int const& userNum) const;
    Comm::ObjectRef<PhysicalNode> GetNode(LogicalNodeClassId const& nodeClass, unsigned int const& userNum) const;
    // The record of the logical node's own class and net number; none for
    // an empty reference.
    Comm::ObjectRef<PhysicalNode> GetNode(unsigned int& id, Comm::ConstObjectRef<LogicalNode> const& node) const;
    Comm::ObjectRef<PhysicalNode> GetNode(Comm::ConstObjectRef<LogicalNode> const& node) const;
    // The first record of the program with the guid.
    Comm::ObjectRef<PhysicalNode> GetNode(unsigned int& id, Gut::Guid const& guid) const;
    Comm::ObjectRef<PhysicalNode> GetNode(Gut::Guid const& guid) const;
    unsigned int GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& userNum) const;
    // The records of exactly the class.
    unsigned int GetNodeCount(LogicalNodeClassId const& nodeClass) const;

    NodeAddManager& GetAddManager() const { return *m_pAddManager; }

private:
    // What the lookups compare of one record, and the record, which the
    // cache holds while the stamp the key was read at stays.
    struct Key {
        PhysicalNode const* node;
        unsigned int id;
        LogicalNodeClassId nodeClass;
        unsigned int userNum;
        Gut::Guid guid;
    };

    // The own-node id, or NoNode with the Error of a program without a record.
    unsigned int MyNodeIdOrError() const;
    // The first record, in ascending id, whose key the test accepts; read
    // from the keys in one block while the cache is whole and unchanged.
    template <class Test>
    Comm::ObjectRef<PhysicalNode> Find(unsigned int& id, Test const& test) const;
    // The keys of the cached records, read again once the cache changed;
    // false while it holds a record known only by id. Under the array's lock.
    bool KeysCurrent() const;
    // The change in a session of its own, committed when it was taken.
    template <class Change>
    bool CommitOwn(Change const& change);

    Comm::Database& m_database;
    qor::counted_ref<NodeAddManager> const m_pAddManager;
    std::atomic<unsigned int> m_myNodeId{NoNode};
    // Read and replaced under the array's lock, with the change stamp they
    // were read at.
    mutable std::vector<Key> m_keys;
    mutable std::uint64_t m_keysStamp = 0;
    mutable bool m_keysWhole = false;
};

} // namespace Lumadex
