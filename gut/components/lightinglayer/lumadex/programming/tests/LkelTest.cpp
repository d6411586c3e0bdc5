#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/programming/lumadex_effect_types.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::LkelSortKey;
using Basic = Lumadex::LkelBasicData;

std::vector<std::uint8_t> HeaderBytes(Lkel const& element)
{
    return {element.Header().Bytes(), element.Header().Bytes() + Basic::Size};
}

TEST(LkelTest, AClearedElementIsARemovalOfNoFixtureFourteenBytesLong)
{
    Lkel const element;
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Basic const& h = element.Header();
    EXPECT_EQ(h.GetFgtId(), Basic::NoFixture);
    EXPECT_EQ(h.GetFixId(), -1);
    EXPECT_EQ(h.GetLkelType(), Basic::REMOVE);
    EXPECT_EQ(h.GetTimingType(), Basic::NO_TIMING);
    EXPECT_EQ(h.GetFanningType(), Basic::NO_FANNING);
    EXPECT_EQ(h.GetFuncId(), Basic::NoFunction);
    EXPECT_EQ(h.GetTimingPaletteId(), Basic::NoPalette);
    EXPECT_EQ(h.GetSettingPaletteId(), Basic::NoPalette);
    EXPECT_EQ(h.GetFanningPaletteId(), Basic::NoPalette);
    EXPECT_EQ(element.GetLength(), 14u);
}

TEST(LkelTest, SetPlacesEachFieldInItsBitsKeepingItsLowBits)
{
    Lkel element;
    element.Header().Set(Basic::SPLIT_TIMING, Basic::EXPANDED_MAP, Basic::FANNING, 0xF8000005, 0xE000 | 12, 0x10004,
                         0x10006, 0x10008);
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0x05, 0x00, 0x00, 0x98, 0x67, 0x00, 0x04, 0x00, 0x06, 0x00, 0x08, 0x00}));
    EXPECT_EQ(element.Header().GetFixId(), 5);
    EXPECT_EQ(element.GetTimingDataSize(), 12u);
    EXPECT_EQ(element.GetLength(), 12u + 12u + 6u);

    // A value element: the feature across the first two bytes, the value word last.
    Lkel const value = testsupport::ValueElement(5, 12, 0x81, 0x8000, 3);
    std::uint8_t const* setting = value.PSetting();
    EXPECT_EQ((std::vector<std::uint8_t>{setting, setting + 4}), (std::vector<std::uint8_t>{0x04, 0x0E, 0x00, 0x80}));
    EXPECT_EQ(value.GetLength(), 16u);
}

TEST(LkelTest, TheTargetFormsAndTheLengthsOfEveryElementType)
{
    struct Case {
        std::uint32_t fgt;
        int fixId;
    };
    Case const targets[] = {{0, 0},          {7, 7},          {Basic::NoFixture, -1},
                            {0x4000007, -1}, {0x4001007, -1}, {Basic::NoTarget, -1}};
    for (Case const& c : targets) {
        Lkel element;
        element.Header().SetFgtId(c.fgt);
        EXPECT_EQ(element.Header().GetFixId(), c.fixId) << std::hex << c.fgt;
    }
    unsigned int const settingSizes[] = {2, 2, 2, 2, 4, 16, 6, 2, 4, 16, 6, 2, 4, 16, 6, 2, 0, 6, 6, 6};
    unsigned int const timingSizes[] = {0, 2, 6, 12};
    for (unsigned int type = 0; type < Basic::LkelTypeCount; ++type)
        for (unsigned int timing = 0; timing < 4; ++timing) {
            Lkel element;
            element.Header().SetLkelType(static_cast<Basic::LkelType>(type));
            element.Header().SetTimingType(static_cast<Basic::TimingType>(timing));
            EXPECT_EQ(element.GetLength(), 12 + timingSizes[timing] + settingSizes[type]) << type << " " << timing;
        }
}

