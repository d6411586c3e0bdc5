// The registrations of the preferences, their records, containers and
// enumerations, in the order the library makes them when it loads. Codes,
// names and member orders are shared by every stored show.

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "system/xtti/containers.h"
#include "system/xtti/owned_ptr.h"

using namespace Lumadex;

// The strings follow the enumerators from 0 upward and carry no values of their own: L"French",
// the fourth, belongs to ConsoleLanguage_French = 3. A new enumerator needs its string at the same
// position. Member lists refer to the enum by its code, here 302, as ConsolePrefs does for
// language.
XTTI_ENUM(ConsoleLanguage, Lumadex::ConsoleLanguage, 302, "ConsoleLanguage", 0, 0, 0, L"English", L"Spanish", L"German",
          L"French");
XTTI_ENUM(VisualScheme, Lumadex::VisualScheme, 303, "VisualScheme", 0, 0, 0, L"VisualScheme_NORMAL",
          L"VisualScheme_DARK");
// The order is that of the values, not of the families: classic light and classic dark are 1 and
// 2, standard dark and standard light 0 and 3. Grouping the strings would give stored numbers the
// wrong names.
XTTI_ENUM(VisualTheme, Lumadex::VisualTheme, 1329, "VisualTheme", 0, 0, 0, L"VisualTheme_STANDARD_DARK",
          L"VisualTheme_CLASSIC_LIGHT", L"VisualTheme_CLASSIC_DARK", L"VisualTheme_STANDARD_LIGHT");
XTTI_ENUM(SoundId, Lumadex::SoundId, 304, "SoundId", 0, 0, 0, L"Default", L"Different");
XTTI_ENUM(ToolbarIconSize, Lumadex::ToolbarIconSize, 915, "ToolbarIconSize", 0, 0, 0, L"Small icons", L"Large icons");
XTTI_ENUM(ToolbarTextPosition, Lumadex::ToolbarTextPosition, 916, "ToolbarTextPosition", 0, 0, 0, L"No text labels",
          L"Show text on right", L"Show text below");
XTTI_ENUM(FTimeFormat, Lumadex::FTimeFormat, 1122, "FTimeFormat", 0, 0, 0, L"12 Hour", L"24 Hour");
XTTI_ENUM(PreviewFetchOption, Lumadex::PreviewFetchOption, 1446, "PreviewFetchOption", 0, 0, 0, L"Automatic",
          L"Manual");

// A label finds its member by number: 288 here is the last number of XTTI_MEMBER(language, 302,
// 288) in the list below. The variable names play no part in the match, so a changed number would
// leave the member without its text.
xtti::data_label_reg const ConsolePrefs_language_label(288, L"Language");
xtti::data_label_reg const ConsolePrefs_date_label(289, L"Date Format");
xtti::data_label_reg const ConsolePrefs_colour_label(290, L"Colour Scheme");
xtti::data_label_reg const ConsolePrefs_theme_label(2761, L"Colour Scheme");
xtti::data_label_reg const ConsolePrefs_sound_label(291, L"Sound Scheme");
xtti::data_label_reg const ConsolePrefs_size_label(292, L"Scaling Factor");
xtti::data_label_reg const ConsolePrefs_holdTime_label(293, L"Repeat Delay");
xtti::data_label_reg const ConsolePrefs_repeatTime_label(294, L"Repeat Period");
xtti::data_label_reg const ConsolePrefs_doublePress_label(295, L"Key Double Press");
xtti::data_label_reg const ConsolePrefs_doubleClick_label(296, L"Mouse Double Press");
xtti::data_label_reg const ConsolePrefs_useBlue_label(1223, L"Use Blue Desklights");
// Labels the member useInfernalKeyboard; the names differ, and the shared number 1931 is what
// joins them.
xtti::data_label_reg const ConsolePrefs_internalKeyboard_label(1931, L"Use Internal Keyboard");
xtti::data_label_reg const ConsolePrefs_blackLevel_label(1684, L"Black Level");
xtti::data_label_reg const ConsolePrefs_whiteLevel_label(1685, L"White Level");
xtti::data_label_reg const ConsolePrefs_gamma_label(1686, L"Gamma");
xtti::data_label_reg const ConsolePrefs_gradients_label(1925, L"Shaded Buttons");
xtti::data_label_reg const ConsolePrefs_iconSize_label(1743, L"Toolbar Icon Size");
xtti::data_label_reg const ConsolePrefs_textPosition_label(1744, L"Toolbar Text Position");
xtti::data_label_reg const ConsolePrefs_timeFormat_label(2386, L"Time Format");

