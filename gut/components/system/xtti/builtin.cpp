/*
 * Gives the registry its functions for the built-in scalars and QString. scalar<T> does the work
 * for one scalar type: binary form through the fixed widths of wire<T>, archive text, comparison
 * and display text. XTTI_BUILTIN wraps it in plain functions named by a prefix and puts their
 * addresses in a type_reg; builtin_form recognises a type by its save and load addresses. QString
 * has the same set written out by hand. Each load must read the widths its save wrote, in the same
 * order.
 */
#include "system/xtti/builtin.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QList>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// How each built-in type travels: the width it has on the wire.
template <class T>
struct wire;
// The integer wire types are unsigned, so a negative value wraps on saving and wraps back on
// loading: a short of -2 travels as 0xFFFE and returns as -2.
template <>
struct wire<char> {
    using type = std::uint8_t;
};
template <>
struct wire<signed char> {
    using type = std::uint8_t;
};
template <>
struct wire<unsigned char> {
    using type = std::uint8_t;
};
template <>
struct wire<wchar_t> {
    using type = std::uint16_t;
};
template <>
struct wire<short> {
    using type = std::uint16_t;
};
template <>
struct wire<unsigned short> {
    using type = std::uint16_t;
};
template <>
struct wire<int> {
    using type = std::uint32_t;
};
template <>
struct wire<unsigned int> {
    using type = std::uint32_t;
};
// Stored as 32 bits; the 64-bit in-memory value keeps its low half.
template <>
struct wire<long> {
    using type = std::uint32_t;
};
template <>
struct wire<unsigned long> {
    using type = std::uint32_t;
};

template <class T>
constexpr bool is_byte = std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>;

template <class T>
T const& of(void const* p)
{
    return *static_cast<T const*>(p);
}
template <class T>
T& of(void* p)
{
    return *static_cast<T*>(p);
}

// A text of a real number that reads back as the same value: the fixed
// form with six decimals where that holds, else the shortest exact form.
template <class T>
void real_text(qor::text_base<wchar_t>& text, T v)
{
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
    // snprintf returns the length the whole text needs, so 64 or more means the buffer holds a cut
    // text. 1e300 needs 308 characters and goes to the exponent form below.
    bool exact = n > 0 && n < 64;
    // NaN equals nothing, itself included, so the round trip is skipped and the first text kept.
    if (exact && !std::isnan(v)) {
        // Narrowed to T before comparing: 0.1f prints as "0.100000", which differs from the
        // printed value as a double but matches it as a float.
        T back = static_cast<T>(std::strtod(buffer, nullptr));
        // 1e-7 prints as "0.000000" and reads back as 0, so it is not exact. The sign is compared
        // apart because 0.0 == -0.0 holds.
        exact = back == v && std::signbit(back) == std::signbit(v);
    }
    // Nine significant digits identify any float and seventeen any double, so this text reads back
    // unchanged.
    if (!exact)
        std::snprintf(buffer, sizeof buffer, std::is_same_v<T, float> ? "%.9g" : "%.17g", static_cast<double>(v));
    text << buffer;
}

// A byte from one character of a text archive: what the writer widened
// (sign-extended, and cut to a 16-bit unit on disk) or an unsigned byte.
char byte_from_archive(wchar_t c)
{
    std::uint32_t const u = static_cast<std::uint32_t>(c);
    // Three images of a byte are accepted: plain, sign-extended and cut to 16 bits, and
    // sign-extended to 32. Byte 0xE9 may arrive as 0xE9, 0xFFE9 or 0xFFFFFFE9. Anything else, such
    // as 0x20AC, becomes 0xFF.
    if (u <= 0xFF || (u >= 0xFF80 && u <= 0xFFFF) || u >= 0xFFFFFF80)
        return static_cast<char>(u & 0xFF);
    return static_cast<char>(0xFF);
}

template <class T>
struct scalar {
    static void save(qor::ostream& s, void const* p, xtti::type_reg const&)
    {
        T const v = of<T>(p);
        if constexpr (std::is_same_v<T, bool>)
            s << static_cast<unsigned char>(v ? 1 : 0);
        else if constexpr (std::is_floating_point_v<T>)
            s << v;
        else
            s << static_cast<typename wire<T>::type>(v);
    }

