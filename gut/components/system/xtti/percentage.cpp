#include "system/xtti/percentage.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <cmath>

qor::ostream& operator<<(qor::ostream& s, Percentage const& p)
{
    return s << static_cast<unsigned int>(p.value);
}

qor::istream& operator>>(qor::istream& s, Percentage& p)
{
    unsigned int raw = 0;
    s >> raw;
    if (s.igood())
        p.value = raw;
    return s;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Percentage const& p)
{
    return text << static_cast<unsigned int>(p.value >> 16) << L"%";
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Percentage& p)
{
    double percent = 0;
    text >> percent;
    p.value = static_cast<std::uint32_t>(std::llround(percent * 65536.0));
    return text;
}
