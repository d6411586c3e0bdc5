/*
 * Checks the CMY colour matcher from its arithmetic up to its storage. The early tests take the
 * quadratic solver and the quadrilateral lookup on their own; the next ones calibrate a matcher by
 * running a capture against a simulated linear fixture, then compare the forward model, CMY to UV,
 * and the inverse search, UV to CMY, with that fixture and with each other. The last ones copy,
 * archive and look up matchers through the type registry. Colours and fractions are integers with
 * 24 fraction bits, so tolerances are counts of 1/16777216. A grid exists only after CreateLookup
 * has been called until it returns false.
 */
#include "lightinglayer/lumadex/abstract/colourmatcher.h"

#include "lightinglayer/lumadex/abstract/tests/ColourTestFixture.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Lumadex;
using ColourTest::CalibratedMatcher;
using ColourTest::LinearFixture;

// 1.0 with 24 fraction bits; One / 4 is 0.25, or 0x400000.
constexpr int One = 0x1000000;

// Solves a*t*t + b*t + c = 0 for a t from 0 to 1. With a = 0 the equation is linear and its root
// is clamped: b = 1 and c = -1.5 give t = 1.5, returned as One. NoRoot marks the inputs for which
// no t is chosen, among them t*t - t = 0, although 0 and 1 both satisfy it.
TEST(ColourMatcherTest, SolveQuadratic)
{
    struct Case {
        char const* name;
        int a, b, c;
        int root;
        // The linear and vertex cases must be exact; those that need a square root may be off by
        // 0x40, about 4 millionths.
        int tolerance;
    };
    std::vector<Case> const cases = {
        {"nothing to solve", 0, 0, 0, CMYColourMatcher::NoRoot, 0},
        {"a + b = 0 with c = 0", One, -One, 0, CMYColourMatcher::NoRoot, 0},
        {"no t at all", 0, 0, One, CMYColourMatcher::NoRoot, 0},
        {"linear, clamped to 1.0", 0, One, -One - One / 2, One, 0},
        {"linear, clamped to 0", 0, One, One, 0, 0},
        {"linear", 0, One, -One / 4, One / 4, 0},
        {"small linear scaled up", 0, 0x100, -0x40, One / 4, 0},
        {"roots 0.25 and 3 give 0.25", One, -3 * One - One / 4, 3 * One / 4, One / 4, 0x40},
        {"roots -2 and 0.75 give 0.75", One, One + One / 4, -3 * One / 2, 3 * One / 4, 0x40},
        {"complex roots give the vertex", One, -One, One, One / 2, 0},
    };
    // The case name is streamed into the message, since the loop would otherwise not show which
    // row failed.
    for (Case const& c : cases)
        EXPECT_NEAR(CMYColourMatcher::SolveQuadratic(c.a, c.b, c.c), c.root, c.tolerance) << c.name;
}

TEST(ColourMatcherTest, PositionInAQuadrilateral)
{
    // a-b-c-d with b the origin: λ runs toward a, μ toward c.
    UV const a{One / 4, 0}, b{0, 0}, c{0, One / 4}, d{One / 4, One / 4};
    // With a and c each 0.25 from b along one axis, the point (1/16, 3/16) lies at 1/16 / 1/4 =
    // 0.25 toward a and 3/16 / 1/4 = 0.75 toward c.
    UV const pos = CMYColourMatcher::GetPos(a, b, c, d, {One / 16, 3 * One / 16});
    EXPECT_NEAR(pos.u, One / 4, 4);
    EXPECT_NEAR(pos.v, 3 * One / 4, 4);
    EXPECT_TRUE(CMYColourMatcher::InPoly(a, b, c, d, {One / 8, One / 8}));
    EXPECT_FALSE(CMYColourMatcher::InPoly(a, b, c, d, {One / 2, One / 8}));
    // One unit left of the edge from b to c already counts as outside.
    EXPECT_FALSE(CMYColourMatcher::InPoly(a, b, c, d, {-1, One / 8}));

    // A skewed cell: the map forward from the position lands on the point.
    UV const sa{0x50000, 0x8000}, sb{0x10000, 0x2000}, sc{0x18000, 0x70000}, sd{0x60000, 0x58000};
    UV const x{0x30000, 0x30000};
    ASSERT_TRUE(CMYColourMatcher::InPoly(sa, sb, sc, sd, x));
    // In this cell d - a - c + b is not zero (0x8000 in u, -0x1E000 in v), so the two fractions
    // depend on each other and GetPos can't find them by plain division as in the square cell.
    UV const p = CMYColourMatcher::GetPos(sa, sb, sc, sd, x);
    double const l = p.u / double(One), m = p.v / double(One);
    // The bilinear map from fractions to a point, worked in doubles. The pointer to member picks
    // the coordinate, so one lambda serves both u and v.
    auto forward = [&](int UV::*k) {
        return sb.*k + l * (sa.*k - sb.*k) + m * (sc.*k - sb.*k) + l * m * (sd.*k - sa.*k - sc.*k + sb.*k);
    };
    EXPECT_NEAR(forward(&UV::u), x.u, 0x20);
    EXPECT_NEAR(forward(&UV::v), x.v, 0x20);
}

