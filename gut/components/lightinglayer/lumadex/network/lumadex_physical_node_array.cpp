/*
 * Keeps the show's physical node records in memory and finds them by class and user number, by
 * logical node or by guid. Lookups go through Find, which searches a flat vector of keys and walks
 * the records themselves while some are not loaded. The program's own record is added through
 * NodeAddManager, its id is kept in an atomic, and edit sessions change or remove it later. The
 * keys and their stamp are shared between lookups under the array's lock.
 */
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_node_lookup.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/store/comm_datastore_null.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"

#include <algorithm>

namespace Lumadex {

namespace {

// The records come and go with the programs: nothing of them is stored.
class PhysicalSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    // GetArray depends on this override: it casts the database's array to PhysicalNodeArray and
    // returns an empty reference for one of another class.
    Comm::Array* CreateArray(Comm::Database& database) const override
    {
        return new PhysicalNodeArray(Comm::SchemaRef(const_cast<PhysicalSchema*>(this)), database);
    }
    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        return new Comm::DatastoreNull(Comm::SchemaRef(const_cast<PhysicalSchema*>(this)), server, idMapper);
    }
};

Os::Log::Context const& PhysicalArrayLogContext()
{
    static Os::Log::Context const context("Array", PhysicalNodeLogContext(), Os::Log::AllButDebug);
    return context;
}

// Whether the record describes this program, tested in order: set, this
// program's user number, its node class, its guid.
bool MatchesLocalCriteria(Comm::ObjectRef<PhysicalNode> const& node)
{
    if (!node)
        return false;
    // Missing process data gets an Error of its own here, while a plain mismatch returns silently;
    // AddMyNode logs the failed match in both cases.
    if (!Node::persistentData) {
        OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Node persistent data not set");
        return false;
    }
    if (node->nodeData.userNum != Node::persistentData->userNum)
        return false;
    if (!Node::constantData) {
        OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Node constant data not set");
        return false;
    }
    if (node->constNodeData.GetLogicalNodeClassId() != Node::constantData->GetLogicalNodeClassId())
        return false;
    GutApplication* application = GutApplication::Get();
    return application && node->guid == application->GetGuid();
}

} // namespace

PhysicalNodeArray::PhysicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database)
    : Comm::Array(schema, database), m_database(database), m_pAddManager(new NodeAddManager(database))
{
    Trap(!RegisterService(m_pAddManager));
}

PhysicalNodeArray::~PhysicalNodeArray()
{
    // Undoes the constructor's registration while m_pAddManager still holds the manager; members
    // are released only after this body.
    UnregisterService(m_pAddManager);
}

Comm::SchemaRef PhysicalNodeArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PhysicalSchema>(ArrayId);
    return schema;
}

qor::counted_ref<PhysicalNodeArray> PhysicalNodeArray::GetArray()
{
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<PhysicalNodeArray>(
        dynamic_cast<PhysicalNodeArray*>(Database::Get()->GetArray(ArrayId).get()));
}

