#pragma once

#include "system/os/oslog.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/string.h"

#include <cstddef>
#include <cstdint>
#include <map>

// The panel settings that every console program of the machine shares, in
// the segment "messagemapper_shared" and in the machine's byte order. Each
// field is one aligned word or one byte, read and written whole, so a reader
// sees the old or the new value, never a mix. Levels are on the console
// lights' scale, 0x640000 being full.
struct PanelSettings {
    std::uint32_t doublePressTimeout; // milliseconds, before the key mapper's factor
    std::uint32_t holdOffTime;        // milliseconds before a held key repeats; 0: no repeat
    std::uint32_t repeatInterval;     // milliseconds
    std::uint32_t backLightOffTime;
    std::uint32_t quicknameObject; // first << 16 | second; 0xFFFFFFFF for none
    std::uint8_t reserved;
    std::uint8_t desklightBlue;
    std::uint8_t padding0[2];
    uires16 backlightLeft;
    uires16 backlightRight;
    uires16 backlightCenter;
    uires16 desklightLevel;
    uires16 worklightSavedLevel;
    std::uint8_t worklightOn;
    std::uint8_t padding1[3];
    uires16 ventlightLevel;
    uires16 ledLevel;
    uires16 lcdLevel;
    std::uint8_t keyboardDrawerEnabled;
    std::uint8_t padding2[3];
    uires16 keyboardDrawerLevel;
    std::uint8_t keyboardShortcutsEnabled;
    std::uint8_t recordingMacro;
    std::uint8_t padding3[2];
};
static_assert(sizeof(PanelSettings) == 72);
static_assert(offsetof(PanelSettings, quicknameObject) == 16 && offsetof(PanelSettings, desklightBlue) == 21);
static_assert(offsetof(PanelSettings, backlightLeft) == 24 && offsetof(PanelSettings, worklightOn) == 44);
static_assert(offsetof(PanelSettings, ventlightLevel) == 48 && offsetof(PanelSettings, lcdLevel) == 56);
static_assert(offsetof(PanelSettings, keyboardDrawerEnabled) == 60);
static_assert(offsetof(PanelSettings, keyboardDrawerLevel) == 64);
static_assert(offsetof(PanelSettings, keyboardShortcutsEnabled) == 68 && offsetof(PanelSettings, recordingMacro) == 69);

// The console programs' common access to the shared panel settings, to the
// key mapper and to the display names of physical keys. Static only.
//
// Every settings call needs a successful Connect in the calling process; the
// console application connects when it is made.
class MessageMapper {
public:
    MessageMapper() = delete;

    // The modifiers that IsHeld asks about.
    enum HeldKey : std::uint32_t {
        HeldChoose = 0,
        HeldWex = 1,
        HeldOpen = 2,
        HeldSet = 3,
        HeldSetup = 4,
        HeldNone = 5, // the empty modifier set
        HeldFan = 6,
        HeldDelete = 7,
        HeldThru = 8,
        HeldPlus = 9,
        HeldTouch = 10,
        HeldKnockout = 11,
        HeldBackspace = 12,
        HeldIntersect = 13,
        HeldMinus = 14,
        HeldPeriod = 15,
        HeldWexPeriod = 16, // Wex and Period both held
        HeldMove = 17,
        HeldCopy = 18,
        HeldRecord = 19,
        HeldGroup = 20,
        HeldFixture = 21,
    };

    static constexpr wchar_t const* SharedName = L"messagemapper_shared";
    // The initial level of every light but the LCD.
    static constexpr uires16 FullLevel = 0x640000;
    static constexpr std::uint32_t NoQuickname = 0xFFFFFFFF;

    // Creates the segment if no program has it yet and then sets the initial
    // values, once, as its creator; a program that connects later keeps the
    // values it finds. False, with data null, when it cannot connect.
    static bool Connect();
    // The same on a segment of another name, so that tests running side by
    // side never share one.
    static bool Connect(wchar_t const* name);
    // Detaches; the last program to go removes the segment and its values.
    static void Disconnect();

    // Timing. The double-press time-out reads as the stored value times 1.7.
    static void SetDoublePressTimeout(unsigned int ms);
    static unsigned int GetDoublePressTimeout();
    static void SetHoldOffTime(unsigned int ms);
    static unsigned int GetHoldOffTime();
    static void SetRepeatInterval(unsigned int ms);
    static unsigned int GetRepeatInterval();
    static void SetBackLightOffTime(unsigned int time);
    static unsigned int GetBackLightOffTime();

    // Lights
    static void SetBacklightLeft(uires16 level);
    static uires16 GetBacklightLeft();
    static void SetBacklightRight(uires16 level);
    static uires16 GetBacklightRight();
    static void SetBacklightCenter(uires16 level);
    static uires16 GetBacklightCenter();
    static void SetDesklightLevel(uires16 level);
    static uires16 GetDesklightLevel();
    static void SetVentlightLevel(uires16 level);
    static uires16 GetVentlightLevel();
    static void SetLedLevel(uires16 level);
    static uires16 GetLedLevel();
    static void SetLcdLevel(uires16 level);
    static uires16 GetLcdLevel();
    static void SetKeyboardDrawerLevel(uires16 level);
    static uires16 GetKeyboardDrawerLevel();
    static void SetWorklightSavedLevel(uires16 level);
    static uires16 GetWorklightSavedLevel();
    static void SetWorklightOn(bool on);
    static bool GetWorklightOn();
    static void SetKeyboardDrawerEnabled(bool enabled);
    static bool IsKeyboardDrawerEnabled();
    // A level above 0 is saved and switches the work light on; 0 switches it
    // off and saves full.
    static void SetWorklightCurrentLevel(uires16 level);
    // The saved level while the work light is on, 0 while it is off.
    static uires16 GetWorklightCurrentLevel();
    // Stays false on a platform without blue desk lights.
    static void SetDesklightBlue(bool blue);
    static bool IsDesklightBlue();

    // Switches. A change of the short-cuts switch is announced to the desktop.
    static void SetKeyboardShortCutsEnabled(bool enabled);
    static bool AreKeyboardShortcutsEnabled();
    static void SetRecordingMacro(bool recording);
    static bool IsRecordingMacro();

    // The quickname object
    static void SetQuicknameObject(unsigned short first, unsigned short second);
    static void ClearQuicknameObject();
    static std::uint32_t GetQuicknameObject();

    // Keys, through the installed key mapper (false, or nothing, without one).
    // With record, a press or release is also sent to the desktop for the
    // macro being recorded, before the key mapper sees it.
    static bool MapKey(unsigned int keyCode, unsigned int keyInstance, bool pressed, bool record);
    static void recordKeyForMacro(unsigned int keyInstance, unsigned int keyCode, bool pressed);
    static bool IsHeld(HeldKey key, bool clearTriggers);
    static void ClearHeldKeys();

    // Key names. Not locked: no thread may read while another loads or unloads.
    static void LoadKeyNames();
    static void UnLoadKeyNames();
    // Empty for an id without a label.
    static qor::string<char> GetNameForPhysicalId(unsigned int id);

    // The user area of the connected segment, null before.
    static PanelSettings* data;

private:
    static std::map<std::uint32_t, qor::string<char>> m_keyLabelMap;
};

// "MessageMapper": every severity but Debug.
Os::Log::Context const& MessageMapperLogContext();
