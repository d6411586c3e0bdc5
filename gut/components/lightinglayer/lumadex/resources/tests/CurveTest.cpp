#include "lightinglayer/lumadex/resources/lumadex_curve.h"

#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Lumadex::Coord;
using Lumadex::CoordEl;
using Lumadex::Curve;
using Lumadex::CurveSeg;
using Lumadex::CurveSegLine;
using Lumadex::CurveSegQuarterSine;

constexpr xtti::type_code UncopiedCode = 60740;
constexpr xtti::type_code UnregisteredCode = 60741;

// A segment whose type registers no copy constructor, and one whose type
// is not registered at all.
struct UncopiedSeg : CurveSegLine {
    xtti::type_code GetTypeCode_private() const override { return UncopiedCode; }
    static xtti::member_map const member_list;
};
struct UnregisteredSeg : CurveSegLine {
    xtti::type_code GetTypeCode_private() const override { return UnregisteredCode; }
};

} // namespace

xtti::member_map const UncopiedSeg::member_list =
    XTTI_MEMBERS(UncopiedSeg, XTTI_BASE(CurveSegLine, CurveSegLine::TypeCode, 1, L"CurveSegLine"));
XTTI_CLASS(lumadex_test_UncopiedSeg, UncopiedSeg, UncopiedCode, "lumadex_test::UncopiedSeg", UncopiedSeg::member_list);

