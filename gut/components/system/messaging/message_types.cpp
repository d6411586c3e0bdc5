/*
 * Turns messages and program ids into text and program names back into ids, and packs small values
 * into a message's second data word. Two constant tables hold the names: message names are sorted
 * by id and searched, program names are indexed directly by id. Printing a message goes through
 * Write, which takes the name from GetTextId. Both program lookups share one array of strings,
 * filled from the second table on first use.
 */
#include "system/messaging/message_types.h"

#include "system/qorlib/text.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace Gut {

namespace {

// The id is stored beside the name because the numbering skips 33, so a row's index is not its id
// from there on: MID_TOUCHSCREEN_CALIBRATE, id 34, sits at index 33.
struct MessageName {
    std::uint32_t id;
    char const* name;
};

// In id order; looked up by binary search.
constexpr MessageName message_names[] = {
    {MID_START, "MID_START"},
    {MID_NO_MESSAGE, "MID_NO_MESSAGE"},
    {MID_SYSTEM_EVENT, "MID_SYSTEM_EVENT"},
    {MID_LOST_SERVER, "MID_LOST_SERVER"},
    {MID_RUNSTATE_CHANGED, "MID_RUNSTATE_CHANGED"},
    {MID_SWITCH_STATUS_CHANGE, "MID_SWITCH_STATUS_CHANGE"},
    {MID_SWITCH_MAC_CHANGE, "MID_SWITCH_MAC_CHANGE"},
    {MID_TIMER_EVENT, "MID_TIMER_EVENT"},
    {MID_PROCESS_MSC_LIST_COMMAND, "MID_PROCESS_MSC_LIST_COMMAND"},
    {MID_PROCESS_MSC_SCENE_COMMAND, "MID_PROCESS_MSC_SCENE_COMMAND"},
    {MID_dont_recurse, "MID_dont_recurse"},
    {MID_FUNCTIONAL, "MID_FUNCTIONAL"},
    {MID_SAFE_CLICK, "MID_SAFE_CLICK"},
    {MID_VISUAL_CLICK, "MID_VISUAL_CLICK"},
    {MID_CCONTROLLER, "MID_CCONTROLLER"},
    {MID_TARGET_EVENT, "MID_TARGET_EVENT"},
    {MID_CHANGE_STATE, "MID_CHANGE_STATE"},
    {MID_FP_COMMAND, "MID_FP_COMMAND"},
    {MID_OPEN_VIEWITEM, "MID_OPEN_VIEWITEM"},
    {MID_GO_LAUNCHER, "MID_GO_LAUNCHER"},
    {MID_OPEN_EDITOR, "MID_OPEN_EDITOR"},
    {MID_TIMECODE_EVENT, "MID_TIMECODE_EVENT"},
    {MID_STIM_EVENT, "MID_STIM_EVENT"},
    {MID_WHEEL_MOVE, "MID_WHEEL_MOVE"},
    {MID_VM_ATTACH, "MID_VM_ATTACH"},
    {MID_VM_CLEAN, "MID_VM_CLEAN"},
    {MID_MASTER_REFRESH, "MID_MASTER_REFRESH"},
    {MID_REFRESH_CMD_LINE, "MID_REFRESH_CMD_LINE"},
    {MID_OPEN_COLOUR_PICKER, "MID_OPEN_COLOUR_PICKER"},
    {MID_OPEN_GEL_PICKER, "MID_OPEN_GEL_PICKER"},
    {MID_OPEN_PLAYBACKWIN, "MID_OPEN_PLAYBACKWIN"},
    {MID_POPUPS_CLOSE, "MID_POPUPS_CLOSE"},
    {MID_QUICKNAME, "MID_QUICKNAME"},
    {MID_TOUCHSCREEN_CALIBRATE, "MID_TOUCHSCREEN_CALIBRATE"},
    {MID_UPDATE_EVENTMONITOR, "MID_UPDATE_EVENTMONITOR"},
    {MID_OPEN_OUTPUT, "MID_OPEN_OUTPUT"},
    {MID_SET_DATE_TIME, "MID_SET_DATE_TIME"},
    {MID_SET_FUTURE_DATE_TIME, "MID_SET_FUTURE_DATE_TIME"},
    {MID_SET_WING_PLAYBACK_INDEX, "MID_SET_WING_PLAYBACK_INDEX"},
    {MID_FP_LED_COMMAND, "MID_FP_LED_COMMAND"},
    {MID_OPEN_EFFECTS_EDITOR, "MID_OPEN_EFFECTS_EDITOR"},
    {MID_WING_REQUEST, "MID_WING_REQUEST"},
    {MID_WING_STATUS, "MID_WING_STATUS"},
    {MID_WING_GUI_STIM, "MID_WING_GUI_STIM"},
    {MID_OPEN_COLOUR_CAPTURE, "MID_OPEN_COLOUR_CAPTURE"},
    {MID_OPEN_VIDEOCAL_WINDOW, "MID_OPEN_VIDEOCAL_WINDOW"},
    {MID_VIDEOCAL_COMMAND, "MID_VIDEOCAL_COMMAND"},
    {MID_GARBAGECOLLECT, "MID_GARBAGECOLLECT"},
    {MID_LEARNTIMING, "MID_LEARNTIMING"},
    {MID_CAPTURE_PAGE_ACTIVITY, "MID_CAPTURE_PAGE_ACTIVITY"},
    {MID_OPEN_PLAY_OPTIONS_WINDOW, "MID_OPEN_PLAY_OPTIONS_WINDOW"},
    {MID_OPEN_LEVELSVIEW, "MID_OPEN_LEVELSVIEW"},
    {MID_QUERY_SWRELOAD, "MID_QUERY_SWRELOAD"},
    {MID_HS2CMY, "MID_HS2CMY"},
    {MID_DEBUG_SHOW_STATS, "MID_DEBUG_SHOW_STATS"},
    {MID_TOGGLE_LIST_TIME_OR_CLOCK, "MID_TOGGLE_LIST_TIME_OR_CLOCK"},
    {MID_OPEN_TIMECODE_TOOLBAR, "MID_OPEN_TIMECODE_TOOLBAR"},
    {MID_PLAY_CD, "MID_PLAY_CD"},
    {MID_PAUSE_CD, "MID_PAUSE_CD"},
    {MID_STOP_CD, "MID_STOP_CD"},
    {MID_NEXT_CD_TRACK, "MID_NEXT_CD_TRACK"},
    {MID_PREV_CD_TRACK, "MID_PREV_CD_TRACK"},
    {MID_DELETE_UNUSED_PALETTES, "MID_DELETE_UNUSED_PALETTES"},
    {MID_HARD_RESET_NODE, "MID_HARD_RESET_NODE"},
    {MID_SOFT_RESET_NODE, "MID_SOFT_RESET_NODE"},
    {MID_CREATE_STARTUP_MACRO_DIALOGUE, "MID_CREATE_STARTUP_MACRO_DIALOGUE"},
    {MID_DESTROY_STARTUP_MACRO_DIALOGUE, "MID_DESTROY_STARTUP_MACRO_DIALOGUE"},
    {MID_UPDATE_STARTUP_MACRO_DIALOGUE, "MID_UPDATE_STARTUP_MACRO_DIALOGUE"},
    {MID_FIRE_STARTUP_MACRO, "MID_FIRE_STARTUP_MACRO"},
    {MID_PATCH_CHANGED, "MID_PATCH_CHANGED"},
    {MID_CLEAR_FRONT_PANEL_LEDS, "MID_CLEAR_FRONT_PANEL_LEDS"},
    {MID_SET_PLAYBACK_BAR_ID_TABLE, "MID_SET_PLAYBACK_BAR_ID_TABLE"},
    {MID_GET_PLAYBACK_BAR_ID_TABLE, "MID_GET_PLAYBACK_BAR_ID_TABLE"},
    {MID_HIDE_PLAYBACK_BAR, "MID_HIDE_PLAYBACK_BAR"},
    {MID_GET_USB_DEVICE_STATUS, "MID_GET_USB_DEVICE_STATUS"},
    {MID_SET_FP_GUI_FADERS, "MID_SET_FP_GUI_FADERS"},
    {MID_UNLOCK_FADER, "MID_UNLOCK_FADER"},
    {MID_SYSTEM_TIME_CHANGE, "MID_SYSTEM_TIME_CHANGE"},
    {MID_OPEN_MACROWIN, "MID_OPEN_MACROWIN"},
    {MID_OPEN_PLOT, "MID_OPEN_PLOT"},
    {MID_PROCESS_MIDI_NOTE_ON_COMMAND, "MID_PROCESS_MIDI_NOTE_ON_COMMAND"},
    {MID_PROCESS_MIDI_NOTE_OFF_COMMAND, "MID_PROCESS_MIDI_NOTE_OFF_COMMAND"},
    {MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND, "MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND"},
    {MID_PROCESS_MIDI_ENCODER_COMMAND, "MID_PROCESS_MIDI_ENCODER_COMMAND"},
    {MID_PROCESS_MIDI_FADER_COMMAND, "MID_PROCESS_MIDI_FADER_COMMAND"},
    {MID_OPEN_MIDILOG_WINDOW, "MID_OPEN_MIDILOG_WINDOW"},
    {MID_WHEEL_ACCUMULATE, "MID_WHEEL_ACCUMULATE"},
    {MID_WHEEL_BUTTON, "MID_WHEEL_BUTTON"},
    {MID_FLY_FADER, "MID_FLY_FADER"},
    {MID_GRAB_WING_EVENTS, "MID_GRAB_WING_EVENTS"},
    {MID_PROCESS_OSC_SCENE_COMMAND, "MID_PROCESS_OSC_SCENE_COMMAND"},
    {MID_PROCESS_OSC_LIST_COMMAND, "MID_PROCESS_OSC_LIST_COMMAND"},
    {MID_PROCESS_OSC_HARDWARE_ON, "MID_PROCESS_OSC_HARDWARE_ON"},
    {MID_PROCESS_OSC_HARDWARE_OFF, "MID_PROCESS_OSC_HARDWARE_OFF"},
    {MID_OSC_TEXT_MESSAGE, "MID_OSC_TEXT_MESSAGE"},
    {MID_COMPRESS_LOOKS, "MID_COMPRESS_LOOKS"},
};

static_assert(std::size(message_names) == 96);
// GetTextId's binary search relies on this order; a row put in the wrong place would make names
// unfindable, so it stops the build instead.
static_assert(std::is_sorted(std::begin(message_names), std::end(message_names),
                             [](MessageName const& a, MessageName const& b) { return a.id < b.id; }));

// The position is the id, so a new name must go in at its enum value. "Visualizer" stands at both
// 26 and 30.
constexpr char const* system_object_names[] = {
    "Launcher",
    "Critical",
    "Server",
    "Desktop",
    "Dialogue",
    "Lock",
    "ReloadSW_Server",
    "FrontPanelTest",
    "UsbEepromBurner",
    "ConsoleTest",
    "TamselTest",
    "VideoCal",
    "DmxFadeLogger",
    "DmxViewer",
    "LtcDisplay",
    "LtcOut",
    "RdmView",
    "BrimletTest",
    "LibraryGenerator",
    "OB",
    "IOP",
    "LogViewer",
    "CitpTester",
    "TouchscreenCalibrator",
    "TouchscreenTest",
    "Reserved",
    "Visualizer",
    "Focus_Window",
    "Processes_End",
    "Zub2Import",
    "Visualizer",
    "All_End",
    "Self",
    "Invalid",
};

// Invalid, 33, is the last index, which makes 34 names. This catches a missing or extra name but
// not two that are swapped.
static_assert(std::size(system_object_names) == Invalid + 1);

// Built on first use, so that other libraries' static initialisers may name
// programs; kept until the process ends.
std::array<qor::string<char>, Invalid + 1> const& SystemObjectNames()
{
    // The language runs this initialiser once even when several threads make the first call, so
    // callers need no lock.
    static std::array<qor::string<char>, Invalid + 1> const names = [] {
        std::array<qor::string<char>, Invalid + 1> table;
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = system_object_names[i];
        return table;
    }();
    return names;
}

// One body for both character widths, so narrow and wide text cannot drift apart.
template <class T>
qor::text_base<T>& Write(qor::text_base<T>& text, Message const& message)
{
    text << "Message( ";
    // GetTextId gives null for an id without a row, which must not reach the stream. Id 7 with
    // data 5 and 6 prints "Message( MID_TIMER_EVENT, 5, 6 )"; id 33 prints "Message( , 5, 6 )".
    if (char const* name = Message::GetTextId(message.GetMID()))
        text << name;
    return text << ", " << message.GetData1() << ", " << message.GetData2() << " )";
}

} // namespace