TEST(LkelTest, SortKeysOrderTargetsFunctionsAndThenOrderOrLayer)
{
    auto effect = [](std::uint32_t fgt, std::uint32_t func, unsigned int layer, unsigned int order) {
        Lkel element;
        element.Header().Set(Basic::NO_TIMING, Basic::EFFECT, Basic::NO_FANNING, fgt, func, Basic::NoPalette,
                             Basic::NoPalette, Basic::NoPalette);
        element.SetSetting(Lkel::Effect::LayerId, layer);
        element.SetSetting(Lkel::Effect::ProgOrder, order);
        return element.GetSortKey();
    };
    EXPECT_EQ(effect(7, 12, 5, 9), (LkelSortKey{7, 12, 5}));
    EXPECT_EQ(effect(7, 0, 5, 9), (LkelSortKey{7, 0, 9}));
    EXPECT_EQ(effect(Basic::NoTarget, Basic::NoFunction, 1, 2), (LkelSortKey{0xFFFFFFFF, 0xFFFFFFFF, 1}));
    EXPECT_LT(effect(Basic::NoFixture - 1, 12, 0, 0), effect(0x4000000, 12, 0, 0));
    EXPECT_LT(effect(0x4000FFF, 12, 0, 0), effect(0x4001000, 12, 0, 0));
    EXPECT_LT(effect(0x4001FFF, Basic::NoFunction, 7, 0), effect(Basic::NoTarget, 0, 0, 0));

    // A removal gives its word to the layer or the order; a value has no layer.
    Lkel remove;
    remove.Header().SetFgtId(3);
    remove.Header().SetFuncId(12);
    remove.SetSetting(Lkel::Remove::Word, 5);
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 12, 5}));
    remove.Header().SetFuncId(0);
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 0, 5}));
    EXPECT_EQ(testsupport::ValueElement(3, 12, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 12, 0}));
    EXPECT_EQ(testsupport::ValueElement(3, 0, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 0, 9}));
}

TEST(LkelTest, EffectTimingChoosesTheSmallestPrecisionThatHoldsThePeriod)
{
    struct Case {
        unsigned int pips;
        unsigned int precision;
        unsigned int period;
    };
    Case const cases[] = {{4095, Lumadex::LkelEffectData::PIP, 4095},
                          {4096, Lumadex::LkelEffectData::TWELFTH, 512},
                          {32767, Lumadex::LkelEffectData::TWELFTH, 4095},
                          {393215, Lumadex::LkelEffectData::BEAT, 4095},
                          {2000000, Lumadex::LkelEffectData::BAR, 0xFFF}};
    for (Case const& c : cases) {
        std::uint8_t setting[16] = {};
        Lumadex::LkelEffectData::SetTiming(setting, c.pips, 0x8000, 0x8000);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Precision), c.precision) << c.pips;
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Period), c.period) << c.pips;
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Offset), 1800u);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Active), 500u);
    }
}

TEST(LkelTest, ACopyTakesTheElementsOwnLengthOnly)
{
    std::uint8_t buffer[Lkel::MaxLength + 4];
    std::memset(buffer, 0xAA, sizeof buffer);
    Lkel const value = testsupport::ValueElement(5, 12, 1, 0x1234);
    Lkel::At(buffer).CtorCopy(value);
    EXPECT_EQ(buffer[16], 0xAA);
    Lkel const back(Lkel::At(buffer));
    EXPECT_EQ(back.GetSetting(Lkel::Value::Data), 0x1234u);
    EXPECT_EQ(back.GetSortKey(), value.GetSortKey());
}

using Lumadex::FadeDelayPath;
using Lumadex::Timing;

Timing Times(FadeDelayPath const& in, FadeDelayPath const& out)
{
    return Timing(in, out);
}

Timing Times(FadeDelayPath const& both)
{
    return Timing(both, both);
}

std::vector<std::uint8_t> TimingBytes(Lkel const& element)
{
    return {element.PTiming(), element.PTiming() + element.GetTimingDataSize()};
}

