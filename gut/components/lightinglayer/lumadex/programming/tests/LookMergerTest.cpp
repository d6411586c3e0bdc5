/*
 * Checks how LookMerger combines a starting pack with further elements and what it reports as
 * displaced. The constructor takes the pack in, applying the exclusion check and the single layer
 * rule if asked; MergeLkel then adds elements one by one, and GetLook turns the merged or
 * displaced map into a look. Most tests compare the result as rows or bytes, so the order of
 * elements matters too. The exclusion test at the end runs with a show open, while the others need
 * none.
 */
#include "lightinglayer/lumadex/programming/lumadex_look_merger.h"

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::Look;
using Lumadex::LookMerger;
using Lumadex::Pack;
using Lumadex::Timing;
using LookMergerBasic = Lumadex::LkelBasicData;
using testsupport::EffectElement;
using testsupport::MiniShow;
using testsupport::ValueElement;

// Gives a removal with the key of the element, so it meets the element of the same target,
// function and layer in a merge. The value of the element passed in plays no part.
Lkel RemoveOf(Lkel const& element)
{
    Lkel remove;
    remove.CtorCopyRemove(element);
    return remove;
}

using testsupport::PackOf;
using testsupport::TimedElement;

// Each element of a look as its type, function, layer and value.
using Row = std::tuple<unsigned int, std::uint32_t, unsigned int, unsigned int>;

// The value is read for value settings alone; an effect or a removal gets 0. The target is not
// part of a row, so cases with two fixtures tell them apart by order, function or value.
std::vector<Row> Rows(Pack<Lkel> const& pack)
{
    std::vector<Row> rows;
    for (Lkel const& e : pack)
        rows.emplace_back(
            e.Header().GetLkelType(), e.Header().GetFuncId(), e.GetSortKey().order,
            e.Header().GetSettingType() == LookMergerBasic::VALUE_SETTING ? e.GetSetting(Lkel::Value::Data) : 0);
    return rows;
}

struct Looks {
    Look merged;
    Look displaced;
};

// Seeds a merger with the look and merges the elements in the order given, with the single layer
// rule off. Both results come from the same merger, so the displaced look matches the merged one.
Looks Merge(Pack<Lkel> const& look, std::initializer_list<Lkel> elements, bool checkMutex = false,
            bool takeTiming = false)
{
    LookMerger merger(look, checkMutex, false, nullptr);
    for (Lkel const& element : elements)
        merger.MergeLkel(element, takeTiming);
    Looks looks;
    LookMerger::GetLook(looks.merged, merger.GetMerged());
    LookMerger::GetLook(looks.displaced, merger.GetDisplaced());
    // The pack form gives the same merged look.
    Pack<Lkel> pack = PackOf({ValueElement(99, 1, 0, 1)});
    // The pack already holds an element of fixture 99, so the bytes agree only if GetLook replaces
    // the contents instead of adding to them.
    merger.GetLook(pack);
    EXPECT_EQ(testsupport::ElementBytes(pack), testsupport::ElementBytes(looks.merged.progPack));
    return looks;
}

constexpr unsigned int value = LookMergerBasic::VALUE, effect = LookMergerBasic::EFFECT,
                       removal = LookMergerBasic::REMOVE;

