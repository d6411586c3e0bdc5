/*
 * Turns system error numbers into text, log lines and os_exception objects, with ThrowError
 * passing the text from get_err_string to both the log and the exception.
 */
#include "system/os/oserror.h"

#include "system/os/oslog.h"

#include <cstring>

namespace Os {

os_exception::os_exception(int error, wchar_t const* text) : m_error(error), m_text(text ? text : L"") {}

os_exception::os_exception(int error, char const* text) : m_error(error), m_text(qor::string<wchar_t>(text)) {}

std::wstring os_exception::gwhat() const
{
    qor::text_base<wchar_t> message(L"Os Error %1: %2");
    message % m_error % m_text.c_str();
    return message.c_str();
}

qor::text_base<wchar_t> get_err_string(int error)
{
    char buffer[128];
    qor::text_base<wchar_t> text(127);
    // Only the return value is read, since GNU strerror_r may return a static string and leave the
    // buffer untouched.
    text << strerror_r(error, buffer, sizeof buffer);
    return text;
}

void ThrowError(int error, bool logOnly, bool quiet)
{
    // Tested first, so quiet wins over logOnly.
    if (quiet)
        throw os_exception(error, L"");
    qor::text_base<wchar_t> const text = get_err_string(error);
    OS_LOG(OsLogContext(), Log::Error, "OS error " << error << ": " << text.c_str());
    if (!logOnly)
        throw os_exception(error, text.c_str());
}

} // namespace Os