// Each entry gives the member, the code of its type and a number of its own, by which the labels
// above refer to it. The order of the entries is not that of the numbers: theme, 2761, stands
// between 290 and 291. Some members, such as wheel with 297, have no label here.
xtti::member_map const ConsolePrefs::member_list = XTTI_MEMBERS(
    ConsolePrefs, XTTI_MEMBER(language, 302, 288), XTTI_MEMBER(date, 36, 289), XTTI_MEMBER(colour, 303, 290),
    XTTI_MEMBER(theme, 1329, 2761), XTTI_MEMBER(sound, 304, 291), XTTI_MEMBER(size, 41, 292),
    XTTI_MEMBER(holdTime, 22, 293), XTTI_MEMBER(repeatTime, 22, 294), XTTI_MEMBER(doublePress, 22, 295),
    XTTI_MEMBER(doubleClick, 22, 296), XTTI_MEMBER(wheel, 22, 297), XTTI_MEMBER(iwheel, 22, 298),
    XTTI_MEMBER(trackball, 22, 299), XTTI_MEMBER(trackballRingSensitivity, 22, 2795), XTTI_MEMBER(mouse, 22, 300),
    XTTI_MEMBER(rwheel, 22, 2778), XTTI_MEMBER(time, 22, 302), XTTI_MEMBER(useBlue, 18, 1223),
    XTTI_MEMBER(backlightLeft, 41, 1224), XTTI_MEMBER(backlightRight, 41, 1225), XTTI_MEMBER(desklightLevel, 41, 1226),
    XTTI_MEMBER(worklightLevel, 41, 2364), XTTI_MEMBER(worklightOn, 18, 2365), XTTI_MEMBER(ventlightLevel, 41, 2801),
    XTTI_MEMBER(keyboardDrawerLevel, 41, 2789), XTTI_MEMBER(keyboardDrawerEnable, 18, 2790),
    XTTI_MEMBER(ledLevel, 41, 1227), XTTI_MEMBER(lcdLevel, 41, 1228), XTTI_MEMBER(windowDragEnabled, 18, 2175),
    XTTI_MEMBER(useInfernalKeyboard, 18, 1931), XTTI_MEMBER(blackLevel, 22, 1684), XTTI_MEMBER(whiteLevel, 22, 1685),
    XTTI_MEMBER(gamma, 22, 1686), XTTI_MEMBER(useButtonGradients, 18, 1925), XTTI_MEMBER(toolbarIconSize, 915, 1743),
    XTTI_MEMBER(toolbarTextPosition, 916, 1744), XTTI_MEMBER(m_timeFormat, 1122, 2386),
    XTTI_MEMBER(backlightCenter, 41, 2746), XTTI_MEMBER(m_previewFetchOption, 1446, 2960));
// Takes the finished member list, which therefore stands above it: objects in one file are
// initialised from top to bottom. The 305 given here is the type that Preferences names for its
// member consolePrefs.
XTTI_CLASS(ConsolePrefs, Lumadex::ConsolePrefs, 305, "ConsolePrefs", Lumadex::ConsolePrefs::member_list);

// The wheel types are built from the inside out by code: functions, 126, fill the vector 306,
// which is the base of the set 307; sets go into the list 308, known as 309; those lists fill the
// vector 310, the base of 311, which is the type of templates in WheelPrefs, 312. A wrong code at
// one step misdescribes the types around it.
XTTI_STATIC_VECTOR(qor_static_vectorTFuncIdT, Lumadex_FuncIdWheels, 306,
                   "qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>", 126);
// The base is the one entry, since the wheels are the elements of the vector the class derives
// from. XTTI_BASE repeats the vector's registered name as a wide string, XCOMMA included, so a
// change to one text belongs in the other too.
xtti::member_map const WheelSetTemplate::member_list = XTTI_MEMBERS(
    WheelSetTemplate, XTTI_BASE(Lumadex_FuncIdWheels, 306, 303, L"qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>"));
XTTI_CLASS(WheelSetTemplate, Lumadex::WheelSetTemplate, 307, "WheelSetTemplate", Lumadex::WheelSetTemplate::member_list,
           heap);