Lkel Typed(Basic::LkelType type, Basic::TimingType timing = Basic::NO_TIMING, unsigned int func = 12)
{
    Lkel element;
    element.Header().Set(timing, type, Basic::NO_FANNING, 5, func, Basic::NoPalette, Basic::NoPalette,
                         Basic::NoPalette);
    return element;
}

TEST(LkelTest, TheHeadersSections)
{
    struct Case {
        Basic::Section section;
        bool has;
        // After SetNoSection.
        Basic::TimingType timing;
        Basic::LkelType type;
        Basic::FanningType fanning;
    };
    Case const cases[] = {
        {Basic::TimingSection, true, Basic::NO_TIMING, Basic::VALUE, Basic::FANNING},
        {Basic::SettingSection, true, Basic::INT_TIMING, Basic::BLANK, Basic::FANNING},
        {Basic::FanningSection, true, Basic::INT_TIMING, Basic::VALUE, Basic::NO_FANNING},
    };
    Basic full;
    full.Set(Basic::INT_TIMING, Basic::VALUE, Basic::FANNING, 5, 12, 1, 2, 3);
    Basic cleared;
    cleared.Clear();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(full.HasSection(c.section), c.has);
        Basic none = full;
        none.SetNoSection(c.section);
        EXPECT_FALSE(none.HasSection(c.section));
        EXPECT_EQ(none.GetTimingType(), c.timing);
        EXPECT_EQ(none.GetLkelType(), c.type);
        EXPECT_EQ(none.GetFanningType(), c.fanning);
        none.CopySectionType(full, c.section);
        EXPECT_TRUE(std::memcmp(none.Bytes(), full.Bytes(), Basic::Size) == 0);
    }
    EXPECT_FALSE(cleared.HasSection(Basic::TimingSection));
    EXPECT_TRUE(cleared.HasSection(Basic::SettingSection));

    testsupport::ScopedLogRecorder log;
    auto const bad = static_cast<Basic::Section>(3);
    Basic untouched = full;
    EXPECT_FALSE(full.HasSection(bad));
    untouched.SetNoSection(bad);
    untouched.CopySectionType(cleared, bad);
    EXPECT_TRUE(std::memcmp(untouched.Bytes(), full.Bytes(), Basic::Size) == 0);
    EXPECT_EQ(log->Count(Os::Log::Error, "Unknown section 3"), 3u);
    Lkel element = Typed(Basic::VALUE);
    element.CopySection(Typed(Basic::VALUE), bad);
    EXPECT_EQ(log->Count(Os::Log::Error, "Unknown lkel section 3"), 1u);
}

