/*
 * Checks the conversions between the colour spaces: u'v', hue and saturation in two hue scales,
 * RGB, and the packed forms of CMY and UV. Saturation is measured from a white point to the
 * outline of the colour range, so most results depend on the white in use. That white is shared
 * state: it comes from the current show if one is set and from the default otherwise. The test
 * that sets a show must therefore clear it again before the others run. Values have 24 fraction
 * bits, and a full turn of hue is 0x1000000.
 */
#include "lightinglayer/lumadex/abstract/colourspaces.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/qorlib/fixed.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace Lumadex;

constexpr int Degrees(double degrees)
{
    return static_cast<int>(degrees / 360.0 * 16777216.0);
}

UV const Arc_ = GetWhitePoint(Arc);

TEST(ColourSpacesTest, WhitePoints)
{
    // 0x333333 and 0x7851EB are 0.2 and 0.47 in u'v'; the tungsten pair below is 0.252 and 0.519.
    EXPECT_EQ(GetWhitePoint(Arc), (UV{0x333333, 0x7851EB}));
    EXPECT_EQ(GetWhitePoint(Tungsten), (UV{0x408312, 0x84DD2F}));
    // A value outside the enumeration falls back to Arc.
    EXPECT_EQ(GetWhitePoint(static_cast<WhitePoint>(7)), GetWhitePoint(Arc));
    // Without a show the white is the default choice's.
    EXPECT_EQ(GetWhitePoint(), GetWhitePoint(Arc));
}

// The show's white point is the choice held as object 1 of its root array.
TEST(ColourSpacesTest, TheShowsWhitePointChoice)
{
    xtti::type_reg const& reg = xtti::TypeReg(904);
    EXPECT_STREQ(reg.name, "WhitePointChoice");
    unsigned offset = 0;
    EXPECT_NE(xtti::find_base(reg, ShowItem::TypeCode, offset), nullptr);
    auto* const made = static_cast<WhitePointChoice*>(reg.ctor(reg));
    EXPECT_EQ(made->choice, Arc);
    reg.dtor(made, reg);

    qor::counted_ref<testsupport::MemoryDatabase> const show(new testsupport::MemoryDatabase(0, false));
    show->RegisterSchema(Comm::SchemaRef(new Comm::Schema(0, L"root")));
    auto* const tungsten = new WhitePointChoice;
    tungsten->choice = Tungsten;
    // Array 0, object 1 is the place where GetWhitePoint looks for the choice.
    show->stored[0] = {{1, Comm::ObjectRef<Comm::Object>(tungsten)}};
    ASSERT_TRUE(show->Initialize(Task::NullProgress));
    Database::Set(show);
    EXPECT_EQ(GetWhitePoint(), GetWhitePoint(Tungsten));
    // Zero saturation is the white itself at whatever hue, so this shows that the conversion also
    // uses the show's white.
    EXPECT_EQ(XfHStoUV({0x800000, 0}), GetWhitePoint(Tungsten));
    // The current database is global. Left set, it would change the white for every later test
    // that relies on the default.
    Database::Clean();
    EXPECT_EQ(GetWhitePoint(), GetWhitePoint(Arc));
}

