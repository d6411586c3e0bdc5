#pragma once

#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "system/qorlib/string.h"

namespace qor {

class istream;
class ostream;

// The two rules by which text crosses widths: a narrow byte widens by sign
// extension; a wide character narrows to its low byte when, taken as signed,
// it is below 128, and to 0xFF otherwise. A narrow byte survives a round trip.
inline wchar_t to_wide(char c)
{
    return static_cast<wchar_t>(static_cast<signed char>(c));
}
inline char to_narrow(wchar_t c)
{
    return static_cast<int32_t>(c) < 128 ? static_cast<char>(c & 0xFF) : static_cast<char>(0xFF);
}

// The growable text buffer: an output buffer behind the content and an input
// cursor in front of it. The content starts at start; the characters before it
// are head-room for prepending or are already consumed. The character after the
// content is always 0, and the content holds no embedded zero.
template <class T>
class text_base {
public:
    using char_type = T;
    using other_char_type = std::conditional_t<std::is_same_v<T, char>, wchar_t, char>;

    static constexpr T blank[] = {0};
    static constexpr T blank_space[] = {' ', 0};
    static constexpr T white_space[] = {' ', '\t', '\r', '\n', 0};
    static constexpr T true_literal[] = {'t', 'r', 'u', 'e', 0};
    static constexpr T false_literal[] = {'f', 'a', 'l', 's', 'e', 0};
    static constexpr T dot_literal[] = {'.', 0};
    static constexpr T newline_string[] = {'\n', 0};

    // The cleared state: no buffer of its own.
    text_base() noexcept = default;
    // capacity + headroom + 1 characters, the content starting after the head-room.
    explicit text_base(unsigned capacity, unsigned headroom = 0);
    // At most count characters of source; capacity max(count + 1, 64).
    text_base(T const* source, int count);
    // A zero-terminated string of either width; capacity max(length + 1, 64).
    text_base(char const* source);
    text_base(wchar_t const* source);
    text_base(text_base const& other);
    text_base(text_base&& other) noexcept;
    text_base& operator=(text_base const& other);
    text_base& operator=(text_base&& other) noexcept;
    ~text_base() { clear(); }

    // Frees the buffer and returns to the cleared state.
    void clear();
    // Empties the text and keeps the buffer.
    void erase();
    // Replaces the buffer pointer by a fresh array of n characters; copies and frees nothing.
    void _allocate(unsigned n);
    // Grows the capacity by max(capacity, n), keeping the content.
    void _grow(unsigned n);

    // Queries
    T const* c_str() const { return m_buffer + m_start; }
    T* data() { return m_buffer + m_start; }
    T const* data() const { return m_buffer + m_start; }
    operator T const*() const { return c_str(); }
    unsigned length() const { return m_size; }
    unsigned get_size() const { return m_size; }
    unsigned buffer_size() const { return m_capacity - m_start; }
    unsigned max_size() const { return m_capacity ? m_capacity - m_start - 1 : 0; }
    int get_indent() const { return m_indent; }
    bool operator==(text_base const& other) const;
    bool operator==(T const* other) const;

    // Appending
    text_base& append(T const* s);
    text_base& append(T c, unsigned n);
    text_base& repeat(T c, int n);
    text_base& newline();
    text_base& check_newline();
    text_base& check_whitespace();
    // Adds delta to the indent; a negative indent is a programming error.
    void set_indent(int delta);

    text_base& operator<<(T const* s) { return append(s); }
    // Converted by the width rules above.
    text_base& operator<<(other_char_type const* s);
    // A pointer would otherwise append "true".
    text_base& operator<<(void const*) = delete;
    text_base& operator<<(text_base const& other);
    text_base& operator<<(text_base& (*manipulator)(text_base&)) { return manipulator(*this); }
    text_base& operator<<(int v) { return operator<<(static_cast<long>(v)); }
    text_base& operator<<(long v);
    text_base& operator<<(short v) { return operator<<(static_cast<long>(v)); }
    text_base& operator<<(unsigned int v) { return operator<<(static_cast<unsigned long>(v)); }
    text_base& operator<<(unsigned long v);
    text_base& operator<<(unsigned short v) { return operator<<(static_cast<unsigned long>(v)); }
    text_base& operator<<(double v);
    text_base& operator<<(float v) { return operator<<(static_cast<double>(v)); }
    text_base& operator<<(bool v);
    text_base& operator<<(char c);
    text_base& operator<<(signed char c) { return operator<<(static_cast<char>(c)); }
    text_base& operator<<(unsigned char c);
    text_base& operator<<(wchar_t c) { return inserter(c); }
    // In a narrow text the character's low byte.
    text_base& inserter(wchar_t c);