TEST(LkelTest, TheTextsOfTheEnumerations)
{
    struct Case {
        std::wstring text;
        wchar_t const* expected;
    };
    Case const cases[] = {
        {Basic::ToString(Basic::EXPANDED_MAP), L"EXPANDED_MAP"},
        {Basic::ToString(static_cast<Basic::LkelType>(25)), L"Unknown LkelType 25"},
        {Basic::ToString(static_cast<Basic::LkelType>(26)), L"Unknown LkelType 26"},
        {Basic::ToString(Basic::FANNING), L"FANNING"},
        {Basic::ToString(static_cast<Basic::FanningType>(2)), L"Unknown FanningType 2"},
        {Basic::ToString(Basic::EXPANDED_PALETTE), L"EXPANDED_PALETTE"},
        {Basic::ToString(static_cast<Basic::PaletteType>(3)), L"Unknown PaletteType 3"},
        {Basic::ToString(Basic::MAP_SETTING), L"MAP_SETTING"},
        {Basic::ToString(static_cast<Basic::SettingType>(9)), L"Unknown SettingType 9"},
        {Basic::ToString(Basic::SPLIT_TIMING), L"SPLIT_TIMING"},
        {Basic::ToString(static_cast<Basic::TimingType>(4)), L"Unknown TimingType 4"},
        {Basic::ToString(Basic::FanningSection), L"FanningSection"},
        {Basic::ToString(static_cast<Basic::Section>(7)), L"Unknown Section 7"},
        {Lumadex::LkelEffectData::ToString(Lumadex::LkelEffectData::BAR), L"BAR"},
        {Lumadex::LkelEffectData::ToString(static_cast<Lumadex::LkelEffectData::Precision>(4)), L"Unknown Precision 4"},
        {Lumadex::EffectBeatOptionText(1), L"Fixture"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // The effect's value types as the older stored forms name them.
    EXPECT_STREQ(xtti::TypeReg(449).name, "Pips");
    EXPECT_STREQ(xtti::TypeReg(451).name, "EffectBeatOption");
    EXPECT_STREQ(xtti::TypeReg(452).name, "CrossfadePercent");
}

TEST(LkelTest, TimingTakesTheLeastFormThatHoldsIt)
{
    struct Case {
        char const* what;
        Timing timing;
        Basic::TimingType type;
        std::vector<std::uint8_t> bytes;
    };
    FadeDelayPath const whole(3000, 2000, 1);
    Case const cases[] = {
        {"whole seconds", Times(whole), Basic::INT_TIMING, {0x23, 0x00}},
        {"a half second",
         Times(FadeDelayPath(3500, 2000, 1)),
         Basic::SIMPLE_TIMING,
         {0x01, 0x00, 0xBC, 0x02, 0x90, 0x01}},
        {"another path",
         Times(FadeDelayPath(3000, 2000, 4)),
         Basic::SIMPLE_TIMING,
         {0x04, 0x00, 0x58, 0x02, 0x90, 0x01}},
        {"no path",
         Times(FadeDelayPath(0, 0, Lumadex::TimeNotSet)),
         Basic::SIMPLE_TIMING,
         {0x3F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"a delay of 4 s",
         Times(FadeDelayPath(0, 4000, 1)),
         Basic::SIMPLE_TIMING,
         {0x01, 0x00, 0x00, 0x00, 0x20, 0x03}},
        {"another out fade",
         Times(whole, FadeDelayPath(1000, 2000, 1)),
         Basic::SPLIT_TIMING,
         {0x58, 0x02, 0x90, 0x01, 0x01, 0x00, 0xC8, 0x00, 0x90, 0x01, 0x01, 0x00}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Lkel element = Typed(Basic::BLANK);
        element.SetTiming(c.timing);
        EXPECT_EQ(element.Header().GetTimingType(), c.type);
        EXPECT_EQ(TimingBytes(element), c.bytes);
        EXPECT_EQ(element.GetTiming(), c.timing);
        // It fits its own form again, and no other.
        EXPECT_TRUE(element.FromTiming(c.timing));
        for (auto const other : {Basic::NO_TIMING, Basic::INT_TIMING, Basic::SIMPLE_TIMING, Basic::SPLIT_TIMING}) {
            Lkel typed = Typed(Basic::BLANK, other);
            std::memset(typed.PTiming(), 0x77, typed.GetTimingDataSize());
            std::vector<std::uint8_t> const before = TimingBytes(typed);
            bool const fits = other == c.type || (other == Basic::SIMPLE_TIMING && c.type == Basic::INT_TIMING);
            EXPECT_EQ(typed.FromTiming(c.timing), fits) << other;
            if (fits) {
                EXPECT_EQ(typed.GetTiming(), c.timing);
            } else {
                EXPECT_EQ(TimingBytes(typed), before);
            }
        }
    }
    // No timing reads as no time on the default path.
    EXPECT_EQ(Typed(Basic::BLANK).GetTiming(), Times(FadeDelayPath(0, 0, 1)));
}

TEST(LkelTest, CopiesRemovalsAndEmbedding)
{
    // A removal takes the slot: the layer for a function, the order for function 0.
    Lkel effect = Typed(Basic::EFFECT, Basic::SPLIT_TIMING);
    effect.Header().SetSettingPaletteId(7);
    effect.SetSetting(Lkel::Effect::LayerId, 5);
    effect.SetSetting(Lkel::Effect::ProgOrder, 9);
    Lkel removal;
    removal.CtorCopyRemove(effect);
    EXPECT_EQ(removal.GetLength(), 14u);
    EXPECT_EQ(removal.GetSetting(Lkel::Remove::Word), 5u);
    EXPECT_EQ(removal.GetSortKey(), effect.GetSortKey());
    EXPECT_EQ(removal.Header().GetSettingPaletteId(), Basic::NoPalette);
    Lkel ordered = Typed(Basic::VALUE, Basic::NO_TIMING, 0);
    ordered.SetSetting(Lkel::Value::ProgOrder, 9);
    removal.CtorCopyRemove(ordered);
    EXPECT_EQ(removal.GetSetting(Lkel::Remove::Word), 9u);
    EXPECT_EQ(removal.GetSortKey(), ordered.GetSortKey());

    struct Case {
        Basic::LkelType type;
        unsigned int palette;
        Basic::LkelType becomes;
    };
    Case const cases[] = {
        {Basic::VALUE, 3, Basic::EMBEDDED_VALUE},
        {Basic::EMBEDDED_VALUE, Basic::NoPalette, Basic::VALUE},
        {Basic::EXPANDED_EFFECT, 3, Basic::EMBEDDED_EFFECT},
        {Basic::OFFSET, 3, Basic::EMBEDDED_OFFSET},
        {Basic::EXPANDED_RELEASE, Basic::NoPalette, Basic::RELEASE},
        {Basic::MAP, 3, Basic::EMBEDDED_MAP},
        {Basic::EMBEDDING_REF, 3, Basic::EMBEDDING_REF},
        {Basic::EXPANDING_REF, Basic::NoPalette, Basic::EXPANDING_REF},
        {Basic::REMOVE, 3, Basic::REMOVE},
        {Basic::BLANK, 3, Basic::BLANK},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        Lkel element = Typed(c.type);
        element.Header().SetSettingPaletteId(c.palette);
        EXPECT_EQ(element.SetEmbedding(), c.becomes != c.type);
        EXPECT_EQ(element.Header().GetLkelType(), c.becomes);
        EXPECT_FALSE(element.SetEmbedding());
    }

    // The same element with whole seconds: the setting moves behind the shorter timing.
    effect.SetSetting(Lkel::Effect::Size, 0x4321);
    Lkel timed;
    timed.CtorCopyWithTiming(effect, Times(FadeDelayPath(2000, 1000, 1)));
    EXPECT_EQ(timed.Header().GetTimingType(), Basic::INT_TIMING);
    EXPECT_EQ(timed.GetSetting(Lkel::Effect::Size), 0x4321u);
    EXPECT_TRUE(timed.IsSameData(effect) == false);
    EXPECT_EQ(timed.GetSortKey(), effect.GetSortKey());
    // Settings: type, palette and setting, into the element's own place.
    Lkel value = Typed(Basic::BLANK, Basic::SIMPLE_TIMING);
    value.Header().SetFgtId(8);
    value.CtorCopySettings(timed);
    EXPECT_EQ(value.Header().GetLkelType(), Basic::EFFECT);
    EXPECT_EQ(value.Header().GetSettingPaletteId(), 7u);
    EXPECT_EQ(value.Header().GetFgtId(), 8u);
    EXPECT_EQ(value.Header().GetTimingType(), Basic::SIMPLE_TIMING);
    EXPECT_EQ(value.GetSetting(Lkel::Effect::Size), 0x4321u);
}

TEST(LkelTest, SameDataLooksAtTheProgrammingOnly)
{
    Lkel const base = testsupport::ValueElement(5, 12, 1, 0x8000, 3);
    struct Case {
        char const* what;
        void (*change)(Lkel&);
        bool same;
    };
    Case const cases[] = {
        {"another target", [](Lkel& e) { e.Header().SetFgtId(6); }, true},
        {"another fanning palette", [](Lkel& e) { e.Header().SetFanningPaletteId(2); }, true},
        {"another function", [](Lkel& e) { e.Header().SetFuncId(13); }, false},
        {"another setting palette", [](Lkel& e) { e.Header().SetSettingPaletteId(2); }, false},
        {"another timing palette", [](Lkel& e) { e.Header().SetTimingPaletteId(2); }, false},
        {"fanning", [](Lkel& e) { e.Header().SetFanningType(Basic::FANNING); }, false},
        {"another value", [](Lkel& e) { e.SetSetting(Lkel::Value::Data, 1); }, false},
        {"another type of one setting", [](Lkel& e) { e.Header().SetLkelType(Basic::EMBEDDED_VALUE); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Lkel other = base;
        c.change(other);
        EXPECT_EQ(other.IsSameData(base), c.same);
    }
    // The timing bytes are not looked at, its type is.
    Lkel a = Typed(Basic::BLANK, Basic::INT_TIMING);
    Lkel b = a;
    b.PTiming()[0] = 0x11;
    EXPECT_TRUE(a.IsSameData(b));
}

TEST(LkelTest, TheDiagnosticText)
{
    struct Case {
        Lkel element;
        wchar_t const* text;
    };
    Lkel removal;
    Lkel effect = Typed(Basic::EFFECT, Basic::INT_TIMING);
    effect.PTiming()[0] = 0x23;
    effect.SetSetting(Lkel::Effect::Period, 100);
    Lumadex::LkelEffectData::SetCrossfadePercent(effect.PSetting(), 10);
    effect.SetSetting(Lkel::Effect::CurveId, 0xFFFF);
    effect.Header().SetFanningType(Basic::FANNING);
    Case const cases[] = {
        {removal, L"basic data = [TimingType=NO_TIMING, LkelType=REMOVE (SettingType=REMOVE_SETTING, "
                  L"PaletteType=HARD_PALETTE), FanningType=NO_FANNING, FgtId=67108863, FuncId=4294967295, "
                  L"TimingPaletteId=4294967295, SettingPaletteId=4294967295, FanningPaletteId=4294967295], "
                  L"timing data = [(no timing)], setting data = [ProgOrder=0, LayerId=0], fanning data = [(no "
                  L"fanning)]"},
        {testsupport::ValueElement(5, 12, 1, 0x8000, 3),
         L"basic data = [TimingType=NO_TIMING, LkelType=VALUE (SettingType=VALUE_SETTING, "
         L"PaletteType=HARD_PALETTE), FanningType=NO_FANNING, FgtId=5, FuncId=12, TimingPaletteId=4294967295, "
         L"SettingPaletteId=4294967295, FanningPaletteId=4294967295], timing data = [(no timing)], setting data = "
         L"[ProgOrder=3, FeatureId=1, Value=32768, IsPercent= false, ReleaseFx= false], fanning data = [(no "
         L"fanning)]"},
        {effect, L"basic data = [TimingType=INT_TIMING, LkelType=EFFECT (SettingType=EFFECT_SETTING, "
                 L"PaletteType=HARD_PALETTE), FanningType=FANNING, FgtId=5, FuncId=12, TimingPaletteId=4294967295, "
                 L"SettingPaletteId=4294967295, FanningPaletteId=4294967295], timing data = [Fade=3000, "
                 L"Delay=2000], setting data = [ProgOrder=0, Size=0, Offset=0, Period=100, Active=0, LayerId=0, "
                 L"FxTimer=0, FeatureId=0, IsPercent= false, Precision=PIP, NShot=0, CurveId=65535, "
                 L"IsBounce= false, IsReverse= false, BeatOption=Chase, CrossfadePercent=10], fanning data = "
                 L"[(Fanning, TBD)]"},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text;
        text << c.element;
        EXPECT_STREQ(text.c_str(), c.text);
    }
}

TEST(LkelTest, EveryCrossfadePercentIsHeldWhole)
{
    for (unsigned int percent = 0; percent < 256; ++percent) {
        std::uint8_t setting[16] = {};
        Lumadex::LkelEffectData::SetCrossfadePercent(setting, percent);
        EXPECT_EQ(Lumadex::LkelEffectData::GetCrossfadePercent(setting), percent);
        // Beside the period and the offset, never in them.
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Period), 0u);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Offset), 0u);
    }
}

} // namespace
