/*
 * Compares the xtti registry with tables written out by hand: records with their members,
 * containers with their element types, aliases with their targets, and enumerations with the names
 * of their values. Each test looks its entries up by numeric type code and checks them field by
 * field, so a changed code, name or order shows up as a mismatch at a named entry. The tables
 * refer to one another by code, and a member's type in the first can often be found as an entry in
 * the others. No object is created or stored; just the descriptions are read.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

#include "system/xtti/xtti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;

// A plain copy of one registry member, used for the expected and the actual side alike so that
// both can be compared field by field. type is the code of the member's own type, and data is a
// second number registered with it.
struct Member {
    std::wstring name;
    unsigned int type;
    unsigned int data;
};

// Flattens the registered members of a type into a vector, keeping their order. A type without a
// member list gives an empty vector, so a record that should have members fails the size check in
// the test and no null pointer is followed.
std::vector<Member> MembersOf(unsigned int code)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    std::vector<Member> members;
    if (!reg.members)
        return members;
    // A null name becomes an empty string, because a std::wstring must not be built from a null
    // pointer. An unnamed member therefore still counts and shows up as a name mismatch.
    for (xtti::member const& m : *reg.members)
        members.push_back({m.name ? m.name : L"", m.type, m.data});
    return members;
}

// One expected registry entry: the code to look up, the name registered for it and the members in
// stored order.
struct Record {
    unsigned int code;
    char const* name;
    std::vector<Member> members;
};

// Every record of the preferences with its stored members, in order; the
// names, codes and orders are in every stored show.
TEST(PreferenceRecordsTest, TheRegistryHoldsEveryRecordWithItsMembersInOrder)
{
    // Each member reads as name, type code, data number. The type code leads on to another entry:
    // kindTiming in TimingPrefs has type 315, an alias of 314, which is the vector of KindTiming,
    // record 313. The data numbers do not rise with the position, as theme has 2761 between 290
    // and 291, so rows must not be sorted by them. Many neighbours share a type, such as the run
    // of 22 in ConsolePrefs; swapping two of those shows in the name and data columns alone. Some
    // rows carry the name of a type where others have a field name, like ShowItem at the end of
    // Preferences.
    std::vector<Record> const records = {
        {305,
         "ConsolePrefs",
         {{L"language", 302, 288},
          {L"date", 36, 289},
          {L"colour", 303, 290},
          {L"theme", 1329, 2761},
          {L"sound", 304, 291},
          {L"size", 41, 292},
          {L"holdTime", 22, 293},
          {L"repeatTime", 22, 294},
          {L"doublePress", 22, 295},
          {L"doubleClick", 22, 296},
          {L"wheel", 22, 297},
          {L"iwheel", 22, 298},
          {L"trackball", 22, 299},
          {L"trackballRingSensitivity", 22, 2795},
          {L"mouse", 22, 300},
          {L"rwheel", 22, 2778},
          {L"time", 22, 302},
          {L"useBlue", 18, 1223},
          {L"backlightLeft", 41, 1224},
          {L"backlightRight", 41, 1225},
          {L"desklightLevel", 41, 1226},
          {L"worklightLevel", 41, 2364},
          {L"worklightOn", 18, 2365},
          {L"ventlightLevel", 41, 2801},
          {L"keyboardDrawerLevel", 41, 2789},
          {L"keyboardDrawerEnable", 18, 2790},
          {L"ledLevel", 41, 1227},
          {L"lcdLevel", 41, 1228},
          {L"windowDragEnabled", 18, 2175},
          {L"useInfernalKeyboard", 18, 1931},
          {L"blackLevel", 22, 1684},
          {L"whiteLevel", 22, 1685},
          {L"gamma", 22, 1686},
          {L"useButtonGradients", 18, 1925},
          {L"toolbarIconSize", 915, 1743},
          {L"toolbarTextPosition", 916, 1744},
          {L"m_timeFormat", 1122, 2386},
          {L"backlightCenter", 41, 2746},
          {L"m_previewFetchOption", 1446, 2960}}},
        {307, "WheelSetTemplate", {{L"qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>", 306, 303}}},
        {311, "WheelKindTemplates", {{L"qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>", 310, 304}}},
        {312, "WheelPrefs", {{L"templates", 311, 305}}},
        {313, "KindTiming", {{L"kind", 189, 306}, {L"timing", 343, 307}, {L"fxtimer", 1605, 3202}}},
        {316, "FunctionTiming", {{L"funcId", 126, 308}, {L"timing", 343, 309}}},
        {319,
         "TimingPrefs",
         {{L"allTiming", 343, 310},
          {L"kindTiming", 315, 311},
          {L"effectTiming", 315, 2485},
          {L"functionTiming", 318, 312},
          {L"resolveInProgramming", 18, 2848}}},
        {322, "NamingPrefs", {{L"qor::static_vector<NamingScheme XCOMMA N_DIRECTORIES * 2>", 321, 313}}},
        {910,
         "DefaultNamingPrefs",
         {{L"defaultNewName", 269, 1731},
          {L"defaultCopyName", 269, 1732},
          {L"defaultNewCueName", 27, 1740},
          {L"defaultCopyCueName", 27, 1741},
          {L"defaultNewMacroStepName", 27, 2558},
          {L"defaultCopyMacroStepName", 27, 2559}}},
        {323,
         "EditPrefs",
         {{L"linkedFunctions", 189, 314},
          {L"iWheelDelta", 22, 315},
          {L"updatePreviewOnDeactivate", 18, 1291},
          {L"closePreviewOnUpdate", 18, 1292},
          {L"closePreviewOnClear", 18, 2001},
          {L"highlightId", 134, 1464},
          {L"lowlightId", 134, 1465},
          {L"frontWindowWhenKindPressed", 18, 1716},
          {L"frontCuelistOnChoose", 18, 2404},
          {L"confirmDirectoryItemDelete", 18, 1873},
          {L"confirmTemplatePageUnattach", 18, 1917},
          {L"defaultTrackForwardsOff", 18, 1874},
          {L"deselectGroupOnDoublePress", 18, 1875},
          {L"openPreviewEditorAsInactive", 18, 1880},
          {L"selectAllWhenActivating", 18, 2740},
          {L"defaultBlindState", 1036, 2180},
          {L"resetGroupingBuddyingOnClear", 18, 2401},
          {L"popupUserKind", 18, 2847},
          {L"compoundFixtureBuddySet", 18, 3275}}},
        {325,
         "PlaybackPrefs",
         {{L"templatePageId", 138, 1077},
          {L"currentPageId", 138, 1078},
          {L"surfaceType", 465, 1506},
          {L"surfaceNumber", 466, 1507},
          {L"masterIndex", 467, 1508},
          {L"showPlaybackBarCuelistNumbers", 18, 1972},
          {L"showPlaybackBarCueNumbers", 18, 2042},
          {L"showPlaybackBarCueNames", 18, 2043},
          {L"showPlaybackBarCueTimes", 18, 1973},
          {L"highlightTemplate", 18, 2066},
          {L"stickyFollowCueButton", 18, 2095},
          {L"waitColumnFirst", 18, 2144},
          {L"flashOnGMIsDBO", 18, 2176},
          {L"pageChangeOption", 751, 1092},
          {L"rememberPageIntensityVals", 18, 1735},
          {L"autoExecTriggerMacro", 921, 1897},
          {L"cuelistOptions", 852, 1492},
          {L"sceneOptions", 853, 1493},
          {L"gmFlashAction", 1334, 2776},
          {L"rememberPageScaleVals", 18, 3006},
          {L"batchOptions", 1616, 3215}}},
        {1094, "FaderbankPrefs", {{L"faderValues", 491, 2337}}},
        {816, "StaticWindowData", {{L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA N_WINDOWS>", 815, 1357}}},
        {950, "StaticToolbarData", {{L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA NUM_TOOLBARIDS>", 960, 1853}}},
        {959,
         "StaticPlaybackBarData",
         {{L"qor::static_vector<qor::ptr<WindowFactory> XCOMMA UsbWingMessage::MAX_NUM_SURFACES>", 963, 1859}}},
        {778, "BallKeyFunctions", {{L"ul", 776, 1209}, {L"ur", 776, 1210}, {L"dl", 776, 1211}, {L"dr", 776, 1212}}},
        {1389, "RecordToolbarPrefs", {{L"data", 22, 2854}}},
        {1454, "MaskingPrefs", {{L"m_recordMode", 1453, 2981}}},
        {328,
         "Preferences",
         {{L"consolePrefs", 305, 317},
          {L"wheelConfig", 312, 318},
          {L"defaultTiming", 319, 319},
          {L"defaultNamingPrefs", 910, 1730},
          {L"editPrefs", 323, 321},
          {L"playbackDefault", 325, 323},
          {L"faderbankPrefs", 1094, 2338},
          {L"ballOperation", 777, 1213},
          {L"ballIsPointer", 778, 1214},
          {L"ballIsPosition", 778, 1215},
          {L"ballRingTemplate", 1321, 2779},
          {L"centerWheelPrefs", 1326, 2777},
          {L"recordBarPrefs", 1389, 2855},
          {L"keyMode", 1361, 2818},
          {L"encoderKeyFunction", 778, 2846},
          {L"maskingPrefs", 1454, 2982},
          {L"colourParam", 1536, 3096},
          {L"ShowItem", 5, 325}}},
        {817,
         "PreferencesBody",
         {{L"staticWindowData", 816, 1362},
          {L"staticToolbarData", 950, 1833},
          {L"staticPlaybackBarData", 959, 1852},
          {L"ShowItem", 5, 1363}}},
        {972,
         "SavedPreferences",
         {{L"preferences", 328, 1902}, {L"preferencesBody", 817, 1903}, {L"Comm::Object", 54, 1904}}},
    };
    // The code is streamed into the name check because the name itself is in doubt there; the
    // later messages use the expected name and the position of the member.
    for (Record const& record : records) {
        xtti::type_reg const& reg = xtti::TypeReg(record.code);
        EXPECT_STREQ(reg.name, record.name) << record.code;
        std::vector<Member> const members = MembersOf(record.code);
        // The sizes must agree before the loop below indexes both vectors with the same i. This is
        // an assertion, so a wrong count ends the whole test and the records after it go
        // unchecked, whereas a wrong name or number is reported and the loop carries on.
        ASSERT_EQ(members.size(), record.members.size()) << record.name;
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].name, record.members[i].name) << record.name << " " << i;
            EXPECT_EQ(members[i].type, record.members[i].type) << record.name << " " << i;
            EXPECT_EQ(members[i].data, record.members[i].data) << record.name << " " << i;
        }
    }
}

// element is the type code of what the container holds, as the registry gives it, which may itself
// be the code of an alias.
struct Container {
    unsigned int code;
    char const* name;
    unsigned int element;
};

// Containers are checked for their name and element code, and aliases for the entry they resolve
// to.
TEST(PreferenceRecordsTest, TheContainersAndAliasesAreRegisteredUnderTheirNames)
{
    // The element codes chain the types together. From WheelPrefs, templates has type 311, whose
    // member is the container 310; its elements are 309, an alias of the list 308, which holds
    // 307, whose member is the container 306 with elements of type 126. The entry for 310 keeps
    // the alias code 309 and not the resolved 308. The slot type 813 has element code 0, and the
    // three layouts of 815, 960 and 963 differ in name and capacity but share 813 as their
    // element.
    std::vector<Container> const containers = {
        {306, "qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>", 126},
        {308, "qor::owner_dlist<WheelSetTemplate>", 307},
        {310, "qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>", 309},
        {314, "qor::vector<KindTiming>", 313},
        {317, "qor::vector<FunctionTiming>", 316},
        {321, "qor::static_vector<NamingScheme XCOMMA N_DIRECTORIES * 2>", 320},
        {813, "qor::ptr<WindowFactory>", 0},
        {815, "qor::static_vector<qor::ptr<WindowFactory> XCOMMA N_WINDOWS>", 813},
        {960, "qor::static_vector<qor::ptr<WindowFactory> XCOMMA NUM_TOOLBARIDS>", 813},
        {963, "qor::static_vector<qor::ptr<WindowFactory> XCOMMA UsbWingMessage::MAX_NUM_SURFACES>", 813},
    };
    for (Container const& container : containers) {
        xtti::type_reg const& reg = xtti::TypeReg(container.code);
        // The names are C strings, so they are compared by their characters; comparing the
        // pointers would say nothing about the text.
        EXPECT_STREQ(reg.name, container.name);
        EXPECT_EQ(reg.element_code, container.element) << container.name;
    }
    // Looking up an alias returns the entry of its target, so the code in the result differs from
    // the code asked for: 309 comes back as 308. The first pair is spelled out because it fixes
    // the element type of the list; the bare braces after it cannot do so.
    for (auto [alias, target] : {std::pair{309u, 308u}, {315u, 314u}, {318u, 317u}})
        EXPECT_EQ(xtti::TypeReg(alias).code, target) << alias;
}

// values holds the expected names by number: the name at index v belongs to the value v.
struct Enumeration {
    unsigned int code;
    char const* name;
    std::vector<std::wstring> values;
};

// The names are what text archives write beside the numbers.
TEST(PreferenceRecordsTest, EveryEnumerationNamesEachValue)
{
    // Position is the stored number, so a name may not be moved or inserted in the middle. In
    // ToolbarId, RecordToolbar is the ninth name and so has the value 8, the slot index that the
    // toolbar layouts use for it.
    std::vector<Enumeration> const enumerations = {
        {302, "ConsoleLanguage", {L"English", L"Spanish", L"German", L"French"}},
        {303, "VisualScheme", {L"VisualScheme_NORMAL", L"VisualScheme_DARK"}},
        {1329,
         "VisualTheme",
         {L"VisualTheme_STANDARD_DARK", L"VisualTheme_CLASSIC_LIGHT", L"VisualTheme_CLASSIC_DARK",
          L"VisualTheme_STANDARD_LIGHT"}},
        {304, "SoundId", {L"Default", L"Different"}},
        {915, "ToolbarIconSize", {L"Small icons", L"Large icons"}},
        {916, "ToolbarTextPosition", {L"No text labels", L"Show text on right", L"Show text below"}},
        {1122, "FTimeFormat", {L"12 Hour", L"24 Hour"}},
        {1446, "PreviewFetchOption", {L"Automatic", L"Manual"}},
        {513, "TimingPrefsType", {L"Global Timing", L"Kind Timing", L"Effect Timing", L"Function Timing"}},
        {320, "NamingScheme", {L"Copy_of_&O", L"&T_&N", L"&O", L"&O[&I]", L"&T-&N", L"New_&T[&I]"}},
        {1036, "DefaultBlindState", {L"Blind", L"Asserted", L"Use Current"}},
        {751, "PageChangeOptions", {L"Release All", L"Holdover if Active", L"Leave in Background"}},
        {1334, "GmFlashAction", {L"No Action", L"Full", L"Zero", L"Opposite"}},
        {942,
         "ToolbarId",
         {L"SetupToolbar",
          L"SelectionToolbar",
          L"MoreToolbar",
          L"MainToolbar",
          L"TestToolbar",
          L"WindowControlToolbar",
          L"StartupToolbar",
          L"OpenToolbar",
          L"RecordToolbar",
          L"SlotsDockbar",
          L"ViewItemDirectoryToolbar",
          L"CdControlToolbar",
          L"FanningToolbar",
          L"WheelsDockbar",
          L"SlotsWindow",
          L"PlaybackBar",
          L"CommandLineBar",
          L"WheelSetsToolbar",
          L"CenterToolbar",
          L"ViewAndWindowToolbar"}},
        {776, "ButtonCommand", {L"Ball Mode",     L"Ortho Toggle", L"Right Click",
                                L"Left Click",    L"Next",         L"Flip",
                                L"Back",          L"Shuffle",      L"Swap To Screen",
                                L"Set",           L"Open",         L"Select All",
                                L"Close Window",  L"Out",          L"Next Page",
                                L"Fade Changes",  L"Center Mode",  L"Toggle KindKeys/CmdKeys",
                                L"Fine Mode",     L"Feature Mode", L"Min/Max",
                                L"Adjust By One", L"Neg/Pos"}},
        {777, "trackball_mode", {L"Toggles", L"Pointer", L"Position"}},
        {1361, "FunctionKeyMode", {L"KIND", L"CMD"}},
        {1536, "ColourParameter", {L"RGB", L"CMYI", L"HSI"}},
        {1605,
         "FxTimerSync",
         {L"Function & Fixture", L"Function & List/Scene", L"Function", L"Fixture", L"Fixture & List/Scene",
          L"List/Scene", L"Global 1", L"Global 2", L"None"}},
    };
    for (Enumeration const& enumeration : enumerations) {
        xtti::type_reg const& reg = xtti::TypeReg(enumeration.code);
        EXPECT_STREQ(reg.name, enumeration.name);
        // The checks below read through values, so an entry without a value table has to stop the
        // test here.
        ASSERT_NE(reg.values, nullptr) << enumeration.name;
        // Each of these enumerations takes four bytes, whatever the number of its values.
        EXPECT_EQ(reg.size, 4u) << enumeration.name;
        // A first value of 0 is what lets the loop below use the index into the expected names as
        // the value itself.
        EXPECT_EQ(reg.values->first, 0u) << enumeration.name;
        // The count has to match before names are fetched by number, or the loop could ask for a
        // value that the registry does not have.
        ASSERT_EQ(reg.values->count, enumeration.values.size()) << enumeration.name;
        for (std::uint32_t v = 0; v < enumeration.values.size(); ++v)
            EXPECT_EQ(std::wstring(reg.values->get_english(v)), enumeration.values[v]) << enumeration.name << " " << v;
        // The number just past the last name must be refused. FunctionKeyMode has two names, KIND
        // as 0 and CMD as 1, so 2 is out of range; an extra value registered at the end is thus
        // caught twice, by the count and here.
        EXPECT_FALSE(reg.values->in_range(static_cast<std::uint32_t>(enumeration.values.size())));
    }
}

} // namespace
