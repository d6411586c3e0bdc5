/*
 * Supplies the comparison, text and archive functions for strings, bit vectors, numbers, dates and
 * containers, and registers them with the aliases of built-in types. The registry passes untyped
 * pointers; of() turns them back into the class, so each function may only be registered for the
 * class it casts to. The string functions are thin wrappers that lead both character widths into
 * the same templates. Registration happens in static objects, before xtti::initialise() resolves
 * the aliases, so an alias may stand above its target.
 */
#include "system/xtti/x_classes.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"

#include <cstdio>
#include <cstring>

namespace {

// The cast is unchecked: T must be the type under which the calling function is registered.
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

// Character codes (signed for wide, unsigned bytes for narrow) over the
// shorter length, then the length difference.
template <class C>
std::int32_t compare_strings(qor::string<C> const& a, qor::string<C> const& b)
{
    // "b" against "abc" is decided at the first character and gives 1; "ab" against "abc" agrees
    // over two characters and gives 2 - 3 = -1.
    std::size_t const n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<C, char>) {
            // Plain char may be signed. Through unsigned char, the byte 0xE9 (233) ranks after 'z'
            // (122) on every platform.
            unsigned char x = static_cast<unsigned char>(a[i]);
            unsigned char y = static_cast<unsigned char>(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        } else {
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        }
    }
    // The sizes are unsigned, so they are widened to signed before the subtraction; a shorter
    // first string then gives a negative result.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

// A display text gives a string up to its line feed, leading blanks dropped.
template <class C>
void string_from_text(qor::text_base<wchar_t>& text, qor::string<C>& s)
{
    s.clear();
    text.eatwhite();
    // Taken after eatwhite(), which changes the text the pointer refers to.
    wchar_t const* p = text.c_str();
    unsigned n = 0;
    while (n < text.length() && p[n] != L'\n')
        ++n;
    s.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        s.push_back(static_cast<C>(p[i]));
    // The line feed is consumed with the string but not stored: "  ab\ncd" yields "ab" and leaves
    // "cd" for the next value. Without a line feed the whole text is used up.
    text.extract(n < text.length() ? n + 1 : n);
}

template <class C>
void string_to_text(qor::text_base<wchar_t>& text, qor::string<C> const& s)
{
    text << s.c_str();
}

// An archive keeps the whole content: leading blanks and line feeds included.
template <class C>
void string_save_text(qor::file_ostream& s, qor::string<C> const& v, xtti::type_reg const& reg)
{
    // Sized from the string itself, with one character to spare, so no fixed limit applies to long
    // content.
    qor::text_base<wchar_t> text(static_cast<unsigned>(v.size()) + 1, 0);
    text << v.c_str();
    xtti::save_value_element(s, reg, text.c_str());
}

template <class C>
void string_load_text(qor::file_istream& s, qor::string<C>& v, xtti::type_reg const& reg)
{
    // Read in full before v is touched, so an exception from the read leaves the old string in
    // place.
    qor::string<wchar_t> content = xtti::load_value_element(s, reg);
    v.clear();
    v.reserve(content.size());
    for (wchar_t c : content)
        v.push_back(static_cast<C>(c));
}

std::uint32_t raw_decimal(decimal const& d)
{
    // Whole 2 with fraction 0x8000 becomes 0x00028000. With the whole part on top, the fraction
    // matters only between equal whole parts.
    return (static_cast<std::uint32_t>(d.whole) << 16) | d.fraction;
}

} // namespace

// Aliases of the built-in integers.
xtti::typedef_reg ord_reg(43, 22);
xtti::typedef_reg uires8_reg(44, 22);
xtti::typedef_reg uires16_reg(45, 22);
xtti::typedef_reg uires24_reg(46, 22);
xtti::typedef_reg uires32_reg(47, 22);
xtti::typedef_reg sires8_reg(48, 21);
xtti::typedef_reg sires14_reg(1069, 21);
xtti::typedef_reg sires16_reg(49, 21);
xtti::typedef_reg sires24_reg(50, 21);
xtti::typedef_reg millisecs_reg(51, 22);
// Code 32 is circ, so these values compare by the wrapping difference defined below and not as
// plain integers.
xtti::typedef_reg time_ms_reg(507, 32);

