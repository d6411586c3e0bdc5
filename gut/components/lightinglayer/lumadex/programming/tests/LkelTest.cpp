/*
 * Pins down the packed form of a programming element: a 12-byte header, then timing data, then
 * setting data, back to back. The types in the header decide how long the two later parts are and
 * so where the setting starts, which is why the tests set the header first and write timing and
 * setting bytes afterwards. Many expectations are raw bytes or whole texts, so a moved bit or a
 * changed word fails here. Small helpers build elements of given types and cut out their header or
 * timing bytes; the tests build their own elements and do not depend on each other.
 */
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
using LkelBasic = Lumadex::LkelBasicData;

// The braces hold two pointers, which cannot convert to bytes, so the vector's iterator-range
// constructor runs and copies the header bytes instead of making a two-entry list.
std::vector<std::uint8_t> HeaderBytes(Lkel const& element)
{
    return {element.Header().Bytes(), element.Header().Bytes() + LkelBasic::Size};
}

TEST(LkelTest, AClearedElementIsARemovalOfNoFixtureFourteenBytesLong)
{
    Lkel const element;
    // Read as little-endian, the first four bytes are 0x03FFFFFF: the target takes the low 27
    // bits, here 26 ones, and the element type above them is 0. The next two are 0xFFF8: a
    // function of 13 ones over three zero bits for fanning and timing. The three palette ids are
    // 0xFFFF each.
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    LkelBasic const& h = element.Header();
    EXPECT_EQ(h.GetFgtId(), LkelBasic::NoFixture);
    EXPECT_EQ(h.GetFixId(), -1);
    EXPECT_EQ(h.GetLkelType(), LkelBasic::REMOVE);
    EXPECT_EQ(h.GetTimingType(), LkelBasic::NO_TIMING);
    EXPECT_EQ(h.GetFanningType(), LkelBasic::NO_FANNING);
    // The getters widen a field of all ones to its "none" constant, so callers compare with
    // NoFunction or NoPalette and not with 0x1FFF or 0xFFFF.
    EXPECT_EQ(h.GetFuncId(), LkelBasic::NoFunction);
    EXPECT_EQ(h.GetTimingPaletteId(), LkelBasic::NoPalette);
    EXPECT_EQ(h.GetSettingPaletteId(), LkelBasic::NoPalette);
    EXPECT_EQ(h.GetFanningPaletteId(), LkelBasic::NoPalette);
    // 12 header bytes plus the two-byte word of a removal; there is no timing part.
    EXPECT_EQ(element.GetLength(), 14u);
}

TEST(LkelTest, SetPlacesEachFieldInItsBitsKeepingItsLowBits)
{
    Lkel element;
    // The arguments are deliberately wider than their fields. The target loses its top 5 bits
    // (0xF8000005 becomes 5), the function its top 3 (0xE00C becomes 12), and each palette
    // everything above 16 bits (0x10004 becomes 4). Without that masking the target's surplus
    // would run into the element type.
    element.Header().Set(LkelBasic::SPLIT_TIMING, LkelBasic::EXPANDED_MAP, LkelBasic::FANNING, 0xF8000005, 0xE000 | 12,
                         0x10004, 0x10006, 0x10008);
    // The first word is 0x98000005: type 19 in the top five bits, target 5 below. The second is
    // 0x0067: split timing 3 in bits 0 and 1, fanning in bit 2, and function 12 from bit 3 up, as
    // 12 * 8 + 4 + 3 = 0x67.
    EXPECT_EQ(HeaderBytes(element),
              (std::vector<std::uint8_t>{0x05, 0x00, 0x00, 0x98, 0x67, 0x00, 0x04, 0x00, 0x06, 0x00, 0x08, 0x00}));
    EXPECT_EQ(element.Header().GetFixId(), 5);
    EXPECT_EQ(element.GetTimingDataSize(), 12u);
    EXPECT_EQ(element.GetLength(), 12u + 12u + 6u);

    // A value element: the feature across the first two bytes, the value word last.
    Lkel const value = testsupport::ValueElement(5, 12, 0x81, 0x8000, 3);
    std::uint8_t const* setting = value.PSetting();
    // The first two bytes form 0x0E04, which is the feature 0x81 shifted left by 2 (0x204) plus
    // the order 3 shifted left by 10 (0xC00). The feature therefore crosses the byte boundary. The
    // value 0x8000 follows low byte first.
    EXPECT_EQ((std::vector<std::uint8_t>{setting, setting + 4}), (std::vector<std::uint8_t>{0x04, 0x0E, 0x00, 0x80}));
    EXPECT_EQ(value.GetLength(), 16u);
}

