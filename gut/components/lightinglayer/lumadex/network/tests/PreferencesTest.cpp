/*
 * Checks the user preference records for their defaults, copying, archive round trips and the
 * lookups that pick a timing, colour channel, page or palette. ConsolePrefs keeps its current date
 * and time formats process-wide, so the test that changes them puts them back when it ends. The
 * lookups that need show objects find them through the static array pointers of Function, Unit,
 * Page and PaletteBody. PreferenceLookupsTest provides those: a test stores its objects, calls
 * Open, which opens the show and then sets the pointers, and then asks the preferences.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "system/comm/object/comm_exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Lumadex;

TEST(ConsolePrefsTest, SensitivityStepsGrowWithTheSquareAndStep5IsOne)
{
    // The factors are 16.16 fixed point and follow 10861 + 2187 * step * step. Step 5 gives 10861
    // + 54675 = 65536, which is exactly one; step 0 is about 0.17 and step 10 about 3.5.
    std::vector<unsigned int> const factors = {10861, 13048,  19609,  30544,  45853, 65536,
                                               89593, 118024, 150829, 188008, 229561};
    for (unsigned int step = 0; step < factors.size(); ++step)
        EXPECT_EQ(ConsolePrefs::GetSensitivityUIRes16(step), factors[step]) << step;
}

// The current formats are the process's, apart from the stored members.
TEST(ConsolePrefsTest, TheCurrentFormatsGiveTheirPatterns)
{
    // Puts the process-wide formats back even when an exception ends the test. Without it the date
    // format would stay at 4, and a second run in the same process would fail its first check.
    struct Restore {
        ~Restore()
        {
            ConsolePrefs::SetCurrentDateFormat(DateFormat_DDMMYY);
            ConsolePrefs::SetCurrentTimeFormat(FTimeFormat_12Hour);
        }
    } const restore;
    EXPECT_EQ(ConsolePrefs::GetCurrentDateFormat(), DateFormat_DDMMYY);
    EXPECT_EQ(ConsolePrefs::GetCurrentTimeFormat(), FTimeFormat_12Hour);
    // Starts with other text to show that the getter replaces the string and does not append to
    // it.
    qor::gstring pattern = L"old";
    ConsolePrefs::GetCurrentTimeFormatString(pattern);
    EXPECT_EQ(pattern, L"h:mm:ss AP");
    ConsolePrefs::SetCurrentTimeFormat(FTimeFormat_24Hour);
    ConsolePrefs::GetCurrentTimeFormatString(pattern);
    EXPECT_EQ(pattern, L"hh:mm:ss");

    std::vector<wchar_t const*> const dates = {L"dd/MM/yy", L"MM/dd/yy", L"ddd d MMMM yyyy", L"ddd MMMM d yyyy"};
    for (unsigned int format = 0; format < dates.size(); ++format) {
        ConsolePrefs::SetCurrentDateFormat(static_cast<FDateFormat>(format));
        ConsolePrefs::GetCurrentDateFormatString(pattern);
        EXPECT_EQ(pattern, dates[format]);
    }
    // Value 4 lies past the four patterns above. The setter keeps it unclamped, as the last check
    // shows, while the string getter answers with the pattern of format 3.
    ConsolePrefs::SetCurrentDateFormat(static_cast<FDateFormat>(4));
    ConsolePrefs::GetCurrentDateFormatString(pattern);
    EXPECT_EQ(pattern, L"ddd MMMM d yyyy");

    // SetDateFormat writes the object's stored member and leaves the process-wide format alone,
    // which is still 4 from above.
    ConsolePrefs stored;
    stored.SetDateFormat(DateFormat_MMDDYY);
    EXPECT_EQ(ConsolePrefs::GetCurrentDateFormat(), static_cast<FDateFormat>(4));
}

TEST(NamingPrefsTest, EachDirectoryHasItsPatternsAndPastThemTheMacroSteps)
{
    DefaultNamingPrefs naming;
    ASSERT_EQ(naming.defaultNewName.size(), N_DIRECTORIES);
    EXPECT_EQ(naming.DefaultNewName(19), L"&D &N");
    EXPECT_EQ(naming.DefaultCopyName(0), L"Copy of &o");
    naming.SetDefaultNewMacroStepName(L"Step &N");
    naming.SetDefaultCopyMacroStepName(L"Step copy");
    EXPECT_EQ(naming.DefaultNewName(20), L"Step &N");
    EXPECT_EQ(naming.DefaultCopyName(20), L"Step copy");
    // Index 20 reads the macro step names, but a write to it is dropped: the list does not grow
    // and the step keeps "Step copy". Macro step names have setters of their own.
    naming.SetDefaultCopyName(20, L"lost");
    naming.SetDefaultNewName(3, L"Third &N");
    EXPECT_EQ(naming.DefaultNewName(3), L"Third &N");
    EXPECT_EQ(naming.defaultCopyName.size(), N_DIRECTORIES);
    EXPECT_EQ(naming.DefaultCopyName(20), L"Step copy");
    EXPECT_EQ(DefaultNamingPrefs::presetNewNames.size(), 2u);
    EXPECT_EQ(DefaultNamingPrefs::presetCopyNames[1], L"&o");
    EXPECT_EQ(DefaultNamingPrefs::presetCopyNames[3], L"&d &n");
}

TEST(RecordToolbarPrefsTest, ButtonsAreBitsModulo32)
{
    RecordToolbarPrefs buttons;
    // 65794 is 0x00010102, so buttons 1, 8 and 16 start out pushed. Numbers wrap at 32: 33 reads
    // bit 1, and pushing 34 sets bit 2.
    EXPECT_EQ(buttons.data, 65794u);
    EXPECT_TRUE(buttons.isPushed(1));
    EXPECT_TRUE(buttons.isPushed(33));
    EXPECT_FALSE(buttons.isPushed(2));
    buttons.pushButton(34, true);
    EXPECT_TRUE(buttons.isPushed(2));
    buttons.pushButton(8, false);
    // Pushing 34 gave 0x00010106, and releasing 8 takes 0x100 away again.
    EXPECT_EQ(buttons.data, 0x00010006u);
    xtti::type_reg const& reg = xtti::TypeReg(1389);
    // An object made through the type registry has to start with the same defaults as one made
    // directly. The caller owns what ctor returns, hence the unique_ptr.
    std::unique_ptr<RecordToolbarPrefs> const made(static_cast<RecordToolbarPrefs*>(reg.ctor(reg)));
    EXPECT_EQ(made->data, 65794u);
}

TEST(PreferencesTest, ANewObjectHoldsTheDefaults)
{
    Preferences const made;
    EXPECT_EQ(made.faderbankPrefs.faderValues.size(), 9u);
    for (int value : made.faderbankPrefs.faderValues)
        EXPECT_EQ(value, 1);
    EXPECT_EQ(made.ballRingTemplate.m_funcId, 56u);
    EXPECT_EQ(made.colourParam, ColourParameter_CMYI);
    EXPECT_EQ(made.wheelConfig.templates.size(), 7u);
    for (WheelSetTemplates const& kind : made.wheelConfig.templates)
        EXPECT_TRUE(kind.empty());
    // Flattens the four keys in the order ul, ur, dl, dr so that one comparison covers them. The
    // pointer and position sets differ in the two lower keys alone.
    auto keys = [](BallKeyFunctions const& k) { return std::vector<int>{k.ul, k.ur, k.dl, k.dr}; };
    EXPECT_EQ(keys(made.ballIsPointer), (std::vector<int>{17, 0, 3, 2}));
    EXPECT_EQ(keys(made.ballIsPosition), (std::vector<int>{17, 0, 4, 5}));
    EXPECT_EQ(keys(made.encoderKeyFunction), (std::vector<int>{3, 3, 21, 3}));
    EXPECT_EQ(made.ballOperation, trackball_mode_Toggles);
    EXPECT_EQ(made.keyMode, FunctionKeyMode_KIND);
    EXPECT_EQ(made.maskingPrefs.m_recordMode, Additive);
    EXPECT_EQ(made.recordBarPrefs.data, 65794u);
    EXPECT_EQ(made.editPrefs.highlightId, 5u);
    EXPECT_EQ(made.editPrefs.lowlightId, 0xFFFFFFFFu);
    // 6 has bits 1 and 2 set.
    EXPECT_EQ(made.editPrefs.linkedFunctions.data, 6u);
    EXPECT_EQ(made.playbackDefault.gmFlashAction, GmFlashAction_Zero);
    EXPECT_EQ(made.playbackDefault.batchOptions.m_masterDescId, 6u);
    EXPECT_EQ(made.defaultTiming.allTiming.inTimeData.fade.data, 2000u);
    EXPECT_EQ(made.consolePrefs.GetSize(), Percentage(0x10000));
    EXPECT_EQ(made.consolePrefs.GetLcdLevel(), Percentage(0x640000));
    EXPECT_EQ(made.consolePrefs.GetWhiteLevel(), 255u);
    EXPECT_EQ(made.consolePrefs.GetToolbarTextPosition(), ToolbarTextPosition_Right);
}

// Lists and vectors copied element by element: a change to the copy leaves
// the source as it was, and the copy reads back from both archive forms.
TEST(PreferencesTest, ACopySharesNothingAndRoundTrips)
{
    Preferences source;
    // This row sits two containers deep, in the third of the seven template lists. A copy that
    // shared an inner list would let the 99 written below show up in the source.
    source.wheelConfig.templates[2].push_back({9, 10, 11, 0xFFFFFFFF});
    source.defaultTiming.kindTiming.push_back(KindTiming());
    source.defaultNamingPrefs.SetDefaultNewName(4, L"Four");
    source.consolePrefs.SetUseInternalKeyboard(true);
    source.colourParam = ColourParameter_HSI;
    Preferences copy(source);
    copy.wheelConfig.templates[2].front()[0] = 99;
    copy.defaultTiming.kindTiming.front().kind = Kind(1);
    EXPECT_EQ(source.wheelConfig.templates[2].front()[0], 9u);
    EXPECT_EQ(source.defaultTiming.kindTiming.front().kind.data, 0xFFu);

    testsupport::TempDir dir;
    // The first pass uses the binary archive and the second the text one, both in the same
    // directory.
    for (bool text : {false, true}) {
        std::unique_ptr<Preferences> const back = testsupport::ArchiveRoundTrip(dir, source, text);
        ASSERT_NE(back, nullptr);
        // The sizes are asserted before indexing, so a short list ends the test instead of being
        // read past its end.
        ASSERT_EQ(back->wheelConfig.templates.size(), 7u);
        ASSERT_EQ(back->wheelConfig.templates[2].size(), 1u);
        EXPECT_EQ(std::vector<unsigned int>(back->wheelConfig.templates[2].front().begin(),
                                            back->wheelConfig.templates[2].front().end()),
                  (std::vector<unsigned int>{9, 10, 11, 0xFFFFFFFF}));
        EXPECT_EQ(back->defaultTiming.kindTiming.size(), 1u);
        EXPECT_EQ(back->defaultNamingPrefs.DefaultNewName(4), L"Four");
        EXPECT_TRUE(back->consolePrefs.GetUseInternalKeyboard());
        EXPECT_EQ(back->colourParam, ColourParameter_HSI);
        // Loading has to replace the values the constructor put there; a loader that appended to
        // them would give 18 here.
        EXPECT_EQ(back->faderbankPrefs.faderValues.size(), 9u);
        EXPECT_EQ(back->ballRingTemplate.m_funcId, 56u);
    }
}

TEST(PreferencesTest, ColourChannelsByModelAndByFunction)
{
    Preferences preferences;
    using Map = ColourPreferences;
    // The same function can serve two models: function 1 is the white channel in model 1 and the
    // value channel in model 2. Model 3 has no mapping at all and gives an empty map.
    std::vector<std::pair<int, Map>> const models = {
        {0, {{FuncId(172), RedChannel}, {FuncId(173), GreenChannel}, {FuncId(174), BlueChannel}}},
        {1,
         {{FuncId(9), CyanChannel},
          {FuncId(10), MagentaChannel},
          {FuncId(11), YellowChannel},
          {FuncId(1), WhiteChannel}}},
        {2, {{FuncId(29), HsvHueChannel}, {FuncId(30), HsvSaturationChannel}, {FuncId(1), HsvValueChannel}}},
        {3, {}},
    };
    for (auto const& [model, map] : models) {
        preferences.colourParam = static_cast<ColourParameter>(model);
        EXPECT_EQ(preferences.GetColourPreferences(), map) << model;
    }
    // This lookup gets no model, so function 1, which two models use differently, resolves to
    // HsvValueChannel. Functions outside the models, such as 2 and 0xFFFFFFFF, give NoChannel.
    std::vector<std::pair<unsigned int, ColourChannel>> const channels = {
        {1, HsvValueChannel},       {9, CyanChannel},  {10, MagentaChannel}, {11, YellowChannel}, {29, HsvHueChannel},
        {30, HsvSaturationChannel}, {172, RedChannel}, {173, GreenChannel},  {174, BlueChannel},  {2, NoChannel},
        {0xFFFFFFFF, NoChannel},
    };
    for (auto const& [funcId, channel] : channels)
        EXPECT_EQ(Preferences::GetDefaultColourChannel(FuncId(funcId)), channel) << funcId;
}

// The class pointers of the arrays a test's show holds, for the lookups
// that go through them.
class ArrayPointers {
public:
    // Copies the array pointers out of the show, so the show has to be open already.
    explicit ArrayPointers(testsupport::CurrentShow const& show)
    {
        Function::parray = show.Array(Function::ArrayId);
        Unit::parray = show.Array(Unit::ArrayId);
        Page::parray = show.Array(Page::ArrayId);
        PaletteBody::parray = show.Array(PaletteBody::ArrayId);
    }
    // Clears the statics so that they do not carry this show's arrays into the next test.
    ~ArrayPointers()
    {
        Function::parray = {};
        Unit::parray = {};
        Page::parray = {};
        PaletteBody::parray = {};
    }
};

class PreferenceLookupsTest : public ::testing::Test {
protected:
    // Called after the test has stored its objects. The show is opened first because the
    // ArrayPointers constructor asks it for its arrays.
    void Open()
    {
        m_show.Open();
        m_pointers.emplace(m_show);
    }

    testsupport::CurrentShow m_show{{Function::ArrayId, Unit::ArrayId, Page::ArrayId, PaletteBody::ArrayId}};
    // Optional because it can be filled only once the show is open. Being declared after m_show it
    // is destroyed before it, so the static pointers are cleared while the show still exists.
    std::optional<ArrayPointers> m_pointers;
};

// Builds a timing with the same fade both ways and no value unset, so a lookup that picks it
// returns it unchanged.
Timing Plain(unsigned int fade)
{
    return Timing(FadeDelayPath(fade, 0, 1), FadeDelayPath(fade, 0, 1));
}

// A function entry beats its kind's, even one that leaves a value unset
// (which gives the global timing); kinds match on equal masks only, and the
// first entry of a kind decides.
TEST_F(PreferenceLookupsTest, TimingPrecedence)
{
    m_show.Store(Function::ArrayId, 20, new Function(L"Pan", Kind::Position, 0, 0));
    // Mask 6 has two bits set and equals neither kind entry below, so function 21 falls through to
    // the global timing.
    m_show.Store(Function::ArrayId, 21, new Function(L"Move colour", static_cast<Kind::Value>(6), 0, 0));
    m_show.Store(Function::ArrayId, 22, new Function(L"Tilt", Kind::Position, 0, 0));
    m_show.Store(Function::ArrayId, 23, new Function(L"Beam", Kind::Beam, 0, 0));
    Open();
    TimingPrefs prefs;
    auto kind = [](unsigned int mask, Timing const& timing) {
        KindTiming entry;
        entry.kind = Kind(mask);
        entry.timing = timing;
        return entry;
    };
    Timing unset = Plain(400);
    // One unset value, 0xFFFFFFFF, is enough to make the whole entry give way to allTiming.
    unset.outTimeData.path = 0xFFFFFFFF;
    prefs.kindTiming.push_back(kind(Kind::Position, Plain(300)));
    prefs.kindTiming.push_back(kind(Kind::Beam, unset));
    // A second Beam entry with complete values. Function 23 must still get allTiming, because the
    // first Beam entry decides and has an unset path.
    prefs.kindTiming.push_back(kind(Kind::Beam, Plain(500)));
    FunctionTiming function;
    function.funcId = 22;
    function.timing = Plain(100);
    // Function 22 is also of the Position kind, whose entry holds 300. Its own entry with an unset
    // delay wins all the same, so the result is allTiming and not 300.
    function.timing.inTimeData.delay = Time(0xFFFFFFFF);
    prefs.functionTiming.push_back(function);
    function.funcId = 99;
    function.timing = Plain(700);
    prefs.functionTiming.push_back(function);

    EXPECT_EQ(prefs.GetTiming(20), Plain(300));
    EXPECT_EQ(prefs.GetTiming(21), prefs.allTiming);
    EXPECT_EQ(prefs.GetTiming(22), prefs.allTiming);
    EXPECT_EQ(prefs.GetTiming(23), prefs.allTiming);
    // A function entry needs no function object.
    EXPECT_EQ(prefs.GetTiming(99), Plain(700));
    // Function 50 has neither an entry nor an object. Its kind can't be found without the object,
    // so the lookup throws instead of answering with the global timing.
    EXPECT_THROW(prefs.GetTiming(50), Comm::not_ready);
}

TEST_F(PreferenceLookupsTest, WithoutTheirObjectsTheLookupsFallBack)
{
    Open();
    EditPrefs edit;
    // The 77 shows that a failed lookup leaves the caller's value untouched.
    unsigned int delta = 77;
    EXPECT_FALSE(edit.GetIWheelButtonDelta(delta));
    EXPECT_EQ(delta, 77u);
    PlaybackPrefs playback;
    playback.currentPageId = PageId(4);
    // Page 4 is not in the show, so the answer is 0 and not the stored number.
    EXPECT_EQ(playback.GetValidPageId(), 0u);
    Comm::ConstObjectRef<LookBody> out;
    edit.GetHighlightPalette(out);
    EXPECT_FALSE(out);
}

TEST_F(PreferenceLookupsTest, UnitZeroPageAndPalettes)
{
    // The wheel delta is worked out from the unit at index 0; without that unit the lookup fails,
    // as the test above shows.
    m_show.Store(Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100 << 14));
    m_show.Store(Page::ArrayId, 4, new Page);
    m_show.Store(PaletteBody::ArrayId, 5, new PaletteBody);
    m_show.Store(PaletteBody::ArrayId, 7, new PaletteBody);
    Open();
    EditPrefs edit;
    unsigned int delta = 0;
    EXPECT_TRUE(edit.GetIWheelButtonDelta(delta));
    // Ten percent of the unit's 16-bit range.
    EXPECT_EQ(delta, 6553u);
    PlaybackPrefs playback;
    playback.currentPageId = PageId(4);
    EXPECT_EQ(playback.GetValidPageId(), 4u);

    Comm::ConstObjectRef<PaletteBody> const builtIn(m_show.Array(PaletteBody::ArrayId)->GetObject(5, throw_off));
    Comm::ConstObjectRef<LookBody> out;
    // With no valid id chosen, the highlight falls back to palette 5.
    edit.highlightId = PaletteId(0xFFFFFFFF);
    edit.GetHighlightPalette(out);
    EXPECT_EQ(out.get(), builtIn.get());
    // Nobody is logged in, so no palette may be run: the chosen one gives
    // way to the built-in one, which stays without the right.
    edit.highlightId = PaletteId(7);
    edit.GetHighlightPalette(out);
    EXPECT_EQ(out.get(), builtIn.get());
    edit.highlightId = PaletteId(5);
    // Emptied first, so that the palette found below can't be left over from the previous call.
    out = Comm::ConstObjectRef<LookBody>();
    edit.GetHighlightPalette(out);
    EXPECT_EQ(out.get(), builtIn.get());

    // The lowlight id still has its default of 0xFFFFFFFF, and out, which came in with the
    // built-in palette, still holds it afterwards.
    edit.GetLowlightPalette(out);
    EXPECT_EQ(out.get(), builtIn.get());
    // Palette 7 exists but may not be run. Unlike the highlight, the lowlight has no built-in
    // palette to give way to, so out ends up empty.
    edit.lowlightId = PaletteId(7);
    edit.GetLowlightPalette(out);
    EXPECT_FALSE(out);
    edit.lowlightId = PaletteId(8);
    // Filled beforehand to show that a missing palette, here 8, clears the reference and does not
    // just leave it alone.
    out = builtIn;
    edit.GetLowlightPalette(out);
    EXPECT_FALSE(out);
}

} // namespace
