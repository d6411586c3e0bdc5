#pragma once

#include <cstdarg>

// String and number conversions that the code base expects from its
// platform under their conventional names.

// Longest result of the number conversions: a sign, 64 binary digits and the
// terminator. Output buffers must hold this many characters.
inline constexpr unsigned max_number_text = 66;

char* _strset(char* s, int c);
wchar_t* _wcsset(wchar_t* s, int c);
char* strnset(char* s, int c, int n);
wchar_t* _wcsnset(wchar_t* s, int c, int n);
char* strrev(char* s);
wchar_t* _wcsrev(wchar_t* s);

// New copies converted by the locale, with room for two more characters
// behind the terminator; null for null input or an unconvertible string.
// Freed by array delete.
wchar_t* _mbs_to_wcs_dup(char const* s);
char* _wcs_to_mbs_dup(wchar_t const* s);

// Digits above 9 in lower case, no prefix; a base below 2 (or above 36)
// writes "?". A negative value is written as "-" and its magnitude.
char* _ultoa(unsigned long v, char* out, int base);
wchar_t* _ultow(unsigned long v, wchar_t* out, int base);
char* _ltoa(long v, char* out, int base);
wchar_t* _ltow(long v, wchar_t* out, int base);

// printf into a wide buffer of n characters through the narrow formatter, so
// "%s" takes a narrow string. Always terminated within n; returns the length
// of the complete result (more than n - 1 when it was cut), or -1 when the
// format cannot be converted.
int _vsnwprintf(wchar_t* out, int n, wchar_t const* format, va_list args);
int _snwprintf(wchar_t* out, int n, wchar_t const* format, ...);