TEST(LookMergerTest, MergedElementsAndWhatTheyDisplace)
{
    struct Case {
        char const* what;
        Pack<Lkel> look;
        std::vector<Lkel> merged;
        std::vector<Row> result;
        std::vector<Row> displaced;
    };
    // An ordinary value for function 2 that also releases the effects of that function on its
    // fixture.
    Lkel release = ValueElement(3, 2, 0, 0x100);
    release.SetSetting(Lkel::Value::ReleaseFx, 1);
    // Displaced rows are what would bring the start back: the old element where a key was replaced
    // or removed, a removal where the key is new. Functions 15 and 16 are a pair: removing 15 on
    // fixture 3 takes 16 along, but not function 17, nor 16 on fixture 4. Removing 16 leaves 15
    // alone. The release takes layers 1, 4 and 7 of function 2 on fixture 3, while function 3 and
    // fixture 4 keep their effects.
    Case const cases[] = {
        {"a new key leaves its removal",
         PackOf({ValueElement(3, 1, 0, 5)}),
         {ValueElement(3, 2, 0, 7)},
         {{value, 1, 0, 5}, {value, 2, 0, 7}},
         {{removal, 2, 0, 0}}},
        {"a value over a value",
         PackOf({ValueElement(3, 1, 0, 5)}),
         {ValueElement(3, 1, 0, 6)},
         {{value, 1, 0, 6}},
         {{value, 1, 0, 5}}},
        {"the removal of the first of a pair takes the second",
         PackOf({ValueElement(3, 15, 0, 1), ValueElement(3, 16, 0, 2), ValueElement(3, 17, 0, 3),
                 ValueElement(4, 16, 0, 4)}),
         {RemoveOf(ValueElement(3, 15, 0, 0))},
         {{value, 17, 0, 3}, {value, 16, 0, 4}},
         {{value, 15, 0, 1}, {value, 16, 0, 2}}},
        {"a second of a pair removed alone",
         PackOf({ValueElement(3, 15, 0, 1), ValueElement(3, 16, 0, 2)}),
         {RemoveOf(ValueElement(3, 16, 0, 0))},
         {{value, 15, 0, 1}},
         {{value, 16, 0, 2}}},
        {"a removal of a key the look lacks",
         PackOf({ValueElement(3, 1, 0, 5)}),
         {RemoveOf(ValueElement(3, 15, 0, 0))},
         {{value, 1, 0, 5}},
         {}},
        {"releasing effects removes layers 1 to 7 of the function",
         PackOf({EffectElement(3, 2, 1), EffectElement(3, 2, 4), EffectElement(3, 2, 7), EffectElement(3, 3, 1),
                 EffectElement(4, 2, 1)}),
         {release},
         {{value, 2, 0, 0x100}, {effect, 3, 1, 0}, {effect, 2, 1, 0}},
         {{removal, 2, 0, 0}, {effect, 2, 1, 0}, {effect, 2, 4, 0}, {effect, 2, 7, 0}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The exclusion check is off, as no show is open here.
        LookMerger merger(c.look, false, false, nullptr);
        for (Lkel const& element : c.merged)
            merger.MergeLkel(element, false);
        Look merged, displaced;
        LookMerger::GetLook(merged, merger.GetMerged());
        LookMerger::GetLook(displaced, merger.GetDisplaced());
        EXPECT_EQ(Rows(merged.progPack), c.result);
        EXPECT_EQ(Rows(displaced.progPack), c.displaced);
    }
}

TEST(LookMergerTest, SectionsComeFromTheMergedElementWhereItHasThem)
{
    Pack<Lkel> const look = PackOf({TimedElement(ValueElement(3, 1, 0, 5), 2000)});
    Lkel const update = TimedElement(ValueElement(3, 1, 0, 6), 7000);
    // The new value 6 is taken both times. The fade stays at 2000 without takeTiming and becomes
    // 7000 with it.
    for (bool takeTiming : {false, true}) {
        SCOPED_TRACE(takeTiming);
        Looks const looks = Merge(look, {update}, false, takeTiming);
        ASSERT_EQ(looks.merged.progPack.size(), 1u);
        Lkel const& result = looks.merged.progPack.GetAt(0);
        EXPECT_EQ(result.GetSetting(Lkel::Value::Data), 6u);
        EXPECT_EQ(result.GetTiming().inTimeData.fade.data, takeTiming ? 7000u : 2000u);
    }
    // Only a setting palette: the palette and the empty section are taken,
    // the timing stays.
    Lkel referring;
    referring.Header().Set(LookMergerBasic::NO_TIMING, LookMergerBasic::BLANK, LookMergerBasic::NO_FANNING, 3, 1,
                           LookMergerBasic::NoPalette, 9, LookMergerBasic::NoPalette);
    Looks const looks = Merge(look, {referring}, false, true);
    Lkel const& result = looks.merged.progPack.GetAt(0);
    EXPECT_EQ(result.Header().GetSettingPaletteId(), 9u);
    EXPECT_EQ(result.Header().GetLkelType(), LookMergerBasic::BLANK);
    // Timing was asked for, but the merged element has none, so the look's own is not wiped.
    EXPECT_EQ(result.GetTiming().inTimeData.fade.data, 2000u);
    // The bytes of the old value must be gone as well, not just hidden behind the new type.
    EXPECT_EQ(result.GetLength(), LookMergerBasic::Size + 2u);
    // A timing that moves the setting keeps the setting whole.
    Lkel split = ValueElement(3, 1, 0, 0x1234);
    // Different in and out times need the split form of timing, which takes another length than
    // the look's single fade and so shifts the setting behind it. The element is both source and
    // target of this copy.
    split.CtorCopyWithTiming(split, Timing({1000, 0, 1}, {3000, 500, 1}));
    Lkel timingOnly;
    timingOnly.Header().Set(LookMergerBasic::NO_TIMING, LookMergerBasic::BLANK, LookMergerBasic::NO_FANNING, 3, 1, 4,
                            LookMergerBasic::NoPalette, LookMergerBasic::NoPalette);
    timingOnly.CtorCopyWithTiming(timingOnly, split.GetTiming());
    // Copied rather than bound to a reference, because the temporary Looks that holds the pack is
    // gone after this statement. The value must be the look's 5; the 0x1234 of split never enters
    // the merge, as split lends its timing only.
    Lkel const moved = Merge(look, {timingOnly}, false, true).merged.progPack.GetAt(0);
    EXPECT_EQ(moved.Header().GetTimingType(), LookMergerBasic::SPLIT_TIMING);
    EXPECT_EQ(moved.Header().GetTimingPaletteId(), 4u);
    EXPECT_EQ(moved.Header().GetLkelType(), LookMergerBasic::VALUE);
    EXPECT_EQ(moved.GetSetting(Lkel::Value::Data), 5u);
}

TEST(LookMergerTest, SingleLayerDropsHigherLayers)
{
    bool dropped = false;
    Pack<Lkel> const look = PackOf({EffectElement(3, 2, 1), EffectElement(3, 2, 2), ValueElement(3, 4, 0, 1)});
    // The drop happens in the constructor, so the flag can be read before anything is merged.
    LookMerger merger(look, false, true, &dropped);
    EXPECT_TRUE(dropped);
    Pack<Lkel> pack;
    merger.GetLook(pack);
    // Layer 2 of function 2 is gone; its layer 1 and the plain value of function 4 stay.
    EXPECT_EQ(Rows(pack), (std::vector<Row>{{effect, 2, 1, 0}, {value, 4, 0, 1}}));
    bool kept = false;
    // With nothing above layer 1 there is nothing to drop, and the flag stays false.
    LookMerger single(PackOf({EffectElement(3, 2, 1)}), false, true, &kept);
    EXPECT_FALSE(kept);
    // The report is optional: a null pointer must be accepted even though this look does lose a
    // layer.
    LookMerger unasked(look, false, true, nullptr);
}

TEST(LookMergerTest, TheLookFlagsCoverEveryElement)
{
    Look look;
    // Both flags start set, so the empty map has to clear them and not just leave them alone.
    look.hasEmbedded = look.hasGreedy = true;
    LookMerger::GetLook(look, LookMerger::FgtMap());
    EXPECT_TRUE(look.progPack.empty());
    EXPECT_FALSE(look.hasEmbedded);
    EXPECT_FALSE(look.hasGreedy);
    struct Case {
        char const* what;
        Lkel element;
        bool embedded;
        bool greedy;
    };
    Lkel embedding = EffectElement(3, 1, 0);
    embedding.Header().SetLkelType(LookMergerBasic::EMBEDDING_REF);
    Lkel expanding = EffectElement(3, 1, 0);
    expanding.Header().SetLkelType(LookMergerBasic::EXPANDING_RELEASE);
    // Greedy follows from the target: a type or no target sets it, a fixture or a group does not.
    // Embedded follows from the element's type, whatever its target.
    Case const cases[] = {
        {"a fixture's value", ValueElement(3, 1, 0, 1), false, false},
        {"a type's value", ValueElement(LookMergerBasic::TypeTarget | 5, 1, 0, 1), false, true},
        {"no target", ValueElement(LookMergerBasic::NoTarget, 1, 0, 1), false, true},
        {"a group's value", ValueElement(0x4000003, 1, 0, 1), false, false},
        {"an embedding", embedding, true, false},
        {"an expanding release", expanding, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The same look is filled again for each case, so elements or flags left over from the
        // case before would show up here.
        LookMerger merger(PackOf({c.element}), false, false, nullptr);
        LookMerger::GetLook(look, merger.GetMerged());
        EXPECT_EQ(look.progPack.size(), 1u);
        EXPECT_EQ(look.hasEmbedded, c.embedded);
        EXPECT_EQ(look.hasGreedy, c.greedy);
    }
}

// Keeps a show open during the test, because the exclusion check has to look up the functions of
// fixtures and types.
class LookMergerShowTest : public ::testing::Test {
protected:
    MiniShow m_show;
};

TEST_F(LookMergerShowTest, ExclusionRemovesForNewKeysOnly)
{
    constexpr std::uint32_t wash = 5, otherWash = 6;
    std::uint32_t const washType = LookMergerBasic::TypeTarget | MiniShow::Wash;
    // Four targets with one colour wheel element each. Cyan excludes the wheel, so adding it to
    // one target gives 5 elements, or 4 if the wheel of that target is removed.
    Pack<Lkel> const look =
        PackOf({ValueElement(wash, MiniShow::ColourWheel, 0, 1), ValueElement(otherWash, MiniShow::ColourWheel, 0, 1),
                ValueElement(washType, MiniShow::ColourWheel, 0, 1),
                ValueElement(LookMergerBasic::GlobalTarget, MiniShow::ColourWheel, 0, 1)});
    struct Case {
        char const* what;
        std::uint32_t target;
        bool checkMutex;
        bool existing;
        std::size_t left;
    };
    // A count of 4 means the wheel went, 5 that it stayed. In the last case cyan is already there
    // beside the wheel, so 5 is also the number at the start.
    Case const cases[] = {
        {"a fixture's new key", wash, true, false, 4},
        {"a type's new key, through its type body", washType, true, false, 4},
        {"the global target is never checked", LookMergerBasic::GlobalTarget, true, false, 5},
        {"the check switched off", wash, false, false, 5},
        {"replacing an existing key", wash, true, true, 5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Pack<Lkel> start = look;
        if (c.existing) {
            // Seeded with the check off; otherwise the wheel would be gone before the merge under
            // test begins.
            LookMerger seed(look, false, false, nullptr);
            seed.MergeLkel(ValueElement(c.target, MiniShow::Cyan, 0, 1), false);
            seed.GetLook(start);
        }
        Looks const looks = Merge(start, {ValueElement(c.target, MiniShow::Cyan, 0, 9)}, c.checkMutex);
        EXPECT_EQ(looks.merged.progPack.size(), c.left);
        bool const removed = c.left == 4;
        // A wheel may turn up among the displaced only where 4 are left, and it must be the one of
        // the merged target. Wheels of the other targets stay, even when the target is the type of
        // the fixtures.
        for (Lkel const& e : looks.displaced.progPack)
            if (e.Header().GetFuncId() == MiniShow::ColourWheel) {
                EXPECT_TRUE(removed);
                EXPECT_EQ(e.Header().GetFgtId(), c.target);
            }
    }
    // The constructor checks in pack order: cyan is checked before the
    // wheel of its target is in, so both stay.
    LookMerger checked(
        PackOf({ValueElement(wash, MiniShow::Cyan, 0, 1), ValueElement(wash, MiniShow::ColourWheel, 0, 1)}), true,
        false, nullptr);
    Pack<Lkel> pack;
    checked.GetLook(pack);
    EXPECT_EQ(pack.size(), 2u);
}

} // namespace
