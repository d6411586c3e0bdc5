#pragma once

#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

// The net number and name by which the show knows a piece of equipment; the
// net number is the one the equipment is configured with.
class UserIdentifier {
public:
    static constexpr xtti::type_code TypeCode = 2;

    UserIdentifier() = default;
    explicit UserIdentifier(unsigned int number, qor::gstring const& name = qor::gstring())
        : userNum(number), userName(name)
    {}

    bool operator==(UserIdentifier const&) const = default;

    unsigned int userNum = 0;
    qor::gstring userName;

    static xtti::member_map const member_list;
};

// Nothing for net number 0; else the number, then ": " and the name when
// there is one.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserIdentifier const& id);
qor::text_base<char>& operator<<(qor::text_base<char>& t, UserIdentifier const& id);
// The number; the rest of the line as the name only when ": " follows the
// digits at once, else the name is kept.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UserIdentifier& id);
qor::text_base<char>& operator>>(qor::text_base<char>& t, UserIdentifier& id);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserIdentifier);
