// The scale masters' conversions between fader positions, key settings and
// factors.

#include "playback/vantor/playbacks/pb_scale_master.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using pb::ScaleMasterHelper;

// A negative argument leaves that item out of the task, which is how the tables below ask for a
// missing bound. Any other value is cast without a check, so 9 can go in as an entry the
// conversion does not know.
Lumadex::PlayBackTask Bounds(int upper, int lower)
{
    Lumadex::PlayBackTask task;
    if (upper >= 0)
        task.AddDataItem(
            *new Lumadex::PlayBackScalerUpperBound(static_cast<Lumadex::PlayBackScalerUpperBoundEntryType>(upper)));
    if (lower >= 0)
        task.AddDataItem(
            *new Lumadex::PlayBackScalerLowerBound(static_cast<Lumadex::PlayBackScalerLowerBoundEntryType>(lower)));
    return task;
}

// Each half of the fader is its own straight line between 1.0 at 0x8000 and the bound at its end.
// At 0xC000 the fader is halfway up the upper half, so 16x gives 1 + 15 * 0.5 = 8.5 and 2x gives
// 1.5. In the lower half 0x4000 is halfway between 0x and 1.0, hence 0.5. A half whose bound is
// missing stays at 1.0 throughout.
TEST(ScaleMasterTest, FaderPositionsGiveTheirFactors)
{
    struct Case {
        char const* name;
        int upper;
        int lower;
        std::uint32_t position;
        float scale;
    };
    std::vector<Case> const cases = {
        {"the centre whatever the bounds", Lumadex::PlayBackScalerUpperBound_16X,
         Lumadex::PlayBackScalerLowerBound_ZERO, 0x8000, 1.0f},
        {"the centre without bounds", -1, -1, 0x8000, 1.0f},
        {"16x at the top", Lumadex::PlayBackScalerUpperBound_16X, -1, 0x10000, 16.0f},
        {"16x three quarters up", Lumadex::PlayBackScalerUpperBound_16X, -1, 0xC000, 8.5f},
        {"2x three quarters up", Lumadex::PlayBackScalerUpperBound_2X, -1, 0xC000, 1.5f},
        {"0x at the bottom", -1, Lumadex::PlayBackScalerLowerBound_ZERO, 0, 0.0f},
        {"0x a quarter up", -1, Lumadex::PlayBackScalerLowerBound_ZERO, 0x4000, 0.5f},
        {"1/2x at the bottom", -1, Lumadex::PlayBackScalerLowerBound_HALF, 0, 0.5f},
        {"the upper half needs the upper bound", -1, Lumadex::PlayBackScalerLowerBound_ZERO, 0xC000, 1.0f},
        {"the lower half needs the lower bound", Lumadex::PlayBackScalerUpperBound_16X, -1, 0x4000, 1.0f},
        {"an unknown bound entry is 1.0", 9, 9, 0x10000, 1.0f},
    };
    // The trace puts the row's name into a failure message. The float comparison allows for a few
    // units of rounding in the last place, so the expected factors can be written as plain
    // decimals.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(ScaleMasterHelper::GetScaleForFaderPos(Bounds(c.upper, c.lower), c.position), c.scale);
    }
}

// The inverse of the test above: 8.5 on 16x lies (8.5 - 1) / 15 = half way up the upper half,
// which is 0x8000 + 0x4000 = 0xC000. A factor past the bound is held at that end of the fader and
// does not run off it. A factor above 1.0 without an upper bound has no line to lie on and gives
// the centre.
TEST(ScaleMasterTest, FactorsPutTheFaderWhereTheyLieOrAtTheNearerEnd)
{
    struct Case {
        char const* name;
        int upper;
        int lower;
        float scale;
        std::uint32_t position;
    };
    std::vector<Case> const cases = {
        {"3.0 beyond 2x: the top", Lumadex::PlayBackScalerUpperBound_2X, -1, 3.0f, 0x10000},
        {"0.25 below 1/2x: the bottom", -1, Lumadex::PlayBackScalerLowerBound_HALF, 0.25f, 0},
        {"8.5 on 16x", Lumadex::PlayBackScalerUpperBound_16X, -1, 8.5f, 0xC000},
        {"0.5 on 0x", -1, Lumadex::PlayBackScalerLowerBound_ZERO, 0.5f, 0x4000},
        {"1.0 at the centre", Lumadex::PlayBackScalerUpperBound_16X, Lumadex::PlayBackScalerLowerBound_ZERO, 1.0f,
         0x8000},
        {"no bound on the scale's side: the centre", -1, Lumadex::PlayBackScalerLowerBound_ZERO, 4.0f, 0x8000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScaleMasterHelper::GetFaderPosForScale(Bounds(c.upper, c.lower), c.scale), c.position);
    }
    // The fader and the factor agree both ways across the fader.
    Lumadex::PlayBackTask const task =
        Bounds(Lumadex::PlayBackScalerUpperBound_4X, Lumadex::PlayBackScalerLowerBound_QUARTER);
    // The step of 0x800 lands exactly on both ends and on the centre, where the two lines meet.
    for (std::uint32_t position = 0; position <= 0x10000; position += 0x800) {
        SCOPED_TRACE(position);
        float const scale = ScaleMasterHelper::GetScaleForFaderPos(task, position);
        std::uint32_t const back = ScaleMasterHelper::GetFaderPosForScale(task, scale);
        // The positions are unsigned, so the smaller is taken from the larger to keep the
        // difference from wrapping. One position of slack covers the rounding of the trip through
        // a float.
        EXPECT_LE(back > position ? back - position : position - back, 1u);
    }
}

