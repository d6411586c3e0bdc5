// The registrations of the trigger unit, in the order every program makes
// them: the trigger values first, then the trigger macros.

#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/xtti/containers.h"
#include "system/xtti/glue.h"

namespace {

// A trigger writes and reads its value itself; the value has no text of its own.
[[noreturn]] void NoUnionText()
{
    // The exception leaves through whichever of the four text functions below was called, before
    // that function has touched its stream, text or object.
    throw xtti::cant_convert(L"TriggerUnion has no text form: it is read and written by its Trigger");
}

} // namespace

// The number after the C++ type identifies a registration. Member lists and containers below name
// their types by it, as Trigger does with 404 and 405, so a changed number must be changed at
// every use as well.
XTTI_VALUE(Lumadex_TimeCode, Lumadex::TimeCode, 402, "TimeCode", lifecycle, compare, text, stream, text_stream,
           stored_word);

XTTI_VALUE(Lumadex_WaitTime, Lumadex::WaitTime, 403, "WaitTime", lifecycle, compare, text, stream, text_stream,
           stored_word);

XTTI_ENUM(Lumadex_TriggerType, Lumadex::TriggerType, 404, "TriggerType", 0, 0, 0, L"Halt", L"Wait", L"Follow",
          L"Timecode", L"Manual", L"Clock", L"None");

// This and the next three functions are the text functions for the TriggerUnion registration that
// follows them. They share the same refusal in both directions, to and from files and texts.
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
// Only the text side is replaced by the refusing functions. Copying, comparing and the plain
// stream stay available, and a Trigger's data member is of this type.
XTTI_VALUE(Lumadex_TriggerUnion, Lumadex::TriggerUnion, 405, "TriggerUnion", lifecycle, compare, stream, user_save_text,
           user_load_text, user_to_text, user_from_text);

// 404 and 405 are the TriggerType and TriggerUnion registered above.
xtti::member_map const Lumadex::Trigger::member_list =
    XTTI_MEMBERS(Lumadex::Trigger, XTTI_MEMBER(type, 404, 429), XTTI_MEMBER(data, 405, 430),
                 XTTI_MEMBER(hasSpecialTrigger, 18, 431));
// Unlike its union, the Trigger has text_stream, so text goes through the whole trigger, where the
// type that gives the value its meaning is at hand.
XTTI_CLASS(Lumadex_Trigger, Lumadex::Trigger, 406, "Trigger", Lumadex::Trigger::member_list, lifecycle, class_compare,
           stream, text_stream, single_field);

// The names stand in the same order as the rows of triggerMacroDefs below, but are not all the
// same: "Hard Reset Node" here is "Reset Node" there, and "Prev CD Track" is "Previous CD Track".
// A name from one list must not be looked up in the other. A new type needs an entry in both, at
// the same place.
XTTI_ENUM_THROUGH(Lumadex_TriggerMacroType, Lumadex::TriggerMacroType, 892, "TriggerMacroType", 0, 0, 0,
                  Lumadex::TriggerMacroType_Unset, L"Go Master", L"Halt Master", L"Assert Master", L"Release Master",
                  L"Fade Master", L"Go Cuelist", L"Halt Cuelist", L"Assert Cuelist", L"Release Cuelist", L"Go Scene",
                  L"Halt Scene", L"Assert Scene", L"Release Scene", L"Choose Master", L"Change Page", L"Recall View",
                  L"Enable Timecode", L"Disable Timecode", L"Open Timecode Toolbar", L"Hard Reset Node",
                  L"Midi String Output", L"Play CD", L"Pause CD", L"Stop CD", L"Next CD Track", L"Prev CD Track",
                  L"Release All Others", L"Release All", L"Enable Clock", L"Disable Clock", L"Disable All Timecode",
                  L"Disable Other Timecode", L"Go Macro", L"Halt Macro", L"Release Macro", L"Fade Grand Master",
                  L"Go Batch", L"Halt Batch", L"Assert Batch", L"Release Batch", L"Midi Note");

// What a member holds depends on the command. data can be a level, a packed cue, a next or
// previous flag or a packed node; for a MIDI string, number and upperNum carry raw bytes. strData
// holds the name of a MIDI note. 33 is the decimal type, used for pageNum further down too.
xtti::member_map const Lumadex::MacroTargetItem::member_list =
    XTTI_MEMBERS(Lumadex::MacroTargetItem, XTTI_MEMBER(number, 33, 1699), XTTI_MEMBER(upperNum, 33, 1702),
                 XTTI_MEMBER(data, 22, 1700), XTTI_MEMBER(strData, 1645, 3273));
XTTI_CLASS(Lumadex_MacroTargetItem, Lumadex::MacroTargetItem, 898, "MacroTargetItem",
           Lumadex::MacroTargetItem::member_list, lifecycle, class_compare);
// The macro now keeps its targets in the list registered next, but this vector must stay
// registered, because macroConversions names 901 as the type of the older form.
XTTI_VECTOR(Lumadex_MacroTargetVector, Lumadex::MacroTargetVector, 901, "qor::vector<MacroTargetItem>", 898);
XTTI_OWNER_DLIST(Lumadex_MacroTargetItems, Lumadex::MacroTargetItems, 922, "qor::owner_dlist<MacroTargetItem>", 898);

namespace {

// Archives up to version 5 held the targets as a vector.
xtti::conversion_entry const macroConversions[] = {{901, 1701, 0, 5}};

// Passes the call on to the macro's own ConvertTo. The object arrives without a type, so the cast
// is right only while this function is used in the member map of TriggerMacro.
bool MacroConvertTo(void* storage, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    return static_cast<Lumadex::TriggerMacro const*>(object)->ConvertTo(storage, type, data);
}

// The opposite direction: hands a value of the older type to the macro, which takes it over in
// ConvertFrom. The result is passed back unchanged.
bool MacroConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    return static_cast<Lumadex::TriggerMacro*>(object)->ConvertFrom(value, type, data);
}

