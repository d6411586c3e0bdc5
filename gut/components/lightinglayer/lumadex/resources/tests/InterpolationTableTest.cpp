#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"

#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Lumadex::ConvTable;
using Lumadex::CrossfadeTable;
using Lumadex::Curve;
using Lumadex::CurveSegLine;
using Lumadex::EffectTable;
using Lumadex::InterpolationTable;

std::unique_ptr<Curve> Lines(std::initializer_list<std::pair<std::int32_t, std::int32_t>> points)
{
    auto curve = std::make_unique<Curve>();
    for (auto const& [x, y] : points)
        curve->Add(new CurveSegLine(x, y));
    return curve;
}

template <class T>
T Filled(Curve const& curve, Curve::TableKind kind, T table = T())
{
    Lumadex::FillInterpolationTable(table, curve, Curve::tableFormatData[kind]);
    return table;
}

std::vector<short> Entries(InterpolationTable const& table)
{
    return {table.begin(), table.end()};
}

TEST(InterpolationTableTest, TablesStartInTheirShapes)
{
    InterpolationTable const plain;
    EXPECT_EQ(plain.order, 16u);
    EXPECT_EQ(plain.mask, 0u);
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain.tableBase, 0u);
    EXPECT_FALSE(plain.HasValidShape());
    for (InterpolationTable const& built :
         {InterpolationTable(ConvTable()), InterpolationTable(CrossfadeTable()), InterpolationTable(EffectTable(8))}) {
        EXPECT_EQ(built.order, 8u);
        EXPECT_EQ(built.mask, 255u);
        EXPECT_EQ(built.size(), 257u);
        EXPECT_TRUE(built.HasBuiltShape());
    }
    for (unsigned int k = 0; k <= 16; ++k) {
        EffectTable const table(k);
        EXPECT_EQ(table.order, 16 - k);
        EXPECT_EQ(table.mask, (1u << (16 - k)) - 1);
        EXPECT_EQ(table.size(), (1u << k) + 1);
        EXPECT_TRUE(table.IsValidTable()) << k;
    }
    EXPECT_THROW(EffectTable(17), qor::invalid);
    EXPECT_FALSE(EffectTable().IsValidTable());
}

TEST(InterpolationTableTest, TheLinearCurveFillsEachKindInItsUnits)
{
    std::unique_ptr<Curve> const linear(Lumadex::_CreateLinearCurve());
    struct Case {
        Curve::TableKind kind;
        short step;
    } const cases[] = {{Curve::Conversion, 128}, {Curve::Crossfade, 64}, {Curve::Effect, 128}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        ConvTable const table = Filled<ConvTable>(*linear, c.kind);
        EXPECT_EQ(table.tableBase, 0u);
        for (unsigned int i = 0; i < 256; ++i)
            ASSERT_EQ(table[i], static_cast<short>(c.step * i)) << i;
    }
    // The end: 0x10000 is 0x8000 in a conversion table and 0x4000 in a
    // crossfade table, and is held to just under 1.0 in an effect table.
    EXPECT_EQ(static_cast<std::uint16_t>(Filled<ConvTable>(*linear, Curve::Conversion)[256]), 0x8000);
    EXPECT_EQ(Filled<CrossfadeTable>(*linear, Curve::Crossfade)[256], 0x4000);
    EXPECT_EQ(Filled<EffectTable>(*linear, Curve::Effect, EffectTable(8))[256], 0x7FFF);
}

TEST(InterpolationTableTest, ValuesAreClampedBeforeTheShiftAndTheBaseIsNot)
{
    std::unique_ptr<Curve> const high = Lines({{0, 0x30000}, {0x10000, 0x30000}});
    ConvTable const conv = Filled<ConvTable>(*high, Curve::Conversion);
    EXPECT_EQ(static_cast<std::uint16_t>(conv[0]), 0xFFFF);
    EXPECT_EQ(static_cast<std::uint16_t>(conv[256]), 0xFFFF);
    EXPECT_EQ(conv.tableBase, 0x8000u);

    std::unique_ptr<Curve> const low = Lines({{0, -0x30000}, {0x10000, 0x30000}});
    CrossfadeTable const fade = Filled<CrossfadeTable>(*low, Curve::Crossfade);
    EXPECT_EQ(fade[0], -0x8000);
    EXPECT_EQ(fade[256], 0x7FFF);
    // -0x30000 >> 2, cut to 16 bits.
    EXPECT_EQ(fade.tableBase, static_cast<std::uint16_t>(-0xC000));

    std::unique_ptr<Curve> const ramp(Lumadex::_CreateRampCurve());
    EffectTable const effect = Filled<EffectTable>(*ramp, Curve::Effect, EffectTable(8));
    EXPECT_EQ(effect.tableBase, 0x8000u);
    EXPECT_EQ(effect[0], -0x8000);
    EXPECT_EQ(effect[256], 0x7FFF);
}