// qor::bitvec: fewer bits first, then the storage words as unsigned bytes.
std::int32_t qor_bitvec_compare(void const* a, void const* b, xtti::type_reg const&)
{
    qor::bitvec const& x = of<qor::bitvec>(a);
    qor::bitvec const& y = of<qor::bitvec>(b);
    // Past this point both vectors have the same size, so one word index serves both.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    unsigned char bytes_x[4];
    unsigned char bytes_y[4];
    for (unsigned w = 0; w < x.word_count(); ++w) {
        for (unsigned i = 0; i < 4; ++i) {
            // The low byte comes first whatever the machine's byte order. The result is not
            // numeric order: 0x00000100 gives bytes 00 01 00 00 and ranks before 0x00000001, which
            // gives 01 00 00 00.
            bytes_x[i] = static_cast<unsigned char>(x.words()[w] >> (8 * i));
            bytes_y[i] = static_cast<unsigned char>(y.words()[w] >> (8 * i));
        }
        if (int r = std::memcmp(bytes_x, bytes_y, 4))
            return r < 0 ? -1 : 1;
    }
    return 0;
}
// The user_ words in these registrations stand for the functions above that carry the same prefix,
// here qor_bitvec_compare; the plain words ask for the general versions.
XTTI_VALUE(qor_bitvec, qor::bitvec, 26, "qor::bitvec", lifecycle, stream, text, text_stream, user_compare);

using qor_wstring_type = qor::string<wchar_t>;
std::int32_t qor_wstring_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return compare_strings(of<qor_wstring_type>(a), of<qor_wstring_type>(b));
}
void qor_wstring_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    string_to_text(t, of<qor_wstring_type>(p));
}
void qor_wstring_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    string_from_text(t, of<qor_wstring_type>(p));
}
void qor_wstring_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    string_save_text(s, of<qor_wstring_type>(p), r);
}
void qor_wstring_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    string_load_text(s, of<qor_wstring_type>(p), r);
}
XTTI_VALUE(qor_wstring, qor_wstring_type, 42, "qor::wstring", lifecycle, stream, user_compare, user_to_text,
           user_from_text, user_save_text, user_load_text);

using qor_cstring_type = qor::string<char>;
std::int32_t qor_cstring_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return compare_strings(of<qor_cstring_type>(a), of<qor_cstring_type>(b));
}
void qor_cstring_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    string_to_text(t, of<qor_cstring_type>(p));
}
void qor_cstring_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    string_from_text(t, of<qor_cstring_type>(p));
}
void qor_cstring_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    string_save_text(s, of<qor_cstring_type>(p), r);
}
void qor_cstring_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    string_load_text(s, of<qor_cstring_type>(p), r);
}
XTTI_VALUE(qor_cstring, qor_cstring_type, 30, "qor::cstring", lifecycle, stream, user_compare, user_to_text,
           user_from_text, user_save_text, user_load_text);

// decimal: its raw 32-bit value, whole part high.
void decimal_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    s << static_cast<unsigned int>(raw_decimal(of<decimal>(p)));
}
void decimal_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    unsigned int raw = 0;
    s >> raw;
    // The decimal is written only after a good read; a failed stream leaves the old value. Raw
    // 0x00028000 comes back as whole 2, fraction 0x8000, the reverse of raw_decimal().
    if (s.igood())
        of<decimal>(p) = decimal(static_cast<std::uint16_t>(raw >> 16), static_cast<std::uint16_t>(raw & 0xFFFF));
}
std::int32_t decimal_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return static_cast<std::int32_t>(raw_decimal(of<decimal>(a)) - raw_decimal(of<decimal>(b)));
}
XTTI_VALUE(decimal, decimal, 31, "decimal", lifecycle, user_save, user_load, text, text_stream, user_compare);

// circ: the difference taken as signed, so that order holds across the wrap.
std::int32_t circ_compare(void const* a, void const* b, xtti::type_reg const&)
{
    // 5 against 0xFFFFFFFB gives 10, so 5 counts as the later value although it is the smaller
    // number. The order is meaningful for values less than 2^31 apart.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(of<circ>(a)) - static_cast<std::uint32_t>(of<circ>(b)));
}
XTTI_VALUE(circ, circ, 32, "circ", lifecycle, stream, text, text_stream, user_compare);

xtti::typedef_reg Number_reg(33, 31);
// Code 27 is itself an alias, of 42, so code 34 ends up with the wide string's registration.
xtti::typedef_reg Name_reg(34, 27);
xtti::typedef_reg Comment_reg(35, 27);

