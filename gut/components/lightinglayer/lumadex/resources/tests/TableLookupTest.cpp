/*
 * Pins the integer results of the conversion, crossfade and effect tables, and of path reversal,
 * without a show or a server. Built has a shape function make a curve and samples it into a table,
 * on which hand-worked cases check single levels. For effect lookups Jagged supplies rough tables,
 * and ExpectedLookup works out each result again in 64-bit arithmetic, which Lookup has to match
 * exactly.
 */
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using Lumadex::ConvTable;
using Lumadex::CrossfadePath;
using Lumadex::CrossfadePathId;
using Lumadex::CrossfadeTable;
using Lumadex::Curve;
using Lumadex::EffectTable;

// The table of a shape as the server builds it.
template <class T>
T Built(Lumadex::CurveGenerator shape, Curve::TableKind kind, T table = T())
{
    // The shape function hands over a new curve, which is freed here once sampled. The table comes
    // in by value, so a caller can choose its size first, as EffectOf does.
    std::unique_ptr<Curve> const curve(shape());
    Lumadex::FillInterpolationTable(table, *curve, Curve::tableFormatData[kind]);
    return table;
}

ConvTable ConvOf(Lumadex::CurveGenerator shape)
{
    return Built<ConvTable>(shape, Curve::Conversion);
}
CrossfadeTable FadeOf(Lumadex::CurveGenerator shape)
{
    return Built<CrossfadeTable>(shape, Curve::Crossfade);
}
EffectTable EffectOf(Lumadex::CurveGenerator shape)
{
    // The argument is an exponent: 8 gives 2^8 + 1 = 257 entries of order 8, and 12 would give
    // 4097 of order 4.
    return Built<EffectTable>(shape, Curve::Effect, EffectTable(8));
}

// Each lookup is integer-exact: a fraction kept anywhere changes one of
// these by one.
TEST(TableLookupTest, ConvertMapsALevelThroughTheCurve)
{
    ConvTable const linear = ConvOf(&Lumadex::_CreateLinearCurve);
    struct Case {
        std::uint32_t level, result;
    } const cases[] = {{0, 0},           {0x80, 128},      {0x2468, 0x2468},   {0x2469, 0x2468},
                       {0x8000, 0x8000}, {0xFFFF, 0xFFFE}, {0x10000, 0x10000}, {0x7FFFFFFF, 0x10000}};
    for (Case const& c : cases)
        EXPECT_EQ(linear.Convert(c.level), c.result) << std::hex << c.level;

    // A falling curve, from 2.0 down to 0, rounds towards minus infinity
    // before the doubling.
    Curve down;
    down.Add(new Lumadex::CurveSegLine(0, 0x20000)).Add(new Lumadex::CurveSegLine(0x10000, 0));
    ConvTable falling;
    Lumadex::FillInterpolationTable(falling, down, Curve::tableFormatData[Curve::Conversion]);
    EXPECT_EQ(falling.Convert(0), 0x1FFFEu);
    // Level 0 gives twice 0xFFFF, the most a 16-bit entry holds. Level 1 lies 1/256 of the way to
    // the next entry, 0xFF00: 0xFFFF - 255/256 floors to 0xFFFE, doubled to 0x1FFFC. Truncating
    // that small step to zero would repeat 0x1FFFE.
    EXPECT_EQ(falling.Convert(1), 0x1FFFCu);
    EXPECT_EQ(falling.Convert(0x100), 2u * (0x10000 - 256));
    EXPECT_EQ(falling.Convert(0xFFFF), 2u);
    EXPECT_EQ(falling.Convert(0x10000), 0u);
}

