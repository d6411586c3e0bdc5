#pragma once

#include "system/xtti/glue.h"

namespace Lumadex {

// The class of a logical node, by the type code of its most derived class.
// An identifier of the node model that the trigger macros below it name too.
class LogicalNodeClassId {
public:
    LogicalNodeClassId() = default;
    explicit LogicalNodeClassId(xtti::type_code type) : m_type(type) {}

    xtti::type_code GetType() const { return m_type; }
    bool operator==(LogicalNodeClassId const& other) const { return m_type == other.m_type; }

    xtti::type_code m_type = 0;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LogicalNodeClassId);
