/*
 * Builds the record of this program and lists its members for the type system. The constructor
 * takes only the application's guid; the node data comes with a separate call to Initialize.
 */
#include "lightinglayer/lumadex/network/lumadex_physical_node.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"

namespace Lumadex {

Os::Log::Context const& PhysicalNodeLogContext()
{
    static Os::Log::Context const context("PhysicalNode", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

PhysicalNode::PhysicalNode()
{
    if (GutApplication* application = GutApplication::Get())
        guid = application->GetGuid();
}

void PhysicalNode::Initialize()
{
    // These are copies, so later changes to the process's data do not reach this record. A part
    // that is not set keeps its default.
    if (Node::persistentData)
        nodeData = *Node::persistentData.get();
    if (Node::constantData.get())
        constNodeData = *Node::constantData.get();
}

} // namespace Lumadex

using Lumadex::PhysicalNode;

xtti::member_map const PhysicalNode::member_list =
    XTTI_MEMBERS(PhysicalNode, XTTI_MEMBER(constNodeData, 296, 276), XTTI_MEMBER(nodeData, 295, 277),
                 XTTI_MEMBER(guid, 1149, 2442), XTTI_BASE(Comm::Object, 54, 285, L"Comm::Object"));

XTTI_CLASS(Lumadex_PhysicalNode, PhysicalNode, 297, "PhysicalNode", PhysicalNode::member_list, heap);
