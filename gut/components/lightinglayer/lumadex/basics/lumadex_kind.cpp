/*
 * Turns a mask of parameter kinds into letters and back for text and archives. Output goes through
 * toString and input through the assignment from a string, so both directions share one letter
 * order.
 */
#include "lightinglayer/lumadex/basics/lumadex_kind.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

#include <algorithm>

namespace Lumadex {

namespace {

// A letter's position is both its bit and its index in kindNames, so the two lists and Kind::Value
// must change together.
qor::string<wchar_t> const kindLetters = L"IPCBETL";
qor::string<wchar_t> const kindNames[] = {L"Intensity", L"Position", L"Colour", L"Beam",
                                          L"Effects",   L"Time",     L"Control"};
// Must stay below kindLetters, since globals in one file are initialised in order.
unsigned int const kindCount = static_cast<unsigned int>(kindLetters.size());

} // namespace

wchar_t Kind::Label(unsigned int index)
{
    return index < kindCount ? kindLetters[index] : L'?';
}

qor::string<wchar_t> const& Kind::Name(unsigned int index)
{
    if (index < kindCount)
        return kindNames[index];
    // Static because the function returns a reference, which must outlive the call.
    static qor::string<wchar_t> const invalid = L"(Invalid)";
    return invalid;
}

qor::string<wchar_t> Kind::toString() const
{
    qor::string<wchar_t> text;
    // Mask 0x12 gives ".P..E", mask 0x41 gives "I.....L", and an empty mask gives four dots.
    for (unsigned int i = 0; i < kindCount; ++i) {
        if (data & (1u << i))
            text += kindLetters[i];
        else if (i < 4 || (data >> (i + 1)) != 0)
            text += L'.';
    }
    return text;
}

Kind& Kind::operator=(qor::string<wchar_t> const& letters)
{
    data = 0;
    for (wchar_t c : letters) {
        auto const at = kindLetters.find(c);
        // The npos test keeps an unknown character from becoming a shift count. Repeated letters
        // and their order make no difference.
        if (c != L'.' && at != qor::string<wchar_t>::npos)
            data |= 1u << at;
    }
    return *this;
}

void Kind::save_text(qor::file_ostream& s) const
{
    xtti::save_value_element(s, xtti::TypeReg(189), toString().c_str());
}

void Kind::load_text(qor::file_istream& s)
{
    qor::text_base<wchar_t> text(xtti::load_value_element(s, xtti::TypeReg(189)).c_str());
    // The operator reads one line, so letters after a line feed in the element are not used.
    text >> *this;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Kind const& kind)
{
    return text << kind.toString().c_str();
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Kind const& kind)
{
    return text << kind.toString().c_str();
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Kind& kind)
{
    text.eatwhite();
    wchar_t const* const begin = text.c_str();
    wchar_t const* const end = begin + text.length();
    wchar_t const* const line = std::find(begin, end, L'\n');
    // The letters are copied before extract changes the buffer that both pointers lead into.
    qor::string<wchar_t> const letters(std::wstring(begin, line));
    // "IP" with a line feed takes 3 characters; without one the minimum limits it to the 2
    // present.
    text.extract(std::min<unsigned>(static_cast<unsigned>(line - begin) + 1, text.length()));
    kind = letters;
    return text;
}

xtti::member_map const Kind::member_list = XTTI_MEMBERS(Kind, XTTI_MEMBER(data, 22, 107));

} // namespace Lumadex

XTTI_CLASS(Lumadex_Kind, Lumadex::Kind, 189, "Kind", Lumadex::Kind::member_list, lifecycle, class_compare, text,
           text_stream);