// Fills bits 0 to 23. As bits are only added, the field must be zero beforehand: setting 1 and
// then 2 leaves 3. SetData2(0) clears the word for reuse.
void Message::SetData2_24(std::uint32_t v)
{
    // A wider value would run into the 8-bit field above. The data word stays as it was, and later
    // setters do not restore the id; only SetMID does.
    if (v > 0xFFFFFF)
        m_id = NoMessageId;
    else
        m_data2 |= v;
}

void Message::SetData2_8(std::uint32_t v)
{
    // Without the check the shift would silently drop the high bits, turning 0x1FF into 0xFF. With
    // 0x345678 already in the low field, 0x12 gives 0x12345678, whichever of the two is set first.
    if (v > 0xFF)
        m_id = NoMessageId;
    else
        m_data2 |= v << 24;
}

void Message::SetData2_16a(std::uint32_t v)
{
    // 0x10000 would otherwise set the lowest bit of the b half.
    if (v > 0xFFFF)
        m_id = NoMessageId;
    else
        m_data2 |= v;
}

// Fills the high half: 0xABCD over a low half of 0x1234 gives 0xABCD1234. The halves overlap the
// 24-bit and 8-bit fields, so one message should use one packing or the other.
void Message::SetData2_16b(std::uint32_t v)
{
    if (v > 0xFFFF)
        m_id = NoMessageId;
    else
        m_data2 |= v << 16;
}

