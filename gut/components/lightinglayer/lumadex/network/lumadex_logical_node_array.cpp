/*
 * Keeps the show's logical nodes and links them to running equipment. Lookups match a node by
 * class and net number; those by guid first ask the physical node array for that pair. When a
 * server sets up its data, the schema makes sure the server has a node of its own with the current
 * show path. A monitor tracks the node this program runs as, and updates and removals of that node
 * take their id from it. Such edits join a caller's session, or get one of their own that is
 * committed at once.
 */
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_node_lookup.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/messaging/message_types.h"
#include "system/xtti/variant.h"
#include "task/progress/NullProgress.h"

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

    // SchemaRef takes a non-const schema, hence the cast in this const method. The array made here
    // is a LogicalNodeArray, which the casts in Initialize and GetArray count on.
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
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static Os::Log::Context const context("Array", LogicalNodeLogContext(), Os::Log::AllButDebug);
    return context;
}

bool LogicalSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = LogicalArrayLogContext();
    // Without persistent data there is no net number to look for; this counts as success, so setup
    // goes on.
    if (!Node::persistentData) {
        OS_LOG(log, Os::Log::Information, "Node persistent data not found, skipping");
        return true;
    }
    Comm::ArrayRef const array = server.GetArray(LogicalNodeArray::ArrayId);
    // The cast gives null for a missing array as well as for one of another class, so one test
    // covers both.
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
        // The identifier is read only when a node has to be made; a node already there keeps its
        // description. An invalid one ends the setup before anything is added.
        ShowIdentifier const identifier = ShowIdentifier::Get(path.c_str());
        if (!identifier.IsValid()) {
            OS_LOG(log, Os::Log::Error, "Ident file for show " << path.c_str() << " not found");
            return false;
        }
        Comm::ObjectRef<Server> made(new Server(netNumber));
        made->showPath = path;
        made->showDescription = identifier.GetDescription();
        // The invalid id asks the array to choose one; the log line below reports what it chose.
        Comm::object_reference added;
        added.id = Comm::invalid_object_id;
        if (!nodes->AddObject(added, Comm::ObjectRef<Comm::Object>(made.get()), throw_off))
            return false;
        OS_LOG(log, Os::Log::Debug, "Server LogicalNode added at ID " << added.id);
        return true;
    }
    OS_LOG(log, Os::Log::Debug, "LogicalNode for server netnum " << netNumber << " found at object ID " << id.id);
    Comm::ObjectRef<Server> found(nodes->GetObject(id.id, throw_off).get());
    // With the path unchanged nothing is written, so opening the show again in the same place
    // makes no edit. An object that is gone or is not a Server gives false.
    if (!found || found->showPath == path)
        return static_cast<bool>(found);
    // Gives this reference an object of its own before the write, so that the new path reaches the
    // array through UpdateObject and not by changing the stored object in place.
    found.clone();
    found->showPath = path;
    return nodes->UpdateObject(id.id, Comm::ObjectRef<Comm::Object>(found.get()), throw_off);
}

} // namespace

// The class test also accepts derived classes: a search for class 6 finds a Server, whose code is
// 284, but a search for 284 does not find a plain LogicalNode. The first match ends the search,
// and its id comes back through the first argument.
LogicalNodeRef LogicalNodeArray::GetNode(LogicalNodeId& id, LogicalNodeClassId const& nodeClass,
                                         unsigned int const& netNumber) const
{
    return FindFirstNode<LogicalNode>(*this, id.id, [&](LogicalNode const& node) {
        return node.CompareTag(nodeClass.GetType()) && node.userId.userNum == netNumber;
    });
}

