#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
#include "system/comm/store/comm_datastore_file.h"

namespace Lumadex {

namespace {

// The whole array is kept in one file of the show directory.
class LogicalSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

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
    static Os::Log::Context const logical("LogicalNode", *LumadexLogContext(), Os::Log::AllButDebug);
    static Os::Log::Context const context("Array", logical, Os::Log::AllButDebug);
    return context;
}

} // namespace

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

qor::counted_ref<LogicalNodeArray> LogicalNodeArray::GetArray()
{
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<LogicalNodeArray>(
        dynamic_cast<LogicalNodeArray*>(Database::Get()->GetArray(ArrayId).get()));
}

} // namespace Lumadex