char const* Message::GetTextId(std::uint32_t id)
{
    auto const hit = std::lower_bound(std::begin(message_names), std::end(message_names), id,
                                      [](MessageName const& row, std::uint32_t v) { return row.id < v; });
    // lower_bound yields the first row whose id is not below the one sought, so equality must
    // still be checked: 33 lands on the row of 34 and gives null. NoMessageId lies past every row,
    // hence the end test before the row is read.
    return hit != std::end(message_names) && hit->id == id ? hit->name : nullptr;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Message const& message)
{
    return Write(text, message);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Message const& message)
{
    return Write(text, message);
}

// The reference points into the shared array, so it stays valid after the call.
qor::string<char> const& SystemObjectIdToString(SystemObjectID id)
{
    // Clamping keeps a number from outside the enum within the array: 40 reads index 33.
    return SystemObjectNames()[std::min<std::uint32_t>(id, Invalid)];
}

SystemObjectID StringToSystemObjectId(qor::string<char> const& name)
{
    auto const& names = SystemObjectNames();
    // Going upwards makes a shared name resolve to its lowest id, so "Visualizer" gives 26 and 30
    // does not survive the round trip through text. Invalid need not be compared, since falling
    // out of the loop returns it anyway.
    for (std::uint32_t id = 0; id < Invalid; ++id)
        if (names[id] == name)
            return static_cast<SystemObjectID>(id);
    return Invalid;
}

} // namespace Gut