// Hue is found from the outline edge that the ray from the white crosses, and saturation from how
// far along that ray the colour lies.
TEST(ColourSpacesTest, UVtoXfHSAtTheOutline)
{
    // Vertex 1 lies at the end of edge 0: its breakpoint, full saturation.
    EXPECT_EQ(UVtoXfHS(_POINT_UV_VALUE[1], Arc), (XfHS{0x30B60B, 0x1000000}));
    // The white itself crosses no edge.
    EXPECT_EQ(UVtoXfHS(Arc_, Arc_), (XfHS{0, 0}));

    // Halfway along edge 0, then halfway to the white and far outside.
    UV const mid{(_POINT_UV_VALUE[0].u + _POINT_UV_VALUE[1].u) / 2, (_POINT_UV_VALUE[0].v + _POINT_UV_VALUE[1].v) / 2};
    struct Case {
        char const* name;
        double along; // from the white toward the mid point
        int saturation;
    };
    for (Case const& c :
         std::vector<Case>{{"rim", 1.0, 0x1000000}, {"half", 0.5, 0x800000}, {"outside", 5.0, 0x1000000}}) {
        // Scaling the offset from the white moves the colour along one ray: the hue must stay at
        // 34.25 degrees in all three rows while only the saturation changes, and at 5.0 it stops
        // at full.
        UV const colour{Arc_.u + static_cast<int>((mid.u - Arc_.u) * c.along),
                        Arc_.v + static_cast<int>((mid.v - Arc_.v) * c.along)};
        XfHS const hs = UVtoXfHS(colour, Arc_);
        EXPECT_NEAR(hs.h, Degrees(68.5) / 2, 64) << c.name;
        EXPECT_NEAR(hs.s, c.saturation, 64) << c.name;
    }
}

TEST(ColourSpacesTest, XfHStoUV)
{
    EXPECT_EQ(XfHStoUV({Degrees(68.5), 0x1000000}), _POINT_UV_VALUE[1]);
    EXPECT_EQ(XfHStoUV({Degrees(68.5), 0}), Arc_);
    // A full turn is hue 0, so that a hue fader at its top stays red.
    EXPECT_EQ(XfHStoUV({0x1000000, 0x1000000}), XfHStoUV({0, 0x1000000}));
    EXPECT_EQ(XfHStoUV({0, 0x1000000}), _POINT_UV_VALUE[0]);
    // Negative hues wrap: -0x400000 is -90 degrees and equals 270 degrees, 0xC00000.
    EXPECT_EQ(XfHStoUV({-0x400000, 0x800000}), XfHStoUV({0xC00000, 0x800000}));
}

TEST(ColourSpacesTest, HueAndSaturationRoundTripThroughUV)
{
    int worstHue = 0, worstSaturation = 0;
    for (int h = 0; h < 0x1000000; h += 0x1000000 / 97)
        for (int s = 0x100000; s <= 0x1000000; s += 0x100000) {
            XfHS const back = UVtoXfHS(XfHStoUV({h, s}), Arc_);
            int dh = std::abs(back.h - h);
            // Takes the shorter way round the circle; a hue of 0 that comes back as 0xFFFFFF is 1
            // unit off, not a full turn.
            dh = std::min(dh, 0x1000000 - dh);
            worstHue = std::max(worstHue, dh);
            worstSaturation = std::max(worstSaturation, std::abs(back.s - s));
        }
    // Within a hundredth of a degree and 1/10000 of saturation.
    EXPECT_LT(worstHue, 0x1000000 / 36000);
    EXPECT_LT(worstSaturation, 0x1000000 / 10000);
}

// The two hue scales differ only in where the corner colours lie: yellow is at 60 degrees in one
// and 68.5 in the other, green at 120 and 117.9. Saturation passes through unchanged.
TEST(ColourSpacesTest, HueRemapping)
{
    EXPECT_EQ(SymHStoXfHS({Degrees(60), 123}), (XfHS{Degrees(68.5), 123}));
    EXPECT_EQ(XfHStoSymHS({Degrees(117.9), 5}), (SymHS{Degrees(120), 5}));
    // Stepping by 1/61 of a turn visits hues between the breakpoints as well, where both maps
    // interpolate; 8 units allow for rounding on the two passes.
    for (int h = 0; h < 0x1000000; h += 0x1000000 / 61)
        EXPECT_NEAR(XfHStoSymHS(XfHS{SymHStoXfHS({h, 0}).h, 0}).h, h, 8) << h;
}

