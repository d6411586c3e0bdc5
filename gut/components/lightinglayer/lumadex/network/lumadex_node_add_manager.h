#pragma once

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_node_add_request.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/comm/service/comm_service.h"
#include <cstdint>

namespace Comm {
class Database;
}

namespace Lumadex {

// The service, under the physical-node array's, through which a program
// that joins a show has the show server add its own physical node: the
// server checks that the record is the sender's, removes the sender's older
// records and adds the new one in one session.
//
// The sender is the guid the LAN framework validated for the TCP peer's
// address; nothing more authenticates it, which would take new behaviour of
// every peer.
class NodeAddManager : public Comm::Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 0;
    static constexpr unsigned short AddNodeCommand = NodeAddRequest::AddNodeCommand;
    // How long an added record may take to reach this node's array.
    static constexpr std::uint32_t ArrivalWaitMs = 1000;
    // An add that blocks its caller longer is logged.
    static constexpr std::uint64_t SlowAddMs = 500;

    explicit NodeAddManager(Comm::Database& database);

    bool Initialize(Task::Progress&) override { return true; }
    bool Finalize(Task::Progress&) override { return true; }

    // Client side: has the server add the node and waits for the record to
    // arrive here; the reference takes its id. False for a refusal, and when
    // the record did not arrive in time although the server may hold it:
    // the program's next add removes it by its guid.
    bool AddNode(Comm::object_reference& added, Comm::ObjectRef<PhysicalNode> const& node);
    // Server side: the handler of the add command, answering on the stream.
    bool ProcessAddNode(Net::Stream& stream, Gut::Guid const& sender);

private:
    NodeAddRequest::Result Add(Comm::ObjectRef<PhysicalNode> const& node, Gut::Guid const& sender,
                               Comm::object_reference& added);
    bool AddAndWait(Comm::object_reference& added, Comm::ObjectRef<PhysicalNode> const& node);

    Comm::Database& m_database;
    CommandFunctor<NodeAddManager> m_addFunc;
};

} // namespace Lumadex
