/*
 * Stores one user's console settings as public members with defaults, so a newly made object is
 * already a complete set. The getters and setters are thin access to those members and neither
 * convert nor check a value. Separate from any object, two static atomics hold the date and time
 * formats in force for the process. A format chosen in a user's settings therefore takes effect
 * only once it is also passed to the matching SetCurrent method.
 */
#pragma once

#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "system/qorlib/string.h"
#include "system/xtti/date.h"
#include "system/xtti/glue.h"
#include "system/xtti/percentage.h"

#include <atomic>

namespace Lumadex {

// The console's look and input settings of one user. The sensitivities are
// small whole steps, 5 the neutral one.
class ConsolePrefs {
public:
    static constexpr xtti::type_code TypeCode = 305;
    // 0x640000 is 100 * 65536, that is 100 above sixteen fraction bits. The light levels below
    // start at this value.
    static constexpr Percentage Full{0x640000};

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return TypeCode; }

    // The delay lives in holdTime; repeatTime is the separate value behind GetRepeatTime.
    unsigned int GetRepeatDelay() const { return holdTime; }
    // Like the other setters here, this stores the value as given, so a caller that needs a range
    // must apply it first.
    void SetRepeatDelay(unsigned int value) { holdTime = value; }
    unsigned int GetRepeatTime() const { return repeatTime; }
    void SetRepeatTime(unsigned int value) { repeatTime = value; }
    unsigned int GetDoublePressTime() const { return doublePress; }
    void SetDoublePressTime(unsigned int value) { doublePress = value; }
    unsigned int GetDoubleClickTime() const { return doubleClick; }
    void SetDoubleClickTime(unsigned int value) { doubleClick = value; }
    // The bare step, not a factor. GetSensitivityUIRes16 converts one: step 4 gives 16 * 2187 +
    // 10861 = 45853, about 0.7 in 16.16.
    unsigned int GetWheelSensitivity() const { return wheel; }
    void SetWheelSensitivity(unsigned int value) { wheel = value; }
    unsigned int GetIWheelSensitivity() const { return iwheel; }
    void SetIWheelSensitivity(unsigned int value) { iwheel = value; }
    unsigned int GetTrackballSensitivity() const { return trackball; }
    void SetTrackballSensitivity(unsigned int value) { trackball = value; }
    unsigned int GetTrackballRingSensitivity() const { return trackballRingSensitivity; }
    void SetTrackballRingSensitivity(unsigned int value) { trackballRingSensitivity = value; }
    unsigned int GetMouseSensitivity() const { return mouse; }
    void SetMouseSensitivity(unsigned int value) { mouse = value; }
    // The rate wheel has its own step in rwheel, independent of wheel and iwheel.
    unsigned int GetRateWheelSensitivity() const { return rwheel; }
    void SetRateWheelSensitivity(unsigned int value) { rwheel = value; }
    VisualTheme GetTheme() const { return theme; }
    void SetTheme(VisualTheme value) { theme = value; }
    // Has no matching setter; the size is changed through the public member, as are language,
    // colour and sound, which have no accessors at all.
    Percentage GetSize() const { return size; }
    // Kept in the member named just time, which has nothing to do with the time format.
    unsigned int GetBackLightOffTime() const { return time; }
    void SetBackLightOffTime(unsigned int value) { time = value; }
    bool GetUseBlueLights() const { return useBlue; }
    void SetUseBlueLights(bool value) { useBlue = value; }
    Percentage GetBacklightLeft() const { return backlightLeft; }
    void SetBacklightLeft(Percentage const& value) { backlightLeft = value; }
    Percentage GetBacklightRight() const { return backlightRight; }
    void SetBacklightRight(Percentage const& value) { backlightRight = value; }
    Percentage GetBacklightCenter() const { return backlightCenter; }
    void SetBacklightCenter(Percentage const& value) { backlightCenter = value; }
    Percentage GetDesklightLevel() const { return desklightLevel; }
    void SetDesklightLevel(Percentage const& value) { desklightLevel = value; }
    Percentage GetWorklightLevel() const { return worklightLevel; }
    void SetWorklightLevel(Percentage const& value) { worklightLevel = value; }
    // The switch is separate from the level: turning the worklight off keeps its level, and
    // setting a level does not turn it on.
    bool GetWorklightOn() const { return worklightOn; }
    void SetWorklightOn(bool value) { worklightOn = value; }
    Percentage GetVentlightLevel() const { return ventlightLevel; }
    void SetVentlightLevel(Percentage const& value) { ventlightLevel = value; }
    // Independent of the drawer's level in the same way; neither setter touches the other member.
    bool IsKeyboardDrawerEnabled() const { return keyboardDrawerEnable; }
    void SetKeyboardDrawerEnable(bool value) { keyboardDrawerEnable = value; }
    Percentage GetKeyboardDrawerLevel() const { return keyboardDrawerLevel; }
    void SetKeyboardDrawerLevel(Percentage const& value) { keyboardDrawerLevel = value; }
    Percentage GetLedLevel() const { return ledLevel; }
    void SetLedLevel(Percentage const& value) { ledLevel = value; }
    Percentage GetLcdLevel() const { return lcdLevel; }
    void SetLcdLevel(Percentage const& value) { lcdLevel = value; }
    bool IsWindowDragEnabled() const { return windowDragEnabled; }
    void SetWindowDragEnabled(bool value) { windowDragEnabled = value; }
    // The member behind this is spelled useInfernalKeyboard, so a search for the accessor's name
    // does not find it.
    bool GetUseInternalKeyboard() const { return useInfernalKeyboard; }
    void SetUseInternalKeyboard(bool value) { useInfernalKeyboard = value; }
    // Black level, white level and gamma are set one by one, and no setter compares them with each
    // other.
    unsigned int GetBlackLevel() const { return blackLevel; }
    void SetBlackLevel(unsigned int value) { blackLevel = value; }
    unsigned int GetWhiteLevel() const { return whiteLevel; }
    void SetWhiteLevel(unsigned int value) { whiteLevel = value; }
    unsigned int GetGamma() const { return gamma; }
    void SetGamma(unsigned int value) { gamma = value; }
    bool GetUseButtonGradients() const { return useButtonGradients; }
    void SetUseButtonGradients(bool value) { useButtonGradients = value; }
    ToolbarIconSize GetToolbarIconSize() const { return toolbarIconSize; }
    void SetToolbarIconSize(ToolbarIconSize value) { toolbarIconSize = value; }
    ToolbarTextPosition GetToolbarTextPosition() const { return toolbarTextPosition; }
    void SetToolbarTextPosition(ToolbarTextPosition value) { toolbarTextPosition = value; }
    // This user's stored choice; GetCurrentDateFormat gives the one the process shows.
    FDateFormat GetDateFormat() const { return date; }
    void SetDateFormat(FDateFormat value) { date = value; }
    FTimeFormat GetTimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(FTimeFormat value) { m_timeFormat = value; }
    PreviewFetchOption GetPreviewFetchOption() const { return m_previewFetchOption; }
    void SetPreviewFetchOption(PreviewFetchOption value) { m_previewFetchOption = value; }

