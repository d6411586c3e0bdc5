/*
 * Refuses net number 0 when a logical node is built from an identifier, and gives the type system
 * the field lists of the identifier, the node and the server. Server names LogicalNode as its base
 * and LogicalNode names ShowItem, so inherited fields are not listed again.
 */
#include "lightinglayer/lumadex/network/lumadex_logical_node.h"

#include "system/qorlib/exception.h"

namespace Lumadex {

LogicalNode::LogicalNode(UserIdentifier const& id) : userId(id)
{
    // A default-built identifier has number 0 and is refused here; the node's default constructor
    // makes no such test.
    if (id.userNum == 0)
        throw qor::invalid(L"Invalid Net Number");
}

} // namespace Lumadex

using Lumadex::LogicalNode;
using Lumadex::UserIdentifier;

xtti::member_map const UserIdentifier::member_list =
    XTTI_MEMBERS(UserIdentifier, XTTI_MEMBER(userNum, 22, 1), XTTI_MEMBER(userName, 27, 2));
xtti::member_map const LogicalNode::member_list =
    XTTI_MEMBERS(LogicalNode, XTTI_MEMBER(userId, 2, 264), XTTI_MEMBER(backingUpNodeNum, 22, 6),
                 XTTI_MEMBER(notes, 27, 7), XTTI_BASE(Lumadex::ShowItem, 5, 9, L"ShowItem"));
xtti::member_map const Lumadex::Server::member_list =
    XTTI_MEMBERS(Lumadex::Server, XTTI_MEMBER(showDescription, 27, 1022), XTTI_MEMBER(showPath, 27, 1023),
                 XTTI_BASE(Lumadex::LogicalNode, 6, 248, L"LogicalNode"));

XTTI_CLASS(Lumadex_UserIdentifier, UserIdentifier, 2, "UserIdentifier", UserIdentifier::member_list, lifecycle,
           class_compare);
XTTI_CLASS(Lumadex_LogicalNode, LogicalNode, 6, "LogicalNode", LogicalNode::member_list, lifecycle);
XTTI_CLASS(Lumadex_Server, Lumadex::Server, 284, "Server", Lumadex::Server::member_list, lifecycle);
