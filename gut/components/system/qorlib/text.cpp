/*
 * Implements text_base, a growable zero-terminated text for char and wchar_t, along with
 * cross-width comparison helpers and a raw byte buffer. The text lies at m_buffer + m_start with
 * m_size characters; reading normally just moves m_start forward and shrinks m_size, so consumed
 * characters stay in front and seek_pos can return to them. A capacity of 0 means the buffer is
 * the shared blank, which is neither written nor freed. Appending passes through reserve_more,
 * which calls _grow when characters plus terminator don't fit, and the number inserters first
 * format into a local array.
 */
#include "system/qorlib/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <ostream>

#include "system/qorlib/byte_order.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

namespace qor {

namespace {

// The platform's string functions for each width.
size_t Length(char const* s)
{
    return std::strlen(s);
}
size_t Length(wchar_t const* s)
{
    return std::wcslen(s);
}
char const* Find(char const* s, char const* p)
{
    return std::strstr(s, p);
}
wchar_t const* Find(wchar_t const* s, wchar_t const* p)
{
    return std::wcsstr(s, p);
}
size_t Span(char const* s, char const* set)
{
    return std::strspn(s, set);
}
size_t Span(wchar_t const* s, wchar_t const* set)
{
    return std::wcsspn(s, set);
}
size_t NotSpan(char const* s, char const* set)
{
    return std::strcspn(s, set);
}
size_t NotSpan(wchar_t const* s, wchar_t const* set)
{
    return std::wcscspn(s, set);
}
char const* Any(char const* s, char const* set)
{
    return std::strpbrk(s, set);
}
wchar_t const* Any(wchar_t const* s, wchar_t const* set)
{
    return std::wcspbrk(s, set);
}
char const* FindChar(char const* s, char c)
{
    return std::strchr(s, c);
}
wchar_t const* FindChar(wchar_t const* s, wchar_t c)
{
    return std::wcschr(s, c);
}
int Compare(char const* a, char const* b)
{
    return std::strcmp(a, b);
}
int Compare(wchar_t const* a, wchar_t const* b)
{
    return std::wcscmp(a, b);
}
unsigned long ToUlong(char const* s, char** end, int base)
{
    return std::strtoul(s, end, base);
}
unsigned long ToUlong(wchar_t const* s, wchar_t** end, int base)
{
    return std::wcstoul(s, end, base);
}
long ToLong(char const* s, char** end)
{
    return std::strtol(s, end, 10);
}
long ToLong(wchar_t const* s, wchar_t** end)
{
    return std::wcstol(s, end, 10);
}
double ToDouble(char const* s, char** end)
{
    return std::strtod(s, end);
}
double ToDouble(wchar_t const* s, wchar_t** end)
{
    return std::wcstod(s, end);
}
char Lower(char c)
{
    // The C function takes only unsigned char values or EOF, so where char is signed, a character
    // such as 0xE9 must be cast first.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
wchar_t Lower(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

template <class T>
bool IsWhite(T c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <class T>
T const* NonNull(T const* s)
{
    return s ? s : text_base<T>::blank;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction, copying and release

template <class T>
text_base<T>::text_base(unsigned capacity, unsigned headroom)
{
    // The extra 1 is the terminator's. Starting at headroom leaves that many characters in front,
    // which push_front can use without reallocating.
    _allocate(capacity + headroom + 1);
    m_start = headroom;
    terminate();
}

template <class T>
text_base<T>::text_base(T const* source, int count)
{
    unsigned n = 0;
    // Takes at most count characters and stops early at a zero; a null source or a negative count
    // gives an empty text.
    if (source)
        while (static_cast<int>(n) < count && source[n])
            ++n;
    _allocate(std::max(count + 1, 64));
    append_raw(source, n);
    terminate();
}

template <class T>
text_base<T>::text_base(char const* source)
{
    unsigned n = source ? static_cast<unsigned>(std::strlen(source)) : 0;
    _allocate(std::max(n + 1, 64u));
    // append_narrow returns at once for n of 0, so the empty text has to be terminated before the
    // call.
    terminate();
    append_narrow(source, n);
}

template <class T>
text_base<T>::text_base(wchar_t const* source)
{
    unsigned n = source ? static_cast<unsigned>(std::wcslen(source)) : 0;
    _allocate(std::max(n + 1, 64u));
    terminate();
    if constexpr (std::is_same_v<T, wchar_t>) {
        append_raw(source, n);
    } else {
        for (unsigned i = 0; i < n; ++i)
            m_buffer[i] = to_narrow(source[i]);
        m_size = n;
        terminate();
    }
}

template <class T>
text_base<T>::text_base(text_base const& other) : m_start(other.m_start), m_indent(other.m_indent)
{
    // A text on the shared blank has nothing to copy, and the copy must not own a buffer either,
    // so m_start returns to 0.
    if (other.m_capacity == 0) {
        m_start = 0;
        return;
    }
    // The consumed characters come along too: the copy may seek back over them.
    _allocate(other.m_start + other.m_size + 1);
    m_size = other.m_size;
    std::copy_n(other.m_buffer, m_start + m_size + 1, m_buffer);
}

template <class T>
text_base<T>::text_base(text_base&& other) noexcept
    : m_buffer(other.m_buffer), m_size(other.m_size), m_start(other.m_start), m_capacity(other.m_capacity),
      m_indent(other.m_indent)
{
    // The source goes back to the unowned blank with capacity 0, so a later clear on it doesn't
    // delete the buffer taken here.
    other.m_buffer = const_cast<T*>(blank);
    other.m_size = other.m_start = other.m_capacity = 0;
    other.m_indent = 0;
}

template <class T>
text_base<T>& text_base<T>::operator=(text_base const& other)
{
    if (this == &other)
        return *this;
    // The copy is made first, so an allocation that throws leaves this text as it was.
    text_base copy(other);
    *this = std::move(copy);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator=(text_base&& other) noexcept
{
    if (this == &other)
        return *this;
    // After clear this text holds the blank, and the swap hands that to the source, which ends up
    // empty and still usable.
    clear();
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_size, other.m_size);
    std::swap(m_start, other.m_start);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_indent, other.m_indent);
    return *this;
}

// Frees the buffer and also forgets indent and consumed characters; erase does the same but keeps
// the allocation for reuse. Only the capacity tells an owned buffer from the blank.
template <class T>
void text_base<T>::clear()
{
    if (m_capacity != 0)
        delete[] m_buffer;
    m_buffer = const_cast<T*>(blank);
    m_size = m_start = m_capacity = 0;
    m_indent = 0;
}

template <class T>
void text_base<T>::erase()
{
    m_size = m_start = 0;
    m_indent = 0;
    if (m_capacity != 0)
        m_buffer[0] = 0;
}

// Expects no owned buffer to be held, as the old pointer is simply overwritten; the new characters
// are uninitialised until someone writes them.
template <class T>
void text_base<T>::_allocate(unsigned n)
{
    m_buffer = new T[n];
    m_capacity = n;
}

template <class T>
void text_base<T>::_grow(unsigned n)
{
    // A cleared text counts as capacity 1 here, so it grows to 1 + max(1, n).
    uint64_t old = m_capacity ? m_capacity : 1;
    // At least doubles, or adds n if that is more: 64 with n = 10 becomes 128, with n = 100 it
    // becomes 164. The sum is 64-bit so that the check below sees a result past 32 bits.
    uint64_t capacity = old + std::max<uint64_t>(old, n);
    Trap(capacity>UINT32_MAX);
    T* fresh = new T[capacity];
    // The characters already consumed move too: seek_pos may go back to them.
    std::copy_n(m_buffer, m_start + m_size, fresh);
    fresh[m_start + m_size] = 0;
    if (m_capacity != 0)
        delete[] m_buffer;
    m_buffer = fresh;
    m_capacity = static_cast<uint32_t>(capacity);
}

// Makes room for n characters and the terminator, which is why equality already grows: start 0,
// size 60 and n = 4 in a buffer of 64 would leave no terminator slot. Pointers into the buffer
// taken earlier may be stale afterwards.
template <class T>
void text_base<T>::reserve_more(unsigned n)
{
    if (uint64_t(m_start) + m_size + n >= m_capacity)
        _grow(n);
    uint64_t start = m_start, size = uint64_t(m_size) + n, bufferSize = m_capacity;
    Trap(start+size>=bufferSize);
}

template <class T>
void text_base<T>::append_raw(T const* s, unsigned n)
{
    // Leaving early keeps a cleared text on the shared blank, where terminate would write into
    // memory it doesn't own.
    if (n == 0)
        return;
    reserve_more(n);
    std::copy_n(s, n, m_buffer + m_start + m_size);
    m_size += n;
    terminate();
}

template <class T>
void text_base<T>::append_narrow(char const* s, unsigned n)
{
    if (n == 0)
        return;
    reserve_more(n);
    T* out = m_buffer + m_start + m_size;
    if constexpr (std::is_same_v<T, wchar_t>)
        std::transform(s, s + n, out, to_wide);
    else
        std::copy_n(s, n, out);
    m_size += n;
    terminate();
}

// ---------------------------------------------------------------------------
// Queries

template <class T>
bool text_base<T>::operator==(text_base const& other) const
{
    // Compares as C strings, so characters behind an embedded zero don't count.
    return Compare(c_str(), other.c_str()) == 0;
}

template <class T>
bool text_base<T>::operator==(T const* other) const
{
    return Compare(c_str(), NonNull(other)) == 0;
}

// ---------------------------------------------------------------------------
// Appending

template <class T>
text_base<T>& text_base<T>::append(T const* s)
{
    if (s)
        append_raw(s, static_cast<unsigned>(Length(s)));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::append(T c, unsigned n)
{
    if (n == 0)
        return *this;
    reserve_more(n);
    std::fill_n(m_buffer + m_start + m_size, n, c);
    m_size += n;
    terminate();
    return *this;
}

template <class T>
text_base<T>& text_base<T>::repeat(T c, int n)
{
    if (n > 0)
        append(c, static_cast<unsigned>(n));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::newline()
{
    append(T('\n'), 1);
    return repeat(T(' '), m_indent);
}

template <class T>
text_base<T>& text_base<T>::check_newline()
{
    T const* content = c_str();
    // Looks back over trailing blanks for a newline: a text ending in a newline and two spaces is
    // left alone, while one ending in plain spaces, or an empty one, gets a new line with its
    // indent.
    for (unsigned i = m_size; i-- > 0;) {
        if (content[i] == '\n')
            return *this;
        if (!IsWhite(content[i]))
            break;
    }
    return newline();
}

template <class T>
text_base<T>& text_base<T>::check_whitespace()
{
    if (m_size != 0 && !IsWhite(c_str()[m_size - 1]))
        append(T(' '), 1);
    return *this;
}

template <class T>
void text_base<T>::set_indent(int delta)
{
    // The change is relative and adds up over calls; going below zero traps.
    int indent = m_indent + delta;
    Trap((int)indent<0);
    m_indent = indent;
}

template <class T>
text_base<T>& text_base<T>::operator<<(other_char_type const* s)
{
    if (!s)
        return *this;
    if constexpr (std::is_same_v<T, wchar_t>) {
        append_narrow(s, static_cast<unsigned>(std::strlen(s)));
    } else {
        unsigned n = static_cast<unsigned>(std::wcslen(s));
        if (n == 0)
            return *this;
        reserve_more(n);
        char* out = m_buffer + m_start + m_size;
        for (unsigned i = 0; i < n; ++i)
            out[i] = to_narrow(s[i]);
        m_size += n;
        terminate();
    }
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(text_base const& other)
{
    // Growing would free the very buffer being read, so a text appended to itself goes through a
    // copy.
    if (this == &other) {
        text_base copy(other);
        append_raw(copy.c_str(), copy.m_size);
        return *this;
    }
    append_raw(other.c_str(), other.m_size);
    return *this;
}

namespace {

// Narrow digits into a text of either width, widened by the width rule.
template <class T>
unsigned Widen(char const* digits, unsigned n, T* out)
{
    for (unsigned i = 0; i < n; ++i)
        out[i] = std::is_same_v<T, wchar_t> ? static_cast<T>(to_wide(digits[i])) : static_cast<T>(digits[i]);
    return n;
}

} // namespace

// Writes the digits without a terminator and returns their count, the convention all format
// overloads keep. 24 places are enough for the 20 characters of the longest 64-bit value, sign
// included.
template <class T>
unsigned text_base<T>::format(long v, T* out)
{
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, v);
    return Widen(digits, static_cast<unsigned>(result.ptr - digits), out);
}

template <class T>
unsigned text_base<T>::format(unsigned long v, T* out)
{
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, v);
    return Widen(digits, static_cast<unsigned>(result.ptr - digits), out);
}

template <class T>
unsigned text_base<T>::format(double v, T* out)
{
    char digits[format_room];
    int n = std::snprintf(digits, sizeof digits, "%f", v);
    // snprintf returns the length it wanted, not what it wrote: 1e100 has 108 characters with %f,
    // so the count is cut to 63, and a negative error result becomes 0.
    return Widen(digits, static_cast<unsigned>(std::clamp(n, 0, 63)), out);
}

template <class T>
unsigned text_base<T>::format(bool v, T* out)
{
    T const* literal = v ? true_literal : false_literal;
    unsigned n = static_cast<unsigned>(Length(literal));
    std::copy_n(literal, n, out);
    return n;
}

template <class T>
unsigned text_base<T>::format(char c, T* out)
{
    return Widen(&c, 1, out);
}

template <class T>
unsigned text_base<T>::format(unsigned char c, T* out)
{
    out[0] = static_cast<T>(c);
    return 1;
}

template <class T>
unsigned text_base<T>::format(wchar_t c, T* out)
{
    // A narrow text keeps the low byte here and doesn't use to_narrow: 0x141 is stored as 0x41.
    out[0] = std::is_same_v<T, wchar_t> ? static_cast<T>(c) : static_cast<T>(c & 0xFF);
    return 1;
}

template <class T>
text_base<T>& text_base<T>::operator<<(long v)
{
    T characters[format_room];
    append_raw(characters, format(v, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(unsigned long v)
{
    T characters[format_room];
    append_raw(characters, format(v, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(double v)
{
    T characters[format_room];
    append_raw(characters, format(v, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(bool v)
{
    check_whitespace();
    T characters[format_room];
    append_raw(characters, format(v, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(char c)
{
    T characters[format_room];
    append_raw(characters, format(c, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator<<(unsigned char c)
{
    T characters[format_room];
    append_raw(characters, format(c, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::inserter(wchar_t c)
{
    T characters[format_room];
    append_raw(characters, format(c, characters));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::add_hex(unsigned v)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, v, 16);
    append_narrow(digits, static_cast<unsigned>(result.ptr - digits));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::add_hex(unsigned v, unsigned digits)
{
    char out[24];
    // digits is a minimum width padded with zeros and capped at 9, not a cut: 0x1abcd with 2
    // digits still gives 1abcd, and 0xf with 4 gives 000f.
    int n = std::snprintf(out, sizeof out, "%0*x", static_cast<int>(std::min(digits, 9u)), v);
    append_narrow(out, static_cast<unsigned>(std::max(n, 0)));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::add_dec(unsigned v, unsigned digits)
{
    char out[24];
    // The value is printed as signed, and the sign takes one place of the width: 0xFFFFFFFF with 4
    // digits gives -001.
    int n = std::snprintf(out, sizeof out, "%0*d", static_cast<int>(std::min(digits, 9u)), static_cast<int32_t>(v));
    append_narrow(out, static_cast<unsigned>(std::max(n, 0)));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::add_hostip(unsigned v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        *this << static_cast<unsigned>((v >> shift) & 0xFF);
        if (shift)
            append(T('.'), 1);
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Placeholders

namespace {

// A placeholder's number as strtoul in base 10 reads it. Plain digits, by far
// the common form, are read here; blanks and signs go to the platform.
template <class T>
unsigned long PlaceholderNumber(T const* p, T const*& end)
{
    // strtoul also takes leading blanks and a sign, so "% 3" counts as placeholder 3. Without
    // digits it leaves stop at p, which tells the caller that no number was there.
    if (*p < '0' || *p > '9') {
        T* stop = nullptr;
        unsigned long number = ToUlong(p, &stop, 10);
        end = stop;
        return number;
    }
    unsigned long number = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned long const digit = static_cast<unsigned long>(*p - '0');
        // The flag is kept while reading on, since end must still pass the whole run of digits;
        // the result is then ULONG_MAX, as from strtoul.
        overflow |= __builtin_mul_overflow(number, 10ul, &number);
        overflow |= __builtin_add_overflow(number, digit, &number);
    }
    end = p;
    return overflow ? ULONG_MAX : number;
}

} // namespace

// Finds the placeholder with the lowest number, resizes its place to n characters and returns
// where they go, or null if there is none. In "a %2 b %1" with n = 5, %1 is found at 7 and is 2
// long, so 3 more characters are reserved and the size goes from 9 to 12. The caller must fill the
// gap at once, as it holds leftovers.
template <class T>
T* text_base<T>::open_placeholder_gap(unsigned n)
{
    T const* content = c_str();
    T const* best = nullptr;
    T const* best_end = nullptr;
    unsigned long lowest = 0;
    for (T const* p = FindChar(content, T('%')); p; p = FindChar(p + 1, T('%'))) {
        T const* end = nullptr;
        unsigned long number = PlaceholderNumber(p + 1, end);
        // A percent sign without a number, or with number 0, isn't a placeholder and stays in the
        // text.
        if (end == p + 1 || number == 0)
            continue;
        if (!best || number < lowest) {
            best = p;
            best_end = end;
            lowest = number;
            // No number is lower, and of equal ones the first is kept.
            if (lowest == 1)
                break;
        }
    }
    if (!best)
        return nullptr;

    // Kept as offsets, because reserve_more may move the buffer and leave best and best_end
    // dangling.
    unsigned at = static_cast<unsigned>(best - content);
    unsigned removed = static_cast<unsigned>(best_end - best);
    if (n > removed)
        reserve_more(n - removed);
    T* base = m_buffer + m_start;
    // Move the tail with its terminator; the caller fills the gap.
    std::memmove(base + at + n, base + at + removed, (m_size - at - removed + 1) * sizeof(T));
    m_size = m_size - removed + n;
    return base + at;
}

template <class T>
void text_base<T>::fill_lowest_placeholder(T const* s, unsigned n)
{
    // A string inside this very buffer would move under the edit.
    if (n != 0 && s >= m_buffer && s < m_buffer + m_capacity) {
        text_base copy(s, static_cast<int>(n));
        fill_lowest_placeholder(copy.c_str(), copy.m_size);
        return;
    }
    if (T* gap = open_placeholder_gap(n))
        std::copy_n(s, n, gap);
}

template <class T>
void text_base<T>::fill_lowest_placeholder(T const* s)
{
    // Null counts as an empty argument, which still removes the placeholder.
    fill_lowest_placeholder(s, s ? static_cast<unsigned>(Length(s)) : 0u);
}

template <class T>
void text_base<T>::fill_lowest_placeholder(other_char_type const* s)
{
    unsigned const n = s ? static_cast<unsigned>(Length(s)) : 0u;
    if (T* gap = open_placeholder_gap(n)) {
        for (unsigned i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<T, wchar_t>)
                gap[i] = to_wide(s[i]);
            else
                gap[i] = to_narrow(s[i]);
        }
    }
}

template <class T>
text_base<T>& text_base<T>::replace_lowest_placeholder(text_base const& argument)
{
    fill_lowest_placeholder(argument.c_str(), argument.m_size);
    return *this;
}

// ---------------------------------------------------------------------------
// Editing

template <class T>
unsigned text_base<T>::replace(T from, T to)
{
    unsigned count = 0;
    T* content = data();
    for (unsigned i = 0; i < m_size; ++i)
        if (content[i] == from) {
            content[i] = to;
            ++count;
        }
    return count;
}

template <class T>
unsigned text_base<T>::replaceString(T const* pattern, T const* replacement)
{
    // An empty pattern would match at the same place forever.
    if (!pattern || !*pattern)
        return 0;
    unsigned const n = static_cast<unsigned>(Length(pattern));
    text_base result(127, 0);
    unsigned count = 0;
    T const* rest = c_str();
    // The search goes on behind each hit in the old text, so inserted text isn't searched again:
    // replacing aa by a in aaaa gives aa and a count of 2.
    for (T const* hit = Find(rest, pattern); hit; hit = Find(rest, pattern)) {
        result.append_raw(rest, static_cast<unsigned>(hit - rest));
        result.append(replacement);
        rest = hit + n;
        ++count;
    }
    result.append(rest);
    *this = std::move(result);
    return count;
}

template <class T>
unsigned text_base<T>::replaceString(T c, T const* replacement)
{
    T const pattern[2] = {c, 0};
    return replaceString(pattern, replacement);
}

template <class T>
text_base<T>& text_base<T>::push_front(T const* s)
{
    if (!s || !*s)
        return *this;
    unsigned n = static_cast<unsigned>(Length(s));
    // Room in front is used first, be it headroom or consumed characters, which are overwritten:
    // with m_start 8 and 3 characters to add, the text then starts at 5 and its old content
    // doesn't move.
    if (m_start >= n) {
        m_start -= n;
        m_size += n;
        std::copy_n(s, n, m_buffer + m_start);
    } else if (m_size == 0) {
        append_raw(s, n);
    } else {
        uint64_t capacity = uint64_t(m_capacity) + n;
        Trap(capacity>UINT32_MAX);
        T* fresh = new T[capacity];
        // The consumed characters stay before the start, for seek_pos.
        std::copy_n(m_buffer, m_start, fresh);
        std::copy_n(s, n, fresh + m_start);
        // The count includes the terminator. m_size isn't 0 here, so the buffer is an owned one
        // and may be deleted below.
        std::copy_n(m_buffer + m_start, m_size + 1, fresh + m_start + n);
        delete[] m_buffer;
        m_buffer = fresh;
        m_capacity = static_cast<uint32_t>(capacity);
        m_size += n;
    }
    return *this;
}

template <class T>
text_base<T>& text_base<T>::strip_tags(T const* openers, T const* closers)
{
    // The terminator written at the end must not land in the shared blank.
    if (m_capacity == 0)
        return *this;
    openers = NonNull(openers);
    closers = NonNull(closers);
    // In place: the kept runs only ever move towards the start, and the
    // characters before the start (consumed ones seek_pos may return to)
    // stay as they are.
    T* const begin = data();
    T* out = begin;
    T const* in = begin;
    T const* const end = begin + m_size;
    while (in < end) {
        // Keeps the run up to an opener and resumes behind the next closer: a[b]c with [ and ]
        // becomes ac. An opener without a closer drops the rest of the text.
        size_t keep = NotSpan(in, openers);
        if (out != in)
            std::memmove(out, in, keep * sizeof(T));
        out += keep;
        in += keep;
        if (in >= end)
            break;
        // One past the opener is still in the buffer, at worst on the terminator. Starting there
        // lets a character be both opener and closer.
        T const* closer = Any(in + 1, closers);
        if (!closer)
            break;
        in = closer + 1;
    }
    *out = 0;
    m_size = static_cast<uint32_t>(out - begin);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::to_lower()
{
    T* content = data();
    // Goes by the size and so passes embedded zeros, where tolower stops at the first.
    for (unsigned i = 0; i < m_size; ++i)
        content[i] = Lower(content[i]);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::tolower()
{
    if (m_capacity == 0)
        return *this;
    for (T* p = data(); *p; ++p)
        *p = Lower(*p);
    return *this;
}

// Characters gained by lengthening hold whatever was in the buffer, so they have to be written
// before they are read.
template <class T>
void text_base<T>::set_length(unsigned n)
{
    if (n == m_size && m_capacity == 0)
        return;
    if (n > m_size)
        reserve_more(n - m_size);
    m_size = n;
    terminate();
}

template <class T>
void text_base<T>::reset_length()
{
    m_size = static_cast<uint32_t>(Length(c_str()));
}

template <class T>
unsigned text_base<T>::pop_back(unsigned n)
{
    unsigned k = std::min(n, static_cast<unsigned>(m_size));
    m_size -= k;
    if (m_capacity != 0)
        terminate();
    return k;
}

// Only counts in n characters behind the current end; it neither grows the buffer nor writes a
// character or terminator, so the room must have been reserved before, or the check traps.
template <class T>
void text_base<T>::insert(unsigned n)
{
    uint64_t start = m_start, size = uint64_t(m_size) + n, bufferSize = m_capacity;
    Trap(start+size>=bufferSize);
    m_size += n;
}

// ---------------------------------------------------------------------------
// Binary form

template <class T>
void text_base<T>::_save(ostream& out) const
{
    // The count written is m_size, so characters behind an embedded zero are saved as well.
    out << static_cast<uint32_t>(m_size);
    unsigned char units[512];
    T const* content = c_str();
    for (unsigned done = 0; done < m_size;) {
        unsigned chunk = std::min<unsigned>(m_size - done, sizeof units / 2);
        for (unsigned i = 0; i < chunk; ++i) {
            // A narrow character is sign-extended to 16 bits; a wide one cut to them.
            uint16_t unit = std::is_same_v<T, char> ? static_cast<uint16_t>(static_cast<signed char>(content[done + i]))
                                                    : static_cast<uint16_t>(content[done + i]);
            put_be16(units, 2 * i, unit);
        }
        out.write(units, 2 * chunk);
        done += chunk;
    }
}

template <class T>
void text_base<T>::_load(istream& in)
{
    clear();
    uint32_t count = 0;
    in >> count;
    // The count comes from the stream and decides the allocation below, so it is checked first; on
    // failure the text stays cleared.
    if (!in.igood() || count == 0 || !in.check_count(count, 2))
        return;

    // The text was just cleared, so growth gives 1 + count, the characters and their terminator.
    _grow(count);
    terminate();
    T* p = m_buffer + m_start;
    unsigned char units[512];
    for (uint32_t done = 0; done < count;) {
        unsigned chunk = std::min<unsigned>(count - done, sizeof units / 2);
        in.read(units, 2 * chunk);
        if (!in.igood()) {
            clear();
            return;
        }
        for (unsigned i = 0; i < chunk; ++i) {
            Trap(p >= c_str()+buffer_size());
            // For narrow text the low byte undoes the sign extension done on saving: 0xE9 is
            // stored as 0xFFE9 and comes back as 0xE9.
            uint16_t unit = get_be16(units, 2 * i);
            *p++ = std::is_same_v<T, char> ? static_cast<T>(unit & 0xFF) : static_cast<T>(unit);
        }
        done += chunk;
    }
    *p = 0;
    // An embedded zero unit ends the text.
    reset_length();
}

// ---------------------------------------------------------------------------
// Cursor and extraction

template <class T>
void text_base<T>::consume(unsigned k)
{
    // Moves characters from the size to the start, clamped to what is left. m_start + m_size
    // doesn't change, which is what lets seek_pos go back.
    k = std::min(k, static_cast<unsigned>(m_size));
    m_start += k;
    m_size -= k;
}

// p counts from the beginning of the buffer, headroom included, not from the cursor. With hello at
// the beginning and 3 characters consumed, seek_pos(1) gives start 1 and size 4; a position past
// the end changes nothing and returns false.
template <class T>
bool text_base<T>::seek_pos(unsigned p)
{
    uint64_t end = uint64_t(m_start) + m_size;
    if (p > end)
        return false;
    m_size = static_cast<uint32_t>(end - p);
    m_start = p;
    return true;
}

template <class T>
text_base<T>& text_base<T>::extract(unsigned n)
{
    consume(n);
    return *this;
}

template <class T>
unsigned text_base<T>::_eat(T const* set)
{
    unsigned k = static_cast<unsigned>(Span(c_str(), NonNull(set)));
    consume(k);
    return k;
}

template <class T>
unsigned text_base<T>::_eatnotwhite()
{
    unsigned k = static_cast<unsigned>(NotSpan(c_str(), white_space));
    consume(k);
    return k;
}

// Skips to just behind the first occurrence of the literal. If it doesn't occur, the whole text is
// erased, so later reads find nothing and seek_pos can't bring it back.
template <class T>
text_base<T>& text_base<T>::operator>>(T const* literal)
{
    if (!literal || !*literal)
        return *this;
    T const* hit = Find(c_str(), literal);
    if (!hit) {
        erase();
        return *this;
    }
    consume(static_cast<unsigned>(hit - c_str() + Length(literal)));
    return *this;
}

namespace {

// Without digits strtoul leaves end at the start, so v is 0 and nothing beyond the leading blanks
// is consumed.
template <class T>
unsigned long ReadUnsigned(text_base<T>& text)
{
    text.eatwhite();
    T* end = nullptr;
    unsigned long v = ToUlong(text.c_str(), &end, 10);
    text.extract(static_cast<unsigned>(end - text.c_str()));
    return v;
}

template <class T>
long ReadSigned(text_base<T>& text)
{
    text.eatwhite();
    T* end = nullptr;
    long v = ToLong(text.c_str(), &end);
    text.extract(static_cast<unsigned>(end - text.c_str()));
    return v;
}

template <class T>
double ReadDouble(text_base<T>& text)
{
    text.eatwhite();
    T* end = nullptr;
    double v = ToDouble(text.c_str(), &end);
    text.extract(static_cast<unsigned>(end - text.c_str()));
    return v;
}

} // namespace

template <class T>
text_base<T>& text_base<T>::operator>>(unsigned long& v)
{
    v = ReadUnsigned(*this);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(unsigned int& v)
{
    v = static_cast<unsigned int>(ReadUnsigned(*this));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(unsigned short& v)
{
    v = static_cast<unsigned short>(ReadUnsigned(*this));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(long& v)
{
    v = ReadSigned(*this);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(int& v)
{
    v = static_cast<int>(ReadSigned(*this));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(short& v)
{
    v = static_cast<short>(ReadSigned(*this));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(double& v)
{
    v = ReadDouble(*this);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(float& v)
{
    v = static_cast<float>(ReadDouble(*this));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(bool& v)
{
    eatwhite();
    T const* content = c_str();
    // Just four characters are compared, so a longer word with that beginning is also true; with
    // fewer than four left the ranges differ in length and the result is false. The rest of the
    // word is then skipped.
    v = std::equal(true_literal, true_literal + 4, content, content + std::min<unsigned>(m_size, 4u));
    eatnotwhite();
    return *this;
}

template <class T>
text_base<T>& text_base<T>::extractor(char& c)
{
    eatwhite();
    // At the end of the text the result is 0, with no character to consume.
    if (m_size == 0) {
        c = 0;
        return *this;
    }
    if constexpr (std::is_same_v<T, wchar_t>)
        c = to_narrow(c_str()[0]);
    else
        c = c_str()[0];
    consume(1);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::extractor(wchar_t& c)
{
    eatwhite();
    if (m_size == 0) {
        c = 0;
        return *this;
    }
    if constexpr (std::is_same_v<T, wchar_t>)
        c = c_str()[0];
    else
        c = to_wide(c_str()[0]);
    consume(1);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(signed char& c)
{
    char x;
    extractor(x);
    c = static_cast<signed char>(x);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::operator>>(unsigned char& c)
{
    char x;
    extractor(x);
    c = static_cast<unsigned char>(x);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::extract_hex(unsigned& v, unsigned n)
{
    Trap(n>=32);
    unsigned k = std::min(n, static_cast<unsigned>(m_size));
    T digits[32];
    // strtoul can't be told where to stop, so the n characters are cut out first: n = 4 on 1a2b3c
    // gives 0x1a2b and leaves 3c. All k characters are consumed, even if some aren't hex digits.
    std::copy_n(c_str(), k, digits);
    digits[k] = 0;
    v = static_cast<unsigned>(ToUlong(digits, nullptr, 16));
    consume(k);
    return *this;
}

template <class T>
text_base<T>& text_base<T>::extract_hex(unsigned& v)
{
    T* end = nullptr;
    v = static_cast<unsigned>(ToUlong(c_str(), &end, 16));
    consume(static_cast<unsigned>(end - c_str()));
    return *this;
}

template <class T>
text_base<T>& text_base<T>::extract_hostip(unsigned& v)
{
    T const dot[2] = {'.', 0};
    // If a dot is missing, the operator erases the text and the numbers after it read as 0: 10.5
    // gives 0x0A050000.
    unsigned long a = ReadUnsigned(*this);
    *this >> dot;
    unsigned long b = ReadUnsigned(*this);
    *this >> dot;
    unsigned long c = ReadUnsigned(*this);
    *this >> dot;
    unsigned long d = ReadUnsigned(*this);
    v = static_cast<unsigned>(((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF));
    return *this;
}

// ---------------------------------------------------------------------------
// Tokens

template <class T>
qor::string<T> text_base<T>::get_token(T const* delimiter)
{
    // The token ends before the delimiter, which isn't consumed; if none is found it is the whole
    // rest. Trailing blanks are dropped from the token yet consumed: abc followed by two spaces
    // and ;def yields abc and leaves ;def.
    T const* content = c_str();
    T const* hit = Find(content, NonNull(delimiter));
    unsigned n = hit ? static_cast<unsigned>(hit - content) : m_size;
    unsigned kept = n;
    while (kept > 0 && IsWhite(content[kept - 1]))
        --kept;
    qor::string<T> token(content, kept);
    consume(n);
    return token;
}

template <class T>
bool text_base<T>::get_token(T* out, unsigned capacity, T const* separators)
{
    separators = NonNull(separators);
    _eat(separators);
    T const* content = c_str();
    unsigned run = static_cast<unsigned>(NotSpan(content, separators));
    // A run reaching the end of the text has no separator behind it; it is left unconsumed, out
    // becomes empty and the result is false.
    if (run >= m_size) {
        if (out && capacity)
            out[0] = 0;
        return false;
    }
    if (out && capacity) {
        // One place is kept for the terminator. The whole run is consumed even if out takes just
        // part of it.
        unsigned k = std::min(run, capacity - 1);
        std::copy_n(content, k, out);
        out[k] = 0;
    }
    consume(run);
    return true;
}

template <class T>
text_base<T> text_base<T>::get_delimited_token(T const* separators)
{
    separators = NonNull(separators);
    _eat(separators);
    if (m_size == 0)
        return text_base();
    unsigned run = static_cast<unsigned>(NotSpan(c_str(), separators));
    text_base token(run, 0);
    token.append_raw(c_str(), run);
    return token;
}

template <class T>
text_base<T> text_base<T>::find_token(T const* key, T const* separators) const
{
    if (!key)
        return text_base();
    separators = NonNull(separators);
    // Works on the first occurrence of key and takes what follows directly: key id= and separator
    // ; on id=42;x give 42. The cursor stays put, and an empty value looks the same as a missing
    // key.
    T const* hit = Find(c_str(), key);
    if (!hit)
        return text_base();
    T const* value = hit + Length(key);
    unsigned run = static_cast<unsigned>(NotSpan(value, separators));
    if (run == 0)
        return text_base();
    text_base token(std::max(run, 127u), 0);
    token.append_raw(value, run);
    return token;
}

// The members are defined in this source file, so these two widths are the ones other code can
// link to.
template class text_base<char>;
template class text_base<wchar_t>;

// ---------------------------------------------------------------------------
// Standard output streams

std::ostream& operator<<(std::ostream& out, text_base<wchar_t> const& text)
{
    for (wchar_t const* p = text.c_str(); *p; ++p)
        out.put(to_narrow(*p));
    return out;
}

// ---------------------------------------------------------------------------
// text_utils

namespace {

// The end is found by the zero itself: if one string is shorter, its 0 differs from the other's
// character and ends the loop before it reads too far.
template <class A, class B, class Map>
int CompareMapped(A const* a, B const* b, Map map)
{
    a = NonNull(a);
    b = NonNull(b);
    for (;; ++a, ++b) {
        auto x = map(*a);
        auto y = map(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

template <class C>
C const* SkipBlanks(C const* p)
{
    // The set differs from IsWhite: a carriage return counts as a character here.
    while (*p == '\n' || *p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Narrow against wide: both sides as signed bytes after the 0xFF rule.
int Byte(char c)
{
    return static_cast<signed char>(c);
}
int Byte(wchar_t c)
{
    return static_cast<signed char>(to_narrow(c));
}
int32_t Wide(char c)
{
    return to_wide(c);
}
int32_t Wide(wchar_t c)
{
    return static_cast<int32_t>(c);
}
int NarrowLower(char c)
{
    return static_cast<signed char>(std::tolower(static_cast<unsigned char>(c)));
}
int NarrowLower(wchar_t c)
{
    return NarrowLower(to_narrow(c));
}
int32_t WideLower(char c)
{
    return static_cast<int32_t>(std::towlower(static_cast<wint_t>(to_wide(c))));
}
int32_t WideLower(wchar_t c)
{
    return static_cast<int32_t>(std::towlower(static_cast<wint_t>(c)));
}

// The width of the first side decides how both are compared, as for compare.
template <class A, class B>
int CompareIW(A const* a, B const* b)
{
    a = NonNull(a);
    b = NonNull(b);
    for (;; ++a, ++b) {
        // Blanks are skipped before each pair, also at the end, so "a b" equals "ab" and trailing
        // blanks don't matter.
        a = SkipBlanks(a);
        b = SkipBlanks(b);
        int32_t x, y;
        if constexpr (std::is_same_v<A, char>) {
            x = NarrowLower(*a);
            y = NarrowLower(*b);
        } else {
            x = WideLower(*a);
            y = WideLower(*b);
        }
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

} // namespace

// The first argument's width picks the mapping: narrow first compares signed bytes, wide first
// compares wide values, so swapping the arguments may do more than flip the sign.
template <class T>
int text_utils<T>::compare(char const* a, wchar_t const* b)
{
    return CompareMapped(a, b, [](auto c) { return Byte(c); });
}

template <class T>
int text_utils<T>::compare(wchar_t const* a, char const* b)
{
    return CompareMapped(a, b, [](auto c) { return Wide(c); });
}

template <class T>
int text_utils<T>::comparei(char const* a, wchar_t const* b)
{
    return CompareMapped(a, b, [](auto c) { return NarrowLower(c); });
}

template <class T>
int text_utils<T>::comparei(wchar_t const* a, char const* b)
{
    return CompareMapped(a, b, [](auto c) { return WideLower(c); });
}

template <class T>
int text_utils<T>::compareiw(char const* a, char const* b)
{
    return CompareIW(a, b);
}

template <class T>
int text_utils<T>::compareiw(char const* a, wchar_t const* b)
{
    return CompareIW(a, b);
}

template <class T>
int text_utils<T>::compareiw(wchar_t const* a, char const* b)
{
    return CompareIW(a, b);
}

template <class T>
int text_utils<T>::compareiw(wchar_t const* a, wchar_t const* b)
{
    return CompareIW(a, b);
}

// Returns a new[] array that the caller must release with delete[]. Null is read as blank, so the
// result is never null.
template <class T>
wchar_t* text_utils<T>::dup(char const* s)
{
    s = NonNull(s);
    size_t n = std::strlen(s);
    wchar_t* copy = new wchar_t[n + 1];
    for (size_t i = 0; i < n; ++i)
        copy[i] = to_wide(s[i]);
    copy[n] = 0;
    return copy;
}

template <class T>
char* text_utils<T>::dup(wchar_t const* s)
{
    s = NonNull(s);
    size_t n = std::wcslen(s);
    char* copy = new char[n + 1];
    for (size_t i = 0; i < n; ++i)
        copy[i] = to_narrow(s[i]);
    copy[n] = 0;
    return copy;
}

template struct text_utils<char>;
template struct text_utils<wchar_t>;

// ---------------------------------------------------------------------------
// scratch_pad

scratch_pad::scratch_pad(unsigned size) : m_data(new unsigned char[size]), m_size(size) {}

// Releases the array made in the constructor, whose bytes new[] leaves unset until the user writes
// them.
scratch_pad::~scratch_pad()
{
    delete[] m_data;
}

} // namespace qor

// A null pointer writes nothing; otherwise characters are narrowed one by one up to the zero.
std::ostream& operator<<(std::ostream& out, wchar_t const* text)
{
    if (text)
        for (; *text; ++text)
            out.put(qor::to_narrow(*text));
    return out;
}