    text_base& add_hex(unsigned v);
    // Zero-padded to at least digits places (0 to 9); add_dec prints v as signed 32-bit.
    text_base& add_hex(unsigned v, unsigned digits);
    text_base& add_dec(unsigned v, unsigned digits);
    // An IPv4 address in host order, most significant byte first: 192.168.0.1
    text_base& add_hostip(unsigned v);

    // Placeholders "%1", "%2", ...: each call fills the lowest-numbered one.
    text_base& replace_lowest_placeholder(text_base const& argument);
    text_base& arg(text_base const& argument) { return replace_lowest_placeholder(argument); }
    text_base& operator%(text_base const& argument) { return replace_lowest_placeholder(argument); }
    // Any value, formatted as operator<< would into a fresh text. Strings and
    // the built-in values go straight into the gap, with no text in between.
    template <class V>
    text_base& operator%(V const& value)
    {
        using D = std::decay_t<V>;
        if constexpr (std::is_same_v<D, T*> || std::is_same_v<D, T const*> || std::is_same_v<D, other_char_type*> ||
                      std::is_same_v<D, other_char_type const*>) {
            fill_lowest_placeholder(static_cast<std::remove_pointer_t<D> const*>(value));
        } else if constexpr (is_formatted_v<V>) {
            T characters[format_room];
            fill_lowest_placeholder(characters, format(as_formatted(value), characters));
        } else {
            text_base formatted(127, 0);
            formatted << value;
            replace_lowest_placeholder(formatted);
        }
        return *this;
    }

    // Editing
    unsigned replace(T from, T to);
    unsigned replaceString(T const* pattern, T const* replacement);
    unsigned replaceString(T c, T const* replacement);
    text_base& push_front(T const* s);
    // Removes every run from a character of openers through the next character of closers.
    text_base& strip_tags(T const* openers, T const* closers);
    // Lower-cases the size characters of the content.
    text_base& to_lower();
    // Lower-cases up to the terminator.
    text_base& tolower();
    // Sets the size, growing first when needed; new characters are whatever the buffer held.
    void set_length(unsigned n);
    void reset_length();
    unsigned pop_back(unsigned n);
    text_base& extract_end(unsigned n)
    {
        pop_back(n);
        return *this;
    }
    // Counts n characters written directly behind the content through data().
    void insert(unsigned n);

    // Binary form: a 32-bit count, then each character as a 16-bit unit.
    void _save(ostream& out) const;
    void _load(istream& in);

    // Cursor: reading consumes the content from the front.
    unsigned tell_pos() const { return m_start; }
    bool seek_pos(unsigned p);
    text_base& extract(unsigned n);
    unsigned eatwhite() { return _eatwhite(); }
    unsigned _eatwhite() { return _eat(white_space); }
    unsigned eatnotwhite() { return _eatnotwhite(); }
    unsigned _eatnotwhite();
    unsigned _eat(T const* set);
    // Consumes through the first occurrence of the literal; erases the text when it is missing.
    text_base& operator>>(T const* literal);

    text_base& operator>>(unsigned long& v);
    text_base& operator>>(unsigned int& v);
    text_base& operator>>(unsigned short& v);
    text_base& operator>>(long& v);
    text_base& operator>>(int& v);
    text_base& operator>>(short& v);
    text_base& operator>>(double& v);
    text_base& operator>>(float& v);
    text_base& operator>>(bool& v);
    text_base& operator>>(char& c) { return extractor(c); }
    text_base& operator>>(signed char& c);
    text_base& operator>>(unsigned char& c);
    text_base& extractor(char& c);
    text_base& extractor(wchar_t& c);

    // The next min(n, size) characters as hexadecimal, all of them consumed; n below 32.
    text_base& extract_hex(unsigned& v, unsigned n);
    text_base& extract_hex(unsigned& v);
    text_base& extract_hostip(unsigned& v);

