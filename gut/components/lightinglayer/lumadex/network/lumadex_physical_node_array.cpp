#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/store/comm_datastore_null.h"
#include "task/progress/NullProgress.h"

namespace Lumadex {

namespace {

// The records come and go with the programs: nothing of them is stored.
class PhysicalSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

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

} // namespace

PhysicalNodeArray::PhysicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database)
    : Comm::Array(schema, database), m_database(database)
{}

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
    m_myNodeId.store(id);
    if (id == NoNode || GetMyNode())
        return true;
    OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Node object not found for ID " << id);
    return false;
}

Comm::ObjectRef<PhysicalNode> PhysicalNodeArray::GetMyNode()
{
    unsigned int const id = m_myNodeId.load();
    if (id == NoNode)
        return {};
    return Comm::ObjectRef<PhysicalNode>(GetObject(id, throw_off).get());
}

bool PhysicalNodeArray::AddMyNode(Comm::ObjectRef<PhysicalNode> const& node)
{
    Os::Log::Context const& log = PhysicalArrayLogContext();
    bool matches = static_cast<bool>(node);
    if (matches && !Node::persistentData) {
        OS_LOG(log, Os::Log::Error, "Node persistent data not set");
        matches = false;
    }
    if (matches && !Node::constantData) {
        OS_LOG(log, Os::Log::Error, "Node constant data not set");
        matches = false;
    }
    GutApplication* application = GutApplication::Get();
    matches = matches && node->nodeData.userNum == Node::persistentData->userNum &&
              node->constNodeData.GetLogicalNodeClassId() == Node::constantData->GetLogicalNodeClassId() &&
              application && node->guid == application->GetGuid();
    if (!matches) {
        OS_LOG(log, Os::Log::Error, "Node does not match local criteria");
        return false;
    }
    Comm::object_reference added;
    added.id = Comm::invalid_object_id;
    if (!AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_off))
        return false;
    // The server adds it; it is this node's once it reached this array.
    if (!GetObject(added.id, AddWaitMs, throw_off))
        return false;
    return SetMyNodeId(added.id);
}

unsigned int PhysicalNodeArray::MyNodeIdOrError() const
{
    unsigned int const id = m_myNodeId.load();
    if (id == NoNode)
        OS_LOG(PhysicalArrayLogContext(), Os::Log::Error, "Local physical node is null");
    return id;
}

bool PhysicalNodeArray::UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node, Comm::EditSession& session)
{
    unsigned int const id = MyNodeIdOrError();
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
    return change(session) && session.Commit(throw_off, Task::NullProgress);
}

bool PhysicalNodeArray::UpdateMyNode(Comm::ObjectRef<PhysicalNode> const& node)
{
    return CommitOwn([&](Comm::EditSession& session) { return UpdateMyNode(node, session); });
}

bool PhysicalNodeArray::RemoveMyNode()
{
    return CommitOwn([&](Comm::EditSession& session) { return RemoveMyNode(session); });
}

} // namespace Lumadex