XTTI_STD_CONTAINER(qor_owner_dlistTWheelSetTemplateT, Lumadex::WheelSetTemplates, 308,
                   "qor::owner_dlist<WheelSetTemplate>", 307);
// Gives the alias a code of its own for the same list: the vector below names 309 as its element,
// not 308.
xtti::typedef_reg const WheelSetTemplates_reg(309, 308);
XTTI_STATIC_VECTOR(qor_static_vectorTWheelSetTemplatesT, Lumadex_WheelKindLists, 310,
                   "qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>", 309);
xtti::member_map const WheelKindTemplates::member_list =
    XTTI_MEMBERS(WheelKindTemplates, XTTI_BASE(Lumadex_WheelKindLists, 310, 304,
                                               L"qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>"));
XTTI_CLASS(WheelKindTemplates, Lumadex::WheelKindTemplates, 311, "WheelKindTemplates",
           Lumadex::WheelKindTemplates::member_list);
xtti::member_map const WheelPrefs::member_list = XTTI_MEMBERS(WheelPrefs, XTTI_MEMBER(templates, 311, 305));
XTTI_CLASS(WheelPrefs, Lumadex::WheelPrefs, 312, "WheelPrefs", Lumadex::WheelPrefs::member_list);

xtti::member_map const KindTiming::member_list = XTTI_MEMBERS(
    KindTiming, XTTI_MEMBER(kind, 189, 306), XTTI_MEMBER(timing, 343, 307), XTTI_MEMBER(fxtimer, 1605, 3202));
XTTI_CLASS(KindTiming, Lumadex::KindTiming, 313, "KindTiming", Lumadex::KindTiming::member_list);
XTTI_VECTOR(qor_vectorTKindTimingT, Lumadex::KindTimingList, 314, "qor::vector<KindTiming>", 313);
xtti::typedef_reg const KindTimingList_reg(315, 314);
xtti::member_map const FunctionTiming::member_list =
    XTTI_MEMBERS(FunctionTiming, XTTI_MEMBER(funcId, 126, 308), XTTI_MEMBER(timing, 343, 309));
XTTI_CLASS(FunctionTiming, Lumadex::FunctionTiming, 316, "FunctionTiming", Lumadex::FunctionTiming::member_list);
XTTI_VECTOR(qor_vectorTFunctionTimingT, Lumadex::FunctionTimingList, 317, "qor::vector<FunctionTiming>", 316);
xtti::typedef_reg const FunctionTimingList_reg(318, 317);
// kindTiming and effectTiming have the same type, 315, the alias of the list of KindTiming; only
// the numbers 311 and 2485 keep the two apart. allTiming uses 343, the type of the timing member
// in KindTiming and FunctionTiming as well.
xtti::member_map const TimingPrefs::member_list =
    XTTI_MEMBERS(TimingPrefs, XTTI_MEMBER(allTiming, 343, 310), XTTI_MEMBER(kindTiming, 315, 311),
                 XTTI_MEMBER(effectTiming, 315, 2485), XTTI_MEMBER(functionTiming, 318, 312),
                 XTTI_MEMBER(resolveInProgramming, 18, 2848));
XTTI_CLASS(TimingPrefs, Lumadex::TimingPrefs, 319, "TimingPrefs", Lumadex::TimingPrefs::member_list);
XTTI_ENUM(TimingPrefsType, Lumadex::TimingPrefsType, 513, "TimingPrefsType", 0, 0, 0, L"Global Timing", L"Kind Timing",
          L"Effect Timing", L"Function Timing");

// These names double as the naming patterns, so they differ from the enumerators, and an edit here
// would alter the pattern and not just a caption.
XTTI_ENUM(NamingScheme, Lumadex::NamingScheme, 320, "NamingScheme", 0, 0, 0, L"Copy_of_&O", L"&T_&N", L"&O", L"&O[&I]",
          L"&T-&N", L"New_&T[&I]");
XTTI_STATIC_VECTOR(qor_static_vectorTNamingSchemeT, Lumadex_NamingSchemes, 321,
                   "qor::static_vector<NamingScheme XCOMMA N_DIRECTORIES * 2>", 320);
xtti::member_map const NamingPrefs::member_list =
    XTTI_MEMBERS(NamingPrefs, XTTI_BASE(Lumadex_NamingSchemes, 321, 313,
                                        L"qor::static_vector<NamingScheme XCOMMA N_DIRECTORIES * 2>"));