// software_id: the beta mark ranks before the build number.
std::int32_t software_id_compare(void const* a, void const* b, xtti::type_reg const&)
{
    // Packs the version into one number, most significant part first: 1.2.3 with beta 0 is
    // 0x01020300, with beta 1 it is 0x01020301.
    auto key = [](software_id const& v) {
        return (static_cast<std::uint32_t>(v.major) << 24) | (static_cast<std::uint32_t>(v.minor) << 16) |
               (static_cast<std::uint32_t>(v.patch) << 8) | v.beta;
    };
    software_id const& x = of<software_id>(a);
    software_id const& y = of<software_id>(b);
    if (key(x) != key(y))
        return static_cast<std::int32_t>(key(x) - key(y));
    // Reached only when version and beta mark are equal, so a build number never outweighs them.
    return static_cast<std::int32_t>(x.build) - static_cast<std::int32_t>(y.build);
}
XTTI_VALUE(software_id, software_id, 773, "software_id", lifecycle, stream, text, text_stream, user_compare);

XTTI_ENUM(FDateFormat, FDateFormat, 36, "FDateFormat", 0, 4, 0, L"dd/mm/yy", L"mm/dd/yy", L"dd month yy",
          L"month dd yy");

xtti::typedef_reg Day_reg(37, 22);
xtti::typedef_reg Year_reg(38, 22);

// The values run from 1 up to but not including 13, with one name for each. Bounds and names have
// to change together.
XTTI_ENUM(Month, Month, 39, "Month", 1, 13, 1, L"January", L"February", L"March", L"April", L"May", L"June", L"July",
          L"August", L"September", L"October", L"November", L"December");

XTTI_CLASS(Date, Date, 40, "Date", Date::member_list);

// Percentage: an archive keeps the fraction, which the display drops.
std::int32_t Percentage_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return static_cast<std::int32_t>(of<Percentage>(a).value - of<Percentage>(b).value);
}
void Percentage_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    Percentage const& v = of<Percentage>(p);
    qor::text_base<wchar_t> text(63, 0);
    // The low 16 bits are the fraction. A whole percentage takes the shorter way below and is
    // written in its display form.
    if (v.value & 0xFFFF) {
        // k / 65536 has at most 16 decimals, all exact in a double.
        char digits[48];
        // The value 98304 prints as 1.5000000000000000 and is trimmed to 1.5 before the percent
        // sign is added.
        std::snprintf(digits, sizeof digits, "%.16f", v.value / 65536.0);
        std::size_t n = std::strlen(digits);
        // Some fraction bit is set, so a nonzero decimal stops the trimming before it reaches the
        // decimal point.
        while (n > 0 && digits[n - 1] == '0')
            digits[--n] = 0;
        text << digits << L"%";
    } else {
        text << v;
    }
    xtti::save_value_element(s, r, text.c_str());
}
XTTI_VALUE(Percentage, Percentage, 41, "Percentage", lifecycle, stream, text, user_save_text, load_text, user_compare);

// The last number in each of these lines is the type code of the element, so it has to agree with
// the C++ element type: 19 goes with short, 22 with unsigned int.
XTTI_VECTOR(qor_vectorTshortT, qor::vector<short>, 368, "qor::vector<short>", 19)
XTTI_VECTOR(qor_vectorTunsigned_shortT, qor::vector<unsigned short>, 487, "qor::vector<unsigned short>", 20)
XTTI_VECTOR(qor_vectorTintT, qor::vector<int>, 491, "qor::vector<int>", 21)
XTTI_VECTOR(qor_vectorTunsigned_intT, qor::vector<unsigned int>, 233, "qor::vector<unsigned int>", 22)
XTTI_STD_CONTAINER(std_vectorTunsigned_intT, std::vector<unsigned int>, 1313, "std::vector< unsigned int >", 22)
XTTI_STD_CONTAINER(std_listTunsigned_intT, std::list<unsigned int>, 1312, "std::list< unsigned int >", 22)
XTTI_STD_CONTAINER(std_setTunsigned_intT, std::set<unsigned int>, 1311, "std::set< unsigned int >", 22)
XTTI_STD_CONTAINER(std_vectorTunsigned_charT, std::vector<unsigned char>, 1349, "std::vector< unsigned char>", 17)

XTTI_CLASS(ByteBuffer, ByteBuffer, 1350, "ByteBuffer", ByteBuffer::member_list, lifecycle, stream, class_compare,
           class_text, container_api);

xtti::typedef_reg qor_gstring_reg(27, 42);

xtti::typedef_reg Net_HostIp_reg(1135, 22);

// The call gives the linker a reference to this unit. A unit in a static library that nothing
// refers to may be dropped, and its registrations would go with it.
void x_classes_linkcontrol() {}