// A matcher that was never given a capture has no readings to work from. Both directions must then
// answer with zeros and not reach for the absent data.
TEST(ColourMatcherTest, WithoutCalibration)
{
    CMYColourMatcher const matcher;
    EXPECT_EQ(matcher.kind, Lumadex::ColourMatcherType_Cmy);
    EXPECT_EQ(matcher.CMYtoUV({One / 2, 0, 0}), (UV{0, 0}));
    EXPECT_EQ(matcher.CMYtoXfHS({One / 2, 0, 0}), (XfHS{0, 0}));
    EXPECT_EQ(matcher.SlowUVtoCMY({0x333333, 0x7851EB}), (CMY{}));
    EXPECT_EQ(matcher.XfHStoCMY({0, One}), (CMY{}));
}

TEST(ColourMatcherTest, ForwardModelFollowsTheReadings)
{
    // Each test builds its own matcher, so those that damage the calibration can't affect the
    // others.
    CMYColourMatcher const matcher = CalibratedMatcher();
    CMYColourCaptureData const& data = *matcher.pCapData;
    EXPECT_EQ(matcher.CMYtoUV({0, 0, 0}), data.whitePoint);
    LinearFixture const fixture;
    // The model drops the smallest component: a grey is the pair of the
    // other two, on side 5 at f = 0.
    EXPECT_EQ(matcher.CMYtoUV({0x800000, 0x800000, 0x800000}), matcher.CMYtoUV({0, 0x800000, 0x800000}));
    // With one component at 0 the fixture is linear along the hexagon, so the
    // model must predict it between readings too.
    struct Case {
        // The rows cover a single filter, a setting below the first saturation level, one off the
        // measured steps, one near the ring and one that was measured itself.
        char const* name;
        CMY cmy;
    };
    std::vector<Case> const cases = {
        {"pure yellow", {0, 0, 0xC00000}},
        {"inside level 0", {0x80000, 0, 0}},
        {"between steps", {0x123456, 0xABCDEF, 0}},
        {"near full", {0xFFFFFF, 0, 0xF00000}},
        {"a calibration point", matcher.GetCMY(6, 3, 5)},
    };
    for (Case const& c : cases) {
        // The fixture is called directly with the same setting, so the model is held against the
        // true colour and not against stored readings.
        UV const predicted = matcher.CMYtoUV(c.cmy), measured = fixture(c.cmy);
        EXPECT_LE(UVdist(predicted, measured), 0x800u) << c.name; // 1/8000 in u'v'
    }
}