    // Each branch reads into a local and stores it only while the stream is good, so a failed read
    // leaves the object with the value it had.
    static void load(qor::istream& s, void* p, xtti::type_reg const&)
    {
        if constexpr (std::is_same_v<T, bool>) {
            // Any nonzero byte loads as true, so a stored 2 is saved again as 1.
            unsigned char b = 0;
            s >> b;
            if (s.igood())
                of<T>(p) = b != 0;
        } else if constexpr (std::is_floating_point_v<T>) {
            T v = 0;
            s >> v;
            if (s.igood())
                of<T>(p) = v;
        } else {
            typename wire<T>::type w = 0;
            s >> w;
            if (s.igood()) {
                // Going through int32_t carries the sign into a 64-bit long: 0xFFFFFFFF becomes
                // -1. Cast straight from the unsigned wire type it would be 4294967295, as it is
                // for a 64-bit unsigned long.
                if constexpr (std::is_same_v<T, long>)
                    of<T>(p) = static_cast<std::int32_t>(w);
                else
                    of<T>(p) = static_cast<T>(w);
            }
        }
    }

    static std::int32_t compare(void const* a, void const* b, xtti::type_reg const&)
    {
        T const x = of<T>(a);
        T const y = of<T>(b);
        // NaN is less than nothing and nothing is less than it, so it compares as 0 with any
        // number.
        return x < y ? -1 : y < x ? 1 : 0;
    }

    static void to_text(qor::text_base<wchar_t>& text, void const* p, xtti::type_reg const&)
    {
        T const v = of<T>(p);
        if constexpr (std::is_same_v<T, wchar_t>) {
            // A zero character adds nothing, so it shows as an empty text and not as a NUL inside
            // one.
            if (v)
                text.inserter(v);
        } else if constexpr (is_byte<T>) {
            if (v)
                text << v;
        } else {
            text << v;
        }
    }

    static void from_text(qor::text_base<wchar_t>& text, void* p, xtti::type_reg const&)
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            text.extractor(of<T>(p));
        else
            text >> of<T>(p);
    }

    // Reals take real_text, whose digits bring the same value back; the other types are archived
    // as their display text. A zero character therefore makes an empty element, which load_text
    // turns back into zero.
    static void save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
    {
        qor::text_base<wchar_t> text(63, 0);
        if constexpr (std::is_floating_point_v<T>)
            real_text(text, of<T>(p));
        else
            to_text(text, p, reg);
        xtti::save_value_element(s, reg, text.c_str());
    }

    // Characters are taken as written, blanks included; everything else is
    // parsed as from_text parses it.
    static void load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
    {
        qor::string<wchar_t> content = xtti::load_value_element(s, reg);
        if constexpr (std::is_same_v<T, wchar_t>) {
            of<T>(p) = content.empty() ? 0 : content[0];
        } else if constexpr (is_byte<T>) {
            of<T>(p) = static_cast<T>(content.empty() ? 0 : byte_from_archive(content[0]));
        } else {
            qor::text_base<wchar_t> text(content.c_str());
            from_text(text, p, reg);
        }
    }
};

} // namespace

// The glue of one built-in type, named after it, and its registration.
#define XTTI_BUILTIN(prefix, T, code, name)                                                                            \
    void prefix##_save(qor::ostream& s, void const* p, xtti::type_reg const& r)                                        \
    {                                                                                                                  \
        scalar<T>::save(s, p, r);                                                                                      \
    }                                                                                                                  \
    void prefix##_load(qor::istream& s, void* p, xtti::type_reg const& r)                                              \
    {                                                                                                                  \
        scalar<T>::load(s, p, r);                                                                                      \
    }                                                                                                                  \
    void prefix##_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)                              \
    {                                                                                                                  \
        scalar<T>::save_text(s, p, r);                                                                                 \
    }                                                                                                                  \
    void prefix##_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)                                    \
    {                                                                                                                  \
        scalar<T>::load_text(s, p, r);                                                                                 \
    }                                                                                                                  \
    std::int32_t prefix##_compare(void const* a, void const* b, xtti::type_reg const& r)                               \
    {                                                                                                                  \
        return scalar<T>::compare(a, b, r);                                                                            \
    }                                                                                                                  \
    void prefix##_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const& r)                          \
    {                                                                                                                  \
        scalar<T>::to_text(t, p, r);                                                                                   \
    }                                                                                                                  \
    void prefix##_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const& r)                              \
    {                                                                                                                  \
        scalar<T>::from_text(t, p, r);                                                                                 \
    }                                                                                                                  \
    xtti::type_reg prefix##_type_reg(                                                                                  \
        code, name, sizeof(T), 0, nullptr, nullptr, &prefix##_save, &prefix##_load, &prefix##_save_text,               \
        &prefix##_load_text, &xtti::POD_pctor, &xtti::POD_pdtor, &xtti::POD_ctor, &xtti::POD_dtor, &xtti::POD_cpyctor, \
        &xtti::POD_ass, &xtti::POD_pcpyctor, &prefix##_compare, &prefix##_to_text, &prefix##_from_text, nullptr, 0);   \
    XTTI_TYPE_CODE(T, code)