XTTI_CLASS(NamingPrefs, Lumadex::NamingPrefs, 322, "NamingPrefs", Lumadex::NamingPrefs::member_list);
xtti::member_map const DefaultNamingPrefs::member_list =
    XTTI_MEMBERS(DefaultNamingPrefs, XTTI_MEMBER(defaultNewName, 269, 1731), XTTI_MEMBER(defaultCopyName, 269, 1732),
                 XTTI_MEMBER(defaultNewCueName, 27, 1740), XTTI_MEMBER(defaultCopyCueName, 27, 1741),
                 XTTI_MEMBER(defaultNewMacroStepName, 27, 2558), XTTI_MEMBER(defaultCopyMacroStepName, 27, 2559));
XTTI_CLASS(DefaultNamingPrefs, Lumadex::DefaultNamingPrefs, 910, "DefaultNamingPrefs",
           Lumadex::DefaultNamingPrefs::member_list);

XTTI_ENUM(DefaultBlindState, Lumadex::DefaultBlindState, 1036, "DefaultBlindState", 0, 0, 0, L"Blind", L"Asserted",
          L"Use Current");
xtti::member_map const EditPrefs::member_list = XTTI_MEMBERS(
    EditPrefs, XTTI_MEMBER(linkedFunctions, 189, 314), XTTI_MEMBER(iWheelDelta, 22, 315),
    XTTI_MEMBER(updatePreviewOnDeactivate, 18, 1291), XTTI_MEMBER(closePreviewOnUpdate, 18, 1292),
    XTTI_MEMBER(closePreviewOnClear, 18, 2001), XTTI_MEMBER(highlightId, 134, 1464), XTTI_MEMBER(lowlightId, 134, 1465),
    XTTI_MEMBER(frontWindowWhenKindPressed, 18, 1716), XTTI_MEMBER(frontCuelistOnChoose, 18, 2404),
    XTTI_MEMBER(confirmDirectoryItemDelete, 18, 1873), XTTI_MEMBER(confirmTemplatePageUnattach, 18, 1917),
    XTTI_MEMBER(defaultTrackForwardsOff, 18, 1874), XTTI_MEMBER(deselectGroupOnDoublePress, 18, 1875),
    XTTI_MEMBER(openPreviewEditorAsInactive, 18, 1880), XTTI_MEMBER(selectAllWhenActivating, 18, 2740),
    XTTI_MEMBER(defaultBlindState, 1036, 2180), XTTI_MEMBER(resetGroupingBuddyingOnClear, 18, 2401),
    XTTI_MEMBER(popupUserKind, 18, 2847), XTTI_MEMBER(compoundFixtureBuddySet, 18, 3275));
XTTI_CLASS(EditPrefs, Lumadex::EditPrefs, 323, "EditPrefs", Lumadex::EditPrefs::member_list);

XTTI_ENUM(PageChangeOptions, Lumadex::PageChangeOptions, 751, "PageChangeOptions", 0, 0, 0, L"Release All",
          L"Holdover if Active", L"Leave in Background");
XTTI_ENUM(GmFlashAction, Lumadex::GmFlashAction, 1334, "GmFlashAction", 0, 0, 0, L"No Action", L"Full", L"Zero",
          L"Opposite");
// The entries keep the order in which the class declares its members, so the list can be checked
// against the header line by line. The C++ type does not give the code: surfaceNumber and
// masterIndex are both unsigned int, yet stand under 466 and 467.
xtti::member_map const PlaybackPrefs::member_list = XTTI_MEMBERS(
    PlaybackPrefs, XTTI_MEMBER(templatePageId, 138, 1077), XTTI_MEMBER(currentPageId, 138, 1078),
    XTTI_MEMBER(surfaceType, 465, 1506), XTTI_MEMBER(surfaceNumber, 466, 1507), XTTI_MEMBER(masterIndex, 467, 1508),
    XTTI_MEMBER(showPlaybackBarCuelistNumbers, 18, 1972), XTTI_MEMBER(showPlaybackBarCueNumbers, 18, 2042),
    XTTI_MEMBER(showPlaybackBarCueNames, 18, 2043), XTTI_MEMBER(showPlaybackBarCueTimes, 18, 1973),
    XTTI_MEMBER(highlightTemplate, 18, 2066), XTTI_MEMBER(stickyFollowCueButton, 18, 2095),
    XTTI_MEMBER(waitColumnFirst, 18, 2144), XTTI_MEMBER(flashOnGMIsDBO, 18, 2176),
    XTTI_MEMBER(pageChangeOption, 751, 1092), XTTI_MEMBER(rememberPageIntensityVals, 18, 1735),
    XTTI_MEMBER(autoExecTriggerMacro, 921, 1897), XTTI_MEMBER(cuelistOptions, 852, 1492),
    XTTI_MEMBER(sceneOptions, 853, 1493), XTTI_MEMBER(gmFlashAction, 1334, 2776),
    XTTI_MEMBER(rememberPageScaleVals, 18, 3006), XTTI_MEMBER(batchOptions, 1616, 3215));
