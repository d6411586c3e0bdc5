/*
 * Turns errors, assertions and debug prints into finished wide lines and hands them to a
 * replaceable output routine, with standard output as the fallback. The error routines fill a
 * layout from the current string table, and the long form adds the version and a stack trace taken
 * through the hooks. They then call a feedback hook, so the hooks must be filled before an error
 * is raised. A fatal error ends in abort, an internal error returns, and an assertion does what
 * the answer says. A separate pair of functions fills memory with an address-dependent pattern and
 * tests for it.
 */
#include "system/qorlib/globals.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "lang/lang_english.h"
#include "system/qorlib/hooks.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/text.h"

// Set to a constant address, so it is already usable while static objects are being constructed.
bool (*_dtools_out)(wchar_t const* text) = _dtools_standard_out;
bool dtools_use_stdout = true;

int32_t dtools_fatal_errors = 0;
int32_t dtools_internal_errors = 0;

wchar_t const* const* _string_table = lang_english;
unsigned int _string_table_size = lang_english_size;

namespace {

wchar_t const* LangText(unsigned id)
{
    // Null comes back for an id past the end and also for a null entry, so a caller that needs
    // text must supply its own substitute.
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}

void Emit(wchar_t const* text)
{
    // A routine that answers false has declined the text, which is then printed here, so a line is
    // not lost. The standard printer always answers true and so does not print twice.
    if (!_dtools_out || !_dtools_out(text))
        _dtools_standard_out(text);
}

// Set once a fatal error is under way: a second one (raised by the error hook,
// or on another thread) ends the process at once instead of recursing.
std::atomic<bool> fatal_in_progress{false};

} // namespace

bool _dtools_standard_out(wchar_t const* text)
{
    if (!text)
        return true;
    size_t n = std::wcslen(text);
    // Four bytes for each wide character and one for the terminator: 3 characters get 13 bytes.
    std::vector<char> buffer(4 * n + 1);
    size_t written = std::wcstombs(buffer.data(), text, buffer.size());
    if (written == static_cast<size_t>(-1)) {
        // A character the locale cannot show: convert one at a time so that the
        // rest of the line still reaches the output.
        written = 0;
        std::mbstate_t state{};
        char one[MB_LEN_MAX];
        for (size_t i = 0; i < n; ++i) {
            size_t k = std::wcrtomb(one, text[i], &state);
            if (k == static_cast<size_t>(-1)) {
                // After a failed conversion the state is unspecified, so it is reset before the
                // next character; the failed one goes out as a single narrow byte.
                state = std::mbstate_t{};
                one[0] = qor::to_narrow(text[i]);
                k = 1;
            }
            // A locale may need more than four bytes for a character, so the first estimate can be
            // too small here.
            if (written + k >= buffer.size())
                buffer.resize(written + k + 1);
            for (size_t j = 0; j < k; ++j)
                buffer[written++] = one[j];
        }
    }
    std::fwrite(buffer.data(), 1, written, stdout);
    std::fflush(stdout);
    return true;
}

// Kept out of line so that it has a stack frame of its own. The trace starts at frame 1, which
// would be the caller's if this were inlined, and the text would no longer match.
__attribute__((noinline)) qor::text_base<wchar_t> GenerateErrorMessage(char const* text, unsigned line,
                                                                       char const* file)
{
    qor::gtext version(127, 0);
    version << gut_software_version;

    // Without a layout the message starts empty, and the stack trace is still added and emitted.
    wchar_t const* layout = LangText(320);
    qor::gtext message(layout ? layout : L"");
    message % line % (file ? file : "") % (text ? text : "") % version;
    message.newline();
    message.newline();

    message << L"Stack trace for ";
    qor::string<wchar_t> application;
    if (qor::hooks::application_name && qor::hooks::application_name(application))
        message << application.c_str();
    message << L" process, thread " << qor::hooks::thread_name().c_str() << L":";
    message.newline();

    // From this routine's own frame on: frame 0 is the capture routine.
    void* frames[qor::hooks::max_frames];
    unsigned count = qor::hooks::call_stack(frames);
    message << qor::hooks::call_stack_text(frames, count, 1, 0).c_str();

    Emit(message.c_str());
    return message;
}

void _FatalError(char const* text, unsigned line, char const* file)
{
    // The exchange answers the earlier value, so just the first caller gets false and goes on. The
    // flag is never cleared, since this routine does not return.
    if (fatal_in_progress.exchange(true))
        std::abort();
    ++dtools_fatal_errors;
    qor::gtext message = GenerateErrorMessage(text, line, file);
    // The message has already been emitted by now, so it is on the output even if the hook fails
    // or never comes back.
    qor::hooks::fatal_error(message.c_str(), LangText(322));
    std::abort();
}