// As with the bounds, -1 leaves an item out and other values are cast unchecked. The temporary
// mark is a flags item of its own, independent of action and value.
Lumadex::PlayBackTask Key(int action, int value, bool temporary = false)
{
    Lumadex::PlayBackTask task;
    if (action >= 0)
        task.AddDataItem(
            *new Lumadex::PlayBackScalerButtonAction(static_cast<Lumadex::PlayBackScalerButtonActionType>(action)));
    if (value >= 0)
        task.AddDataItem(
            *new Lumadex::PlayBackScalerButtonValue(static_cast<Lumadex::PlayBackScalerButtonValueType>(value)));
    if (temporary)
        task.AddDataItem(*new Lumadex::PlayBackDataFlags(Lumadex::PlayBackFlag_TEMPORARY));
    return task;
}

// Multiplying works on the current scale and is capped: 2.0 * 16 would be 32 and stops at 16.0.
// Setting ignores the current scale, so 1/16x gives 0.0625 from 3.0. When either item is missing
// or holds an unknown entry, the current scale comes back unchanged, so an incomplete key cannot
// move the master.
TEST(ScaleMasterTest, KeysMultiplyWithinTheMaximumOrSet)
{
    struct Case {
        char const* name;
        int action;
        int value;
        float current;
        float scale;
    };
    std::vector<Case> const cases = {
        {"multiply 16x from 2.0 stops at 16.0", Lumadex::PlayBackScalerButtonAction_MULTIPLY,
         Lumadex::PlayBackScalerButtonValue_16X, 2.0f, 16.0f},
        {"multiply 1/2x", Lumadex::PlayBackScalerButtonAction_MULTIPLY, Lumadex::PlayBackScalerButtonValue_HALF, 3.0f,
         1.5f},
        {"multiply 0x", Lumadex::PlayBackScalerButtonAction_MULTIPLY, Lumadex::PlayBackScalerButtonValue_ZERO, 3.0f,
         0.0f},
        {"set 1/16x", Lumadex::PlayBackScalerButtonAction_SET, Lumadex::PlayBackScalerButtonValue_SIXTEENTH, 3.0f,
         0.0625f},
        {"no value item keeps the scale", Lumadex::PlayBackScalerButtonAction_SET, -1, 3.0f, 3.0f},
        {"no action item keeps the scale", -1, Lumadex::PlayBackScalerButtonValue_2X, 3.0f, 3.0f},
        {"a value entry past the table keeps the scale", Lumadex::PlayBackScalerButtonAction_SET, 10, 3.0f, 3.0f},
        {"an unknown action keeps the scale", 2, Lumadex::PlayBackScalerButtonValue_2X, 3.0f, 3.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(ScaleMasterHelper::GetScaleForButton(Key(c.action, c.value), c.current), c.scale);
    }
    // The task holds neither action nor value here, so the answer can come from the flags item
    // alone.
    EXPECT_TRUE(ScaleMasterHelper::IsTemporary(Key(-1, -1, true)));
    EXPECT_FALSE(ScaleMasterHelper::IsTemporary(Key(-1, -1, false)));
}

// The delta is cut to whole units and each unit moves the scale by 0.25: three and a half units
// count as three, so 1.0 becomes 1.75. A delta that is not zero but smaller than a unit still
// counts as one step in its direction.
TEST(ScaleMasterTest, EncoderStepsAreQuartersWithinZeroAndSixteen)
{
    // 1024 of the fader's 0x10000 positions make one encoder unit.
    constexpr std::int32_t Unit = 0x10000 / 64;
    struct Case {
        char const* name;
        float current;
        std::int32_t delta;
        float scale;
    };
    // The last two rows hold the ends of the 32-bit range. The smallest value has no positive
    // counterpart there, so a conversion that negated the delta to get its size would overflow on
    // it. The result is clamped to 0.0 and 16.0 whatever the step count.
    std::vector<Case> const cases = {
        {"one unit up", 1.0f, Unit, 1.25f},
        {"below a unit still one step", 1.0f, 1, 1.25f},
        {"down", 1.0f, -1, 0.75f},
        {"whole units only", 1.0f, 3 * Unit + Unit / 2, 1.75f},
        {"no delta", 1.0f, 0, 1.0f},
        {"15.9 up one is 16.0", 15.9f, Unit, 16.0f},
        {"0.1 down one is 0.0", 0.1f, -Unit, 0.0f},
        {"a hostile delta up", 1.0f, std::numeric_limits<std::int32_t>::max(), 16.0f},
        {"a hostile delta down", 1.0f, std::numeric_limits<std::int32_t>::min(), 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(ScaleMasterHelper::GetScaleForDelta(c.current, c.delta), c.scale);
    }
}

} // namespace