bool PhysicalNodeArray::SetMyNodeId(unsigned int id)
{
    OS_LOG(PhysicalArrayLogContext(), Os::Log::Information, "Setting local physical node ID to " << id);
    // Stored before the check, because GetMyNode looks up whatever id m_myNodeId holds.
    m_myNodeId.store(id);
    if (id == NoNode || GetMyNode())
        return true;
    OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Node object not found for ID " << id);
    return false;
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetMyNode()
{
    // Loaded once, so that the test and the lookup use the same id even if another thread stores a
    // new one in between.
    unsigned int const id = m_myNodeId.load();
    if (id == NoNode)
        return {};
    return Comm::ObjectRef<PhysicalNode>(GetObject(id, throw_off).get());
}

bool PhysicalNodeArray::AddMyNode(Comm::ObjectRef<PhysicalNode> const& node)
{
    Os::Log::Context const& log = PhysicalArrayLogContext();
    if (!MatchesLocalCriteria(node)) {
        OS_LOG(log, Os::Log::Error, "Node does not match local criteria");
        return false;
    }
    Comm::object_reference added;
    added.id = Comm::invalid_object_id;
    // AddNode can fail after it has filled in the id, when the record did not arrive in time. The
    // own-node id then keeps its previous value.
    if (!m_pAddManager->AddNode(added, node))
        return false;
    return SetMyNodeId(added.id);
}

bool PhysicalNodeArray::KeysCurrent() const
{
    // Read before the records, so that keys read across a change are read again.
    std::uint64_t const stamp = GetChangeStamp();
    // A matching stamp also repeats a false answer, so an array with an unloaded record is not
    // scanned again until it changes. Before the first scan the members hold 0 and false, so at a
    // stamp of 0 the callers simply walk the records.
    if (stamp == m_keysStamp)
        return m_keysWhole;
    m_keys.clear();
    Comm::ObjectId unloaded = Comm::invalid_object_id;
    // The visit stops at the first record known only by id, which leaves the keys incomplete and
    // the result false. With 1 and 2 loaded, 3 known only by id and 4 loaded, the keys hold 1 and
    // 2, and callers must not search them.
    bool const whole = detail::VisitCached<PhysicalNode>(
        *this,
        [&](Comm::ObjectId id, PhysicalNode const& node) {
            m_keys.push_back(
                Key{&node, id, node.constNodeData.GetLogicalNodeClassId(), node.nodeData.userNum, node.guid});
            // False keeps the visit going. True would end it after the first key and still report
            // the cache as whole.
            return false;
        },
        unloaded);
    m_keysStamp = stamp;
    m_keysWhole = whole;
    return whole;
}

template <class Test>
Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::Find(unsigned int& id, Test const& test) const
{
    // Held from the key check until the match has become a counted reference, since a key holds
    // only a plain pointer to its record. The fallback takes the same lock again in VisitNodes, so
    // the lock must allow that within one thread.
    Os::Key const hold(GetLock());
    if (!KeysCurrent())
        return FindFirstNode<PhysicalNode>(*this, id, [&](PhysicalNode const& node) {
            // The id 0 is a filler: the tests passed to Find compare class, user number or guid,
            // and FindFirstNode sets the caller's id itself.
            return test(Key{&node, 0, node.constNodeData.GetLogicalNodeClassId(), node.nodeData.userNum, node.guid});
        });
    // The keys were added in ascending id, so the first match has the lowest: records of the same
    // class and user number at ids 4 and 9 give 4.
    for (Key const& key : m_keys)
        if (test(key)) {
            id = key.id;
            return Comm::ObjectRef<PhysicalNode>(const_cast<PhysicalNode*>(key.node));
        }
    id = NoNode;
    return {};
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(unsigned int& id, LogicalNodeClassId const& nodeClass,
                                                         unsigned int const& userNum) const
{
    return Find(id, [&](Key const& key) { return key.nodeClass == nodeClass && key.userNum == userNum; });
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(LogicalNodeClassId const& nodeClass,
                                                         unsigned int const& userNum) const
{
    unsigned int id = NoNode;
    return GetNode(id, nodeClass, userNum);
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(unsigned int& id,
                                                         Comm::ConstObjectRef<LogicalNode> const& node) const
{
    if (!node) {
        id = NoNode;
        return {};
    }
    // The logical node's type code serves as the class id, to be compared for equality with the
    // class stored in each record.
    return GetNode(id, LogicalNodeClassId(node->GetTypeCode_private()), node->userId.userNum);
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(Comm::ConstObjectRef<LogicalNode> const& node) const
{
    unsigned int id = NoNode;
    return GetNode(id, node);
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(unsigned int& id, Gut::Guid const& guid) const
{
    return Find(id, [&](Key const& key) { return key.guid == guid; });
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetNode(Gut::Guid const& guid) const
{
    unsigned int id = NoNode;
    return GetNode(id, guid);
}

unsigned int PhysicalNodeArray::GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& userNum) const
{
    unsigned int id = NoNode;
    // Only the id is wanted; the lookup sets it whether or not it finds a record, and the returned
    // reference is dropped.
    GetNode(id, nodeClass, userNum);
    return id;
}

unsigned int PhysicalNodeArray::GetNodeCount(LogicalNodeClassId const& nodeClass) const
{
    Os::Key const hold(GetLock());
    // Incomplete keys would give too low a count, so the records themselves are walked and loaded
    // in that case.
    if (!KeysCurrent())
        return CountNodes<PhysicalNode>(
            *this, [&](PhysicalNode const& node) { return node.constNodeData.GetLogicalNodeClassId() == nodeClass; });
    return static_cast<unsigned int>(
        std::count_if(m_keys.begin(), m_keys.end(), [&](Key const& key) { return key.nodeClass == nodeClass; }));
}

unsigned int PhysicalNodeArray::MyNodeIdOrError() const
{
    // Loaded once and returned, so that callers act on the very id tested here and need no second
    // load.
    unsigned int const id = m_myNodeId.load();
    if (id == NoNode)
        OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Local physical node is null");
    return id;
}

bool PhysicalNodeArray::UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node, Comm::EditSession& session)
{
    unsigned int const id = MyNodeIdOrError();
    // Without an own record the session is not touched. Committing is left to the owner of the
    // session.
    return id != NoNode && session.UpdateObject(ArrayId, id, Comm::ObjectRef<Comm::Object>(node.get()), throw_off);
}

bool PhysicalNodeArray::RemoveMyNode(Comm::EditSession& session)
{
    unsigned int const id = MyNodeIdOrError();
    return id != NoNode && session.RemoveObject(ArrayId, id, throw_off);
}

template <class Change>
bool PhysicalNodeArray::CommitOwn(Change const& change)
{
    Comm::EditSession session(m_database);
    // A change that returns false, as when this program has no record, skips the commit.
    return change(session) && session.Commit(throw_off, Task::NullProgress);
}

bool PhysicalNodeArray::UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node)
{
    // The session argument selects the two-argument overload, so this is not a recursive call.
    return CommitOwn([&](Comm::EditSession& session) { return UpdateMyNode(node, session); });
}

bool PhysicalNodeArray::RemoveMyNode()
{
    return CommitOwn([&](Comm::EditSession& session) { return RemoveMyNode(session); });
}

} // namespace Lumadex
