#pragma once

#include "system/qorlib/simple_tree.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

#include <cstdint>

namespace Os::Diagnostics {

// The value at one node of the diagnostics tree.
struct Element {
    qor::string<char> value;
    // 1 is normal; 2 marks an alarm.
    std::uint16_t status = 1;
};

inline qor::ostream& operator<<(qor::ostream& s, Element const& e)
{
    s << e.value;
    s << static_cast<unsigned short>(e.status);
    return s;
}

inline qor::istream& operator>>(qor::istream& s, Element& e)
{
    unsigned short status = 1;
    s >> e.value;
    s >> status;
    e.status = status;
    return s;
}

// The text form shows the value only.
inline qor::text_base<char>& operator<<(qor::text_base<char>& t, Element const& e)
{
    if (!e.value.empty())
        t.append(e.value.c_str());
    return t;
}

using Tree = qor::simple_tree<Element, '!'>;

} // namespace Os::Diagnostics
