/*
 * Turns packed timecodes into text and stream forms and back, and shifts them by frames. Both
 * fromString and load_text end in the wide operator>>, which limits each field, while load takes
 * the stored word unchanged. For arithmetic the word is unpacked into a hardware frame, the frame
 * adds at the given format, and SetFrame packs the result; the other offset methods come down to
 * the one AddOffset that takes a frame index.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

#include <algorithm>

namespace Lumadex {

namespace {

// The field's text as an unsigned number, no digits reading as 0, limited
// to `most` however long the digits run.
unsigned LimitedField(qor::string<wchar_t> const& field, unsigned most)
{
    qor::text_base<wchar_t> text(field.c_str());
    unsigned long value = 0;
    text >> value;
    // The limit is applied before the narrowing cast, so a number too wide for unsigned cannot
    // wrap round to a small one.
    return static_cast<unsigned>(std::min<unsigned long>(value, most));
}

// A field that ends at the next "/": the token is consumed, and the "/"
// after it too when the token held something.
unsigned SlashField(qor::text_base<wchar_t>& text, unsigned most)
{
    qor::string<wchar_t> const token = text.get_token(L"/");
    if (!token.empty() && text.length() > 0)
        text.extract(1);
    return LimitedField(token, most);
}

} // namespace

qor::string<wchar_t> TimeCode::toString() const
{
    qor::text_base<wchar_t> text(16, 0);
    text << *this;
    return qor::string<wchar_t>(text.c_str());
}

bool TimeCode::fromString(qor::string<wchar_t> const& text)
{
    qor::text_base<wchar_t> buffer(text.c_str());
    buffer >> *this;
    return true;
}

Hardware::Timecode::Frame TimeCode::ToFrame() const
{
    return Hardware::Timecode::Frame(static_cast<int>(Hours()), static_cast<int>(Minutes()),
                                     static_cast<int>(Seconds()), static_cast<int>(Frames()), false);
}

// The constructor keeps the low eight bits of each field, so only fields from 0 to 255 come
// through whole.
void TimeCode::SetFrame(Hardware::Timecode::Frame const& frame)
{
    *this = TimeCode(static_cast<unsigned>(frame.hours), static_cast<unsigned>(frame.minutes),
                     static_cast<unsigned>(frame.seconds), static_cast<unsigned>(frame.frames));
}

void TimeCode::AddOffset(Hardware::Timecode::Index frames, Hardware::TimecodeFormat format)
{
    Hardware::Timecode::Frame frame = ToFrame();
    frame.add(frames, format);
    SetFrame(frame);
}

void TimeCode::SubtractOffset(Hardware::Timecode::Index frames, Hardware::TimecodeFormat format)
{
    AddOffset(Hardware::Timecode::Index(-frames.Value()), format);
}

void TimeCode::AddOffset(TimeCode const& offset, Hardware::TimecodeFormat format)
{
    // The offset is counted at the format it is added at, since the same seconds make a different
    // number of frames at another rate.
    AddOffset(offset.ToFrame().toIndex(format), format);
}

void TimeCode::SubtractOffset(TimeCode const& offset, Hardware::TimecodeFormat format)
{
    SubtractOffset(offset.ToFrame().toIndex(format), format);
}

void TimeCode::save(qor::ostream& s) const
{
    s << m_value;
}

void TimeCode::load(qor::istream& s)
{
    // Read into a local, so a failed read leaves the old value in place.
    std::uint32_t value = 0;
    s >> value;
    if (s.igood())
        m_value = value;
}

void TimeCode::save_text(qor::file_ostream& s) const
{
    qor::text_base<wchar_t> text(16, 0);
    text << *this;
    xtti::save_value_element(s, xtti::TypeReg(TypeCode), text.c_str());
}

void TimeCode::load_text(qor::file_istream& s)
{
    qor::string<wchar_t> const text = xtti::load_value_element(s, xtti::TypeReg(TypeCode));
    if (s.igood())
        fromString(text);
}

std::int32_t compare(TimeCode const& a, TimeCode const& b)
{
    // The sign gives the order while the words are less than 2^31 apart, as with hours up to 23:
    // 00/00/01.00 against 00/00/00.29 is 0x100 - 0x1D = 227.
    return static_cast<std::int32_t>(a.Value() - b.Value());
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, TimeCode const& code)
{
    text.add_dec(code.Hours(), 2).append(L"/");
    text.add_dec(code.Minutes(), 2).append(L"/");
    text.add_dec(code.Seconds(), 2).append(L".");
    return text.add_dec(code.Frames(), 2);
}

// For example, "25/70/10.40" is limited to 23, 59, 10 and 29, which packs to 0x173B0A1D.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, TimeCode& code)
{
    unsigned const hours = SlashField(text, 23);
    unsigned const minutes = SlashField(text, 59);
    // SlashField leaves the "/" of an empty minutes field in the text, so separators are skipped
    // before the seconds are looked for.
    text._eat(L"/.");
    qor::text_base<wchar_t> const run = text.get_delimited_token(L"/.");
    text.extract(run.length() + 1);
    unsigned const seconds = LimitedField(qor::string<wchar_t>(run.c_str()), 59);
    unsigned long frames = 0;
    text >> frames;
    code = TimeCode(hours, minutes, seconds, static_cast<unsigned>(std::min<unsigned long>(frames, 29)));
    return text;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, TimeCode const& code)
{
    return text << code.ToFrame();
}

} // namespace Lumadex
