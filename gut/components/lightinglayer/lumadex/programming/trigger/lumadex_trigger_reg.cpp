// The registrations of the trigger unit, in the order every program makes
// them: the trigger values first, then the trigger macros.

#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "system/xtti/glue.h"

namespace {

// A trigger writes and reads its value itself; the value has no text of its own.
[[noreturn]] void NoUnionText()
{
    throw xtti::cant_convert(L"TriggerUnion has no text form: it is read and written by its Trigger");
}

} // namespace

XTTI_VALUE(Lumadex_TimeCode, Lumadex::TimeCode, 402, "TimeCode", lifecycle, compare, text, stream, text_stream,
           stored_word);

XTTI_VALUE(Lumadex_WaitTime, Lumadex::WaitTime, 403, "WaitTime", lifecycle, compare, text, stream, text_stream,
           stored_word);

XTTI_ENUM(Lumadex_TriggerType, Lumadex::TriggerType, 404, "TriggerType", 0, 0, 0, L"Halt", L"Wait", L"Follow",
          L"Timecode", L"Manual", L"Clock", L"None");

void Lumadex_TriggerUnion_save_text(qor::file_ostream&, void const*, xtti::type_reg const&)
{
    NoUnionText();
}
void Lumadex_TriggerUnion_load_text(qor::file_istream&, void*, xtti::type_reg const&)
{
    NoUnionText();
}
void Lumadex_TriggerUnion_to_text(qor::text_base<wchar_t>&, void const*, xtti::type_reg const&)
{
    NoUnionText();
}
void Lumadex_TriggerUnion_from_text(qor::text_base<wchar_t>&, void*, xtti::type_reg const&)
{
    NoUnionText();
}
XTTI_VALUE(Lumadex_TriggerUnion, Lumadex::TriggerUnion, 405, "TriggerUnion", lifecycle, compare, stream, user_save_text,
           user_load_text, user_to_text, user_from_text);

xtti::member_map const Lumadex::Trigger::member_list =
    XTTI_MEMBERS(Lumadex::Trigger, XTTI_MEMBER(type, 404, 429), XTTI_MEMBER(data, 405, 430),
                 XTTI_MEMBER(hasSpecialTrigger, 18, 431));
XTTI_CLASS(Lumadex_Trigger, Lumadex::Trigger, 406, "Trigger", Lumadex::Trigger::member_list, lifecycle, class_compare,
           stream, text_stream, single_field);

void Lumadex::TriggerLinkControl() {}