// The prefix names the functions builtin_form lists by address. The code is how members refer to
// the type: TenFields.cpp gives 21 for its int members and 1650 for its double.
XTTI_BUILTIN(char, char, 14, "char")
XTTI_BUILTIN(wchar_t, wchar_t, 15, "wchar_t")
XTTI_BUILTIN(signed_char, signed char, 16, "signed char")
XTTI_BUILTIN(unsigned_char, unsigned char, 17, "unsigned char")
XTTI_BUILTIN(bool, bool, 18, "bool")
XTTI_BUILTIN(short, short, 19, "short")
XTTI_BUILTIN(unsigned_short, unsigned short, 20, "unsigned short")
XTTI_BUILTIN(int, int, 21, "int")
XTTI_BUILTIN(unsigned_int, unsigned int, 22, "unsigned int")
XTTI_BUILTIN(long, long, 23, "long")
XTTI_BUILTIN(unsigned_long, unsigned long, 24, "unsigned long")
XTTI_BUILTIN(float, float, 25, "float")
XTTI_BUILTIN(double, double, 1650, "double")

xtti::value_form xtti::builtin_form(type_reg const& type)
{
    // A type is known by its save and load functions, not by its code or name, so a registration
    // that reuses both gets the same form. long and unsigned long have their own forms: both
    // travel as 32 bits, but one widens with its sign and the other with zeros. A scalar without a
    // row here is reported as other.
    static constexpr struct {
        xtti::save_fn save;
        xtti::load_fn load;
        value_form form;
    } forms[] = {
        {&char_save, &char_load, value_form::byte},
        {&signed_char_save, &signed_char_load, value_form::byte},
        {&unsigned_char_save, &unsigned_char_load, value_form::byte},
        {&bool_save, &bool_load, value_form::boolean},
        {&short_save, &short_load, value_form::bits16},
        {&unsigned_short_save, &unsigned_short_load, value_form::bits16},
        {&wchar_t_save, &wchar_t_load, value_form::char16},
        {&int_save, &int_load, value_form::bits32},
        {&unsigned_int_save, &unsigned_int_load, value_form::bits32},
        {&float_save, &float_load, value_form::bits32},
        {&long_save, &long_load, value_form::long32},
        {&unsigned_long_save, &unsigned_long_load, value_form::ulong32},
        {&double_save, &double_load, value_form::bits64},
    };
    for (auto const& f : forms)
        if (type.save == f.save && type.load == f.load)
            return f.form;
    return value_form::other;
}

// The registry's own code and data-code types.
xtti::typedef_reg type_code_reg(86, 22);
xtti::typedef_reg data_code_reg(87, 22);

// QString: Qt's implicitly shared string.

qor::ostream& operator<<(qor::ostream& s, QString const& text)
{
    // The UTF-16 units as the string holds them: a character above U+FFFF is
    // its surrogate pair, which the reader takes unit by unit.
    qsizetype const length = text.indexOf(QChar(u'\0'));
    // indexOf gives -1 when there is no NUL, and then the whole string counts. The units a, b,
    // NUL, c are written as count 2 and two units; U+1F600 alone also has count 2, for 0xD83D and
    // 0xDE00.
    qsizetype const count = length < 0 ? text.size() : length;
    s << static_cast<unsigned int>(count);
    QChar const* units = text.constData();
    for (qsizetype i = 0; i < count; ++i)
        s << static_cast<unsigned short>(units[i].unicode());
    return s;
}