// RGB channels are full at 0xFFFFFF while saturation is full at 0x1000000. Truncation between the
// two scales explains results one below the round value, as in the pale red row.
TEST(ColourSpacesTest, XfHStoRGB)
{
    struct Case {
        char const* name;
        XfHS hs;
        RGB rgb;
    };
    std::vector<Case> const cases = {
        {"red", {0, 0x1000000}, {0xFFFFFF, 0, 0}},
        {"white", {0, 0}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"a full turn is red", {0x1000000, 0x1000000}, {0xFFFFFF, 0, 0}},
        {"yellow", {Degrees(68.5), 0x1000000}, {0xFFFFFF, 0xFFFFFF, 0}},
        {"pale red", {0, 0x800000}, {0xFFFFFE, 0x7FFFFF, 0x7FFFFF}},
        {"oversaturated clamps", {0, 0x3000000}, {0xFFFFFF, 0, 0}},
    };
    for (Case const& c : cases) {
        RGB const rgb = XfHStoRGB(c.hs);
        // Channels are printed in hex, to be read against the table.
        EXPECT_EQ(rgb, c.rgb) << c.name << ": " << std::hex << rgb.r << ' ' << rgb.g << ' ' << rgb.b;
    }
    EXPECT_EQ(SymHStoRGB({Degrees(120), 0x1000000}), (RGB{0, 0xFFFFFF, 0}));
}

TEST(ColourSpacesTest, RGBtoXfHS)
{
    // Saturation comes back one unit short of full because it is derived from channels that end at
    // 0xFFFFFF.
    EXPECT_EQ(RGBtoXfHS({0xFFFFFF, 0xFFFFFF, 0}), (XfHS{0x30B60B, 0xFFFFFF}));
    // No hue: grey and black.
    EXPECT_EQ(RGBtoXfHS({0x800000, 0x800000, 0x800000}), (XfHS{0, 0}));
    EXPECT_EQ(RGBtoXfHS({0, 0, 0}), (XfHS{0, 0}));

    // The primaries and secondaries come back through the corner mix.
    for (RGB const corner : {RGB{0xFFFFFF, 0, 0}, RGB{0xFFFFFF, 0xFFFFFF, 0}, RGB{0, 0xFFFFFF, 0},
                             RGB{0, 0xFFFFFF, 0xFFFFFF}, RGB{0, 0, 0xFFFFFF}, RGB{0xFFFFFF, 0, 0xFFFFFF}}) {
        XfHS const hs = RGBtoXfHS(corner);
        RGB const back = XfHStoRGB(hs);
        EXPECT_NEAR(back.r, corner.r, 0x40) << hs.h;
        EXPECT_NEAR(back.g, corner.g, 0x40) << hs.h;
        EXPECT_NEAR(back.b, corner.b, 0x40) << hs.h;
    }
}

TEST(ColourSpacesTest, RGBArithmetic)
{
    // Addition neither clamps nor wraps: 0xFFFFFF + 1 gives 0x1000000, and a negative channel
    // subtracts.
    EXPECT_EQ(RGBMathAdd({1, 2, 3}, {0xFFFFFF, 0, -1}), (RGB{0x1000000, 2, 2}));
    // The factor 0x800000 is 0.5, and the half unit left over from 0xFFFFFF is dropped.
    EXPECT_EQ(RGBMathMul({0xFFFFFF, 0x800000, 0}, 0x800000), (RGB{0x7FFFFF, 0x400000, 0}));
    EXPECT_EQ(RGBInterpolate({0xFFFFFF, 0, 0}, {0, 0, 0xFFFFFF}, 0), (RGB{0xFFFFFF, 0, 0}));
}

TEST(ColourSpacesTest, UVdist)
{
    EXPECT_EQ(UVdist({0x123456, 0x234567}, {0x123456, 0x234567}), 0u);
    // Sides of 0.3 and 0.4 give 0.5, or 0x800000; the result is three units less through
    // truncation.
    EXPECT_EQ(UVdist({0, 0}, {0x4CCCCC, 0x666666}), 0x7FFFFDu);
    EXPECT_EQ(UVdist({0x4CCCCC, 0x666666}, {0, 0}), 0x7FFFFDu);
    // The root of the truncated sum of squares, by the table, against the
    // exact root of the same sum.
    for (int du = 1; du < 0xA00000; du = du * 3 + 7)
        for (int dv : {0, 5, 0x1234, 0x80000, 0x7FFFFF}) {
            double const squares = double(SMulSIRes24(du, du)) + double(SMulSIRes24(dv, dv));
            // The sum has 24 fraction bits, so its root has 12; multiplying by 4096 restores 24.
            double const exact = std::sqrt(squares) * 4096;
            EXPECT_NEAR(UVdist({0x100000, 0x200000}, {0x100000 + du, 0x200000 - dv}), exact, exact * 1e-4 + 2)
                << du << ' ' << dv;
        }
}

