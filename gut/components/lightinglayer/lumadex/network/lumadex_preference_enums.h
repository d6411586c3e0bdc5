#pragma once

// The small enumerations of the preferences, held in 32 bits each. Their
// names, registered with their codes, are what text archives carry beside
// the numbers.

#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

enum ConsoleLanguage : std::int32_t {
    ConsoleLanguage_English = 0,
    ConsoleLanguage_Spanish = 1,
    ConsoleLanguage_German = 2,
    ConsoleLanguage_French = 3,
};

enum VisualScheme : std::int32_t {
    VisualScheme_NORMAL = 0,
    VisualScheme_DARK = 1,
};

enum VisualTheme : std::int32_t {
    VisualTheme_STANDARD_DARK = 0,
    VisualTheme_CLASSIC_LIGHT = 1,
    VisualTheme_CLASSIC_DARK = 2,
    VisualTheme_STANDARD_LIGHT = 3,
};

enum SoundId : std::int32_t {
    SoundId_Default = 0,
    SoundId_Different = 1,
};

enum ToolbarIconSize : std::int32_t {
    ToolbarIconSize_Small = 0,
    ToolbarIconSize_Large = 1,
};

enum ToolbarTextPosition : std::int32_t {
    ToolbarTextPosition_None = 0,
    ToolbarTextPosition_Right = 1,
    ToolbarTextPosition_Below = 2,
};

enum FTimeFormat : std::int32_t {
    FTimeFormat_12Hour = 0,
    FTimeFormat_24Hour = 1,
};

enum PreviewFetchOption : std::int32_t {
    PreviewFetchOption_Automatic = 0,
    PreviewFetchOption_Manual = 1,
};

// The four kinds of default timing.
enum TimingPrefsType : std::int32_t {
    TimingPrefsType_Global = 0,
    TimingPrefsType_Kind = 1,
    TimingPrefsType_Effect = 2,
    TimingPrefsType_Function = 3,
};

// How new and copied items are named; each value's name is its pattern.
enum NamingScheme : std::int32_t {
    NamingScheme_CopyOfOriginal = 0,
    NamingScheme_TypeUnderscoreNumber = 1,
    NamingScheme_Original = 2,
    NamingScheme_OriginalIndexed = 3,
    NamingScheme_TypeDashNumber = 4,
    NamingScheme_NewTypeIndexed = 5,
};

enum DefaultBlindState : std::int32_t {
    DefaultBlindState_Blind = 0,
    DefaultBlindState_Asserted = 1,
    DefaultBlindState_UseCurrent = 2,
};

// What happens to the running playbacks when the page changes.
enum PageChangeOptions : std::int32_t {
    PageChangeOptions_ReleaseAll = 0,
    PageChangeOptions_HoldoverIfActive = 1,
    PageChangeOptions_LeaveInBackground = 2,
};

// What flashing the grand master does.
enum GmFlashAction : std::int32_t {
    GmFlashAction_NoAction = 0,
    GmFlashAction_Full = 1,
    GmFlashAction_Zero = 2,
    GmFlashAction_Opposite = 3,
};

// The toolbars and docked bars, each the index of its toolbar slot.
enum ToolbarId : std::int32_t {
    SetupToolbar = 0,
    SelectionToolbar = 1,
    MoreToolbar = 2,
    MainToolbar = 3,
    TestToolbar = 4,
    WindowControlToolbar = 5,
    StartupToolbar = 6,
    OpenToolbar = 7,
    RecordToolbar = 8,
    SlotsDockbar = 9,
    ViewItemDirectoryToolbar = 10,
    CdControlToolbar = 11,
    FanningToolbar = 12,
    WheelsDockbar = 13,
    SlotsWindow = 14,
    PlaybackBar = 15,
    CommandLineBar = 16,
    WheelSetsToolbar = 17,
    CenterToolbar = 18,
    ViewAndWindowToolbar = 19,
    NUM_TOOLBARIDS = 20,
};

// The command of one key around the trackball or an encoder.
enum ButtonCommand : std::int32_t {
    ButtonCommand_BallMode = 0,
    ButtonCommand_OrthoToggle = 1,
    ButtonCommand_RightClick = 2,
    ButtonCommand_LeftClick = 3,
    ButtonCommand_Next = 4,
    ButtonCommand_Flip = 5,
    ButtonCommand_Back = 6,
    ButtonCommand_Shuffle = 7,
    ButtonCommand_SwapToScreen = 8,
    ButtonCommand_Set = 9,
    ButtonCommand_Open = 10,
    ButtonCommand_SelectAll = 11,
    ButtonCommand_CloseWindow = 12,
    ButtonCommand_Out = 13,
    ButtonCommand_NextPage = 14,
    ButtonCommand_FadeChanges = 15,
    ButtonCommand_CenterMode = 16,
    ButtonCommand_ToggleKindKeysCmdKeys = 17,
    ButtonCommand_FineMode = 18,
    ButtonCommand_FeatureMode = 19,
    ButtonCommand_MinMax = 20,
    ButtonCommand_AdjustByOne = 21,
    ButtonCommand_NegPos = 22,
};

// How the trackball operates.
enum trackball_mode : std::int32_t {
    trackball_mode_Toggles = 0,
    trackball_mode_Pointer = 1,
    trackball_mode_Position = 2,
};

enum FunctionKeyMode : std::int32_t {
    FunctionKeyMode_KIND = 0,
    FunctionKeyMode_CMD = 1,
};

// The colour model whose functions the colour preferences name.
enum ColourParameter : std::int32_t {
    ColourParameter_RGB = 0,
    ColourParameter_CMYI = 1,
    ColourParameter_HSI = 2,
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ConsoleLanguage);
XTTI_DECLARE(Lumadex::VisualScheme);
XTTI_DECLARE(Lumadex::VisualTheme);
XTTI_DECLARE(Lumadex::SoundId);
XTTI_DECLARE(Lumadex::ToolbarIconSize);
XTTI_DECLARE(Lumadex::ToolbarTextPosition);
XTTI_DECLARE(Lumadex::FTimeFormat);
XTTI_DECLARE(Lumadex::PreviewFetchOption);
XTTI_DECLARE(Lumadex::TimingPrefsType);
XTTI_DECLARE(Lumadex::NamingScheme);
XTTI_DECLARE(Lumadex::DefaultBlindState);
XTTI_DECLARE(Lumadex::PageChangeOptions);
XTTI_DECLARE(Lumadex::GmFlashAction);
XTTI_DECLARE(Lumadex::ToolbarId);
XTTI_DECLARE(Lumadex::ButtonCommand);
XTTI_DECLARE(Lumadex::trackball_mode);
XTTI_DECLARE(Lumadex::FunctionKeyMode);
XTTI_DECLARE(Lumadex::ColourParameter);
