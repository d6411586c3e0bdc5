#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/xtti/variant.h"

namespace Lumadex {

namespace {

// The logical node class of a show server.
constexpr xtti::type_code server_class = Server::TypeCode;

// The whole array is kept in one file of the show directory.
class LogicalSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    // The show server's own node, made or pointed at the show it serves.
    bool Initialize(Comm::Server& server) const override;

    Comm::Array* CreateArray(Comm::Database& database) const override
    {
        return new LogicalNodeArray(Comm::SchemaRef(const_cast<LogicalSchema*>(this)), database);
    }
    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        return new Comm::DatastoreFile(Comm::SchemaRef(const_cast<LogicalSchema*>(this)), server, idMapper);
    }
};

Os::Log::Context const& LogicalArrayLogContext()
{
    static Os::Log::Context const context("Array", LogicalNodeLogContext(), Os::Log::AllButDebug);
    return context;
}

bool LogicalSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = LogicalArrayLogContext();
    if (!Node::persistentData) {
        OS_LOG(log, Os::Log::Information, "Node persistent data not found, skipping");
        return true;
    }
    Comm::ArrayRef const array = server.GetArray(LogicalNodeArray::ArrayId);
    auto* const nodes = dynamic_cast<LogicalNodeArray*>(array.get());
    if (!nodes) {
        OS_LOG(log, Os::Log::Error, "Logical node array not found");
        return false;
    }
    unsigned int const netNumber = Node::persistentData->userNum;
    qor::gstring const path = server.GetPath();
    LogicalNodeId const id = nodes->GetNodeId(LogicalNodeClassId(server_class), netNumber);
    if (id.id == Comm::invalid_object_id) {
        OS_LOG(log, Os::Log::Debug, "Logical node for server netnum " << netNumber << " not found, adding");
        ShowIdentifier const identifier = ShowIdentifier::Get(path.c_str());
        if (!identifier.IsValid()) {
            OS_LOG(log, Os::Log::Error, "Ident file for show " << path.c_str() << " not found");
            return false;
        }
        Comm::ObjectRef<Server> made(new Server(netNumber));
        made->showPath = path;
        made->showDescription = identifier.GetDescription();
        Comm::object_reference added;
        added.id = Comm::invalid_object_id;
        if (!nodes->AddObject(added, Comm::ObjectRef<Comm::Object>(made.get()), throw_off))
            return false;
        OS_LOG(log, Os::Log::Debug, "Server LogicalNode added at ID " << added.id);
        return true;
    }
    OS_LOG(log, Os::Log::Debug, "LogicalNode for server netnum " << netNumber << " found at object ID " << id.id);
    Comm::ObjectRef<Server> found(nodes->GetObject(id.id, throw_off).get());
    if (!found || found->showPath == path)
        return static_cast<bool>(found);
    found.clone();
    found->showPath = path;
    return nodes->UpdateObject(id.id, Comm::ObjectRef<Comm::Object>(found.get()), throw_off);
}

} // namespace

LogicalNodeId LogicalNodeArray::GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const
{
    Os::Key const hold = GetKey();
    Comm::ConstIterator<LogicalNode> node(Comm::ArrayRef(const_cast<LogicalNodeArray*>(this)));
    Comm::ObjectIsType<LogicalNode> const logical;
    while (node.next(logical, throw_off))
        if (node->CompareTag(nodeClass.GetType()) && node->userId.userNum == netNumber)
            return LogicalNodeId(node.GetId());
    return LogicalNodeId();
}

LogicalNodeArray::Monitor::Monitor(Comm::Array& array) : Comm::ObjectMonitor<LogicalNode>(array)
{
    Start();
}

bool LogicalNodeArray::Monitor::Match(Comm::ObjectRef<LogicalNode> const& node) const
{
    if (!node)
        return false;
    if (!Node::persistentData) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Node persistent data not set");
        return false;
    }
    if (Node::persistentData->userNum != node->userId.userNum)
        return false;
    if (!Node::constantData) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Node constant data not set");
        return false;
    }
    // Exactly the class the program runs as, not one derived from it.
    return Node::constantData->GetLogicalNodeClassId().GetType() == node->GetTypeCode_private();
}

LogicalNodeArray::LogicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database)
    : Comm::Array(schema, database), m_monitor(*this)
{}

Comm::SchemaRef LogicalNodeArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<LogicalSchema>(ArrayId);
    return schema;
}

namespace {

// The logical node's user id column of the identifiers (misc/lumadex_ids.h).
bool FillLogicalNodeUserIdColumn()
{
    LogicalNodeId::userIdColumn = [](unsigned int id, variant& cell) {
        qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
        if (!array)
            return;
        auto const* node = dynamic_cast<LogicalNode const*>(array->GetObject(id, throw_off).GetObject());
        if (node)
            cell.Set(node->userId);
    };
    return true;
}

[[maybe_unused]] bool const logicalNodeUserIdColumnFilled = FillLogicalNodeUserIdColumn();

} // namespace

qor::counted_ref<LogicalNodeArray> LogicalNodeArray::GetArray()
{
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<LogicalNodeArray>(
        dynamic_cast<LogicalNodeArray*>(Database::Get()->GetArray(ArrayId).get()));
}

} // namespace Lumadex