namespace {

// The points a segment yields from `start` with n points, then its value
// once they are spent.
std::vector<std::int32_t> Points(CurveSeg* segment, std::int32_t start, int n)
{
    Curve curve;
    curve.Add(new CurveSegLine(0, start)).Add(segment);
    auto point = segment->begin(n);
    std::vector<std::int32_t> values;
    for (; *point; ++*point)
        values.push_back(**point);
    values.push_back(**point);
    return values;
}

std::vector<Coord> Ends(Curve const& curve)
{
    std::vector<Coord> ends;
    for (CurveSeg const& segment : curve.curveSegList)
        ends.push_back(segment.GetEndPoint());
    return ends;
}

TEST(CurveTest, PointIteratorsYieldTheirPointsAndThenTheEndValue)
{
    struct Case {
        char const* what;
        CurveSeg* segment;
        std::int32_t start;
        int n;
        std::vector<std::int32_t> values;
    } const cases[] = {
        {"rising line", new CurveSegLine(65536, 65536), 0, 3, {0, 21845, 43690, 65536}},
        {"falling line", new CurveSegLine(65536, -65536), 0, 3, {0, -21845, -43690, -65536}},
        // The difference times the index passes 32 bits.
        {"wide line", new CurveSegLine(65536, 0x7FFFFFFF), -0x7FFFFFFF, 2, {-0x7FFFFFFF, 0, 0x7FFFFFFF}},
        {"rising sine above", new CurveSegQuarterSine(65536, 65536, true), 0, 4, {0, 25079, 46340, 60547, 65536}},
        {"rising sine below", new CurveSegQuarterSine(65536, 65536, false), 0, 4, {0, 4989, 19196, 40457, 65536}},
        {"falling sine above", new CurveSegQuarterSine(65536, 0, true), 65536, 4, {65536, 60547, 46340, 25079, 0}},
        {"falling sine below", new CurveSegQuarterSine(65536, 0, false), 65536, 4, {65536, 40457, 19196, 4989, 0}},
        {"flat sine", new CurveSegQuarterSine(65536, 500, true), 500, 3, {500, 500, 500, 500}},
        {"flat sine below", new CurveSegQuarterSine(65536, -7, false), -7, 2, {-7, -7, -7}},
        // A vertical jump: no point, the end value read at once.
        {"jump line", new CurveSegLine(0, 65536), 0, 0, {65536}},
        {"jump sine", new CurveSegQuarterSine(0, -65536, true), 0, 0, {-65536}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Points(c.segment, c.start, c.n), c.values);
    }
}

TEST(CurveTest, TheBuiltInShapesRunFromZeroToOneInXWithTheirSegments)
{
    struct Shape {
        char const* name;
        Lumadex::CurveGenerator generator;
        unsigned int segments;
        Coord start;
        Coord end;
    } const shapes[] = {
        {"start", &Lumadex::_CreateStartCurve, 2, {0, 65536}, {65536, 65536}},
        {"linear", &Lumadex::_CreateLinearCurve, 2, {0, 0}, {65536, 65536}},
        {"end", &Lumadex::_CreateEndCurve, 2, {0, 0}, {65536, 0}},
        {"over", &Lumadex::_CreateOverCurve, 3, {0, 0}, {65536, 65536}},
        {"under", &Lumadex::_CreateUnderCurve, 3, {0, 0}, {65536, 65536}},
        {"damped", &Lumadex::_CreateDampedCurve, 3, {0, 0}, {65536, 65536}},
        {"brake", &Lumadex::_CreateBrakeCurve, 2, {0, 0}, {65536, 65536}},
        {"speedup", &Lumadex::_CreateSpeedupCurve, 2, {0, 0}, {65536, 65536}},
        {"shake", &Lumadex::_CreateShakeCurve, 17, {0, 0}, {65536, 65536}},
        {"sine", &Lumadex::_CreateSineCurve, 5, {0, 0}, {65536, 0}},
        {"tangent", &Lumadex::_CreateTangentCurve, 5, {0, 0}, {65536, 0}},
        {"step", &Lumadex::_CreateStepCurve, 5, {0, 0}, {65536, -65536}},
        {"saw tooth", &Lumadex::_CreateSawToothCurve, 4, {0, 0}, {65536, 0}},
        {"ramp", &Lumadex::_CreateRampCurve, 2, {0, -65536}, {65536, 65536}},
        {"inverse ramp", &Lumadex::_CreateInvRampCurve, 2, {0, 65536}, {65536, -65536}},
        {"mark on", &Lumadex::_CreateMarkOnCurve, 5, {0, 0}, {65536, 0}},
        {"mark off", &Lumadex::_CreateMarkOffCurve, 5, {0, 0}, {65536, 0}},
        {"spiral", &Lumadex::_CreateSpiralCurve, 17, {0, 0}, {65536, 0}},
        {"random 1", &Lumadex::_CreateRand1Curve, 18, {0, 0}, {65536, 0}},
        {"random 2", &Lumadex::_CreateRand2Curve, 18, {0, 0}, {65536, 0}},
        {"random 3", &Lumadex::_CreateRand3Curve, 18, {0, 0}, {65536, 0}},
    };
    for (Shape const& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::unique_ptr<Curve> const curve(shape.generator());
        std::vector<Coord> const ends = Ends(*curve);
        ASSERT_EQ(ends.size(), shape.segments);
        EXPECT_EQ(ends.front(), shape.start);
        EXPECT_EQ(ends.back(), shape.end);
        for (std::size_t i = 1; i < ends.size(); ++i)
            EXPECT_LE(ends[i - 1].x.data, ends[i].x.data) << i;
        EXPECT_TRUE(curve->zoneset.none());
    }

    // The points that set shapes apart.
    std::unique_ptr<Curve> const over(Lumadex::_CreateOverCurve());
    EXPECT_EQ(Ends(*over)[1], (Coord{49152, 98304}));
    std::unique_ptr<Curve> const spiral(Lumadex::_CreateSpiralCurve());
    EXPECT_EQ(Ends(*spiral)[4], (Coord{16384, -16}));
    EXPECT_EQ(spiral->curveSegList.front().GetTypeCode_private(), CurveSegQuarterSine::TypeCode);
    std::unique_ptr<Curve> const random(Lumadex::_CreateRand1Curve());
    std::vector<Coord> const points = Ends(*random);
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(points[k].x.data, 3640 * k);
    std::unique_ptr<Curve> const damped(Lumadex::_CreateDampedCurve());
    auto it = damped->curveSegList.begin();
    ++it;
    EXPECT_FALSE(static_cast<CurveSegQuarterSine const&>(*it).isPositive);
    ++it;
    EXPECT_TRUE(static_cast<CurveSegQuarterSine const&>(*it).isPositive);
}

TEST(CurveTest, ACopyClonesEverySegmentAndSharesNone)
{
    auto* original = Lumadex::_CreateDampedCurve();
    Curve const copy(*original);
    Curve assigned;
    assigned.Add(new CurveSegLine(1, 2));
    assigned = *original;
    Curve& self = assigned;
    assigned = self;
    EXPECT_EQ(Ends(copy), Ends(*original));
    EXPECT_EQ(Ends(assigned), Ends(*original));
    auto mine = copy.curveSegList.begin();
    for (CurveSeg const& theirs : original->curveSegList) {
        EXPECT_NE(&*mine, &theirs);
        EXPECT_EQ(mine->GetTypeCode_private(), theirs.GetTypeCode_private());
        ++mine;
    }
    delete original;
    EXPECT_EQ(Ends(copy)[1], (Coord{32768, 32768}));
    EXPECT_EQ(Ends(assigned)[2], (Coord{65536, 65536}));
}

TEST(CurveTest, CloningNeedsTheSegmentTypesCopyConstructor)
{
    CurveSegQuarterSine const sine(100, 200, true);
    std::unique_ptr<CurveSeg> const clone(sine.Clone());
    ASSERT_EQ(clone->GetTypeCode_private(), CurveSegQuarterSine::TypeCode);
    EXPECT_TRUE(static_cast<CurveSegQuarterSine const&>(*clone).isPositive);
    EXPECT_EQ(clone->GetEndPoint(), (Coord{100, 200}));

    try {
        UncopiedSeg().Clone();
        FAIL() << "cloned";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(std::wstring(e.gwhat()),
                  L"Can't clone type lumadex_test::UncopiedSeg since we are missing CpyCtor func");
    }
    EXPECT_THROW(UnregisteredSeg().Clone(), xtti::unknown);
}

TEST(CurveTest, CoordinatesReadBackAsWritten)
{
    struct Case {
        std::int32_t raw;
        wchar_t const* text;
    } const written[] = {{65536, L"1.000000"}, {98304, L"1.500000"}, {-16, L"-0.000244"}, {0, L"0.000000"}};
    for (Case const& c : written) {
        qor::text_base<wchar_t> t(32);
        t << CoordEl(c.raw);
        EXPECT_EQ(std::wstring(t.c_str()), c.text);
    }
    struct Read {
        wchar_t const* text;
        std::int32_t raw;
        wchar_t const* rest;
    } const read[] = {
        {L"1.5", 98304, L""},       {L"0.055542", 3640, L""},
        {L"-0.000244", -16, L""},   {L"  \t2 x", 131072, L" x"},
        {L"abc", 0, L"abc"},        {L"", 0, L""},
        {L"1e30", 0x7FFFFFFF, L""}, {L"-1e30", -0x7FFFFFFF - 1, L""},
    };
    for (Read const& r : read) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.text)));
        qor::text_base<wchar_t> t(r.text);
        CoordEl c(99);
        t >> c;
        EXPECT_EQ(c.data, r.raw);
        EXPECT_EQ(std::wstring(t.c_str()), r.rest);
    }
    // Every raw value survives its text.
    for (std::int32_t raw = -200000; raw <= 200000; raw += 7) {
        qor::text_base<wchar_t> t(32);
        t << CoordEl(raw);
        CoordEl back;
        t >> back;
        ASSERT_EQ(back.data, raw);
    }
}

