#pragma once

#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <string>

namespace Os {

// A failed operating-system call: the system's error number and its text.
class os_exception : public qor::exception {
public:
    os_exception(int error, wchar_t const* text);
    os_exception(int error, char const* text);

    // "Os Error <number>: <text>"
    std::wstring gwhat() const override;

    int GetError() const { return m_error; }
    std::wstring const& GetText() const { return m_text; }

private:
    int m_error;
    std::wstring m_text;
};

// The system's text for an error number.
qor::text_base<wchar_t> get_err_string(int error);

// Reports an error number: logs "OS error <n>: <text>" in the "Os" context
// and throws os_exception with the text. With `logOnly` it only logs; with
// `quiet` it throws at once, with an empty text and no line.
void ThrowError(int error, bool logOnly, bool quiet);

} // namespace Os
