/*
 * Converts a software version between its fields and three outside forms: six bytes in a binary
 * stream, text in a text_base of either character type, and a QString. The text_base form carries
 * the beta mark, while the QString form has only the four numbers. The QString reader checks every
 * literal and range and changes the version only when all of it matched; the text_base reader
 * assigns field by field as it goes.
 */
#include "system/qorlib/software_id.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/literal.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QByteArray>
#include <QString>

#include <cctype>

qor::ostream& operator<<(qor::ostream& s, software_id const& v)
{
    // Bytes 3 and 4 are placeholders that put_be16 fills with the build number; the reader below
    // must use the same offsets.
    unsigned char bytes[6] = {v.major, v.minor, v.patch, 0, 0, v.beta};
    qor::put_be16(bytes, 3, v.build);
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
        v.build = qor::get_be16(bytes, 3);
        v.beta = bytes[5];
    }
    return s;
}

namespace {

// Gives "v1.2.3 beta (b 45)", or "v1.2.3 (b 45)" without the mark. The braces around each number
// allow only widening to unsigned.
template <class T>
qor::text_base<T>& Write(qor::text_base<T>& t, software_id const& v)
{
    t << "v" << unsigned{v.major} << "." << unsigned{v.minor} << "." << unsigned{v.patch};
    if (v.beta)
        t << " beta";
    return t << " (b " << unsigned{v.build} << ")";
}

template <class T>
qor::text_base<T>& Read(qor::text_base<T>& t, software_id& v)
{
    static constexpr auto v_literal = qor::literal<T>("v");
    static constexpr auto dot = qor::literal<T>(".");
    static constexpr auto beta = qor::literal<T>("beta");
    static constexpr auto build = qor::literal<T>("(b");
    static constexpr auto close = qor::literal<T>(")");

    unsigned long n = 0;
    t >> v_literal.data() >> n;
    v.major = static_cast<uint8_t>(n);
    // Cleared before each number, so that an extraction that stores nothing yields 0 and not the
    // previous field.
    n = 0;
    t >> dot.data() >> n;
    v.minor = static_cast<uint8_t>(n);
    n = 0;
    t >> dot.data() >> n;
    v.patch = static_cast<uint8_t>(n);

    t._eatwhite();
    // Compared without consuming, because the mark is optional and "(b" may stand here instead.
    // The length test comes first to keep the comparison inside the text.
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

qor::text_base<char>& operator<<(qor::text_base<char>& t, software_id const& v)
{
    return Write(t, v);
}
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, software_id const& v)
{
    return Write(t, v);
}
qor::text_base<char>& operator>>(qor::text_base<char>& t, software_id& v)
{
    return Read(t, v);
}
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, software_id& v)
{
    return Read(t, v);
}

QString software_id::toString() const
{
    return QStringLiteral("v%1.%2.%3 (b %4)")
        .arg(unsigned{major})
        .arg(unsigned{minor})
        .arg(unsigned{patch})
        .arg(unsigned{build});
}

namespace {

// A reader over the ASCII form that remembers the first mismatch.
class Reader {
public:
    // Keeps a pointer into the array, which must outlive the reader. The array's terminating zero
    // matches no literal character, blank or digit, so it stops each loop.
    explicit Reader(QByteArray const& text) : m_p(text.constData()) {}

    bool Literal(char const* s)
    {
        for (; *s; ++s, ++m_p)
            if (*m_p != *s)
                return false;
        return true;
    }

    // White space, then at least one decimal digit; false when the number is
    // missing or exceeds limit.
    bool Number(unsigned limit, unsigned& out)
    {
        while (*m_p && std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        if (!std::isdigit(static_cast<unsigned char>(*m_p)))
            return false;
        unsigned long value = 0;
        for (; std::isdigit(static_cast<unsigned char>(*m_p)); ++m_p) {
            value = value * 10 + static_cast<unsigned>(*m_p - '0');
            // Checked after each digit, so a long run of digits cannot overflow: with limit 255,
            // "256" goes 2, 25, 256 and fails.
            if (value > limit)
                return false;
        }
        out = static_cast<unsigned>(value);
        return true;
    }

private:
    char const* m_p;
};

} // namespace

bool software_id::fromString(QString const& text)
{
    QByteArray const ascii = text.toLatin1();
    Reader r(ascii);
    unsigned ma = 0, mi = 0, pa = 0, bu = 0;
    // The chain stops at the first mismatch, as the position is not restored. "v1.2.3 beta (b 45)"
    // fails at " (b ", and text after the ")" is not looked at.
    bool const read = r.Literal("v") && r.Number(0xFF, ma) && r.Literal(".") && r.Number(0xFF, mi) && r.Literal(".") &&
                      r.Number(0xFF, pa) && r.Literal(" (b ") && r.Number(0xFFFF, bu) && r.Literal(")");
    if (!read)
        return false;
    *this = software_id(static_cast<uint8_t>(ma), static_cast<uint8_t>(mi), static_cast<uint8_t>(pa),
                        static_cast<uint16_t>(bu));
    return true;
}
