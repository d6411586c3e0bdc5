#pragma once

// The local messages through which the programs of one machine talk to each
// other and each program to itself, and the numbers that address them.

#include "system/qorlib/string.h"

#include <cstdint>
#include <type_traits>

namespace qor {
template <class T>
class text_base;
}

// The fixed number of each program of the suite: a message address, the node
// type of a guid and a program's slot in the shared program table.
enum SystemObjectID : std::uint32_t {
    Launcher = 0, // receives the start-up notice of every console program
    Critical = 1,
    Server = 2,
    Desktop = 3, // the main user program; the focus falls back to it
    Dialogue = 4,
    Lock = 5,
    ReloadSW_Server = 6,
    FrontPanelTest = 7,
    UsbEepromBurner = 8,
    ConsoleTest = 9,
    TamselTest = 10,
    VideoCal = 11,
    DmxFadeLogger = 12,
    DmxViewer = 13,
    LtcDisplay = 14,
    LtcOut = 15,
    RdmView = 16,
    BrimletTest = 17,
    LibraryGenerator = 18,
    OB = 19,
    IOP = 20,
    LogViewer = 21,
    CitpTester = 22,
    TouchscreenCalibrator = 23,
    TouchscreenTest = 24,
    Reserved = 25, // no program takes it
    Visualizer = 26,
    Focus_Window = 27,  // not a program: the slot of whichever program has the focus
    Processes_End = 28, // the first id after the table slots; 28 to 32 are local-only
    Zub2Import = 29,
    LocalVisualizer = 30, // named "Visualizer" like 26
    All_End = 31,
    Self = 32, // the calling program itself
    Invalid = 33,
};

namespace Gut {

// Message ids. No message uses 33.
enum MessageId : std::uint32_t {
    MID_START = 0,
    MID_NO_MESSAGE,
    MID_SYSTEM_EVENT,
    MID_LOST_SERVER,
    MID_RUNSTATE_CHANGED,
    MID_SWITCH_STATUS_CHANGE,
    MID_SWITCH_MAC_CHANGE,
    MID_TIMER_EVENT,
    MID_PROCESS_MSC_LIST_COMMAND,
    MID_PROCESS_MSC_SCENE_COMMAND,
    MID_dont_recurse,
    MID_FUNCTIONAL,
    MID_SAFE_CLICK,
    MID_VISUAL_CLICK,
    MID_CCONTROLLER,
    MID_TARGET_EVENT,
    MID_CHANGE_STATE,
    MID_FP_COMMAND,
    MID_OPEN_VIEWITEM,
    MID_GO_LAUNCHER,
    MID_OPEN_EDITOR,
    MID_TIMECODE_EVENT,
    MID_STIM_EVENT,
    MID_WHEEL_MOVE,
    MID_VM_ATTACH,
    MID_VM_CLEAN,
    MID_MASTER_REFRESH,
    MID_REFRESH_CMD_LINE,
    MID_OPEN_COLOUR_PICKER,
    MID_OPEN_GEL_PICKER,
    MID_OPEN_PLAYBACKWIN,
    MID_POPUPS_CLOSE,
    MID_QUICKNAME,
    MID_TOUCHSCREEN_CALIBRATE = 34,
    MID_UPDATE_EVENTMONITOR,
    MID_OPEN_OUTPUT,
    MID_SET_DATE_TIME,
    MID_SET_FUTURE_DATE_TIME,
    MID_SET_WING_PLAYBACK_INDEX,
    MID_FP_LED_COMMAND,
    MID_OPEN_EFFECTS_EDITOR,
    MID_WING_REQUEST,
    MID_WING_STATUS,
    MID_WING_GUI_STIM,
    MID_OPEN_COLOUR_CAPTURE,
    MID_OPEN_VIDEOCAL_WINDOW,
    MID_VIDEOCAL_COMMAND,
    MID_GARBAGECOLLECT,
    MID_LEARNTIMING,
    MID_CAPTURE_PAGE_ACTIVITY,
    MID_OPEN_PLAY_OPTIONS_WINDOW,
    MID_OPEN_LEVELSVIEW,
    MID_QUERY_SWRELOAD,
    MID_HS2CMY,
    MID_DEBUG_SHOW_STATS,
    MID_TOGGLE_LIST_TIME_OR_CLOCK,
    MID_OPEN_TIMECODE_TOOLBAR,
    MID_PLAY_CD,
    MID_PAUSE_CD,
    MID_STOP_CD,
    MID_NEXT_CD_TRACK,
    MID_PREV_CD_TRACK,
    MID_DELETE_UNUSED_PALETTES,
    MID_HARD_RESET_NODE,
    MID_SOFT_RESET_NODE,
    MID_CREATE_STARTUP_MACRO_DIALOGUE,
    MID_DESTROY_STARTUP_MACRO_DIALOGUE,
    MID_UPDATE_STARTUP_MACRO_DIALOGUE,
    MID_FIRE_STARTUP_MACRO,
    MID_PATCH_CHANGED,
    MID_CLEAR_FRONT_PANEL_LEDS,
    MID_SET_PLAYBACK_BAR_ID_TABLE,
    MID_GET_PLAYBACK_BAR_ID_TABLE,
    MID_HIDE_PLAYBACK_BAR,
    MID_GET_USB_DEVICE_STATUS,
    MID_SET_FP_GUI_FADERS,
    MID_UNLOCK_FADER,
    MID_SYSTEM_TIME_CHANGE,
    MID_OPEN_MACROWIN,
    MID_OPEN_PLOT,
    MID_PROCESS_MIDI_NOTE_ON_COMMAND,
    MID_PROCESS_MIDI_NOTE_OFF_COMMAND,
    MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND,
    MID_PROCESS_MIDI_ENCODER_COMMAND,
    MID_PROCESS_MIDI_FADER_COMMAND,
    MID_OPEN_MIDILOG_WINDOW,
    MID_WHEEL_ACCUMULATE,
    MID_WHEEL_BUTTON,
    MID_FLY_FADER,
    MID_GRAB_WING_EVENTS,
    MID_PROCESS_OSC_SCENE_COMMAND,
    MID_PROCESS_OSC_LIST_COMMAND,
    MID_PROCESS_OSC_HARDWARE_ON,
    MID_PROCESS_OSC_HARDWARE_OFF,
    MID_OSC_TEXT_MESSAGE,
    MID_COMPRESS_LOOKS,
};

// A message id and two data words, each held in the machine's own byte
// order: the local datagram carries the object's 12 bytes as they are.
//
// Data word 2 is free, or packed as an 8-bit value in bits 24 to 31 over a
// 24-bit value in bits 0 to 23, or as two 16-bit halves (a low, b high). The
// setters only OR bits in; a value that does not fit spoils the message (id
// NoMessageId) rather than being cut, so no receiver takes it for valid.
class Message {
public:
    // The id of an empty or spoilt message.
    static constexpr std::uint32_t NoMessageId = 0xFFFFFFFF;

