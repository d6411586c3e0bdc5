#pragma once

// The show's records of its equipment: one logical node per piece, of the
// class of its most derived type, stored in array 29. The base, the rack
// processor unit and the DMX processor (lumadex_output_box.h) sit here, below
// the node model of network/, because the patch reads and fills the DMX
// processors; the other classes are network/'s (lumadex_show_nodes.h).

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/library/lumadex_user_identifier.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

class LogicalNode : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 6;

    LogicalNode() = default;
    // Throws qor::invalid "Invalid Net Number" for net number 0.
    explicit LogicalNode(UserIdentifier const& id);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Whether the node is of the class or derives from it.
    virtual bool CompareTag(xtti::type_code code) const { return code == TypeCode; }

    // Whether the program behind the physical node is this node: its net
    // number and exactly this class.
    bool IsAssociated(Comm::ObjectRef<PhysicalNode> const& node) const;

    UserIdentifier userId;
    unsigned int backingUpNodeNum = 0;
    qor::gstring notes;

    static xtti::member_map const member_list;
};

// The common base of the rack processor units; it adds nothing.
class ProcessorBox : public LogicalNode {
public:
    static constexpr xtti::type_code TypeCode = 281;

    ProcessorBox() = default;
    explicit ProcessorBox(UserIdentifier const& id) : LogicalNode(id) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || LogicalNode::CompareTag(code); }

    static xtti::member_map const member_list;
};

using LogicalNodeRef = Comm::ObjectRef<LogicalNode>;

// "LogicalNode" below "Lumadex".
Os::Log::Context const& LogicalNodeLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LogicalNode);
XTTI_DECLARE(Lumadex::ProcessorBox);