TEST(TableLookupTest, CrossfadeFollowsThePathFromStartToTarget)
{
    // The table's factor is coarser than the position: at 0xFFFF the result 65531 is 65535 * 16383
    // / 16384 floored, where CrossfadeLinear gives 65534. From 0x10000 on the target is held.
    CrossfadeTable const linear = FadeOf(&Lumadex::_CreateLinearCurve);
    struct Case {
        std::uint32_t from, to, position, result;
    } const linearCases[] = {
        {0, 0xFFFF, 0x8000, 32767}, {0xFFFF, 0, 0x8000, 32767}, {0x1000, 0x3000, 0x4000, 6144},
        {0, 0xFFFF, 0xFFFF, 65531}, {1234, 4321, 0, 1234},      {0, 0xFFFF, 0x10000, 0xFFFF},
        {0xFFFF, 0, 0x10000, 0},    {500, 100, 0x20000, 100},
    };
    for (Case const& c : linearCases)
        EXPECT_EQ(linear.Crossfade(c.from, c.to, c.position), c.result) << c.from << " " << c.to << " " << c.position;

    CrossfadeTable const start = FadeOf(&Lumadex::_CreateStartCurve);
    EXPECT_EQ(start.Crossfade(100, 200, 0), 200u);
    CrossfadeTable const end = FadeOf(&Lumadex::_CreateEndCurve);
    for (std::uint32_t position : {0u, 0x4000u, 0xFFFFu, 0x10000u})
        EXPECT_EQ(end.Crossfade(100, 200, position), 100u);

    // Overshoot and its mirror are held to the levels there are.
    CrossfadeTable const over = FadeOf(&Lumadex::_CreateOverCurve);
    // The third case shows the curve at 1.5 here, as 0x8000 becomes 0xC000. Over the full range
    // that factor would give about 98302 going up and -32767 going down, hence 0xFFFF and 0.
    EXPECT_EQ(over.Crossfade(0, 0xFFFF, 0xC000), 0xFFFFu);
    EXPECT_EQ(over.Crossfade(0xFFFF, 0, 0xC000), 0u);
    EXPECT_EQ(over.Crossfade(0, 0x8000, 0xC000), 0xC000u);
}

TEST(TableLookupTest, CrossfadeLinearNeedsNoTable)
{
    EXPECT_EQ(CrossfadeTable::CrossfadeLinear(0, 0xFFFF, 0xFFFF), 65534u);
    // The exact value is 65535 - 65535 * 65535 / 65536 = 0.99998, floored to 0. Flooring the
    // distance to 65534 first and then subtracting it would give 1.
    EXPECT_EQ(CrossfadeTable::CrossfadeLinear(0xFFFF, 0, 0xFFFF), 0u);
    EXPECT_EQ(CrossfadeTable::CrossfadeLinear(0, 0xFFFF, 0x8000), 32767u);
    EXPECT_EQ(CrossfadeTable::CrossfadeLinear(0xFFFF, 0, 0x8000), 32767u);
    EXPECT_EQ(CrossfadeTable::CrossfadeLinear(10, 20, 0x10000), 20u);
}

TEST(TableLookupTest, ReversePathSwapsThePairsAndKeepsEveryOtherId)
{
    // The list runs past 10, the last built-in path, so that ids without a mirror of their own,
    // 0xFFFFFFFF among them, are seen to come back as they are.
    struct Case {
        std::uint32_t id, reverse;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4},   {4, 3},   {5, 6},   {6, 5},
                       {7, 7}, {8, 9}, {9, 8}, {10, 10}, {11, 11}, {63, 63}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (Case const& c : cases)
        EXPECT_EQ(CrossfadePath::ReversePath(CrossfadePathId(c.id)).id, c.reverse) << c.id;
}

// floor(a / 2^n), written out so that it does not rest on shifts of
// negative numbers.
std::int64_t FloorDiv(std::int64_t a, unsigned int n)
{
    std::int64_t const d = std::int64_t{1} << n;
    // Integer division truncates towards zero, so a negative value is rounded up in magnitude
    // first: -5 with n = 1 gives -((5 + 1) / 2) = -3, the floor of -2.5.
    return a >= 0 ? a / d : -((-a + d - 1) / d);
}

// What a lookup must give, from the entries: linear interpolation between
// neighbours floored, the end value from 0x10000 on, then 2 * v * size /
// 2^16 floored, kept to its low 32 bits; `size` counts as signed.
std::int32_t ExpectedLookup(EffectTable const& t, std::uint32_t size, std::uint32_t phase)
{
    std::int64_t v;
    if (phase >= 0x10000) {
        v = t[t.size() - 1];
    } else {
        // Below 0x10000 the index is at most size - 2, so t[i + 1] exists: a table has one entry
        // more than it has intervals.
        std::uint32_t const i = phase >> t.order;
        std::int64_t const e0 = t[i];
        std::int64_t const e1 = t[i + 1];
        v = e0 + FloorDiv((e1 - e0) * (phase % (1u << t.order)), t.order);
    }
    auto const s = static_cast<std::int32_t>(size);
    // The product fits 64 bits, but the result may not fit 32: an entry of -0x8000 at size
    // 0x80000000, taken as -2^31, gives +2^31, which wraps to -2^31.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(FloorDiv(2 * v * s, 16)));
}