LogicalNodeRef LogicalNodeArray::GetNode(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const
{
    LogicalNodeId id;
    return GetNode(id, nodeClass, netNumber);
}

// The found node is dropped and just its id kept. With no match the id is the invalid one, which
// Initialize tests for.
LogicalNodeId LogicalNodeArray::GetNodeId(LogicalNodeClassId const& nodeClass, unsigned int const& netNumber) const
{
    LogicalNodeId id;
    GetNode(id, nodeClass, netNumber);
    return id;
}

LogicalNodeRef LogicalNodeArray::GetNode(LogicalNodeId& id, Comm::ConstObjectRef<PhysicalNode> const& node) const
{
    // An empty node returns at once and leaves the caller's id untouched.
    if (!node)
        return {};
    return GetNode(id, node->constNodeData.GetLogicalNodeClassId(), node->nodeData.userNum);
}

LogicalNodeRef LogicalNodeArray::GetNode(Comm::ConstObjectRef<PhysicalNode> const& node) const
{
    LogicalNodeId id;
    return GetNode(id, node);
}

// Three node types share the console class. The result 0 means that the type has no logical class,
// and the guid lookup tests for it.
xtti::type_code LogicalNodeArray::NodeTypeClass(Gut::NodeType type)
{
    switch (type) {
    case ::Launcher:
    case ::Critical:
    case ::Desktop:
        return ConsoleClient::TypeCode;
    // The leading :: picks the node type; a bare Server would name the class in this namespace.
    case ::Server:
        return Server::TypeCode;
    case ::OB:
        return OutputBox::TypeCode;
    case ::IOP:
        return IOBox::TypeCode;
    default:
        return 0;
    }
}

LogicalNodeRef LogicalNodeArray::GetNode(LogicalNodeId& id, Gut::Guid const& guid) const
{
    qor::counted_ref<PhysicalNodeArray> const physical = PhysicalNodeArray::GetArray();
    if (!physical) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Physical node array not found");
        id = LogicalNodeId();
        return {};
    }
    // A physical node that is known supplies the class and the net number it has now. The guid's
    // own type and index serve as a fallback: type OB with index 3 then looks for OutputBox number
    // 3.
    if (Comm::ObjectRef<PhysicalNode> const node = physical->GetNode(guid))
        return GetNode(id, Comm::ConstObjectRef<PhysicalNode>(node));
    xtti::type_code const nodeClass = NodeTypeClass(guid.GetNodeType());
    if (!nodeClass) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Debug, "Unknown node type for " << guid.GetTextName(true).c_str());
        id = LogicalNodeId();
        return {};
    }
    return GetNode(id, LogicalNodeClassId(nodeClass), guid.GetNodeIndex());
}

LogicalNodeRef LogicalNodeArray::GetNode(Gut::Guid const& guid) const
{
    LogicalNodeId id;
    return GetNode(id, guid);
}

// The way back from a logical node to the equipment: the node's exact class and net number select
// the physical node. An empty guid means that the node, the array or a matching physical node was
// not found.
Gut::Guid LogicalNodeArray::GetGuid(LogicalNodeId const& id)
{
    LogicalNodeRef const node(GetObject(id.id, throw_off).get());
    if (!node)
        return {};
    qor::counted_ref<PhysicalNodeArray> const physical = PhysicalNodeArray::GetArray();
    if (!physical) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Physical node array not found");
        return {};
    }
    Comm::ObjectRef<PhysicalNode> const running =
        physical->GetNode(LogicalNodeClassId(node->GetTypeCode_private()), node->userId.userNum);
    return running ? running->guid : Gut::Guid();
}

bool LogicalNodeArray::SetMyNodeId(LogicalNodeId const& id)
{
    Os::Log::Context const& log = LogicalArrayLogContext();
    OS_LOG(log, Os::Log::Information, "Setting my logical node ID to " << id.id);
    // Setting the id already followed does not restart the monitor.
    if (id.id != m_monitor.GetFollowedId()) {
        m_monitor.SetFollowedId(id.id);
        m_monitor.Start();
    }
    // The invalid id means following no node, which is a valid request and not a failure.
    if (id.id == Comm::invalid_object_id)
        return true;
    // The node followed before must not stand in for an id the array lacks.
    if (!LogicalNodeRef(GetObject(id.id, throw_off).get())) {
        m_monitor.FollowAbsent(id.id);
        OS_LOG(log, Os::Log::Error, "Node object not found for ID " << id.id);
        return false;
    }
    // The array holds the object, but success also needs the monitor to have a node.
    return static_cast<bool>(GetMyNode());
}

unsigned int LogicalNodeArray::MyNodeIdOrError() const
{
    unsigned int const id = GetMyNodeId();
    if (id == Comm::invalid_object_id)
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Local logical node is null");
    return id;
}

