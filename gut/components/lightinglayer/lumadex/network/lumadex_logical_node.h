#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The net number and name by which the show knows a piece of equipment.
class UserIdentifier {
public:
    UserIdentifier() = default;
    explicit UserIdentifier(unsigned int number, qor::gstring const& name = qor::gstring())
        : userNum(number), userName(name)
    {}

    unsigned int userNum = 0;
    qor::gstring userName;

    static xtti::member_map const member_list;
};

// The show's record of one piece of equipment, of the class of its most
// derived type. Interim: the base and the show server's class; the console
// and processor classes come with the network-node model.
class LogicalNode : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 6;

    LogicalNode() = default;
    // Throws qor::invalid "Invalid Net Number" for net number 0.
    explicit LogicalNode(UserIdentifier const& id);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Whether the node is of the class or derives from it.
    virtual bool CompareTag(xtti::type_code code) const { return code == TypeCode; }

    UserIdentifier userId;
    unsigned int backingUpNodeNum = 0;
    qor::gstring notes;

    static xtti::member_map const member_list;
};

// The logical node of a show server, with the show it serves.
class Server : public LogicalNode {
public:
    static constexpr xtti::type_code TypeCode = 284;

    Server() = default;
    explicit Server(unsigned int netNumber) : LogicalNode(UserIdentifier(netNumber, L"Server")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || LogicalNode::CompareTag(code); }

    qor::gstring showDescription;
    qor::gstring showPath;

    static xtti::member_map const member_list;
};

using LogicalNodeRef = Comm::ObjectRef<LogicalNode>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserIdentifier);
XTTI_DECLARE(Lumadex::LogicalNode);
XTTI_DECLARE(Lumadex::Server);
