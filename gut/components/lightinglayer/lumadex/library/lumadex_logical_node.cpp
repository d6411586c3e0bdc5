/*
 * Validates net numbers, matches logical nodes to physical ones, and registers the two node
 * classes with their members and labels.
 */
#include "lightinglayer/lumadex/library/lumadex_logical_node.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/qorlib/exception.h"

namespace Lumadex {

Os::Log::Context const& LogicalNodeLogContext()
{
    static Os::Log::Context const context("LogicalNode", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The check also covers ProcessorBox, whose constructor delegates here. Default construction
// bypasses it.
LogicalNode::LogicalNode(UserIdentifier const& id) : userId(id)
{
    if (id.userNum == 0)
        throw qor::invalid(L"Invalid Net Number");
}

// GetTypeCode_private is virtual, so the most derived class counts: a ProcessorBox matches type
// 281, not its base's 6, unlike CompareTag, which accepts both. A null node gives false.
bool LogicalNode::IsAssociated(Comm::ObjectRef<PhysicalNode> const& node) const
{
    return node && node->nodeData.userNum == userId.userNum &&
           node->constNodeData.GetLogicalNodeClassId().GetType() == GetTypeCode_private();
}

} // namespace Lumadex

using Lumadex::LogicalNode;
using Lumadex::ProcessorBox;

xtti::member_map const LogicalNode::member_list =
    XTTI_MEMBERS(LogicalNode, XTTI_MEMBER(userId, 2, 264), XTTI_MEMBER(backingUpNodeNum, 22, 6),
                 XTTI_MEMBER(notes, 27, 7), XTTI_BASE(Lumadex::ShowItem, 5, 9, L"ShowItem"));
xtti::member_map const ProcessorBox::member_list =
    XTTI_MEMBERS(ProcessorBox, XTTI_BASE(Lumadex::LogicalNode, 6, 245, L"LogicalNode"));

// The codes 6 and 281 repeat the classes' TypeCode constants and must change with them.
XTTI_CLASS(Lumadex_LogicalNode, LogicalNode, 6, "LogicalNode", LogicalNode::member_list, lifecycle);
XTTI_CLASS(Lumadex_ProcessorBox, ProcessorBox, 281, "ProcessorBox", ProcessorBox::member_list, lifecycle);

// The numbers 264, 6 and 7 are those given last for the members in member_list, and must stay
// equal to them.
xtti::data_label_reg LogicalNode_userId_label_reg(264, L"Node");
xtti::data_label_reg LogicalNode_backingUpNodeNum_label_reg(6, L"Backup for #");
xtti::data_label_reg LogicalNode_notes_label_reg(7, L"Show Notes");
