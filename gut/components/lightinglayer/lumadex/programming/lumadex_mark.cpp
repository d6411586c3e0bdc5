/*
 * Turns mark times and marks into binary and text form and registers them with xtti.
 * Mark::save_text writes the type and hands the time to MarkTime, whose text comes from the stream
 * operators; loading takes the same path back. Having no time, held as -1, travels as an empty
 * text in both directions.
 */
#include "lightinglayer/lumadex/programming/lumadex_mark.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "system/qorlib/file_stream.h"
#include "system/xtti/archive_text.h"

namespace Lumadex {

void MarkTime::save(qor::ostream& s) const
{
    s << m_ms;
}

void MarkTime::load(qor::istream& s)
{
    // Read into a local first, so that a failed read leaves the old time in place.
    std::int32_t ms = 0;
    s >> ms;
    if (s.igood())
        m_ms = ms;
}

void MarkTime::save_text(qor::file_ostream& s) const
{
    qor::text_base<wchar_t> text(32, 0);
    text << *this;
    xtti::save_value_element(s, xtti::TypeReg(TypeCode), text.c_str());
}

void MarkTime::load_text(qor::file_istream& s)
{
    qor::string<wchar_t> const value = xtti::load_value_element(s, xtti::TypeReg(TypeCode));
    if (!s.igood())
        return;
    // A mark written without a time keeps none: 0 would be a time.
    if (value.empty()) {
        m_ms = -1;
        return;
    }
    qor::text_base<wchar_t> text(value.c_str());
    text >> *this;
}

std::int32_t compare(MarkTime const& a, MarkTime const& b)
{
    // Subtracting as unsigned keeps an overflow defined. 1500 against 1000 gives 500; no time (-1)
    // against 0 gives -1 and so sorts first.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a.Millisecs()) -
                                     static_cast<std::uint32_t>(b.Millisecs()));
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, MarkTime const& time)
{
    // Without this test the cast below would turn -1 into 4294967295 ms and write it as a time.
    if (time.Millisecs() == -1)
        return text;
    return _Millisecs2Text(text, static_cast<unsigned int>(time.Millisecs()), 3);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, MarkTime& time)
{
    time = MarkTime(static_cast<std::int32_t>(_Text2Millisecs(text)));
    return text;
}

void Mark::save_text(qor::file_ostream& s) const
{
    s.save_element_start("Mark", TypeCode);
    s.save_attribute(L"mark_type", static_cast<unsigned int>(type));
    s.save_attribute_end();
    if (type == MarkType_Fade || type == MarkType_Time)
        markTime.save_text(s);
    s.save_element_end("Mark");
}

void Mark::load_text(qor::file_istream& s)
{
    s.load_element_start("Mark", TypeCode);
    // Starts as None, a value the switch accepts, should the attribute load leave it untouched.
    unsigned int stored = MarkType_None;
    s.load_attribute(L"mark_type", stored);
    s.load_attribute_end();
    switch (stored) {
    case MarkType_Fade:
    case MarkType_Time:
        type = static_cast<MarkType>(stored);
        markTime.load_text(s);
        break;
    case MarkType_None:
        type = MarkType_None;
        break;
    default:
        break;
    }
    s.load_element_end("Mark");
}

// A reference to this empty function is enough to make a linker take the unit from a static
// library, static registrations included.
void MarkLinkControl() {}

xtti::member_map const Mark::member_list =
    XTTI_MEMBERS(Mark, XTTI_MEMBER(type, 1235, 2638), XTTI_MEMBER(markTime, MarkTime::TypeCode, 2642));

} // namespace Lumadex

XTTI_VALUE(Lumadex_MarkTime, Lumadex::MarkTime, 1234, "MarkTime", lifecycle, compare, text, stream, text_stream);
// The names follow the enum's values: 0 Fade, 1 Time, 2 None.
XTTI_ENUM(Lumadex_MarkType, Lumadex::MarkType, 1235, "MarkType", 0, 0, 0, L"Fade", L"Time", L"None");
XTTI_CLASS(Lumadex_Mark, Lumadex::Mark, 1237, "Mark", Lumadex::Mark::member_list, lifecycle, class_compare, class_text,
           text_stream, single_field);