void _InternalError(char const* text, unsigned line, char const* file)
{
    ++dtools_internal_errors;
    wchar_t const* layout = LangText(320);
    qor::gtext message(layout ? layout : L"");
    message % line % (file ? file : "") % (text ? text : "");
    Emit(message.c_str());
    // Done after the output, so only the alert sees the blank in place of the last character. The
    // test keeps the unsigned length minus one from wrapping on an empty message.
    if (message.length() > 0)
        message.data()[message.length() - 1] = L' ';
    qor::hooks::alert(message.c_str(), LangText(321));
}

void _AssertError(char const* text, unsigned line, char const* file)
{
    qor::gtext message = GenerateErrorMessage(text, line, file);
    int const answer = qor::hooks::ask_assertion(message.c_str());
    // Only 0 aborts. Any other answer returns to the code that asserted, and whatever is not 1 is
    // logged as ignored.
    if (answer == 0) {
        std::fputs("Abort was chosen\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    std::fputs(answer == 1 ? "Debug was chosen\n" : "Ignore was chosen\n", stdout);
    std::fflush(stdout);
}

void _DebugPrint(char const* format, ...)
{
    char buffer[8192];
    int used = std::snprintf(buffer, sizeof buffer, "%d] ", static_cast<int>(getpid()));
    if (used < 0)
        used = 0;
    va_list args;
    va_start(args, format);
    // Writes behind the process id and cuts the text to what is left: "1234] " takes 6 of the 8192
    // bytes, leaving 8186 with the terminator.
    std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
    va_end(args);

    qor::gtext line(buffer);
    Emit(line.c_str());
}

namespace {

// The source file's own name: what follows the last separator.
char const* BaseName(char const* file)
{
    // "src/a\b.cpp" gives "b.cpp", and a name without a separator is kept whole. A date in
    // parentheses after the path stays, as it holds no separator.
    char const* name = file;
    for (char const* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

void DebugLine(qor::gtext& line, unsigned number, char const* file)
{
    // With clock 5, application "app", thread "main", file "src/x.cpp" and number 42 the prefix
    // reads "[5 app main x.cpp:42] ". The thread is shown only together with the application, and
    // the number only with a file.
    line << L"[" << qor::hooks::millisecond_clock() << L" ";
    qor::string<wchar_t> application;
    if (qor::hooks::application_name && qor::hooks::application_name(application))
        line << application.c_str() << L" " << qor::hooks::thread_name().c_str();
    if (file) {
        line << L" " << BaseName(file);
        if (number)
            line << L":" << number;
    }
    line << L"] ";
}

} // namespace

void _DebugOut(wchar_t const* message, unsigned line, char const* file)
{
    qor::gtext text(1024, 0);
    DebugLine(text, line, file);
    text << message;
    Emit(text.c_str());
}

void _DebugOut(char const* message, unsigned line, char const* file)
{
    qor::gtext text(1024, 0);
    DebugLine(text, line, file);
    text << message;
    Emit(text.c_str());
}

int _DebugRead()
{
    return 0;
}

namespace {
constexpr unsigned char deadbeef_bytes[4] = {0xEF, 0xBE, 0xAD, 0xDE};
}

void* deadbeef(void* p, unsigned n)
{
    // The pattern byte is chosen by the low two bits of the address, not by the offset from p.
    // Adjoining blocks filled separately therefore form one unbroken pattern, and a check may
    // start at any byte within it. With n = 0 nothing is written.
    unsigned char* bytes = static_cast<unsigned char*>(p);
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = deadbeef_bytes[reinterpret_cast<uintptr_t>(bytes + i) & 3];
    return bytes + n;
}

bool isdeadbeef(void const* p, unsigned n)
{
    // An empty range counts as filled.
    unsigned char const* bytes = static_cast<unsigned char const*>(p);
    for (unsigned i = 0; i < n; ++i)
        if (bytes[i] != deadbeef_bytes[reinterpret_cast<uintptr_t>(bytes + i) & 3])
            return false;
    return true;
}

namespace boost {

// Does not return, because the fatal error aborts. The function name is left out of the message.
void assertion_failed(char const* expression, char const* /*function*/, char const* file, long line)
{
    _FatalError(expression, static_cast<unsigned>(line), file);
}

} // namespace boost
