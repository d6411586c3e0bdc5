#include "lightinglayer/lumadex/abstract/colourmatcherlookup.h"

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/abstract/tests/ColourTestFixture.h"
#include "system/qorlib/fixed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace Lumadex;
using ColourTest::CalibratedMatcher;

// The u' or v' of grid line k of an N-row grid.
int Line(unsigned k, unsigned rows)
{
    return static_cast<int>(UDivUIRes24(UMulUIRes24(k << 24, 0xA3D70A), rows << 23) >> 1);
}

// One matcher with a finished 64-row grid for the tests that only read it.
CMYColourMatcher const& GridMatcher()
{
    static CMYColourMatcher const matcher = [] {
        CMYColourMatcher m = CalibratedMatcher();
        int percent = 0;
        for (int i = 0; i < 3000 && m.CreateLookup(Lookup64, percent); ++i) {
        }
        return m;
    }();
    return matcher;
}

TEST(ColourMatcherLookupTest, RowLayouts)
{
    struct Case {
        LookupSize size;
        unsigned rows;
        unsigned points;
        RowSpan first, last;
    };
    for (Case const& c : std::vector<Case>{{Lookup64, 64, 2294, {24, 3}, {0, 0}},
                                           {Lookup128, 128, 8695, {49, 3}, {0, 0}},
                                           {Lookup256, 256, 33802, {99, 3}, {0, 0}}}) {
        CMYColourMatcherLookup const grid(nullptr, c.size);
        unsigned total = 0;
        for (unsigned r = 0; r < c.rows; ++r)
            total += grid.RowAttrib(r).count;
        EXPECT_EQ(total, c.points) << c.rows;
        EXPECT_EQ(grid.RowAttrib(0).start, c.first.start);
        EXPECT_EQ(grid.RowAttrib(c.rows - 1).count, c.last.count);
    }
    EXPECT_EQ(CMYColourMatcherLookup(nullptr, Lookup64).RowAttrib(60).start, 5);
}

TEST(ColourMatcherLookupTest, CreationInSteps)
{
    CMYColourMatcher matcher = CalibratedMatcher();
    int percent = -1, calls = 0, lastTruePercent = -1;
    while (calls < 3000 && matcher.CreateLookup(Lookup64, percent)) {
        ++calls;
        if (calls == 1) {
            EXPECT_EQ(percent, 0);
        }
        lastTruePercent = percent;
        ASSERT_EQ(matcher.pLookup, nullptr);
    }
    EXPECT_EQ(calls, 2294);
    EXPECT_EQ(lastTruePercent, 100);
    EXPECT_EQ(percent, 100);
    ASSERT_NE(matcher.pLookup, nullptr);
    EXPECT_TRUE(matcher.pLookup->isValid);
    percent = -7;
    EXPECT_FALSE(matcher.CreateLookup(Lookup64, percent));
    EXPECT_EQ(percent, -7);

    // A size without rows is refused.
    CMYColourMatcher other = CalibratedMatcher();
    EXPECT_FALSE(other.CreateLookup(LookupCount, percent));
    EXPECT_EQ(percent, -7);
}

TEST(ColourMatcherLookupTest, LookupAgainstTheSlowSearch)
{
    CMYColourMatcher const& matcher = GridMatcher();
    CMYColourMatcherLookup const& grid = *matcher.pLookup;
    // On a grid point: the packed slow answer there.
    for (auto [row, col] : std::vector<std::pair<unsigned, unsigned>>{{40, 20}, {45, 30}, {48, 10}}) {
        UV const at{Line(col, 64), Line(row, 64)};
        EXPECT_EQ(grid.Lookup(at), CMYCompacttoCMY(CMYtoCMYCompact(matcher.SlowUVtoCMY(at)))) << row << ' ' << col;
    }
    // Between points, inside the ring: close to the slow search.
    UV const white = matcher.pCapData->whitePoint;
    int worst = 0;
    for (int du = -0x100000; du <= 0x100000; du += 0x18000)
        for (int dv = -0x100000; dv <= 0x100000; dv += 0x18000) {
            UV const wanted{white.u + du, white.v + dv};
            CMY const fast = grid.Lookup(wanted), slow = matcher.SlowUVtoCMY(wanted);
            worst = std::max({worst, std::abs(fast.c - slow.c), std::abs(fast.m - slow.m), std::abs(fast.y - slow.y)});
        }
    EXPECT_LT(worst, 0x80000); // a few packing steps of 1/127
    EXPECT_EQ(matcher.UVtoCMY(white), grid.Lookup(white));
}