    constexpr Message() = default;
    constexpr Message(std::uint32_t id, std::uint32_t data1, std::uint32_t data2)
        : m_id(id), m_data1(data1), m_data2(data2)
    {}

    std::uint32_t GetMID() const { return m_id; }
    std::uint32_t GetData1() const { return m_data1; }
    std::uint32_t GetData2() const { return m_data2; }
    void SetMID(std::uint32_t id) { m_id = id; }
    void SetData1(std::uint32_t data) { m_data1 = data; }
    void SetData2(std::uint32_t data) { m_data2 = data; }

    void SetData2_24(std::uint32_t v);
    void SetData2_8(std::uint32_t v);
    void SetData2_16a(std::uint32_t v);
    void SetData2_16b(std::uint32_t v);
    std::uint32_t GetData2_24() const { return m_data2 & 0xFFFFFF; }
    std::uint32_t GetData2_8() const { return m_data2 >> 24; }
    std::uint32_t GetData2_16a() const { return m_data2 & 0xFFFF; }
    std::uint32_t GetData2_16b() const { return m_data2 >> 16; }

    bool operator==(Message const&) const = default;

    // The id's name, or null for an id no message has.
    static char const* GetTextId(std::uint32_t id);

private:
    std::uint32_t m_id = NoMessageId;
    std::uint32_t m_data1 = 0;
    std::uint32_t m_data2 = 0;
};

static_assert(sizeof(Message) == 12 && std::is_trivially_copyable_v<Message>);

// "Message( <name>, <data 1>, <data 2> )", the name empty for an unknown id.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Message const& message);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Message const& message);

// The id's name; every id above Invalid names as "Invalid".
qor::string<char> const& SystemObjectIdToString(SystemObjectID id);
// The lowest id whose name equals the text exactly (case counts); Invalid
// when none does.
SystemObjectID StringToSystemObjectId(qor::string<char> const& name);

} // namespace Gut