XTTI_CLASS(PlaybackPrefs, Lumadex::PlaybackPrefs, 325, "PlaybackPrefs", Lumadex::PlaybackPrefs::member_list);

xtti::member_map const FaderbankPrefs::member_list = XTTI_MEMBERS(FaderbankPrefs, XTTI_MEMBER(faderValues, 491, 2337));
XTTI_CLASS(FaderbankPrefs, Lumadex::FaderbankPrefs, 1094, "FaderbankPrefs", Lumadex::FaderbankPrefs::member_list);

namespace {

// The arguments point at the slots, not at the factories in them, so each is cast to
// WindowFactorySlot before the comparison. The type_reg goes unnamed because the type is fixed
// here.
std::int32_t WindowFactorySlot_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return qor::compare<WindowFactory>(*static_cast<WindowFactorySlot const*>(a),
                                       *static_cast<WindowFactorySlot const*>(b));
}

} // namespace

// Written out in full so that compare can be replaced: the lambda, called on the spot, takes the
// specification for owned pointers, puts in the function above and returns the result as a
// constructor argument. The code 813 is the element type of the window, toolbar and playback bar
// vectors below, so a change here reaches all three.
xtti::type_reg WindowFactorySlot_type_reg(
    813, "qor::ptr<WindowFactory>", sizeof(WindowFactorySlot), nullptr, nullptr,
    [] {
        xtti::reg_spec s = xtti::owned_ptr_spec<WindowFactorySlot>();
        s.glue.compare = &WindowFactorySlot_compare;
        return s;
    }(),
    0);
// Ties the C++ type to the code handed to the type_reg above; the two numbers must agree.
XTTI_TYPE_CODE(Lumadex::WindowFactorySlot, 813)
XTTI_STATIC_VECTOR(qor_static_vectorTWindowsT, Lumadex_WindowSlots, 815,
                   "qor::static_vector<qor::ptr<WindowFactory> XCOMMA N_WINDOWS>", 813);