TEST(LkelTest, TheTargetFormsAndTheLengthsOfEveryElementType)
{
    struct Case {
        std::uint32_t fgt;
        int fixId;
    };
    // A target is a fixture while bit 26 is clear, and then its id is the fixture id. With that
    // bit set, as in the group 0x4000007 and the type 0x4001007, there is no fixture id and the
    // answer is -1. NoFixture has the bit clear but is an exception that also gives -1.
    Case const targets[] = {{0, 0},          {7, 7},          {LkelBasic::NoFixture, -1},
                            {0x4000007, -1}, {0x4001007, -1}, {LkelBasic::NoTarget, -1}};
    for (Case const& c : targets) {
        Lkel element;
        element.Header().SetFgtId(c.fgt);
        EXPECT_EQ(element.Header().GetFixId(), c.fixId) << std::hex << c.fgt;
    }
    // Both tables are indexed by the numeric enumerator, so inserting or reordering an element
    // type or a timing type means changing them too. The extremes are 12 bytes, for no timing and
    // an empty setting, and 12 + 12 + 16 = 40.
    unsigned int const settingSizes[] = {2, 2, 2, 2, 4, 16, 6, 2, 4, 16, 6, 2, 4, 16, 6, 2, 0, 6, 6, 6};
    unsigned int const timingSizes[] = {0, 2, 6, 12};
    for (unsigned int type = 0; type < LkelBasic::LkelTypeCount; ++type)
        for (unsigned int timing = 0; timing < 4; ++timing) {
            Lkel element;
            element.Header().SetLkelType(static_cast<LkelBasic::LkelType>(type));
            element.Header().SetTimingType(static_cast<LkelBasic::TimingType>(timing));
            EXPECT_EQ(element.GetLength(), 12 + timingSizes[timing] + settingSizes[type]) << type << " " << timing;
        }
}

// The key compares target first, then function, then one slot number. What fills the slot depends
// on the function: function 0 uses the programming order, other functions use the layer.
TEST(LkelTest, SortKeysOrderTargetsFunctionsAndThenOrderOrLayer)
{
    // Layer and order are both set, to different numbers, so the key shows which of the two was
    // taken.
    auto effect = [](std::uint32_t fgt, std::uint32_t func, unsigned int layer, unsigned int order) {
        Lkel element;
        element.Header().Set(LkelBasic::NO_TIMING, LkelBasic::EFFECT, LkelBasic::NO_FANNING, fgt, func,
                             LkelBasic::NoPalette, LkelBasic::NoPalette, LkelBasic::NoPalette);
        element.SetSetting(Lkel::Effect::LayerId, layer);
        element.SetSetting(Lkel::Effect::ProgOrder, order);
        return element.GetSortKey();
    };
    // Function 12 takes the layer 5 and ignores the order 9; the next line has function 0 and
    // takes 9 instead.
    EXPECT_EQ(effect(7, 12, 5, 9), (LkelSortKey{7, 12, 5}));
    EXPECT_EQ(effect(7, 0, 5, 9), (LkelSortKey{7, 0, 9}));
    // The "none" ids enter the key as 0xFFFFFFFF and not as their narrow bit patterns, so they
    // sort behind all real targets and functions.
    EXPECT_EQ(effect(LkelBasic::NoTarget, LkelBasic::NoFunction, 1, 2), (LkelSortKey{0xFFFFFFFF, 0xFFFFFFFF, 1}));
    // The target ranges follow each other: fixtures below groups, groups below types, and no
    // target last. In the third comparison the target outweighs a larger function and layer.
    EXPECT_LT(effect(LkelBasic::NoFixture - 1, 12, 0, 0), effect(0x4000000, 12, 0, 0));
    EXPECT_LT(effect(0x4000FFF, 12, 0, 0), effect(0x4001000, 12, 0, 0));
    EXPECT_LT(effect(0x4001FFF, LkelBasic::NoFunction, 7, 0), effect(LkelBasic::NoTarget, 0, 0, 0));

    // A removal gives its word to the layer or the order; a value has no layer.
    Lkel remove;
    remove.Header().SetFgtId(3);
    remove.Header().SetFuncId(12);
    remove.SetSetting(Lkel::Remove::Word, 5);
    // The same word 5 lands in the slot for function 12 and for function 0, so a removal can match
    // the key of whichever element it removes.
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 12, 5}));
    remove.Header().SetFuncId(0);
    EXPECT_EQ(remove.GetSortKey(), (LkelSortKey{3, 0, 5}));
    // With a function, the slot of a value is 0 and its order 9 stays out of the key; with
    // function 0 that order is the slot.
    EXPECT_EQ(testsupport::ValueElement(3, 12, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 12, 0}));
    EXPECT_EQ(testsupport::ValueElement(3, 0, 1, 0, 9).GetSortKey(), (LkelSortKey{3, 0, 9}));
}