// Entries that swing between the extremes, so that every difference's sign
// and the widest one occur.
EffectTable Jagged(unsigned int k)
{
    EffectTable t(k);
    std::uint32_t x = 0x9E3779B9u;
    for (unsigned int i = 0; i < t.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // Every third entry is an extreme, by turns: 0x7FFF at 0, -0x8000 at 3, 0x7FFF at 6. The
        // others take the upper half of x, whose unsigned arithmetic wraps, so the entries are the
        // same in each run.
        t[i] = i % 3 == 0 ? std::int16_t(i % 2 ? -0x8000 : 0x7FFF) : static_cast<std::int16_t>(x >> 16);
    }
    return t;
}

constexpr std::uint32_t LookupSizes[] = {0, 1, 1000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

TEST(TableLookupTest, LookupInterpolatesEveryOrderAtAndPastTheEnds)
{
    // Exponent 0 gives the smallest table: two entries and order 16, where mask + 1 is already
    // 0x10000 and takes the end value.
    for (unsigned int k = 0; k <= EffectTable::MaxSizeExponent; ++k) {
        EffectTable const t = Jagged(k);
        std::uint32_t const mask = (1u << t.order) - 1;
        for (std::uint32_t phase : {0u, 1u, mask, mask + 1, 0x8000u - 1, 0x8000u, 0xFFFEu, 0xFFFFu, 0x10000u, 0x10001u,
                                    0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            for (std::uint32_t size : LookupSizes)
                ASSERT_EQ(t.Lookup(size, phase), ExpectedLookup(t, size, phase))
                    << "order " << t.order << " phase " << std::hex << phase << " size " << size;
    }
}

TEST(TableLookupTest, LookupOfABuiltTableOverEveryPhase)
{
    EffectTable const t = Jagged(16 - EffectTable::BuiltOrder);
    ASSERT_TRUE(t.HasBuiltShape());
    for (std::uint32_t phase = 0; phase <= 0x10100; ++phase)
        for (std::uint32_t size : LookupSizes)
            ASSERT_EQ(t.Lookup(size, phase), ExpectedLookup(t, size, phase)) << std::hex << phase << " " << size;
}

TEST(TableLookupTest, LookupScalesTheWaveformAtAPhase)
{
    EffectTable const sine = EffectOf(&Lumadex::_CreateSineCurve);
    EXPECT_EQ(sine.Lookup(1000, 0), 0);
    EXPECT_EQ(sine.Lookup(1000, 0x4000), 999);
    EXPECT_EQ(sine.Lookup(1000, 0xC000), -1000);
    EXPECT_EQ(sine.Lookup(1000, 0x10000), 0);
    EXPECT_EQ(sine.GetBase(1000), 0);

    EffectTable const ramp = EffectOf(&Lumadex::_CreateRampCurve);
    EXPECT_EQ(ramp.tableBase, 0x8000u);
    // The base 0x8000 is the 16-bit pattern of -0x8000, the ramp's lowest entry: 2 * -32768 * 1000
    // / 65536 = -1000.
    EXPECT_EQ(ramp.GetBase(1000), -1000);
    EXPECT_EQ(ramp.Lookup(1000, 0), -1000);
    EXPECT_EQ(ramp.Lookup(1000, 0xFFFF), 999);
    EXPECT_EQ(ramp.Lookup(1000, 0x10000), 999);

    // The entries drop from 0x7FFF to -0x8000 at the middle. Half way down, 32767 - 32767.5 floors
    // to -1, which the doubling makes -2; truncation would give 0.
    EffectTable const step = EffectOf(&Lumadex::_CreateStepCurve);
    EXPECT_EQ(step.Lookup(0xFFFF, 0), 65533);
    // Half way through the last entry before the jump.
    EXPECT_EQ(step.Lookup(0x10000, 0x7F80), -2);
    for (std::uint32_t phase : {0u, 0x1234u, 0x8000u, 0xFFFFu, 0x10000u}) {
        EXPECT_EQ(sine.Lookup(0, phase), 0);
        EXPECT_EQ(step.Lookup(0, phase), 0);
    }

    // The order is the table's: one of order 4 gives the same line.
    EffectTable const fine = Built<EffectTable>(&Lumadex::_CreateLinearCurve, Curve::Effect, EffectTable(12));
    // Entries are 8 apart here, so phase 0x8008 lies half way from 0x4000 to 0x4008: 0x4004,
    // doubled to 0x8008.
    EXPECT_EQ(fine.Lookup(0x10000, 0x8000), 0x8000);
    EXPECT_EQ(fine.Lookup(0x10000, 0x8008), 0x8008);
    EXPECT_EQ(fine[4096], 0x7FFF);
}

} // namespace
