/*
 * Lets a program have the show server add its physical node record. On the client, AddNode times
 * AddAndWait, which calls Add directly when this process is the server and otherwise sends the
 * request over TCP and reads the reply; either way it then waits for the record in the local
 * array. On the server, ProcessAddNode reads the request, runs Add and writes the answer. Add
 * replaces the sender's older records with the new one in a single edit session.
 */
#include "lightinglayer/lumadex/network/lumadex_node_add_manager.h"

#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "system/net/stream.h"
#include "system/os/osclock.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

namespace Lumadex {

namespace {

Os::Log::Context const& AdderLogContext()
{
    static Os::Log::Context const context("Adder", PhysicalNodeLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

NodeAddManager::NodeAddManager(Comm::Database& database)
    : Comm::Service(ServiceId, L"Physical Node Add Manager", nullptr), m_database(database),
      m_addFunc(this, &NodeAddManager::ProcessAddNode)
{
    // Called for its side effect: the static log context is made at construction instead of at the
    // first add that logs.
    AdderLogContext();
    Trap(!RegisterCommand(AddNodeCommand, m_addFunc));
}

bool NodeAddManager::AddNode(Comm::object_reference& added, Comm::ObjectRef<PhysicalNode> const& node)
{
    if (!node) {
        OS_LOG(AdderLogContext(), Os::Log::Error, "Cannot add null physical node");
        return false;
    }
    Os::ClockMs const start = Os::MonotonicClock().Now();
    bool const arrived = AddAndWait(added, node);
    Os::ClockMs const took = Os::MonotonicClock().Now() - start;
    // Strictly greater: an add of 500 ms stays silent, one of 501 ms is logged, whether it
    // succeeded or not.
    if (took > SlowAddMs)
        OS_LOG(AdderLogContext(), Os::Log::Warning,
               "Adding the physical node took " << took << " ms" << (arrived ? "" : " and failed"));
    return arrived;
}

bool NodeAddManager::AddAndWait(Comm::object_reference& added, Comm::ObjectRef<PhysicalNode> const& node)
{
    Gut::Guid const server = m_database.GetServerId();
    Comm::object_reference reply;
    if (server == ZubNet::GetGuid()) {
        // The server's own node: its LAN framework never hears this
        // process's own connections as a validated sender's, so the add runs
        // here as the command would run it.
        if (Add(node, server, reply) != NodeAddRequest::Added)
            return false;
    } else {
        ZubNet::TcpStream stream(*ZubNet::Get());
        Header(stream);
        NodeAddRequest::WriteRequest(stream, node);
        stream.EndMessage();
        // ReadAdded starts at the object id, so the 16-bit result that WriteReply puts first must
        // already be consumed when Transact returns. The reply is read only after a Success.
        if (Transact(server, stream, Task::NullProgress) != Success || !NodeAddRequest::ReadAdded(stream, reply))
            return false;
    }
    // Set before the wait, so the caller has the id even when the record does not arrive in time.
    // The failures above leave the caller's reference as it was.
    added = reply;
    Comm::ArrayRef const array = m_database.GetArray(PhysicalNodeArray::ArrayId);
    return array && array->GetObject(added.id, ArrivalWaitMs, throw_off);
}

bool NodeAddManager::ProcessAddNode(Net::Stream& stream, Gut::Guid const& sender)
{
    Comm::object_reference added;
    std::wstring failure;
    Comm::ObjectRef<PhysicalNode> const node = NodeAddRequest::ReadNode(stream, &failure);
    // Stands when reading the request set a failure text; Add is then not called. A node that is
    // merely missing or out of bounds leaves the text empty, so Add runs and answers InvalidNode.
    NodeAddRequest::Result result = NodeAddRequest::ServerFailed;
    if (failure.empty())
        result = Add(node, sender, added);
    else
        OS_LOG(AdderLogContext(), Os::Log::Error,
               "Add-node request from " << sender.GetTextName(true).c_str()
                                        << " could not be read: " << qor::string<char>(failure.c_str()).c_str());
    // A reply is written for refusals and failures too. The return value tells whether the reply
    // was committed, not whether the node was added.
    stream.BeginMessage();
    NodeAddRequest::WriteReply(stream, result, added);
    stream.EndMessage();
    return stream.ocommit();
}

NodeAddRequest::Result NodeAddManager::Add(Comm::ObjectRef<PhysicalNode> const& node, Gut::Guid const& sender,
                                           Comm::object_reference& added)
{
    Os::Log::Context const& log = AdderLogContext();
    qor::string<char> const name = sender.GetTextName(true);
    // A peer's refusals are its own fault, not this server's.
    if (!node) {
        OS_LOG(log, Os::Log::Warning, "Invalid node");
        return NodeAddRequest::InvalidNode;
    }
    // The loop below removes records by the sender's guid. This equality ensures that the record
    // added afterwards carries the same guid as those it replaces.
    if (node->guid != sender) {
        OS_LOG(log, Os::Log::Warning, "Node guid mismatch");
        return NodeAddRequest::GuidMismatch;
    }
    Comm::ArrayRef const array = m_database.GetArray(PhysicalNodeArray::ArrayId);
    if (!array) {
        OS_LOG(log, Os::Log::Error, "Physical node array not found");
        return NodeAddRequest::ServerFailed;
    }
    OS_LOG(log, Os::Log::Debug, "Adding physical node for " << name.c_str());
    // The removals and the add share this session and its one Commit; each failure below returns
    // before reaching it.
    Comm::EditSession session(m_database);
    Comm::ObjectMap snapshot;
    // The loop walks a copy of the cache, not the array's own map, while objects are being
    // removed.
    array->GetCache(snapshot);
    for (auto const& [id, object] : snapshot) {
        auto const* old = dynamic_cast<PhysicalNode const*>(object.get());
        // The loop goes on after a removal, because several old records may carry the guid. With
        // the sender's records at ids 3 and 7 and another program's at 5, 3 and 7 are removed and
        // 5 stays.
        if (!old || old->guid != sender)
            continue;
        if (!session.RemoveObject(PhysicalNodeArray::ArrayId, id, throw_off)) {
            OS_LOG(log, Os::Log::Error, "Remove of node " << name.c_str() << " failed");
            return NodeAddRequest::ServerFailed;
        }
        OS_LOG(log, Os::Log::Debug, "Old node " << name.c_str() << " removed");
    }
    Comm::object_reference fresh;
    if (!session.AddObject(PhysicalNodeArray::ArrayId, fresh, Comm::ObjectRef<Comm::Object>(node.get()), throw_off)) {
        OS_LOG(log, Os::Log::Error, "Add of node " << name.c_str() << " failed");
        return NodeAddRequest::ServerFailed;
    }
    if (!session.Commit(throw_off, Task::NullProgress)) {
        OS_LOG(log, Os::Log::Error, "Commit of node " << name.c_str() << " failed");
        return NodeAddRequest::ServerFailed;
    }
    OS_LOG(log, Os::Log::Debug, "Node " << name.c_str() << " added at ID " << fresh.id);
    // Handed out only after the commit, so no failure result comes with a new reference.
    added = fresh;
    return NodeAddRequest::Added;
}

} // namespace Lumadex