// The period field ends at 4095. A longer period moves to a coarser unit and is divided down, so
// precision is given up just when the range demands it.
TEST(LkelTest, EffectTimingChoosesTheSmallestPrecisionThatHoldsThePeriod)
{
    struct Case {
        unsigned int pips;
        unsigned int precision;
        unsigned int period;
    };
    // 4096 pips no longer fit, so they become 4096 / 8 = 512 twelfths. 32767 / 8 is 4095.9 and is
    // cut to 4095, the last twelfth. A beat is 96 pips, and 393215 / 96 again cuts to 4095. Two
    // million is too long even in bars and is held at the maximum instead of wrapping round.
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
        // Offset and active arrive as 16-bit fractions and are rescaled: 0x8000, half the range,
        // is stored as 1800 and as 500. Neither depends on the precision chosen for the period.
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Offset), 1800u);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Active), 500u);
    }
}

TEST(LkelTest, ACopyTakesTheElementsOwnLengthOnly)
{
    // The 0xAA filling marks bytes that the copy must leave alone. Elements may be packed closely
    // in a buffer, so writing past the element's own length would damage whatever comes next.
    std::uint8_t buffer[Lkel::MaxLength + 4];
    std::memset(buffer, 0xAA, sizeof buffer);
    Lkel const value = testsupport::ValueElement(5, 12, 1, 0x1234);
    // At treats the raw bytes as an element in place. The value has no timing, so its length is 12
    // + 4 = 16 and index 16 is the first byte beyond the copy.
    Lkel::At(buffer).CtorCopy(value);
    EXPECT_EQ(buffer[16], 0xAA);
    // Copying back takes the length from the header in the buffer, which is why the 0xAA bytes
    // behind it do not matter.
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

// In and out get the same fade, delay and path, which is what the two shorter timing forms can
// express.
Timing Times(FadeDelayPath const& both)
{
    return Timing(both, both);
}

std::vector<std::uint8_t> TimingBytes(Lkel const& element)
{
    return {element.PTiming(), element.PTiming() + element.GetTimingDataSize()};
}

// Set fills in the header alone. Callers write timing and setting afterwards, because the place of
// the setting follows from the timing type given here.
Lkel TypedElement(LkelBasic::LkelType type, LkelBasic::TimingType timing = LkelBasic::NO_TIMING, unsigned int func = 12)
{
    Lkel element;
    element.Header().Set(timing, type, LkelBasic::NO_FANNING, 5, func, LkelBasic::NoPalette, LkelBasic::NoPalette,
                         LkelBasic::NoPalette);
    return element;
}

TEST(LkelTest, TheHeadersSections)
{
    struct Case {
        LkelBasic::Section section;
        bool has;
        // After SetNoSection.
        LkelBasic::TimingType timing;
        LkelBasic::LkelType type;
        LkelBasic::FanningType fanning;
    };
    // Each section has its own way of being absent: no timing, the BLANK element type, or no
    // fanning. The last three columns show that removing one section leaves the other two types as
    // they were.
    Case const cases[] = {
        {LkelBasic::TimingSection, true, LkelBasic::NO_TIMING, LkelBasic::VALUE, LkelBasic::FANNING},
        {LkelBasic::SettingSection, true, LkelBasic::INT_TIMING, LkelBasic::BLANK, LkelBasic::FANNING},
        {LkelBasic::FanningSection, true, LkelBasic::INT_TIMING, LkelBasic::VALUE, LkelBasic::NO_FANNING},
    };
    LkelBasic full;
    full.Set(LkelBasic::INT_TIMING, LkelBasic::VALUE, LkelBasic::FANNING, 5, 12, 1, 2, 3);
    LkelBasic cleared;
    cleared.Clear();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(full.HasSection(c.section), c.has);
        LkelBasic none = full;
        none.SetNoSection(c.section);
        EXPECT_FALSE(none.HasSection(c.section));
        EXPECT_EQ(none.GetTimingType(), c.timing);
        EXPECT_EQ(none.GetLkelType(), c.type);
        EXPECT_EQ(none.GetFanningType(), c.fanning);
        // Copying the type back restores the header byte for byte, so SetNoSection had not touched
        // the target, the function or the palette ids either.
        none.CopySectionType(full, c.section);
        EXPECT_TRUE(std::memcmp(none.Bytes(), full.Bytes(), LkelBasic::Size) == 0);
    }
    EXPECT_FALSE(cleared.HasSection(LkelBasic::TimingSection));
    // A cleared header is a removal, and a removal carries its word as a setting. BLANK is the
    // type without one.
    EXPECT_TRUE(cleared.HasSection(LkelBasic::SettingSection));

    testsupport::ScopedLogRecorder log;
    // 3 lies just past the last section. Each header method logs an error and changes nothing, and
    // HasSection answers false.
    auto const bad = static_cast<LkelBasic::Section>(3);
    LkelBasic untouched = full;
    EXPECT_FALSE(full.HasSection(bad));
    untouched.SetNoSection(bad);
    untouched.CopySectionType(cleared, bad);
    EXPECT_TRUE(std::memcmp(untouched.Bytes(), full.Bytes(), LkelBasic::Size) == 0);
    // One error each from HasSection, SetNoSection and CopySectionType. CopySection on the whole
    // element words its error differently, so it is counted separately below.
    EXPECT_EQ(log->Count(Os::Log::Error, "Unknown section 3"), 3u);
    Lkel element = TypedElement(LkelBasic::VALUE);
    element.CopySection(TypedElement(LkelBasic::VALUE), bad);
    EXPECT_EQ(log->Count(Os::Log::Error, "Unknown lkel section 3"), 1u);
}