    // Tokens
    // The content before the delimiter, trailing blanks trimmed; the delimiter stays.
    qor::string<T> get_token(T const* delimiter);
    // A run of non-separators that a separator follows; false (out empty) otherwise.
    bool get_token(T* out, unsigned capacity, T const* separators);
    // Look-ahead: the next run of non-separators, left in the content.
    text_base get_delimited_token(T const* separators);
    // The characters after the key up to the next separator; nothing consumed.
    text_base find_token(T const* key, T const* separators) const;

private:
    // The built-in values whose formatting does not depend on the text it
    // goes into, once a bool's leading blank is left out as a fresh text
    // leaves it out; as_formatted gives the type each is formatted as.
    template <class V>
    static constexpr bool is_formatted_v =
        std::is_same_v<V, int> || std::is_same_v<V, long> || std::is_same_v<V, short> ||
        std::is_same_v<V, unsigned int> || std::is_same_v<V, unsigned long> || std::is_same_v<V, unsigned short> ||
        std::is_same_v<V, double> || std::is_same_v<V, float> || std::is_same_v<V, bool> || std::is_same_v<V, char> ||
        std::is_same_v<V, signed char> || std::is_same_v<V, unsigned char> || std::is_same_v<V, wchar_t>;
    template <class V>
    static auto as_formatted(V v)
    {
        if constexpr (std::is_same_v<V, int> || std::is_same_v<V, short>)
            return static_cast<long>(v);
        else if constexpr (std::is_same_v<V, unsigned int> || std::is_same_v<V, unsigned short>)
            return static_cast<unsigned long>(v);
        else if constexpr (std::is_same_v<V, float>)
            return static_cast<double>(v);
        else if constexpr (std::is_same_v<V, signed char>)
            return static_cast<char>(v);
        else
            return v;
    }
    // The characters operator<< appends for a value, into out, and their count.
    static constexpr unsigned format_room = 64;
    static unsigned format(long v, T* out);
    static unsigned format(unsigned long v, T* out);
    static unsigned format(double v, T* out);
    static unsigned format(bool v, T* out);
    static unsigned format(char v, T* out);
    static unsigned format(unsigned char v, T* out);
    static unsigned format(wchar_t v, T* out);

    // Puts a gap of n characters, still to be written, in place of the
    // lowest placeholder; null when there is none.
    T* open_placeholder_gap(unsigned n);
    // Replaces the lowest placeholder by n characters of s, if there is one;
    // null and empty strings remove it. A string of the other width is
    // converted by the width rules.
    void fill_lowest_placeholder(T const* s, unsigned n);
    void fill_lowest_placeholder(T const* s);
    void fill_lowest_placeholder(other_char_type const* s);

    // Makes room for n more characters behind the content.
    void reserve_more(unsigned n);
    void consume(unsigned k);
    void terminate() { m_buffer[m_start + m_size] = 0; }
    void append_raw(T const* s, unsigned n);
    void append_narrow(char const* s, unsigned n);

    T* m_buffer = const_cast<T*>(blank);
    uint32_t m_size = 0;
    uint32_t m_start = 0;
    uint32_t m_capacity = 0;
    int32_t m_indent = 0;
};

using ctext = text_base<char>;
using gtext = text_base<wchar_t>;

extern template class text_base<char>;
extern template class text_base<wchar_t>;

// Manipulator: appends a line break and the indent.
template <class T>
text_base<T>& endl(text_base<T>& text)
{
    return text.newline();
}

// Each character narrowed by the 0xFF rule, one byte at a time.
std::ostream& operator<<(std::ostream& out, text_base<wchar_t> const& text);

// Functions on zero-terminated strings. Compares return the sign of the first
// differing character.
template <class T>
struct text_utils {
    // The wide side narrowed by the 0xFF rule; signed bytes compared.
    static int compare(char const* a, wchar_t const* b);
    // The narrow side sign-extended; 32-bit values compared.
    static int compare(wchar_t const* a, char const* b);
    static int comparei(char const* a, wchar_t const* b);
    static int comparei(wchar_t const* a, char const* b);
    // Case-blind, skipping runs of line feeds, blanks and tabs before each character.
    static int compareiw(char const* a, char const* b);
    static int compareiw(char const* a, wchar_t const* b);
    static int compareiw(wchar_t const* a, char const* b);
    static int compareiw(wchar_t const* a, wchar_t const* b);
    // A new copy of the other width; free it with delete[]. Null gives "".
    static wchar_t* dup(char const* s);
    static char* dup(wchar_t const* s);
};

extern template struct text_utils<char>;
extern template struct text_utils<wchar_t>;

// A raw byte buffer of a fixed size.
class scratch_pad {
public:
    explicit scratch_pad(unsigned size);
    ~scratch_pad();
    scratch_pad(scratch_pad const&) = delete;
    scratch_pad& operator=(scratch_pad const&) = delete;

    void clean_up() {}
    unsigned char* data() { return m_data; }
    unsigned size() const { return m_size; }

private:
    unsigned char* m_data;
    uint32_t m_size;
};

} // namespace qor

std::ostream& operator<<(std::ostream& out, wchar_t const* text);
