#pragma once

#include "lightinglayer/lumadex/network/lumadex_node_data.h"
#include "system/comm/object/comm_object.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's record of one program running on the LAN: what it is, the
// settings it keeps for itself and its LAN identity. Replicated to every
// node and never stored. Interim: the user logged in and the active devices
// come with the network-node model.
class PhysicalNode : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 297;

    // Default data, the application's guid.
    PhysicalNode();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Takes this machine's data from the process's own records, where set.
    void Initialize();

    ConstantNodeData constNodeData;
    PersistentNodeData nodeData;
    Gut::Guid guid;

    static xtti::member_map const member_list;
};

// "PhysicalNode" below "Lumadex".
Os::Log::Context const& PhysicalNodeLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PhysicalNode);
