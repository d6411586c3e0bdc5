/*
 * Writes values in their stored text form and reports failures to both the log and the stream.
 * SaveValueElement writes the element first and fails the stream afterwards.
 */
#include "lightinglayer/lumadex/library/lumadex_value_archive.h"

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

#include <cwchar>

void Lumadex::AppendArchived(qor::text_base<wchar_t>& text, int actual)
{
    qor::text_base<wchar_t> number(31, 0);
    number << ActVal2Text(actual, 10);
    wchar_t const* const digits = number.c_str();
    unsigned int n = number.length();
    // Only text with a decimal point is trimmed, so 100 keeps its zeros. The point also stops the
    // loop: 12.500 becomes 12.5, and 12.000 becomes 12.
    if (std::wcschr(digits, L'.')) {
        while (digits[n - 1] == L'0')
            --n;
        if (digits[n - 1] == L'.')
            --n;
    }
    number.set_length(n);
    text << number;
}

void Lumadex::FailSave(qor::file_ostream& s, char const* failure, Os::Log::Context const& context)
{
    OS_LOG(context, Os::Log::Error, failure);
    s.setofail(qor::text_base<wchar_t>(failure).c_str());
}

void Lumadex::SaveValueElement(qor::file_ostream& s, xtti::type_code code, wchar_t const* text, char const* failure,
                               Os::Log::Context const& context)
{
    xtti::save_value_element(s, xtti::TypeReg(code), failure ? L"?" : text);
    if (failure)
        FailSave(s, failure, context);
}