qor::istream& operator>>(qor::istream& s, QString& text)
{
    // Emptied before anything is read, so a failure leaves an empty text, where a scalar would
    // keep its old value.
    text.clear();
    unsigned int count = 0;
    s >> count;
    // Two bytes is the size of one stored unit. The check comes before reserve, so room is made
    // only for a length the stream accepts.
    if (!s.igood() || !s.check_count(count, 2))
        return s;
    text.reserve(static_cast<qsizetype>(count));
    for (unsigned int i = 0; i < count && s.igood(); ++i) {
        unsigned short u = 0;
        // A unit whose read failed is still appended, but the loop then ends and the check below
        // empties the text.
        s >> u;
        text.append(QChar(u));
    }
    if (!s.igood())
        text.clear();
    return s;
}

void QString_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    s << of<QString>(p);
}

void QString_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    s >> of<QString>(p);
}

// The UTF-16 units as characters, so that every character reads back.
void QString_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
{
    QString const& text = of<QString>(p);
    std::wstring wide;
    wide.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() == 0)
            break;
        // One wchar_t per unit keeps a surrogate pair as two characters even where wchar_t has 32
        // bits. QString_load_text cuts each character to 16 bits and would turn a joined 0x1F600
        // into 0xF600.
        wide.push_back(static_cast<wchar_t>(c.unicode()));
    }
    xtti::save_value_element(s, reg, wide.c_str());
}

void QString_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    qor::string<wchar_t> content = xtti::load_value_element(s, reg);
    QString& text = of<QString>(p);
    text.clear();
    text.reserve(static_cast<qsizetype>(content.size()));
    for (wchar_t c : content)
        text.append(QChar(static_cast<char16_t>(c & 0xFFFF)));
}

// A QString owns implicitly shared data, so this and the six functions after it go through
// glue<QString> instead of the POD functions the scalars register.
void QString_pctor(void* p, xtti::type_reg const& r)
{
    xtti::glue<QString>::pctor(p, r);
}
void QString_pdtor(void* p, xtti::type_reg const& r)
{
    xtti::glue<QString>::pdtor(p, r);
}
void* QString_ctor(xtti::type_reg const& r)
{
    return xtti::glue<QString>::ctor(r);
}
void QString_dtor(void* p, xtti::type_reg const& r)
{
    xtti::glue<QString>::dtor(p, r);
}
void* QString_cpyctor(void const* src, xtti::type_reg const& r)
{
    return xtti::glue<QString>::cpyctor(src, r);
}
void QString_ass(void* dst, void const* src, xtti::type_reg const& r)
{
    xtti::glue<QString>::ass(dst, src, r);
}
void QString_pcpyctor(void* dst, void const* src, xtti::type_reg const& r)
{
    xtti::glue<QString>::pcpyctor(dst, src, r);
}

// Case-sensitive order of the UTF-16 units, the same under every locale. QString::compare promises
// only a sign, so the result is reduced to the -1, 0 or 1 that scalar's compare returns.
std::int32_t QString_compare(void const* a, void const* b, xtti::type_reg const&)
{
    int r = QString::compare(of<QString>(a), of<QString>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void QString_to_text(qor::text_base<wchar_t>& text, void const* p, xtti::type_reg const&)
{
    // Unlike the archive text, toStdWString joins a surrogate pair into one character where
    // wchar_t has 32 bits. Passed as a bare pointer, the text carries no length beyond its first
    // NUL.
    text << of<QString>(p).toStdWString().c_str();
}

// The whole unread part, which stays unread.
void QString_from_text(qor::text_base<wchar_t>& text, void* p, xtti::type_reg const&)
{
    // Where wchar_t has 32 bits, fromWCharArray splits a character above U+FFFF into its pair, the
    // reverse of QString_to_text.
    of<QString>(p) = QString::fromWCharArray(text.c_str(), text.length());
}

// The functions are given by position, in the order XTTI_BUILTIN uses. Several share a signature,
// so exchanging QString_ass and QString_pcpyctor, for one, would still compile.
xtti::type_reg QString_type_reg(1645, "QString", sizeof(QString), 0, nullptr, nullptr, &QString_save, &QString_load,
                                &QString_save_text, &QString_load_text, &QString_pctor, &QString_pdtor, &QString_ctor,
                                &QString_dtor, &QString_cpyctor, &QString_ass, &QString_pcpyctor, &QString_compare,
                                &QString_to_text, &QString_from_text, nullptr, 0);
XTTI_TYPE_CODE(QString, 1645)

void xtti_builtin_linkcontrol() {}
