#include "qorlib/software_id.h"

#include "qorlib/literal.h"
#include "qorlib/stream.h"
#include "qorlib/text.h"

qor::ostream& operator<<(qor::ostream& s, software_id const& v)
{
    unsigned char const bytes[6] = {v.major, v.minor, v.patch, static_cast<unsigned char>(v.build >> 8),
                                    static_cast<unsigned char>(v.build), v.beta};
    s.write(bytes, sizeof bytes);
    return s;
}

qor::istream& operator>>(qor::istream& s, software_id& v)
{
    unsigned char bytes[6];
    s.read(bytes, sizeof bytes);
    // A short read leaves the version as it was; the stream's state tells.
    if (s.igood()) {
        v.major = bytes[0];
        v.minor = bytes[1];
        v.patch = bytes[2];
        v.build = static_cast<uint16_t>(bytes[3] << 8 | bytes[4]);
        v.beta = bytes[5];
    }
    return s;
}

namespace {

template <class T> qor::text_base<T>& Write(qor::text_base<T>& t, software_id const& v)
{
    t << "v" << unsigned{v.major} << "." << unsigned{v.minor} << "." << unsigned{v.patch};
    if (v.beta)
        t << " beta";
    return t << " (b " << unsigned{v.build} << ")";
}

template <class T> qor::text_base<T>& Read(qor::text_base<T>& t, software_id& v)
{
    static constexpr auto v_literal = qor::literal<T>("v");
    static constexpr auto dot = qor::literal<T>(".");
    static constexpr auto beta = qor::literal<T>("beta");
    static constexpr auto build = qor::literal<T>("(b");
    static constexpr auto close = qor::literal<T>(")");

    unsigned long n = 0;
    t >> v_literal.data() >> n;
    v.major = static_cast<uint8_t>(n);
    n = 0;
    t >> dot.data() >> n;
    v.minor = static_cast<uint8_t>(n);
    n = 0;
    t >> dot.data() >> n;
    v.patch = static_cast<uint8_t>(n);

    t._eatwhite();
    bool const is_beta = t.length() >= 4 && std::char_traits<T>::compare(t.c_str(), beta.data(), 4) == 0;
    if (is_beta)
        t.extract(4);
    v.beta = is_beta ? 1 : 0;

    t._eatwhite();
    n = 0;
    t >> build.data() >> n;
    v.build = static_cast<uint16_t>(n);
    t >> close.data();
    return t;
}

} // namespace

qor::text_base<char>& operator<<(qor::text_base<char>& t, software_id const& v) { return Write(t, v); }
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, software_id const& v) { return Write(t, v); }
qor::text_base<char>& operator>>(qor::text_base<char>& t, software_id& v) { return Read(t, v); }
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, software_id& v) { return Read(t, v); }