// Two bits name the dropped smallest component and seven bits hold each of the other two. A
// component keeps its top bits, so 0x800000 is stored as 64 and decodes as 64/127, or 0x810203.
// The dropped one decodes as 0 even if it wasn't, like the y of 0x10000 below.
TEST(ColourSpacesTest, CMYCompactPacking)
{
    struct Case {
        char const* name;
        CMY cmy;
        std::uint16_t stored;
        CMY decoded;
    };
    std::vector<Case> const cases = {
        {"ties drop c", {0x800000, 0x800000, 0x800000}, 0x2040, {0, 0x810203, 0x810203}},
        // 127 decodes one below full scale: the factor is the truncated quotient.
        {"m smallest", {0xFFFFFF, 0, 0xFFFFFF}, 0x7FFF, {0xFFFFFE, 0, 0xFFFFFE}},
        {"y smallest", {0xFFFFFF, 0x20000, 0x10000}, 0xBF81, {0xFFFFFE, 0x20408, 0}},
        {"1.0 wraps to 0", {0, 0x1000000, 0}, 0x0000, {0, 0, 0}},
        {"black", {0, 0, 0}, 0x0000, {0, 0, 0}},
    };
    for (Case const& c : cases) {
        CMYCompact const compact = CMYtoCMYCompact(c.cmy);
        EXPECT_EQ(compact.storedValue, c.stored) << c.name;
        EXPECT_EQ(CMYCompacttoCMY(compact), c.decoded) << c.name;
        EXPECT_EQ(compact.GetM(), c.decoded.m) << c.name;
    }
    CMYCompact all;
    // Both top bits set name no component, and such a value decodes to black.
    all.storedValue = 0xFFFF;
    EXPECT_EQ(all.ConvertToCMY(), (CMY{0, 0, 0}));
    EXPECT_EQ(CMYCompact().storedValue, 0);
}

// Each coordinate is one byte covering 0 to 0.6375 (0xA33333), which makes a step 0.0025.
TEST(ColourSpacesTest, UVCompactRoundTrip)
{
    UVCompact const red(_POINT_UV_VALUE[0]);
    EXPECT_EQ(red.bytes[0], 252);
    EXPECT_EQ(red.bytes[1], 203);
    EXPECT_EQ(UVCompact(UV{0xA33333, 0}).GetU(), 0xA33333);
    for (int value = 0; value < 0xA33333; value += 0x10101) {
        UV const back = UVCompacttoUV(UVtoUVCompact({value, value}));
        // Packing rounds down, so a value never comes back larger than it went in.
        EXPECT_LE(back.u, value);
        EXPECT_GE(back.u, value - 0xA3D8) << value; // one step: 0.6375 / 255
        EXPECT_EQ(back.v, back.u);
    }
}

// Channels 1 to 15 are valid; 0 and both neighbours of the range are not.
TEST(ColourSpacesTest, ChannelValidity)
{
    for (auto [value, valid] :
         std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {15, true}, {16, false}, {-1, false}})
        EXPECT_EQ(IsValid(static_cast<ColourChannel>(value)), valid) << value;
}

TEST(ColourSpacesTest, Registrations)
{
    // The null pointer only selects the type, since there is no object to ask.
    EXPECT_EQ(get_type_code<UV>(nullptr), 374u);
    EXPECT_EQ(get_type_code<RGB>(nullptr), 379u);
    EXPECT_EQ(get_type_code<WhitePoint>(nullptr), 903u);
    EXPECT_EQ(get_type_code<ColourChannel>(nullptr), 1520u);
}

} // namespace