// The inverse is tested by going there and back: SlowUVtoCMY finds a setting and CMYtoUV says what
// colour it makes. The settings themselves are compared only at calibration points, where the
// answer must be exact.
TEST(ColourMatcherTest, InverseSearch)
{
    CMYColourMatcher const matcher = CalibratedMatcher();
    CMYColourCaptureData const& data = *matcher.pCapData;
    // The calibration's own white must give no filter at all, not merely a small amount.
    EXPECT_EQ(matcher.SlowUVtoCMY(data.whitePoint), (CMY{}));
    // A reading gives its own setting, exactly.
    for (auto [k, s, j] : std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {3, 2, 7}, {9, 5, 7}, {9, 0, 3}})
        EXPECT_EQ(matcher.SlowUVtoCMY(data.reading[k][s][j]), matcher.GetCMY(k, s, j)) << k << s << j;

    // Anywhere inside the ring the setting found reproduces the colour.
    unsigned worst = 0;
    for (int du = -0x140000; du <= 0x140000; du += 0x20000)
        for (int dv = -0x140000; dv <= 0x140000; dv += 0x20000) {
            // The limit 0x130000 is about 0.074, below the inner radius 0.1 * cos 30 = 0.087 of
            // the outer hexagon. The corners of the square grid are skipped because a point
            // outside the ring is answered by direction only and would not come back to itself.
            if (std::hypot(du, dv) > 0x130000) // inside the ring's inner circle, 0.087
                continue;
            UV const wanted{data.whitePoint.u + du, data.whitePoint.v + dv};
            CMY const cmy = matcher.SlowUVtoCMY(wanted);
            // Only the largest distance is kept, so one bound covers the whole grid: 0x1000 is
            // 1/4096, or about 0.00024 in u'v'.
            worst = std::max(worst, UVdist(matcher.CMYtoUV(cmy), wanted));
        }
    EXPECT_LE(worst, 0x1000u);
}

// A colour beyond the outer ring can't be reached, so the answer is the setting where the ray from
// the white to that colour crosses the ring. Rays start at the show's white, not at the white that
// was measured.
TEST(ColourMatcherTest, OutsideTheRingTheOuterSettingOfItsDirection)
{
    // The show's white (Arc, 0.2 0.47) differs from the calibration's.
    CMYColourMatcher const matcher = CalibratedMatcher();
    UV const white = GetWhitePoint();
    UV const magenta = matcher.pCapData->reading[9][0][0];
    // Far out along the ray from the show's white through the ring's magenta.
    UV const far{white.u + 3 * (magenta.u - white.u), white.v + 3 * (magenta.v - white.v)};
    // Three times the distance to the reading keeps the direction and leaves the ring, so the
    // answer must be that reading's setting to within 0x8000, or 1/512 of full.
    CMY const cmy = matcher.SlowUVtoCMY(far);
    CMY const ring = matcher.GetCMY(9, 0, 0);
    EXPECT_NEAR(cmy.c, ring.c, 0x8000);
    EXPECT_NEAR(cmy.m, ring.m, 0x8000);
    EXPECT_NEAR(cmy.y, ring.y, 0x8000);
    // Between two ring points: a blend of the two.
    UV const next = matcher.pCapData->reading[9][0][1];
    UV const between{(magenta.u + next.u) / 2, (magenta.v + next.v) / 2};
    // The ray through the middle of two neighbouring readings meets the ring between them. Along
    // this stretch c rises from the first setting to the second, so the result must lie strictly
    // between the two.
    CMY const blend = matcher.SlowUVtoCMY({white.u + 2 * (between.u - white.u), white.v + 2 * (between.v - white.v)});
    EXPECT_GT(blend.c, ring.c);
    EXPECT_LT(blend.c, matcher.GetCMY(9, 0, 1).c);
}

// Damaged calibration data must still give a result: the ring search has to end when no segment
// matches, and interpolation must not divide by the width of an empty interval.
TEST(ColourMatcherTest, BrokenCalibrationNeitherStopsNorDivides)
{
    CMYColourMatcher matcher = CalibratedMatcher();
    // An outer ring collapsed to one point encloses no direction.
    for (auto& side : matcher.pCapData->reading[9])
        for (UV& point : side)
            point = {0x400000, 0x800000};
    // With no segment to cross, the search falls back to the first setting of the outer ring.
    EXPECT_EQ(matcher.SlowUVtoCMY({0x100000, 0x100000}), matcher.GetCMY(9, 0, 0));

    // Levels and positions all zero: every fraction is 0.
    std::fill(matcher.pCapData->satPosition.begin(), matcher.pCapData->satPosition.end(), 0u);
    for (auto& side : matcher.pCapData->fracPosition)
        std::fill(side.begin(), side.end(), 0u);
    UV const uv = matcher.CMYtoUV({0x400000, 0x200000, 0});
    // The bound of 0.1875 is wide on purpose. No exact colour is meaningful here, only one that
    // stays near the readings.
    EXPECT_LE(UVdist(uv, matcher.pCapData->whitePoint), 0x300000u);
}