// Joins the conversion entry with the two functions above. The member list of TriggerMacro holds
// its address.
xtti::conversion_map const macroConversion{macroConversions, &MacroConvertTo, &MacroConvertFrom, 1};

} // namespace

// The 6 on targetItems continues where the 5 in macroConversions ends: up to version 5 the vector
// 901 is converted, and from 6 on the list 922 is used directly. The two limits must be changed
// together, or a version would fall in both or in neither.
xtti::member_map const Lumadex::TriggerMacro::member_list = XTTI_MEMBERS_EX(
    Lumadex::TriggerMacro, nullptr, &macroConversion, XTTI_MEMBER(type, 892, 1688),
    XTTI_MEMBER_X(targetItems, 922, 1758, 0, 6), XTTI_MEMBER(pageNum, 33, 1696), XTTI_MEMBER(time, 51, 1697),
    XTTI_MEMBER(execNodeClassId, 293, 1712), XTTI_MEMBER(execNodeUserNum, 20, 1713));
XTTI_CLASS(Lumadex_TriggerMacro, Lumadex::TriggerMacro, 894, "TriggerMacro", Lumadex::TriggerMacro::member_list,
           lifecycle, class_compare, stream);
// This and the two lines below register three containers of the same element, 894: a vector, an
// owning list and a standard list. Each has its own number, so they are distinct types to whatever
// refers to them.
XTTI_VECTOR(Lumadex_TriggerMacroVector, Lumadex::TriggerMacroVector, 900, "qor::vector<TriggerMacro>", 894);
XTTI_OWNER_DLIST(Lumadex_TriggerMacros, Lumadex::TriggerMacros, 921, "qor::owner_dlist<TriggerMacro>", 894);
XTTI_STD_CONTAINER(Lumadex_TriggerMacroStdList, Lumadex::TriggerMacroStdList, 1652, "std::list< TriggerMacro >", 894);

// The command table, after the registrations; row i is type i.
Lumadex::TriggerMacroDef const Lumadex::triggerMacroDefs[Lumadex::TriggerMacroTypeCount] = {
    {L"Go Master", L"GM", 0x07, L"GM*t1 : GM1>8p4 : GM1/2,3/7t2"},
    {L"Halt Master", L"HM", 0x07, L"HM4"},
    {L"Assert Master", L"AM", 0x07, L"AM1"},
    {L"Release Master", L"RM", 0x07, L"RM6"},
    {L"Fade Master", L"FM", 0x07, L"FM2/100t10"},
    {L"Go cueList", L"GL", 0x01, L"GL4/1 : GL6.1,23/4t5"},
    {L"Halt cueList", L"HL", 0x01, L"HL1.2 : HL23"},
    {L"Assert cueList", L"AL", 0x01, L"AL8t0"},
    {L"Release cueList", L"RL", 0x01, L"RL1.1"},
    {L"Go Scene", L"GS", 0x01, L"GS12"},
    {L"Halt Scene", L"HS", 0x01, L"HS3.9"},
    {L"Assert Scene", L"AS", 0x01, L"AS2"},
    {L"Release Scene", L"RS", 0x01, L"RS6"},
    {L"Choose Master", L"CM", 0x04, L"CM1"},
    {L"Change Page", L"CP", 0x04, L"CP2.5"},
    {L"Recall View", L"RV", 0x04, L"RV7 : RV2z2"},
    {L"Enable Timecode", L"ET", 0, L"ET1"},
    {L"Disable Timecode", L"DT", 0, L"DT1"},
    {L"Open Timecode Toolbar", L"OT", 0, L"OTi1"},
    {L"Reset Node", L"RN", 0, L"RNi1"},
    {L"Output Midi String", L"MS", 0, L"MSz1/a0 b0 c0 d0"},
    {L"Play CD", L"GCD", 0x24, L"GCD : GCD2z1"},
    {L"Pause CD", L"HCD", 0x24, L"HCD"},
    {L"Stop CD", L"RCD", 0x24, L"RCD"},
    {L"Next CD Track", L"NCD", 0x24, L"NCD"},
    {L"Previous CD Track", L"PCD", 0x24, L"BCD"},
    {L"Release Others", L"RO", 0, L"RO"},
    {L"Release All", L"RA", 0, L"RA"},
    {L"Enable Clock", L"EC", 0, L"EC1"},
    {L"Disable Clock", L"DC", 0, L"DC1"},
    {L"Disable All Timecode", L"DAT", 0, L"DAT"},
    {L"Disable Other Timecode", L"DOT", 0, L"DOT"},
    {L"Go Macro", L"GK", 0x04, L"GK1"},
    {L"Halt Macro", L"HK", 0x04, L"HK4"},
    {L"Release Macro", L"RK", 0x04, L"HK6"},
    {L"Fade Grand Master", L"FGM", 0x07, L"FGM75t10"},
    {L"Go Batch", L"GB", 0x01, L"GB12"},
    {L"Halt Batch", L"HB", 0x01, L"HB3.9"},
    {L"Assert Batch", L"AB", 0x01, L"AB2"},
    {L"Release Batch", L"RB", 0x01, L"RB6"},
    {L"Midi Note", L"MN", 0, L"MNz1/yournamehere"},
};

// The empty body does nothing when called. A reference to it from a program makes the linker take
// this object file out of a library, and with it the registrations above, which nothing else may
// mention by name.
void Lumadex::TriggerLinkControl() {}
