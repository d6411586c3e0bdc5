#pragma once

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

// The source location handed to the error routines: the path as the build
// names it, then the build date in parentheses.
#define GUT_SOURCE_FILE __FILE__ " (" __DATE__ ") "

// Invariant checks: only a programming error can make them fire.
#define Trap(expression)                                                                                               \
    do {                                                                                                               \
        if (expression)                                                                                                \
            _FatalError("Trap: '" #expression "' is TRUE", __LINE__, GUT_SOURCE_FILE);                                 \
    } while (0)

#define Verify(expression)                                                                                             \
    do {                                                                                                               \
        if (!(expression))                                                                                             \
            _FatalError("Verify: '" #expression "' is FALSE", __LINE__, GUT_SOURCE_FILE);                              \
    } while (0)

// Shows the long error message through the error hook and aborts. Declared as
// returning, so code after a call stays valid.
void _FatalError(char const* text, unsigned line, char const* file);
// Alerts with the location and the text, then returns.
void _InternalError(char const* text, unsigned line, char const* file);
// Asks whether to abort; returns unless abort is chosen.
void _AssertError(char const* text, unsigned line, char const* file);
// Builds the message with location, version and stack trace, emits it and returns it.
qor::text_base<wchar_t> GenerateErrorMessage(char const* text, unsigned line, char const* file);

// One debug line each, through the debug output routine.
void _DebugPrint(char const* format, ...) __attribute__((format(printf, 1, 2)));
void _DebugOut(wchar_t const* message, unsigned line = 0, char const* file = nullptr);
void _DebugOut(char const* message, unsigned line = 0, char const* file = nullptr);
// No debug input exists: always 0.
int _DebugRead();

// The debug output routine: handles a finished wide text and returns true when
// it did. Set it, if at all, before threads start.
extern bool (*_dtools_out)(wchar_t const* text);
// The standard printer: the text in the locale's multibyte form on standard output.
bool _dtools_standard_out(wchar_t const* text);
// True sends trace output to standard output; the application object clears
// it when the program is started with -trace=debugger.
extern bool dtools_use_stdout;

// Errors since start; exported for debuggers, nothing reads them.
extern int32_t dtools_fatal_errors;
extern int32_t dtools_internal_errors;

// The language library's current string table, indexed by text id; entries may be null.
extern wchar_t const* const* _string_table;
extern unsigned int _string_table_size;

// Fills memory with the DEADBEEF pattern, which follows the address (every
// aligned 32-bit word reads 0xDEADBEEF), and returns p + n.
void* deadbeef(void* p, unsigned n);
bool isdeadbeef(void const* p, unsigned n);

namespace boost {
// Boost's assertion hook: a failed boost assertion is fatal.
void assertion_failed(char const* expression, char const* function, char const* file, long line);
} // namespace boost