// Copies own their calibration and grid. The test changes one side and looks at the other, for the
// matcher, for the file object that holds it and for the copy functions of the type registry.
TEST(ColourMatcherTest, CopiesAreDeep)
{
    CMYColourMatcher original = CalibratedMatcher();
    int percent = 0;
    // CreateLookup does a part of the work per call and returns true while more remains. The cap
    // of 3000 calls turns a build that never ends into a failed assertion instead of a hang.
    for (int i = 0; i < 3000 && original.CreateLookup(Lookup64, percent); ++i) {
    }
    ASSERT_NE(original.pLookup, nullptr);
    CMYColourMatcher copy(original);
    // Copying must not empty its source, as moving a unique_ptr would.
    ASSERT_NE(original.pLookup, nullptr);
    ASSERT_NE(original.pCapData, nullptr);
    ASSERT_NE(copy.pLookup, nullptr);
    EXPECT_NE(copy.pCapData.get(), original.pCapData.get());
    EXPECT_EQ(*copy.pCapData, *original.pCapData);
    UV const probe{0x380000, 0x7C0000};
    EXPECT_EQ(copy.UVtoCMY(probe), original.UVtoCMY(probe));
    // Writing to the copy shows whether the two share data, which equal contents alone can't.
    copy.pCapData->whitePoint = {};
    EXPECT_NE(original.pCapData->whitePoint, (UV{}));

    // A new calibration drops the grid of the old one and allows a new grid.
    CMYColourCapture capture;
    ColourTest::Measure(capture, LinearFixture{0.22, 0.46, 0.08});
    original.Init(capture);
    EXPECT_EQ(original.pLookup, nullptr);
    // True means that work remains, so the build has started afresh for the new calibration.
    EXPECT_TRUE(original.CreateLookup(Lookup64, percent));

    CMYColourMatcherFile file;
    // A file without a matcher must copy to one without a matcher; the copy may not dereference
    // the null pointer.
    EXPECT_EQ(CMYColourMatcherFile(file).pColMat, nullptr);
    file.pColMat = std::make_unique<CMYColourMatcher>(copy);
    CMYColourMatcherFile const fileCopy(file);
    ASSERT_NE(fileCopy.pColMat, nullptr);
    ASSERT_NE(fileCopy.pColMat->pLookup, nullptr);
    EXPECT_NE(fileCopy.pColMat->pLookup.get(), file.pColMat->pLookup.get());
    EXPECT_EQ(fileCopy.pColMat->UVtoCMY(probe), copy.UVtoCMY(probe));

    // The registry copies the same way: a copy-on-write of the file, or of
    // the pointer alone, leaves the committed matcher whole.
    std::unique_ptr<Comm::Object> const clone(file.Clone());
    // Casting to a reference throws if the clone has another type, so the checks below never run
    // on a wrong object.
    auto const& cloned = dynamic_cast<CMYColourMatcherFile const&>(*clone);
    ASSERT_NE(cloned.pColMat, nullptr);
    EXPECT_NE(cloned.pColMat.get(), file.pColMat.get());
    EXPECT_EQ(cloned.pColMat->UVtoCMY(probe), copy.UVtoCMY(probe));
    xtti::type_reg const& pointer = xtti::TypeReg(847);
    // The registry hands back an untyped pointer to a new holder. Nothing else owns it, so it has
    // to go back through the dtor of the same registration at the end of the test.
    auto* const held = static_cast<std::unique_ptr<CMYColourMatcher>*>(pointer.cpyctor(&file.pColMat, pointer));
    ASSERT_NE(file.pColMat, nullptr);
    ASSERT_NE(*held, nullptr);
    EXPECT_NE(held->get(), file.pColMat.get());
    EXPECT_EQ((*held)->UVtoCMY(probe), copy.UVtoCMY(probe));
    pointer.dtor(held, pointer);
}

