#pragma once

#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

// The class of a logical node, by the type code of its most derived class.
// An identifier of the node model that the trigger macros below it name too.
class LogicalNodeClassId {
public:
    LogicalNodeClassId() = default;
    explicit LogicalNodeClassId(xtti::type_code type) : m_type(type) {}

    xtti::type_code GetType() const { return m_type; }
    bool operator==(LogicalNodeClassId const& other) const { return m_type == other.m_type; }

    // The display name of a node class, else the registered type name;
    // throws xtti::unknown for a code nobody registered.
    qor::gstring ToString() const;
    // Sets the code of a display name ("Unassigned Type" is 0); any other
    // text, registered type names included, sets 0 and gives false.
    bool FromString(qor::gstring const& name);

    xtti::type_code m_type = 0;

    static xtti::member_map const member_list;
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, LogicalNodeClassId const& id);
qor::text_base<char>& operator<<(qor::text_base<char>& t, LogicalNodeClassId const& id);
// The rest of the line, leading white space skipped, as a display name.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, LogicalNodeClassId& id);
qor::text_base<char>& operator>>(qor::text_base<char>& t, LogicalNodeClassId& id);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LogicalNodeClassId);