// The list: its count and each segment as an object record under its own
// type code. The tagged form, with its closing tag, goes through the archive
// files below.
TEST(CurveTest, TheSegmentListIsStoredAsObjectRecords)
{
    Curve curve;
    curve.Add(new CurveSegLine(0, 0)).Add(new CurveSegQuarterSine(65536, 65536, true));
    testsupport::ByteStream out;
    xtti::TypeReg(363).save(out, &curve.curveSegList, xtti::TypeReg(363));
    std::vector<std::uint8_t> const& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 0, 2, 0xD7, 0x31, 0x01, 0x69}));
    std::string const all(bytes.begin(), bytes.end());
    EXPECT_NE(all.find(std::string("\xD7\x31\x01\x6A", 4)), std::string::npos);

    // A null record between them reads back as nothing.
    std::vector<std::uint8_t> withNull = bytes;
    withNull[3] = 3;
    std::vector<std::uint8_t> const null{0xD7, 0x31, 0, 0};
    withNull.insert(withNull.begin() + 4, null.begin(), null.end());
    testsupport::ByteStream in(withNull);
    Lumadex::CurveSegList list;
    list.push_back(new CurveSegLine(5, 5));
    xtti::TypeReg(363).load(in, &list, xtti::TypeReg(363));
    EXPECT_TRUE(in.igood());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().GetEndPoint(), (Coord{0, 0}));
    EXPECT_EQ(list.back().GetTypeCode_private(), CurveSegQuarterSine::TypeCode);
}

TEST(CurveTest, ACurveSurvivesBothArchivesAndItsTextIsXml)
{
    testsupport::TempDir const dir;
    std::unique_ptr<Curve> const shake(Lumadex::_CreateSpiralCurve());
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::unique_ptr<Curve> const back = testsupport::ArchiveRoundTrip(dir, *shake, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(Ends(*back), Ends(*shake));
        auto it = back->curveSegList.begin();
        for (CurveSeg const& segment : shake->curveSegList) {
            EXPECT_EQ(it->GetTypeCode_private(), segment.GetTypeCode_private());
            EXPECT_EQ(static_cast<CurveSegQuarterSine const&>(*it).isPositive,
                      static_cast<CurveSegQuarterSine const&>(segment).isPositive);
            ++it;
        }
    }
    std::string const path = dir / "round_trip.xml";
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    }
}

} // namespace