// A matcher file keeps its matcher's calibration and grid in archives of
// every kind: the tagged binary form, that of archive version 4 and text.
TEST(ColourMatcherTest, MatcherFilesInArchives)
{
    CMYColourMatcherFile file;
    // The grid is built before saving, so that the archive has to carry both the readings and the
    // grid.
    file.pColMat = std::make_unique<CMYColourMatcher>(CalibratedMatcher());
    int percent = 0;
    for (int i = 0; i < 3000 && file.pColMat->CreateLookup(Lookup64, percent); ++i) {
    }
    CMYColourMatcher const& matcher = *file.pColMat;
    ASSERT_NE(matcher.pLookup, nullptr);
    CMYColourMatcherFile const none;
    xtti::type_reg const& reg = xtti::TypeReg(848);
    testsupport::TempDir dir;
    struct Case {
        char const* name;
        bool text;
        int version;
    } const cases[] = {{"tagged", false, 18}, {"version 4", false, 4}, {"text", true, 18}};
    for (Case const& c : cases) {
        // The two files are written one after the other and must be read back in that order, with
        // the same text setting, because a load starts where the previous one stopped.
        xtti_test::WriteArchive(
            dir, "matchers",
            [&](xtti::xtti_file_ostream& out) {
                xtti_test::SaveAs(out, &file, reg, c.text);
                xtti_test::SaveAs(out, &none, reg, c.text);
            },
            c.text, c.version);
        CMYColourMatcherFile back, empty;
        // This one starts with a matcher so that loading the file without one has to clear it.
        // Starting from null would pass even if the load did nothing.
        empty.pColMat = std::make_unique<CMYColourMatcher>();
        xtti_test::ReadArchive(dir / "matchers", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, c.text);
            xtti_test::LoadAs(in, &empty, reg, c.text);
            EXPECT_TRUE(in.igood()) << c.name;
        });
        ASSERT_NE(back.pColMat, nullptr) << c.name;
        ASSERT_NE(back.pColMat->pCapData, nullptr) << c.name;
        ASSERT_NE(back.pColMat->pLookup, nullptr) << c.name;
        EXPECT_EQ(*back.pColMat->pCapData, *matcher.pCapData) << c.name;
        // The grid is compared entry by entry, and the probes below then check that the loaded
        // matcher also answers from it.
        EXPECT_EQ(back.pColMat->pLookup->lookupData, matcher.pLookup->lookupData) << c.name;
        EXPECT_TRUE(back.pColMat->pLookup->isValid) << c.name;
        EXPECT_EQ(back.pColMat->kind, Lumadex::ColourMatcherType_Cmy);
        for (UV const probe : {UV{0x380000, 0x7C0000}, UV{0x300000, 0x700000}})
            EXPECT_EQ(back.pColMat->UVtoCMY(probe), matcher.UVtoCMY(probe)) << c.name;
        EXPECT_EQ(empty.pColMat, nullptr) << c.name;
    }
}

// Type codes and names identify types in stored data, so a changed number or spelling would break
// the link to what was saved earlier.
TEST(ColourMatcherTest, Registered)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {260, "ColourMatcher"},
        {393, "qor::vector<CMYCompact>"},
        {395, "qor::vector<CMYCompactVector1D>"},
        {396, "CMYCompactVector2D"},
        {397, "LookupSize"},
        {398, "CMYColourMatcherLookup"},
        {399, "qor::ptr<CMYColourMatcherLookup>"},
        {400, "qor::ptr<CMYColourCaptureData>"},
        {401, "CMYColourMatcher"},
        {847, "qor::ptr<CMYColourMatcher>"},
        {848, "CMYColourMatcherFile"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name) << c.code;
    // Code 394 has no registration of its own: it resolves to that of 393.
    EXPECT_EQ(xtti::TypeReg(394).code, 393u);
    CMYColourMatcher const matcher;
    // Asked through a base pointer, the code is still that of the derived class, so it comes from
    // the object and not from the pointer's type.
    EXPECT_EQ(get_type_code(static_cast<ColourMatcher const*>(&matcher)), 401u);
    unsigned offset = 0;
    EXPECT_NE(xtti::find_base(xtti::TypeReg(401), 260, offset), nullptr);
    // A new grid from the registry has no rows, no size of its own and is not valid.
    xtti::type_reg const& grid = xtti::TypeReg(398);
    // Made by the registry, so it is destroyed by the registry too and not with delete.
    auto* const made = static_cast<CMYColourMatcherLookup*>(grid.ctor(grid));
    EXPECT_TRUE(made->lookupData.empty());
    EXPECT_FALSE(made->isValid);
    grid.dtor(made, grid);
}

} // namespace
