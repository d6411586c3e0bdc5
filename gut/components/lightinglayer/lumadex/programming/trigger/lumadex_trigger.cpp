/*
 * Stores and reads cue triggers and their values, in binary and as text elements. A trigger's
 * value is one 32-bit word that means nothing without the trigger's type, so both forms need the
 * type before they can treat the value: the text form picks the value element by it, and the
 * tagged binary form swaps a clock trigger's cue id for an archive id. The text reader must take
 * its elements in the order save_text writes them: type attribute, value if the type has one,
 * flag.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_id_spaces.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"

namespace Lumadex {

namespace {

// The last archive version whose trigger values kept flags in the top bits.
constexpr std::int32_t lastFlaggedUnionVersion = 4;
// With this mask 0x80000005 from a version 4 archive reads as 5; from version 5 on the word is
// kept whole.
constexpr std::uint32_t flagBits = 0xC0000000;

// Registered types whose text functions write the cue id and the flag, which have no text methods
// of their own here.
constexpr xtti::type_code intCode = 21;
constexpr xtti::type_code boolCode = 18;

// The value is passed untyped, so the code must match the object pointed to: std::int32_t for
// intCode, bool for boolCode.
void SaveValueText(qor::file_ostream& s, xtti::type_code code, void const* value)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.save_text(s, value, reg);
}

void LoadValueText(qor::file_istream& s, xtti::type_code code, void* value)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.load_text(s, value, reg);
}

} // namespace

void WaitTime::save(qor::ostream& s) const
{
    s << m_ms;
}

void WaitTime::load(qor::istream& s)
{
    std::uint32_t ms = 0;
    s >> ms;
    if (s.igood())
        m_ms = ms;
}

void WaitTime::save_text(qor::file_ostream& s) const
{
    qor::text_base<wchar_t> text(32, 0);
    text << *this;
    xtti::save_value_element(s, xtti::TypeReg(TypeCode), text.c_str());
}

void WaitTime::load_text(qor::file_istream& s)
{
    qor::string<wchar_t> const value = xtti::load_value_element(s, xtti::TypeReg(TypeCode));
    // Nothing is parsed after a failed read, so the time keeps its old value.
    if (!s.igood())
        return;
    qor::text_base<wchar_t> text(value.c_str());
    text >> *this;
}

std::int32_t compare(WaitTime const& a, WaitTime const& b)
{
    return static_cast<std::int32_t>(a.Millisecs() - b.Millisecs());
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, WaitTime const& time)
{
    return _Millisecs2Text(text, time.Millisecs(), 2);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, WaitTime& time)
{
    time = WaitTime(_Text2Millisecs(text));
    return text;
}

void TriggerUnion::save(qor::ostream& s) const
{
    s << m_value;
}

void TriggerUnion::load(qor::istream& s)
{
    std::uint32_t value = 0;
    s >> value;
    if (!s.igood())
        return;
    // A stream whose version was never set is no archive: its values are whole.
    if (s.m_version >= 0 && s.m_version <= lastFlaggedUnionVersion)
        value &= ~flagBits;
    m_value = value;
}

std::int32_t compare(TriggerUnion const& a, TriggerUnion const& b)
{
    return static_cast<std::int32_t>(a.Value() - b.Value());
}

void Trigger::save(qor::ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    // Untagged streams and the other trigger types hold the word as it is, so no copy is needed.
    if (!s.m_tagged || type != TriggerType_Clock) {
        xtti::save_class(s, this, reg);
        return;
    }
    // The stored copy carries the archive id; the trigger itself keeps its cue.
    Trigger stored = *this;
    stored.data = TriggerUnion(StoredId(s, CUE_ID_SPACE, data.Value()));
    xtti::save_class(s, &stored, reg);
}

void Trigger::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // The id can be mapped only after load_class, because both the type and the stored archive id
    // come from it. After a failed read the word is not looked up.
    if (s.igood() && s.m_tagged && type == TriggerType_Clock)
        data = TriggerUnion(LoadedId(s, CUE_ID_SPACE, data.Value()));
}

void Trigger::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    // The type goes out as an attribute, ahead of the value, so that the reader knows which
    // element to expect next.
    s.save_attribute(L"trigger_type", static_cast<unsigned>(type));
    s.save_attribute_end();
    switch (type) {
    case TriggerType_Wait:
    case TriggerType_Follow:
        data.AsWaitTime().save_text(s);
        break;
    case TriggerType_Timecode:
        data.AsTimeCode().save_text(s);
        break;
    case TriggerType_Clock: {
        // An id of 2^31 or more is written as a negative number; load_text casts it back to the
        // same word, so 0xFFFFFFFF goes out as -1 and returns unchanged.
        std::int32_t const cue = static_cast<std::int32_t>(data.Value());
        SaveValueText(s, intCode, &cue);
        break;
    }
    // Halt, Manual and None have no value element; the flag follows the attribute directly.
    default:
        break;
    }
    SaveValueText(s, boolCode, &hasSpecialTrigger);
    s.save_element_end(reg.name);
}

void Trigger::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    // Starts above every known type, so if the attribute does not set it the type test below fails
    // and type and data stay untouched.
    unsigned stored = 0xFFFFFFFF;
    s.load_attribute(L"trigger_type", stored);
    s.load_attribute_end();
    if (!s.igood())
        return;
    // A type this system does not know leaves the trigger as it was.
    if (stored <= TriggerType_None) {
        type = static_cast<TriggerType>(stored);
        // The cases must match those of save_text, or the next element read would not be the one
        // written.
        switch (type) {
        case TriggerType_Wait:
        case TriggerType_Follow: {
            WaitTime time;
            time.load_text(s);
            data = time;
            break;
        }
        case TriggerType_Timecode: {
            TimeCode code;
            code.load_text(s);
            data = code;
            break;
        }
        case TriggerType_Clock: {
            std::int32_t cue = 0;
            LoadValueText(s, intCode, &cue);
            data = TriggerUnion(static_cast<std::uint32_t>(cue));
            break;
        }
        default:
            break;
        }
    }
    LoadValueText(s, boolCode, &hasSpecialTrigger);
    if (s.igood())
        s.load_element_end(reg.name);
}

} // namespace Lumadex
