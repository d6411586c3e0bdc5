#include "system/qorlib/circ.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

bool circ::IsWrap(unsigned long a, unsigned long b) const
{
    uint32_t const x = static_cast<uint32_t>(a);
    uint32_t const y = static_cast<uint32_t>(b);
    uint32_t const distance = x > y ? x - y : y - x;
    // Exactly 2^31 apart has no nearer side; the plain order stands, so the
    // order stays antisymmetric.
    return distance > 0x80000000u;
}

qor::ostream& operator<<(qor::ostream& s, circ const& c)
{
    uint32_t const v = c;
    unsigned char bytes[4];
    qor::put_be32(bytes, 0, v);
    s.write(bytes, sizeof bytes);
    return s;
}

qor::istream& operator>>(qor::istream& s, circ& c)
{
    unsigned char bytes[4];
    s.read(bytes, sizeof bytes);
    // A short read leaves the counter as it was; the stream's state tells.
    if (s.igood())
        c = circ(qor::get_be32(bytes, 0));
    return s;
}

namespace {

template <class T>
qor::text_base<T>& Read(qor::text_base<T>& t, circ& c)
{
    unsigned long v = 0;
    t >> v;
    c = circ(static_cast<uint32_t>(v));
    return t;
}

} // namespace

qor::text_base<char>& operator<<(qor::text_base<char>& t, circ const& c)
{
    return t << uint32_t{c};
}
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, circ const& c)
{
    return t << uint32_t{c};
}
qor::text_base<char>& operator>>(qor::text_base<char>& t, circ& c)
{
    return Read(t, c);
}
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, circ& c)
{
    return Read(t, c);
}