// The three layouts are alike in build, a class over a vector of 813 slots, but each vector has a
// length of its own and so a type of its own: 815 here, 960 for toolbars and 963 for playback
// bars. The layouts over them are 816, 950 and 959, the codes PreferencesBody lists.
xtti::member_map const StaticWindowData::member_list =
    XTTI_MEMBERS(StaticWindowData, XTTI_BASE(Lumadex_WindowSlots, 815, 1357,
                                             L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA N_WINDOWS>"));
XTTI_CLASS(StaticWindowData, Lumadex::StaticWindowData, 816, "StaticWindowData",
           Lumadex::StaticWindowData::member_list);
// Twenty strings for the values 0 to 19; NUM_TOOLBARIDS gets none, being the count. The values are
// slot numbers too, so a string moved here would put another bar's name to a slot: WheelsDockbar,
// the fourteenth string, is slot 13.
XTTI_ENUM(ToolbarId, Lumadex::ToolbarId, 942, "ToolbarId", 0, 0, 0, L"SetupToolbar", L"SelectionToolbar",
          L"MoreToolbar", L"MainToolbar", L"TestToolbar", L"WindowControlToolbar", L"StartupToolbar", L"OpenToolbar",
          L"RecordToolbar", L"SlotsDockbar", L"ViewItemDirectoryToolbar", L"CdControlToolbar", L"FanningToolbar",
          L"WheelsDockbar", L"SlotsWindow", L"PlaybackBar", L"CommandLineBar", L"WheelSetsToolbar", L"CenterToolbar",
          L"ViewAndWindowToolbar");
XTTI_STATIC_VECTOR(qor_static_vectorTToolbarsT, Lumadex_ToolbarSlots, 960,
                   "qor::static_vector<qor::ptr<WindowFactory> XCOMMA NUM_TOOLBARIDS>", 813);
xtti::member_map const StaticToolbarData::member_list =
    XTTI_MEMBERS(StaticToolbarData, XTTI_BASE(Lumadex_ToolbarSlots, 960, 1853,
                                              L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA NUM_TOOLBARIDS>"));
XTTI_CLASS(StaticToolbarData, Lumadex::StaticToolbarData, 950, "StaticToolbarData",
           Lumadex::StaticToolbarData::member_list);
XTTI_STATIC_VECTOR(qor_static_vectorTPlaybackBarsT, Lumadex_PlaybackBarSlots, 963,
                   "qor::static_vector<qor::ptr<WindowFactory> XCOMMA UsbWingMessage::MAX_NUM_SURFACES>", 813);
xtti::member_map const StaticPlaybackBarData::member_list =
    XTTI_MEMBERS(StaticPlaybackBarData,
                 XTTI_BASE(Lumadex_PlaybackBarSlots, 963, 1859,
                           L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA UsbWingMessage::MAX_NUM_SURFACES>"));
XTTI_CLASS(StaticPlaybackBarData, Lumadex::StaticPlaybackBarData, 959, "StaticPlaybackBarData",
           Lumadex::StaticPlaybackBarData::member_list);

// Twenty-three strings for the values 0 to 22, in which Right Click, 2, comes before Left Click,
// 3. Two swapped strings would still build and would name the wrong command for a stored key.
XTTI_ENUM(ButtonCommand, Lumadex::ButtonCommand, 776, "ButtonCommand", 0, 0, 0, L"Ball Mode", L"Ortho Toggle",
          L"Right Click", L"Left Click", L"Next", L"Flip", L"Back", L"Shuffle", L"Swap To Screen", L"Set", L"Open",
          L"Select All", L"Close Window", L"Out", L"Next Page", L"Fade Changes", L"Center Mode",
          L"Toggle KindKeys/CmdKeys", L"Fine Mode", L"Feature Mode", L"Min/Max", L"Adjust By One", L"Neg/Pos");
XTTI_ENUM(trackball_mode, Lumadex::trackball_mode, 777, "trackball_mode", 0, 0, 0, L"Toggles", L"Pointer", L"Position");
// These four belong to the record, not to one use of it, so they serve ballIsPointer,
// ballIsPosition and encoderKeyFunction alike, all three of type 778 in Preferences.
xtti::data_label_reg const BallKeyFunctions_ul_label(1209, L"Upper Left");
xtti::data_label_reg const BallKeyFunctions_ur_label(1210, L"Upper Right");
xtti::data_label_reg const BallKeyFunctions_dl_label(1211, L"Lower Left");
xtti::data_label_reg const BallKeyFunctions_dr_label(1212, L"Lower Right");
// Belongs to ballOperation in Preferences, whose member list follows further down; the number 1213
// makes the link.
xtti::data_label_reg const Preferences_ballOperation_label(1213, L"Operation");
xtti::member_map const BallKeyFunctions::member_list =
    XTTI_MEMBERS(BallKeyFunctions, XTTI_MEMBER(ul, 776, 1209), XTTI_MEMBER(ur, 776, 1210), XTTI_MEMBER(dl, 776, 1211),
                 XTTI_MEMBER(dr, 776, 1212));
XTTI_CLASS(BallKeyFunctions, Lumadex::BallKeyFunctions, 778, "BallKeyFunctions",
           Lumadex::BallKeyFunctions::member_list);

XTTI_ENUM(FunctionKeyMode, Lumadex::FunctionKeyMode, 1361, "FunctionKeyMode", 0, 0, 0, L"KIND", L"CMD");

xtti::member_map const RecordToolbarPrefs::member_list = XTTI_MEMBERS(RecordToolbarPrefs, XTTI_MEMBER(data, 22, 2854));
XTTI_CLASS(RecordToolbarPrefs, Lumadex::RecordToolbarPrefs, 1389, "RecordToolbarPrefs",
           Lumadex::RecordToolbarPrefs::member_list, lifecycle, class_compare, class_text);
xtti::member_map const MaskingPrefs::member_list = XTTI_MEMBERS(MaskingPrefs, XTTI_MEMBER(m_recordMode, 1453, 2981));
XTTI_CLASS(MaskingPrefs, Lumadex::MaskingPrefs, 1454, "MaskingPrefs", Lumadex::MaskingPrefs::member_list, lifecycle,
           class_compare, class_text);

XTTI_ENUM(ColourParameter, Lumadex::ColourParameter, 1536, "ColourParameter", 0, 0, 0, L"RGB", L"CMYI", L"HSI");

// Type codes and member numbers are separate ranges that overlap: defaultTiming has 319 for both,
// and 325 is the type of playbackDefault as well as the number of the ShowItem base. The base
// stands at the end of the list, though C++ constructs it ahead of the members.
xtti::member_map const Preferences::member_list = XTTI_MEMBERS(
    Preferences, XTTI_MEMBER(consolePrefs, 305, 317), XTTI_MEMBER(wheelConfig, 312, 318),
    XTTI_MEMBER(defaultTiming, 319, 319), XTTI_MEMBER(defaultNamingPrefs, 910, 1730), XTTI_MEMBER(editPrefs, 323, 321),
    XTTI_MEMBER(playbackDefault, 325, 323), XTTI_MEMBER(faderbankPrefs, 1094, 2338),
    XTTI_MEMBER(ballOperation, 777, 1213), XTTI_MEMBER(ballIsPointer, 778, 1214),
    XTTI_MEMBER(ballIsPosition, 778, 1215), XTTI_MEMBER(ballRingTemplate, 1321, 2779),
    XTTI_MEMBER(centerWheelPrefs, 1326, 2777), XTTI_MEMBER(recordBarPrefs, 1389, 2855),
    XTTI_MEMBER(keyMode, 1361, 2818), XTTI_MEMBER(encoderKeyFunction, 778, 2846), XTTI_MEMBER(maskingPrefs, 1454, 2982),
    XTTI_MEMBER(colourParam, 1536, 3096), XTTI_BASE(ShowItem, ShowItem::TypeCode, 325, L"ShowItem"));
// The 328 repeats Preferences::TypeCode, which GetTypeCode_private returns; the two must stay
// equal, or an object would report a type other than the one its class is registered under. The
// same goes for 817 and 972 below.
XTTI_CLASS(Preferences, Lumadex::Preferences, 328, "Preferences", Lumadex::Preferences::member_list, heap);
xtti::member_map const PreferencesBody::member_list = XTTI_MEMBERS(
    PreferencesBody, XTTI_MEMBER(staticWindowData, 816, 1362), XTTI_MEMBER(staticToolbarData, 950, 1833),
    XTTI_MEMBER(staticPlaybackBarData, 959, 1852), XTTI_BASE(ShowItem, ShowItem::TypeCode, 1363, L"ShowItem"));
XTTI_CLASS(PreferencesBody, Lumadex::PreferencesBody, 817, "PreferencesBody", Lumadex::PreferencesBody::member_list,
           heap);
// Both parts are members in full, each with a ShowItem base of its own, while the whole derives
// from Comm::Object.
xtti::member_map const SavedPreferences::member_list =
    XTTI_MEMBERS(SavedPreferences, XTTI_MEMBER(preferences, 328, 1902), XTTI_MEMBER(preferencesBody, 817, 1903),
                 XTTI_BASE(Comm::Object, Comm::Object::TypeCode, 1904, L"Comm::Object"));
XTTI_CLASS(SavedPreferences, Lumadex::SavedPreferences, 972, "SavedPreferences", Lumadex::SavedPreferences::member_list,
           heap);

// The lambda runs once, when this file's statics are initialised, and lets a const vector be
// filled with push_back. Until then the list is not built, so another file's static initialiser
// must not count on it.
qor::vector<qor::gstring> const DefaultNamingPrefs::presetNewNames = [] {
    qor::vector<qor::gstring> names;
    for (wchar_t const* name : {DefaultNamingPrefs::NewNamePattern, L"&d &n"})
        names.push_back(name);
    return names;
}();
// The copy pattern comes first and both presets for new names follow at the end, so a pattern
// added to the list above has to be added here too to keep the two in step.
qor::vector<qor::gstring> const DefaultNamingPrefs::presetCopyNames = [] {
    qor::vector<qor::gstring> names;
    for (wchar_t const* name :
         {DefaultNamingPrefs::CopyNamePattern, L"&o", DefaultNamingPrefs::NewNamePattern, L"&d &n"})
        names.push_back(name);
    return names;
}();