bool LogicalNodeArray::AddMyNode(LogicalNodeRef const& node, Comm::EditSession& session)
{
    // A node of another net number or class is refused here, before it reaches the session.
    // Committing is left to the caller.
    if (!m_monitor.Match(node)) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Node does not match local criteria");
        return false;
    }
    Comm::object_reference added;
    added.id = Comm::invalid_object_id;
    return session.AddObject(ArrayId, added, Comm::ObjectRef<Comm::Object>(node.get()), throw_off);
}

bool LogicalNodeArray::UpdateMyNode(LogicalNodeRef const& node, Comm::EditSession& session)
{
    // The id comes from the monitor, not from the node passed in. With no local node the session
    // is not touched.
    unsigned int const id = MyNodeIdOrError();
    return id != Comm::invalid_object_id &&
           session.UpdateObject(ArrayId, id, Comm::ObjectRef<Comm::Object>(node.get()), throw_off);
}

bool LogicalNodeArray::RemoveMyNode(Comm::EditSession& session)
{
    unsigned int const id = MyNodeIdOrError();
    return id != Comm::invalid_object_id && session.RemoveObject(ArrayId, id, throw_off);
}

// Runs one change in a session that lives for this call. If the change reports false, the commit
// is skipped and the result is false; a failed commit gives false too.
template <class Change>
bool LogicalNodeArray::CommitOwn(Change const& change)
{
    Comm::EditSession session(m_database);
    return change(session) && session.Commit(throw_off, Task::NullProgress);
}

bool LogicalNodeArray::AddMyNode(LogicalNodeRef const& node)
{
    return CommitOwn([&](Comm::EditSession& session) { return AddMyNode(node, session); });
}

bool LogicalNodeArray::UpdateMyNode(LogicalNodeRef const& node)
{
    return CommitOwn([&](Comm::EditSession& session) { return UpdateMyNode(node, session); });
}

bool LogicalNodeArray::RemoveMyNode()
{
    return CommitOwn([&](Comm::EditSession& session) { return RemoveMyNode(session); });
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
    // The number is compared before the constant data is looked at, so nodes of other equipment
    // are turned down without logging an error about missing constant data.
    if (Node::persistentData->userNum != node->userId.userNum)
        return false;
    if (!Node::constantData) {
        OS_LOG(LogicalArrayLogContext(), Os::Log::Error, "Node constant data not set");
        return false;
    }
    // Exactly the class the program runs as, not one derived from it.
    return Node::constantData->GetLogicalNodeClassId().GetType() == node->GetTypeCode_private();
}

void LogicalNodeArray::Monitor::FollowAbsent(Comm::ObjectId id)
{
    // An empty entry under the id tells the node followed so far gone.
    SetFollowedId(id);
    // With no node held there is nothing to let go, and following the id is enough.
    if (!GetObject())
        return;
    Comm::ObjectMap gone;
    gone[id] = Comm::ObjectRef<Comm::Object>();
    FindObject(gone);
    // Set once more so that the monitor follows this id whatever FindObject did with it on seeing
    // the empty entry.
    SetFollowedId(id);
}

// The monitor starts while this constructor runs; it can be given the array because the
// Comm::Array base is built before the members.
LogicalNodeArray::LogicalNodeArray(Comm::SchemaRef const& schema, Comm::Database& database)
    : Comm::Array(schema, database), m_database(database), m_monitor(*this)
{}

Comm::SchemaRef LogicalNodeArray::GetSchema()
{
    // Made on the first call and shared by later ones.
    static Comm::SchemaRef const schema = MakeShowSchema<LogicalSchema>(ArrayId);
    return schema;
}

namespace {

// The logical node's user id column of the identifiers (misc/lumadex_ids.h).
bool FillLogicalNodeUserIdColumn()
{
    // Installs the function that fills the column. With no show, or no node under the id, it
    // returns without touching the cell.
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

// Exists for its initializer, which installs the column function when the program's static objects
// are set up.
[[maybe_unused]] bool const logicalNodeUserIdColumnFilled = FillLogicalNodeUserIdColumn();

} // namespace

qor::counted_ref<LogicalNodeArray> LogicalNodeArray::GetArray()
{
    // Tested first because the next step dereferences the show's database. The result is also
    // empty when the array is missing or of another class, so callers test it before use.
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<LogicalNodeArray>(
        dynamic_cast<LogicalNodeArray*>(Database::Get()->GetArray(ArrayId).get()));
}

} // namespace Lumadex
