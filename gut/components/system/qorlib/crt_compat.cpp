#include "system/qorlib/crt_compat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

template <typename C>
C* SetAll(C* s, int c)
{
    for (C* p = s; *p; ++p)
        *p = static_cast<C>(c);
    return s;
}

template <typename C>
C* SetSome(C* s, int c, int n)
{
    for (C* p = s; n > 0 && *p; ++p, --n)
        *p = static_cast<C>(c);
    return s;
}

template <typename C>
C* Reverse(C* s)
{
    C* end = s;
    while (*end)
        ++end;
    std::reverse(s, end);
    return s;
}

template <typename C>
C* Unsigned(unsigned long v, C* out, int base, bool negative)
{
    C* p = out;
    if (base < 2 || base > 36) {
        *p++ = C('?');
        *p = 0;
        return out;
    }
    if (negative)
        *p++ = C('-');
    C* digits = p;
    do {
        unsigned d = static_cast<unsigned>(v % static_cast<unsigned>(base));
        *p++ = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<unsigned>(base);
    } while (v != 0);
    *p = 0;
    std::reverse(digits, p);
    return out;
}

template <typename C>
C* Signed(long v, C* out, int base)
{
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    unsigned long magnitude = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    return Unsigned(magnitude, out, base, v < 0);
}

} // namespace

char* _strset(char* s, int c)
{
    return SetAll(s, c);
}
wchar_t* _wcsset(wchar_t* s, int c)
{
    return SetAll(s, c);
}
char* strnset(char* s, int c, int n)
{
    return SetSome(s, c, n);
}
wchar_t* _wcsnset(wchar_t* s, int c, int n)
{
    return SetSome(s, c, n);
}
char* strrev(char* s)
{
    return Reverse(s);
}
wchar_t* _wcsrev(wchar_t* s)
{
    return Reverse(s);
}

wchar_t* _mbs_to_wcs_dup(char const* s)
{
    if (!s)
        return nullptr;
    std::mbstate_t state{};
    char const* src = s;
    size_t length = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (length == static_cast<size_t>(-1))
        return nullptr;
    wchar_t* copy = new wchar_t[length + 3];
    state = std::mbstate_t{};
    src = s;
    std::mbsrtowcs(copy, &src, length + 1, &state);
    return copy;
}

char* _wcs_to_mbs_dup(wchar_t const* s)
{
    if (!s)
        return nullptr;
    std::mbstate_t state{};
    wchar_t const* src = s;
    size_t length = std::wcsrtombs(nullptr, &src, 0, &state);
    if (length == static_cast<size_t>(-1))
        return nullptr;
    char* copy = new char[length + 3];
    state = std::mbstate_t{};
    src = s;
    std::wcsrtombs(copy, &src, length + 1, &state);
    return copy;
}

char* _ultoa(unsigned long v, char* out, int base)
{
    return Unsigned(v, out, base, false);
}
wchar_t* _ultow(unsigned long v, wchar_t* out, int base)
{
    return Unsigned(v, out, base, false);
}
char* _ltoa(long v, char* out, int base)
{
    return Signed(v, out, base);
}
wchar_t* _ltow(long v, wchar_t* out, int base)
{
    return Signed(v, out, base);
}

int _vsnwprintf(wchar_t* out, int n, wchar_t const* format, va_list args)
{
    // Short formats and results stay on the stack; longer ones take the heap.
    constexpr size_t local_size = 256;

    std::mbstate_t state{};
    wchar_t const* src = format;
    size_t format_length = std::wcsrtombs(nullptr, &src, 0, &state);
    if (format_length == static_cast<size_t>(-1)) {
        if (n > 0)
            out[0] = 0;
        return -1;
    }
    char local_format[local_size];
    std::unique_ptr<char[]> heap_format;
    char* narrow_format = local_format;
    if (format_length + 1 > local_size) {
        heap_format.reset(new char[format_length + 1]);
        narrow_format = heap_format.get();
    }
    state = std::mbstate_t{};
    src = format;
    std::wcsrtombs(narrow_format, &src, format_length + 1, &state);

    size_t capacity = n > 0 ? static_cast<size_t>(n) : 0;
    char local_result[local_size];
    std::unique_ptr<char[]> heap_result;
    char* result = local_result;
    if (capacity > local_size) {
        heap_result.reset(new char[capacity]);
        result = heap_result.get();
    }
    int written = std::vsnprintf(result, capacity, narrow_format, args);
    if (capacity == 0)
        return written;
    if (written < 0) {
        out[0] = 0;
        return written;
    }

    // Character by character, so that a multibyte sequence cut by the
    // narrow formatter ends the text instead of losing all of it.
    std::mbstate_t back{};
    char const* p = result;
    char const* end = result + std::strlen(result);
    size_t count = 0;
    while (p < end && count + 1 < capacity) {
        wchar_t wc;
        size_t used = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &back);
        if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2))
            break;
        out[count++] = wc;
        p += used;
    }
    out[count] = 0;
    return written;
}

int _snwprintf(wchar_t* out, int n, wchar_t const* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = _vsnwprintf(out, n, format, args);
    va_end(args);
    return written;
}
