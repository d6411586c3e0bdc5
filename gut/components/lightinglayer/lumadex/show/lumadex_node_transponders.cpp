/*
 * Reacts to changes of network nodes. The logical transponder turns a node's presence into its set
 * or reset state. The physical one filters for this machine's own node, posts a message to itself,
 * and on its arrival Apply saves the node's settings and, if the user number or port differs from
 * the running one, sends the program back to the LAN stage.
 */
#include "lightinglayer/lumadex/show/lumadex_node_transponders.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/globals.h"
#include "zubnet/framework/zubnet.h"

namespace Lumadex {

namespace {

constexpr Gut::TargettedMessageType node_changed = 1;
// The LAN stage a changed port or user number sends the program back to.
constexpr unsigned int lan_stage = 40;

} // namespace

LogicalTransponder s_trLogical;
PhysicalTransponder s_trPhysical;

Os::Log::Context const& PhysicalTransponderLogContext()
{
    static Os::Log::Context const context("PhysicalTransponder", *LumadexLogContext(), Os::Log::All);
    return context;
}

void LogicalTransponder::rxLogicalNodeChange(Gut::Signal const& signal)
{
    // The handler must be connected to the logical node monitor alone; a signal of another type is
    // trapped.
    auto const* p = dynamic_cast<Comm::ObjectMonitor<LogicalNode>::ChangeSignal const*>(&signal);
    Trap(!p);
    if (p->after)
        Set();
    else
        Reset();
}

void PhysicalTransponder::rxPhysicalNodeChange(Comm::ObjectMap const& changes)
{
    qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray();
    if (!array || changes.find(array->GetMyNodeId()) == changes.end())
        return;
    // Apply runs later, from HandleMessage, and reads the node as it is by then, so after several
    // quick changes the latest values count.
    Os::Post(Gut::TargettedMessage(*this, node_changed, 0), Self);
}

bool PhysicalTransponder::HandleMessage(Gut::Message const& message)
{
    // Messages of another kind or for another handler are declined by returning false.
    if (message.GetMID() != Gut::MID_TARGET_EVENT || Gut::TargettedMessage::GetHandler(message) != this)
        return false;
    Apply();
    return true;
}

void PhysicalTransponder::Apply()
{
    Os::Log::Context const& log = PhysicalTransponderLogContext();
    qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray();
    if (!array)
        return;
    Comm::ObjectRef<PhysicalNode> const node = array->GetMyNode();
    if (!node) {
        OS_LOG(log, Os::Log::Debug, "Physical node has been removed");
        return;
    }
    // Works on a copy, so the port correction below does not alter the node itself.
    PersistentNodeData edited = node->nodeData;
    // A session port of 0 names no port: the node keeps the one it has.
    if (edited.portNum == 0) {
        OS_LOG(log, Os::Log::Error, "Port number 0 refused");
        // Prefers the saved port; without saved settings it takes the port in use now.
        edited.portNum = Node::persistentData ? Node::persistentData->portNum : ZubNet::Get()->GetPort();
    }
    // Unchanged settings cause no file write. The data in memory is updated first, because that
    // same object is what gets written; if the write fails, the error is logged and the new
    // settings still apply to this run.
    if (Node::persistentData && !Node::persistentData->IsSameAs(edited)) {
        OS_LOG(log, Os::Log::Debug, "Saving physical node persistent settings");
        *Node::persistentData = edited;
        Comm::ObjectFile const& file = Node::persistentDataFile;
        Comm::ObjectRef<Comm::Object> const record(Node::persistentData.get());
        // The file holds the node's PIN: its owner alone may read it.
        if (!Comm::ObjectFile::WriteObject(record, file.GetPath(), file.GetDatabase(), file.IsText(),
                                           file.GetFileVersion(), throw_off, false, Comm::ObjectFile::PrivateFileMode))
            OS_LOG(log, Os::Log::Error, "Cannot save the node settings");
    }
    GutApplication* application = GutApplication::Get();
    unsigned int const index = application->GetNodeIndex();
    // With both user number and port unchanged nothing is restarted. For example, user number 5 on
    // index 5 with the same port returns here, while user number 6 sets the index first and then
    // changes the stage. A port that changes along with the number needs no step of its own, as
    // the same stage change follows.
    if (edited.userNum == index) {
        unsigned int const port = ZubNet::Get()->GetPort();
        if (edited.portNum == port)
            return;
        OS_LOG(log, Os::Log::Debug, "Port number change from " << port << " to " << edited.portNum);
    } else {
        OS_LOG(log, Os::Log::Debug, "Node index change from " << index << " to " << edited.userNum);
        application->SetNodeIndex(edited.userNum);
    }
    Os::ChangeState(lan_stage);
}

} // namespace Lumadex