TEST(ColourMatcherLookupTest, EdgesOfTheGrid)
{
    CMYColourMatcherLookup const& grid = *GridMatcher().pLookup;
    // Beyond the right end of row 40 and 41: the last point, all its weight.
    RowSpan const row = grid.RowAttrib(40);
    unsigned const lastCol = row.start + row.count - 1;
    UV const end{Line(lastCol, 64), Line(40, 64)};
    EXPECT_EQ(grid.Lookup({Line(lastCol + 3, 64), end.v}), grid.Lookup({Line(lastCol + 1, 64), end.v}));
    // Past the grid in u', in the empty rows at the top and below 0: answers
    // without reaching outside the rows.
    for (UV const far : {UV{0x1000000, 0x400000}, UV{0x200000, 0x1000000}, UV{-5, -5}, UV{0x7FFFFFFF, 0x7FFFFFFF}}) {
        CMY const cmy = grid.Lookup(far);
        EXPECT_LE(cmy.c, 0xFFFFFF);
        EXPECT_GE(cmy.c, 0);
    }
    // Incomplete grids answer (0, 0, 0).
    EXPECT_EQ(CMYColourMatcherLookup(nullptr, Lookup64).Lookup(end), (CMY{}));
    EXPECT_EQ(CMYColourMatcherLookup().Lookup(end), (CMY{}));
}

// From archive version 5 on a packed block of the points; before it the
// generic class form of the rows. Either reads back as a finished grid.
TEST(ColourMatcherLookupTest, StoredFormsByArchiveVersion)
{
    CMYColourMatcherLookup const& grid = *GridMatcher().pLookup;
    struct Case {
        std::int32_t version;
        std::uint32_t size;
    } const cases[] = {
        // valid, size, then 2294 points of 2 bytes
        {5, 4596},
        {-1, 4596},
        // the row count, each row's count and points, the size, the flag
        {4, 4 + 64 * 4 + 2294 * 2 + 4 + 1},
    };
    for (Case const& c : cases) {
        ColourTest::MemoryStream memory(c.version);
        grid.save(memory.stream());
        EXPECT_EQ(memory.size(), c.size) << c.version;
        memory.rewind();
        CMYColourMatcherLookup loaded;
        loaded.load(memory.stream());
        ASSERT_TRUE(memory.stream().igood()) << c.version;
        EXPECT_TRUE(loaded.isValid);
        EXPECT_EQ(loaded.lookupSize, Lookup64);
        EXPECT_EQ(loaded.lookupData, grid.lookupData) << c.version;
        for (int v = 0; v < 0x990000; v += 0x45678)
            for (int u = 0; u < 0xA30000; u += 0x34567)
                ASSERT_EQ(loaded.Lookup({u, v}), grid.Lookup({u, v})) << u << ' ' << v;
        // A stored grid is finished: it is never continued.
        int percent = -3;
        EXPECT_FALSE(loaded.Create(percent));
        EXPECT_EQ(percent, -3);
    }

    // A grid without rows, as the registry makes one, is its layout of zero points.
    CMYColourMatcherLookup empty;
    for (std::int32_t version : {4, 5}) {
        ColourTest::MemoryStream memory(version);
        empty.save(memory.stream());
        memory.rewind();
        CMYColourMatcherLookup loaded;
        loaded.load(memory.stream());
        ASSERT_TRUE(memory.stream().igood()) << version;
        EXPECT_EQ(loaded.lookupData, CMYColourMatcherLookup(nullptr, Lookup64).lookupData) << version;
        EXPECT_FALSE(loaded.isValid);
    }
}

// A stored grid of no known size, with rows that differ from its size's
// layout, or cut short, fails the load and leaves the grid as it was.
TEST(ColourMatcherLookupTest, StoredGridsOutOfShapeAreRefused)
{
    CMYColourMatcherLookup const& grid = *GridMatcher().pLookup;
    struct Case {
        char const* name;
        std::int32_t version;
        std::function<void(CMYColourMatcherLookup&)> change;
        std::uint32_t cut;
    } const cases[] = {
        {"a size of no rows", 5, [](CMYColourMatcherLookup& g) { g.lookupSize = LookupCount; }, 0},
        {"a size of no rows, generic", 4, [](CMYColourMatcherLookup& g) { g.lookupSize = LookupCount; }, 0},
        {"the rows of another size", 4, [](CMYColourMatcherLookup& g) { g.lookupSize = Lookup128; }, 0},
        {"a row a point short", 4,
         [](CMYColourMatcherLookup& g) { g.lookupData[30].resize_capacity(44, CMYCompact(), 44, true); }, 0},
        {"a row too few", 4, [](CMYColourMatcherLookup& g) { g.lookupData.resize_capacity(63, {}, 63, true); }, 0},
        {"the block cut short", 5, [](CMYColourMatcherLookup&) {}, 1},
        {"the generic form cut short", 4, [](CMYColourMatcherLookup&) {}, 1},
    };
    for (Case const& c : cases) {
        CMYColourMatcherLookup stored = grid;
        c.change(stored);
        ColourTest::MemoryStream out(c.version);
        stored.save(out.stream());
        out.truncate(c.cut);
        out.rewind();
        CMYColourMatcherLookup target(nullptr, Lookup128);
        target.load(out.stream());
        EXPECT_FALSE(out.stream().igood()) << c.name;
        EXPECT_FALSE(target.isValid) << c.name;
        EXPECT_EQ(target.lookupSize, Lookup128) << c.name;
        EXPECT_EQ(target.lookupData.size(), 128u) << c.name;
    }
}

} // namespace