TEST(InterpolationTableTest, ShortSpansGiveNoPointsAndTheEndValueClosesTheTable)
{
    // A first span of 200 gives no point; the next 0xFF38 give 255, so
    // the end value lands on entry 255 and fills 256.
    std::unique_ptr<Curve> const shortFirst = Lines({{0, 0}, {200, 1000}, {0x10000, 2000}});
    ConvTable const a = Filled<ConvTable>(*shortFirst, Curve::Conversion);
    EXPECT_EQ(a[0], 500);
    EXPECT_EQ(a[255], 1000);
    EXPECT_EQ(a[256], 1000);

    // A last span under 256 gives no point, and its end y still closes.
    std::unique_ptr<Curve> const shortLast = Lines({{0, 0}, {0xFF80, 0x10000}, {0x10000, 0}});
    ConvTable const b = Filled<ConvTable>(*shortLast, Curve::Conversion);
    EXPECT_EQ(b[254], static_cast<short>(0x8000 * 254 / 255));
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(b[256], 0);

    // The step shape: its jumps give no points.
    std::unique_ptr<Curve> const step(Lumadex::_CreateStepCurve());
    EffectTable const s = Filled<EffectTable>(*step, Curve::Effect, EffectTable(8));
    for (unsigned int i = 0; i < 257; ++i)
        ASSERT_EQ(s[i], i < 128 ? 0x7FFF : -0x8000) << i;
}

TEST(InterpolationTableTest, TheFillStaysInsideTheTable)
{
    // The random shapes reach entry 252; the rest take their end value.
    std::unique_ptr<Curve> const random(Lumadex::_CreateRand1Curve());
    EffectTable filled(8);
    std::fill(filled.begin(), filled.end(), short(1234));
    filled = Filled<EffectTable>(*random, Curve::Effect, filled);
    for (unsigned int i = 252; i < 257; ++i)
        EXPECT_EQ(filled[i], 0) << i;
    EXPECT_EQ(filled[14], 2304 >> 1);

    // Past x = 0x10000, a span running backwards and one too long for an int.
    std::unique_ptr<Curve> const past = Lines({{0, 0}, {0x20000, 0x20000}, {0x100, 7}, {0x7FFFFFFF, 9}});
    ConvTable const p = Filled<ConvTable>(*past, Curve::Conversion);
    EXPECT_EQ(p.size(), 257u);
    EXPECT_EQ(p[255], 128 * 255);
    EXPECT_EQ(p[256], 4);

    // A curve of one segment is flat at its start.
    std::unique_ptr<Curve> const single = Lines({{0, 0x1000}});
    EXPECT_EQ(Entries(Filled<ConvTable>(*single, Curve::Conversion)), std::vector<short>(257, 0x800));

    // No segments: the table stays as it was.
    ConvTable kept;
    kept[3] = 77;
    kept.tableBase = 9;
    Curve const none;
    ConvTable const same = Filled<ConvTable>(none, Curve::Conversion, kept);
    EXPECT_EQ(Entries(same), Entries(kept));
    EXPECT_EQ(same.tableBase, 9u);
}

TEST(InterpolationTableTest, TablesSurviveBothArchivesAndTheirTextIsXml)
{
    testsupport::TempDir const dir;
    std::unique_ptr<Curve> const sine(Lumadex::_CreateSineCurve());
    EffectTable const table = Filled<EffectTable>(*sine, Curve::Effect, EffectTable(8));
    for (bool text : {false, true}) {
        std::unique_ptr<EffectTable> const back = testsupport::ArchiveRoundTrip(dir, table, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(Entries(*back), Entries(table));
        EXPECT_EQ(back->order, 8u);
        EXPECT_EQ(back->mask, 255u);
    }
    std::string const path = dir / "round_trip.xml";
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    }
}

} // namespace
