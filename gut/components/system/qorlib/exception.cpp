#include "system/qorlib/exception.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "system/qorlib/hooks.h"
#include "system/qorlib/text.h"

constinit exception_action const throw_on{3};
constinit exception_action const throw_off{4};
constinit exception_action const throw_off_report{5};

void report_error(exception_action action, wchar_t const* message, wchar_t const* caption)
{
    if (action == throw_on)
        throw qor::runtime(message);
    if (action == throw_off_report)
        qor::hooks::error(message, caption);
}

namespace qor {

namespace {

std::wstring Widen(char const* s, size_t n)
{
    std::wstring out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(to_wide(s[i]));
    return out;
}

} // namespace

// Each constructor captures the stack itself, so that the frame after the
// capture routine is the constructor of the raised kind.
exception::exception()
{
    m_frame_count = hooks::call_stack(m_frames);
}

exception::exception(wchar_t const* message) : m_message(message ? message : L"")
{
    m_frame_count = hooks::call_stack(m_frames);
}

exception::exception(wchar_t const* message, wchar_t const* fallback)
    : m_message(message && *message ? message : fallback)
{
    m_frame_count = hooks::call_stack(m_frames);
}

exception::~exception() = default;

std::wstring exception::gwhat() const
{
    return m_message.empty() ? name() : m_message;
}

std::wstring exception::name() const
{
    char const* raw = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    char const* shown = status == 0 && demangled ? demangled.get() : raw;
    return Widen(shown, std::char_traits<char>::length(shown));
}

std::wstring exception::gcallstack(unsigned limit) const
{
    qor::string<char> text = hooks::call_stack_text(m_frames, m_frame_count, 1, limit);
    return Widen(text.data(), text.size());
}

// Built by concatenation rather than placeholders, so a "%" in a file name
// or message never captures the text that follows it.
archive_failure::archive_failure(wchar_t const* file, wchar_t const* message)
    : stream_failure(std::wstring(L"Error file '") + (file ? file : L"") + L"': " + (message ? message : L"unknown"))
{}

archive_failure::archive_failure(wchar_t const* file, wchar_t const* message, unsigned line)
    : stream_failure(std::wstring(L"Error file '") + (file ? file : L"") + L"', line " + std::to_wstring(line) + L": " +
                     (message ? message : L"unknown"))
{}

} // namespace qor