TEST(LkelTest, TheTextsOfTheEnumerations)
{
    struct Case {
        std::wstring text;
        wchar_t const* expected;
    };
    // A number without an enumerator gives a text with the type's name and the number, so damaged
    // data can still be printed.
    Case const cases[] = {
        {LkelBasic::ToString(LkelBasic::EXPANDED_MAP), L"EXPANDED_MAP"},
        {LkelBasic::ToString(static_cast<LkelBasic::LkelType>(25)), L"Unknown LkelType 25"},
        {LkelBasic::ToString(static_cast<LkelBasic::LkelType>(26)), L"Unknown LkelType 26"},
        {LkelBasic::ToString(LkelBasic::FANNING), L"FANNING"},
        {LkelBasic::ToString(static_cast<LkelBasic::FanningType>(2)), L"Unknown FanningType 2"},
        {LkelBasic::ToString(LkelBasic::EXPANDED_PALETTE), L"EXPANDED_PALETTE"},
        {LkelBasic::ToString(static_cast<LkelBasic::PaletteType>(3)), L"Unknown PaletteType 3"},
        {LkelBasic::ToString(LkelBasic::MAP_SETTING), L"MAP_SETTING"},
        {LkelBasic::ToString(static_cast<LkelBasic::SettingType>(9)), L"Unknown SettingType 9"},
        {LkelBasic::ToString(LkelBasic::SPLIT_TIMING), L"SPLIT_TIMING"},
        {LkelBasic::ToString(static_cast<LkelBasic::TimingType>(4)), L"Unknown TimingType 4"},
        {LkelBasic::ToString(LkelBasic::FanningSection), L"FanningSection"},
        {LkelBasic::ToString(static_cast<LkelBasic::Section>(7)), L"Unknown Section 7"},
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

// SetTiming may change the timing type to the shortest form that loses nothing, while FromTiming
// keeps the type and reports whether the timing fits it.
TEST(LkelTest, TimingTakesTheLeastFormThatHoldsIt)
{
    struct Case {
        char const* what;
        Timing timing;
        LkelBasic::TimingType type;
        std::vector<std::uint8_t> bytes;
    };
    FadeDelayPath const whole(3000, 2000, 1);
    // INT_TIMING packs whole seconds: 0x23 is a delay of 2 s over a fade of 3 s. It has no place
    // for a path and stands for path 1. The longer forms count in steps of 5 ms: 3500 / 5 = 700 =
    // 0x02BC. SIMPLE_TIMING stores path, fade, delay; SPLIT_TIMING stores fade, delay, path, first
    // for in and then for out. An unset path is kept as 0x3F.
    Case const cases[] = {
        {"whole seconds", Times(whole), LkelBasic::INT_TIMING, {0x23, 0x00}},
        {"a half second",
         Times(FadeDelayPath(3500, 2000, 1)),
         LkelBasic::SIMPLE_TIMING,
         {0x01, 0x00, 0xBC, 0x02, 0x90, 0x01}},
        {"another path",
         Times(FadeDelayPath(3000, 2000, 4)),
         LkelBasic::SIMPLE_TIMING,
         {0x04, 0x00, 0x58, 0x02, 0x90, 0x01}},
        {"no path",
         Times(FadeDelayPath(0, 0, Lumadex::TimeNotSet)),
         LkelBasic::SIMPLE_TIMING,
         {0x3F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"a delay of 4 s",
         Times(FadeDelayPath(0, 4000, 1)),
         LkelBasic::SIMPLE_TIMING,
         {0x01, 0x00, 0x00, 0x00, 0x20, 0x03}},
        {"another out fade",
         Times(whole, FadeDelayPath(1000, 2000, 1)),
         LkelBasic::SPLIT_TIMING,
         {0x58, 0x02, 0x90, 0x01, 0x01, 0x00, 0xC8, 0x00, 0x90, 0x01, 0x01, 0x00}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // BLANK has no setting, so the timing type can change here without setting bytes having to
        // move.
        Lkel element = TypedElement(LkelBasic::BLANK);
        element.SetTiming(c.timing);
        EXPECT_EQ(element.Header().GetTimingType(), c.type);
        EXPECT_EQ(TimingBytes(element), c.bytes);
        EXPECT_EQ(element.GetTiming(), c.timing);
        // It fits its own form again, and no other.
        EXPECT_TRUE(element.FromTiming(c.timing));
        for (auto const other :
             {LkelBasic::NO_TIMING, LkelBasic::INT_TIMING, LkelBasic::SIMPLE_TIMING, LkelBasic::SPLIT_TIMING}) {
            Lkel typed = TypedElement(LkelBasic::BLANK, other);
            // The 0x77 pattern makes a partial write visible when FromTiming refuses.
            std::memset(typed.PTiming(), 0x77, typed.GetTimingDataSize());
            std::vector<std::uint8_t> const before = TimingBytes(typed);
            // SIMPLE_TIMING also holds whole seconds. SPLIT_TIMING refuses a timing whose in and
            // out are equal, although it has room for it, so a true result says more than that the
            // bytes suffice.
            bool const fits = other == c.type || (other == LkelBasic::SIMPLE_TIMING && c.type == LkelBasic::INT_TIMING);
            EXPECT_EQ(typed.FromTiming(c.timing), fits) << other;
            if (fits) {
                EXPECT_EQ(typed.GetTiming(), c.timing);
            } else {
                // A refusal leaves the old bytes in place, so the caller can go on to another form
                // with the element intact.
                EXPECT_EQ(TimingBytes(typed), before);
            }
        }
    }
    // No timing reads as no time on the default path.
    EXPECT_EQ(TypedElement(LkelBasic::BLANK).GetTiming(), Times(FadeDelayPath(0, 0, 1)));
}

TEST(LkelTest, CopiesRemovalsAndEmbedding)
{
    // A removal takes the slot: the layer for a function, the order for function 0.
    Lkel effect = TypedElement(LkelBasic::EFFECT, LkelBasic::SPLIT_TIMING);
    effect.Header().SetSettingPaletteId(7);
    effect.SetSetting(Lkel::Effect::LayerId, 5);
    effect.SetSetting(Lkel::Effect::ProgOrder, 9);
    Lkel removal;
    // The source is 12 + 12 + 16 = 40 bytes long. The removal drops its timing, setting and
    // palette, and keeps what the sort key needs, so that it falls into the same slot.
    removal.CtorCopyRemove(effect);
    EXPECT_EQ(removal.GetLength(), 14u);
    EXPECT_EQ(removal.GetSetting(Lkel::Remove::Word), 5u);
    EXPECT_EQ(removal.GetSortKey(), effect.GetSortKey());
    EXPECT_EQ(removal.Header().GetSettingPaletteId(), LkelBasic::NoPalette);
    Lkel ordered = TypedElement(LkelBasic::VALUE, LkelBasic::NO_TIMING, 0);
    ordered.SetSetting(Lkel::Value::ProgOrder, 9);
    removal.CtorCopyRemove(ordered);
    EXPECT_EQ(removal.GetSetting(Lkel::Remove::Word), 9u);
    EXPECT_EQ(removal.GetSortKey(), ordered.GetSortKey());

    struct Case {
        LkelBasic::LkelType type;
        unsigned int palette;
        LkelBasic::LkelType becomes;
    };
    // A setting palette turns a plain or expanded type into its embedded one, and the lack of a
    // palette turns embedded or expanded into plain. References, removals and blanks have no such
    // variants and stay as they are.
    Case const cases[] = {
        {LkelBasic::VALUE, 3, LkelBasic::EMBEDDED_VALUE},
        {LkelBasic::EMBEDDED_VALUE, LkelBasic::NoPalette, LkelBasic::VALUE},
        {LkelBasic::EXPANDED_EFFECT, 3, LkelBasic::EMBEDDED_EFFECT},
        {LkelBasic::OFFSET, 3, LkelBasic::EMBEDDED_OFFSET},
        {LkelBasic::EXPANDED_RELEASE, LkelBasic::NoPalette, LkelBasic::RELEASE},
        {LkelBasic::MAP, 3, LkelBasic::EMBEDDED_MAP},
        {LkelBasic::EMBEDDING_REF, 3, LkelBasic::EMBEDDING_REF},
        {LkelBasic::EXPANDING_REF, LkelBasic::NoPalette, LkelBasic::EXPANDING_REF},
        {LkelBasic::REMOVE, 3, LkelBasic::REMOVE},
        {LkelBasic::BLANK, 3, LkelBasic::BLANK},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        Lkel element = TypedElement(c.type);
        element.Header().SetSettingPaletteId(c.palette);
        // The result says whether the type changed. The second call below returns false because
        // the type already agrees with the palette.
        EXPECT_EQ(element.SetEmbedding(), c.becomes != c.type);
        EXPECT_EQ(element.Header().GetLkelType(), c.becomes);
        EXPECT_FALSE(element.SetEmbedding());
    }

    // The same element with whole seconds: the setting moves behind the shorter timing.
    effect.SetSetting(Lkel::Effect::Size, 0x4321);
    Lkel timed;
    // Split timing takes 12 bytes and whole seconds take 2, so the setting starts at byte 14
    // instead of 24. Copying the tail at its old offset would give a wrong size here.
    timed.CtorCopyWithTiming(effect, Times(FadeDelayPath(2000, 1000, 1)));
    EXPECT_EQ(timed.Header().GetTimingType(), LkelBasic::INT_TIMING);
    EXPECT_EQ(timed.GetSetting(Lkel::Effect::Size), 0x4321u);
    // The two differ in timing type, which counts as data, while target, function and layer, and
    // with them the key, are equal.
    EXPECT_TRUE(timed.IsSameData(effect) == false);
    EXPECT_EQ(timed.GetSortKey(), effect.GetSortKey());
    // Settings: type, palette and setting, into the element's own place.
    Lkel value = TypedElement(LkelBasic::BLANK, LkelBasic::SIMPLE_TIMING);
    value.Header().SetFgtId(8);
    // The receiving element keeps its own target and timing, so the setting goes from byte 14 of
    // the source to byte 18 here, behind six bytes of simple timing.
    value.CtorCopySettings(timed);
    EXPECT_EQ(value.Header().GetLkelType(), LkelBasic::EFFECT);
    EXPECT_EQ(value.Header().GetSettingPaletteId(), 7u);
    EXPECT_EQ(value.Header().GetFgtId(), 8u);
    EXPECT_EQ(value.Header().GetTimingType(), LkelBasic::SIMPLE_TIMING);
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
    // Target and fanning palette do not count. Function, the other two palettes, the fanning type,
    // the element type and the setting do. The last case has equal setting bytes, yet the element
    // type alone makes it different.
    Case const cases[] = {
        {"another target", [](Lkel& e) { e.Header().SetFgtId(6); }, true},
        {"another fanning palette", [](Lkel& e) { e.Header().SetFanningPaletteId(2); }, true},
        {"another function", [](Lkel& e) { e.Header().SetFuncId(13); }, false},
        {"another setting palette", [](Lkel& e) { e.Header().SetSettingPaletteId(2); }, false},
        {"another timing palette", [](Lkel& e) { e.Header().SetTimingPaletteId(2); }, false},
        {"fanning", [](Lkel& e) { e.Header().SetFanningType(LkelBasic::FANNING); }, false},
        {"another value", [](Lkel& e) { e.SetSetting(Lkel::Value::Data, 1); }, false},
        {"another type of one setting", [](Lkel& e) { e.Header().SetLkelType(LkelBasic::EMBEDDED_VALUE); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Lkel other = base;
        c.change(other);
        EXPECT_EQ(other.IsSameData(base), c.same);
    }
    // The timing bytes are not looked at, its type is.
    Lkel a = TypedElement(LkelBasic::BLANK, LkelBasic::INT_TIMING);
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
    Lkel effect = TypedElement(LkelBasic::EFFECT, LkelBasic::INT_TIMING);
    // Whole seconds, packed: the text unpacks them to a fade of 3000 and a delay of 2000 in
    // milliseconds.
    effect.PTiming()[0] = 0x23;
    effect.SetSetting(Lkel::Effect::Period, 100);
    Lumadex::LkelEffectData::SetCrossfadePercent(effect.PSetting(), 10);
    // All ones is an ordinary number for a curve and prints as 65535, unlike the ids in the
    // header, which widen to 4294967295.
    effect.SetSetting(Lkel::Effect::CurveId, 0xFFFF);
    effect.Header().SetFanningType(LkelBasic::FANNING);
    // The setting part of the text depends on the element type, so a removal, a value and an
    // effect each list different fields. The texts are compared whole, including the space after
    // "IsPercent=".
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

// The field is a full byte, so values above 100 must survive as well.
TEST(LkelTest, EveryCrossfadePercentIsHeldWhole)
{
    for (unsigned int percent = 0; percent < 256; ++percent) {
        // Starting from zeros, a stray bit of the percentage would show up as a period or an
        // offset other than 0.
        std::uint8_t setting[16] = {};
        Lumadex::LkelEffectData::SetCrossfadePercent(setting, percent);
        EXPECT_EQ(Lumadex::LkelEffectData::GetCrossfadePercent(setting), percent);
        // Beside the period and the offset, never in them.
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Period), 0u);
        EXPECT_EQ(Lumadex::GetPacked(setting, Lkel::Effect::Offset), 0u);
    }
}

} // namespace