    // The 16.16 factor of a sensitivity step: 1.0 at the neutral step 5,
    // growing with the square of the step.
    static unsigned int GetSensitivityUIRes16(unsigned int step);

    // The formats the whole process shows times and dates in; the stored
    // members leave them alone.
    static FTimeFormat GetCurrentTimeFormat() { return s_currentTimeFormat.load(std::memory_order_relaxed); }
    // Relaxed order is enough because the format is one self-contained value and no other data is
    // published with it. A reader on another thread gets the old format or the new one, never a
    // mixture.
    static void SetCurrentTimeFormat(FTimeFormat format)
    {
        s_currentTimeFormat.store(format, std::memory_order_relaxed);
    }
    static FDateFormat GetCurrentDateFormat() { return s_currentDateFormat.load(std::memory_order_relaxed); }
    // Stored apart from the time format, so a reader that loads both may see one already changed
    // and the other not yet.
    static void SetCurrentDateFormat(FDateFormat format)
    {
        s_currentDateFormat.store(format, std::memory_order_relaxed);
    }
    // The pattern of the current format, in Qt's notation; a date format
    // without one leaves the text as it was.
    static void GetCurrentTimeFormatString(qor::string<wchar_t>& pattern);
    static void GetCurrentDateFormatString(qor::string<wchar_t>& pattern);

    ConsoleLanguage language = ConsoleLanguage_English;
    // The same format that s_currentDateFormat starts with, so an untouched object and an
    // untouched process agree.
    FDateFormat date = DateFormat_DDMMYY;
    VisualScheme colour = VisualScheme_NORMAL;
    VisualTheme theme = VisualTheme_STANDARD_DARK;
    SoundId sound = SoundId_Default;
    // 0x10000 is 1 * 65536, a hundredth of Full on the same scale.
    Percentage size{0x10000};
    unsigned int holdTime = 500;
    unsigned int repeatTime = 100;
    unsigned int doublePress = 150;
    unsigned int doubleClick = 500;
    // This and the five steps after it start at 5, where the factor is exactly 1.0.
    unsigned int wheel = 5;
    unsigned int iwheel = 5;
    unsigned int trackball = 5;
    unsigned int trackballRingSensitivity = 5;
    unsigned int mouse = 5;
    unsigned int rwheel = 5;
    unsigned int time = 0;
    bool useBlue = false;
    Percentage backlightLeft = Full;
    Percentage backlightRight = Full;
    Percentage desklightLevel = Full;
    Percentage worklightLevel = Full;
    bool worklightOn = true;
    Percentage ventlightLevel = Full;
    Percentage keyboardDrawerLevel = Full;
    bool keyboardDrawerEnable = true;
    Percentage ledLevel = Full;
    Percentage lcdLevel = Full;
    bool windowDragEnabled = false;
    bool useInfernalKeyboard = false;
    // The defaults of the black and white levels are the two ends of a byte's range, though the
    // members are wider than a byte.
    unsigned int blackLevel = 0;
    unsigned int whiteLevel = 255;
    unsigned int gamma = 128;
    bool useButtonGradients = true;
    ToolbarIconSize toolbarIconSize = ToolbarIconSize_Large;
    ToolbarTextPosition toolbarTextPosition = ToolbarTextPosition_Right;
    // Matches the starting value of s_currentTimeFormat, as the date does.
    FTimeFormat m_timeFormat = FTimeFormat_12Hour;
    Percentage backlightCenter = Full;
    PreviewFetchOption m_previewFetchOption = PreviewFetchOption_Automatic;

    // Shown and set from any thread.
    static std::atomic<FDateFormat> s_currentDateFormat;
    // Static, so it is shared by all ConsolePrefs objects and is not part of a user's copied
    // settings.
    static std::atomic<FTimeFormat> s_currentTimeFormat;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ConsolePrefs);
