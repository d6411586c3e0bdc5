/*
 * Converts colours between u'v' coordinates, two hue and saturation wheels and RGB, in fixed point
 * with 24 fraction bits, and packs CMY and u'v' values into two bytes. The wheels share one scheme
 * of eleven segments: the same index names a breakpoint in either hue list, a gamut vertex and an
 * RGB corner. Converting a hue therefore means finding its segment and interpolating the same
 * segment in another table. Saturation runs from the white point at 0 to the gamut outline at one,
 * and functions that are given no white point take the one chosen in the database. The
 * registrations at the end tie the types to their stored codes.
 */
#include "lightinglayer/lumadex/abstract/colourspaces.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/glue.h"

#include <algorithm>
#include <cmath>

namespace Lumadex {

namespace {

// Stored as trunc(value * 2^24), as the tables were always written.
constexpr int Res24(double value)
{
    return static_cast<int>(value * 16777216.0);
}
// Angles become fractions of a turn, so Degrees(60) is a sixth of 2^24, cut to 2796202.
constexpr int Degrees(double degrees)
{
    return static_cast<int>(degrees / 360.0 * 16777216.0);
}

// Hue breakpoints of the gamut vertices, closed by a full turn.
constexpr int XfHSHue[12] = {0,
                             Degrees(68.5),
                             Degrees(106.5),
                             Degrees(117.9),
                             Degrees(126.5),
                             Degrees(138.8),
                             Degrees(167.4),
                             Degrees(194.3),
                             Degrees(216.2),
                             Degrees(240.3),
                             Degrees(311.4),
                             Res24One};
constexpr int SymHSHue[12] = {0,
                              Degrees(60),
                              Degrees(105),
                              Degrees(120),
                              Degrees(155),
                              Degrees(170),
                              Degrees(180),
                              Degrees(215),
                              Degrees(225),
                              Degrees(240),
                              Degrees(300),
                              Res24One};

constexpr int Third = 0x555555;
constexpr int TwoThirds = 0xAAAAAA;
// The pure colour at each hue breakpoint. The twelfth breakpoint is the full turn and has no
// entry; readers take the index modulo 11 and land on the first one again.
constexpr RGB Corner[11] = {
    {Res24Full, 0, 0},     {Res24Full, Res24Full, 0}, {0x800000, Res24Full, 0},  {0, Res24Full, 0},
    {0, Res24Full, Third}, {0, Res24Full, TwoThirds}, {0, Res24Full, Res24Full}, {0, TwoThirds, Res24Full},
    {0, Third, Res24Full}, {0, 0, Res24Full},         {Res24Full, 0, Res24Full},
};
constexpr RGB White = {Res24Full, Res24Full, Res24Full};

constexpr UV WhitePoints[2] = {{Res24(0.2), Res24(0.47)}, {Res24(0.252), Res24(0.519)}};

// For values that are not negative: the cast would turn a small negative number into one near
// 256.0. Signed products use SMulSIRes24 instead.
unsigned MulRes24(int a, unsigned b)
{
    return UMulUIRes24(static_cast<unsigned>(a), b);
}

// Hues are turns: 1.0 is the colour of 0.
int WrapHue(int h)
{
    // The mask also brings negative hues into range: -0.25 becomes 0.75, just as 1.25 becomes
    // 0.25.
    return h & (Res24One - 1);
}

unsigned ClampSaturation(int s)
{
    return static_cast<unsigned>(std::clamp(s, 0, Res24One));
}

// The segment of a breakpoint list that holds a wrapped hue (1..11) and the
// position within it.
struct Segment {
    int index;
    unsigned d;
};

// The hue must already be wrapped: it is then below the last entry, which ends the search at index
// 11 at the latest. A hue equal to a breakpoint belongs to the segment that starts there. In
// SymHSHue, 82.5 degrees lies between 60 and 105 and gives index 2 with d at 0.5.
Segment FindSegment(int const (&list)[12], int h)
{
    int i = 1;
    while (h >= list[i])
        ++i;
    return {i, UDivUIRes24(static_cast<unsigned>(h - list[i - 1]), static_cast<unsigned>(list[i] - list[i - 1]))};
}

// Keeps the segment and the position within it and reads them in the other list. From SymHSHue to
// XfHSHue, 30 degrees is halfway through the first segment and becomes 34.25.
int RemapHue(int const (&from)[12], int const (&to)[12], int h)
{
    Segment const at = FindSegment(from, WrapHue(h));
    return static_cast<int>(MulRes24(to[at.index - 1], Res24One - at.d) + MulRes24(to[at.index], at.d));
}

// Mixes the two corners around the hue into a pure colour, then fades it from white by the
// saturation.
RGB MixCorners(int const (&list)[12], int h, int s)
{
    Segment const at = FindSegment(list, WrapHue(h));
    RGB const pure = RGBInterpolate(Corner[(at.index - 1) % 11], Corner[at.index % 11], at.d);
    return RGBInterpolate(White, pure, ClampSaturation(s));
}

// One edge of the gamut outline: the saturation and hue of the crossing of
// the ray from the white through the colour, when the edge holds it.
bool CrossEdge(int i, UV const& colour, UV const& white, XfHS& result)
{
    UV const& p0 = _POINT_UV_VALUE[i];
    UV const& p1 = _POINT_UV_VALUE[(i + 1) % 11];
    // Everything is measured from the edge's first vertex, so that the products below are the
    // parts of cross products between the edge, the colour and the white.
    UV const w{white.u - p0.u, white.v - p0.v};
    UV const c{colour.u - p0.u, colour.v - p0.v};
    UV const e{p1.u - p0.u, p1.v - p0.v};
    int const h = SMulSIRes24(w.v, c.u), l = SMulSIRes24(c.v, w.u), m = SMulSIRes24(w.v, e.u);
    int const o = SMulSIRes24(e.v, c.u), r = SMulSIRes24(c.v, e.u), t = SMulSIRes24(e.v, w.u);
    std::int64_t const denominator = std::int64_t{m} + o - r - t;
    std::int64_t const sideways = std::int64_t{m} - t;
    // The first is zero when the ray runs parallel to the edge, or when the colour is the white
    // point and there is no ray. The second is zero when the white lies on the edge's line.
    // Neither gives a crossing, and both are divisors below.
    if (denominator == 0 || sideways == 0)
        return false;
    // How far along the edge the ray crosses it, from 0 at the first vertex to one at the second.
    std::int64_t const q = ((std::int64_t{h} - l) << 24) / denominator;
    // The colour's distance from the edge as a share of the white's distance. It is one at the
    // white, 0 on the edge and negative beyond it, so a colour halfway out gives 0.5 and a
    // saturation of 0.5.
    std::int64_t const z = std::clamp<std::int64_t>(((std::int64_t{r} - o) << 24) / sideways, -INT32_MAX, INT32_MAX);
    std::int64_t const saturation = Res24One - z;
    // A negative saturation means the colour lies further from the edge than the white does, so
    // the ray points away and the crossing is behind it. Both ends of the edge count as part of
    // it, leaving no gap between neighbours.
    if (saturation < 0 || q < 0 || q > Res24One)
        return false;
    unsigned const fraction = static_cast<unsigned>(q);
    result.h = static_cast<int>(MulRes24(XfHSHue[i], Res24One - fraction) + MulRes24(XfHSHue[i + 1], fraction));
    // Colours outside the outline reach more than one here and are held at full saturation.
    result.s = static_cast<int>(std::min<std::int64_t>(saturation, Res24One));
    return true;
}

} // namespace

// Listed in the order of XfHSHue, vertex i at hue entry i, with the last edge running back to
// vertex 0. The coordinates must not be negative, since XfHStoUV multiplies them unsigned.
UV const _POINT_UV_VALUE[11] = {
    {Res24(0.63), Res24(0.51)}, {Res24(0.27), Res24(0.565)},  {Res24(0.07), Res24(0.592)}, {Res24(0.01), Res24(0.585)},
    {Res24(0.0), Res24(0.54)},  {Res24(0.005), Res24(0.475)}, {Res24(0.05), Res24(0.33)},  {Res24(0.11), Res24(0.2)},
    {Res24(0.17), Res24(0.1)},  {Res24(0.25), Res24(0.0)},    {Res24(0.48), Res24(0.3)},
};

// Anything other than Tungsten gets the arc white, so a bad stored choice cannot index past the
// table.
UV GetWhitePoint(WhitePoint point)
{
    return WhitePoints[point == Tungsten ? Tungsten : Arc];
}

// The choice is object 1 of the database's array 0. With no database, no such array or object, or
// an object of another type, the arc white is used. It is looked up on every call, so a changed
// choice takes effect at the next conversion.
UV GetWhitePoint()
{
    if (!Database::IsSet())
        return GetWhitePoint(Arc);
    Comm::ArrayRef const root = Database::Get()->GetArray(0);
    if (!root)
        return GetWhitePoint(Arc);
    Comm::ObjectRef<Comm::Object> const object = root->GetObject(1, throw_off);
    auto const* choice = dynamic_cast<WhitePointChoice const*>(object.get());
    return GetWhitePoint(choice ? choice->choice : Arc);
}

// Tries the edges in order and takes the first that the ray crosses. The white point itself
// crosses none and comes back as hue 0 with saturation 0.
XfHS UVtoXfHS(UV const& colour, UV const& white)
{
    XfHS result;
    for (int i = 0; i < 11; ++i)
        if (CrossEdge(i, colour, white, result))
            return result;
    return {0, 0};
}

XfHS UVtoXfHS(UV const& colour, WhitePoint white)
{
    return UVtoXfHS(colour, GetWhitePoint(white));
}

XfHS UVtoXfHS(UV const& colour)
{
    return UVtoXfHS(colour, GetWhitePoint());
}

// The way back from UVtoXfHS: finds the outline point for the hue, then moves from the white
// towards it by the saturation. Hue 0 at half saturation with the arc white lies midway between
// (0.63, 0.51) and (0.2, 0.47), at (0.415, 0.49). The white comes from the database, so the round
// trip holds only if the other direction used the same one.
UV XfHStoUV(XfHS const& hs)
{
    Segment const at = FindSegment(XfHSHue, WrapHue(hs.h));
    UV const& from = _POINT_UV_VALUE[(at.index - 1) % 11];
    UV const& to = _POINT_UV_VALUE[at.index % 11];
    unsigned const rest = Res24One - at.d;
    unsigned const s = ClampSaturation(hs.s);
    UV const white = GetWhitePoint();
    unsigned const rimU = MulRes24(from.u, rest) + MulRes24(to.u, at.d);
    unsigned const rimV = MulRes24(from.v, rest) + MulRes24(to.v, at.d);
    return {static_cast<int>(UMulUIRes24(rimU, s) + MulRes24(white.u, Res24One - s)),
            static_cast<int>(UMulUIRes24(rimV, s) + MulRes24(white.v, Res24One - s))};
}

// Only the hue is remapped between the two wheels; the saturation passes through as it is.
XfHS SymHStoXfHS(SymHS const& hs)
{
    return {RemapHue(SymHSHue, XfHSHue, hs.h), hs.s};
}

SymHS XfHStoSymHS(XfHS const& hs)
{
    return {RemapHue(XfHSHue, SymHSHue, hs.h), hs.s};
}

RGB SymHStoRGB(SymHS const& hs)
{
    return MixCorners(SymHSHue, hs.h, hs.s);
}

RGB XfHStoRGB(XfHS const& hs)
{
    return MixCorners(XfHSHue, hs.h, hs.s);
}

// Takes the hue as the angle between the colour and red, and the saturation from the smallest
// share of the sum. Full red and green give num 0.25 and den 0.5, so 60 degrees, which SymHStoXfHS
// turns into 68.5.
XfHS RGBtoXfHS(RGB const& rgb)
{
    // Summed in 64 bits so that three large components cannot overflow. Black has no shares to
    // divide and returns as hue 0, saturation 0.
    std::int64_t const sum = std::int64_t{rgb.r} + rgb.g + rgb.b;
    if (sum <= 0)
        return {0, 0};
    long double const r = rgb.r / static_cast<long double>(sum);
    long double const g = rgb.g / static_cast<long double>(sum);
    long double const b = rgb.b / static_cast<long double>(sum);
    long double const num = ((r - g) + (r - b)) * 0.5L;
    long double const den = std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
    // Written as a negation so that a root that is not a number ends up here too.
    if (!(den > 0))
        return {0, 0}; // a grey has no hue
    // Rounding can push the quotient slightly past 1, where acos has no result.
    long double const theta = std::acos(std::clamp(num / den, -1.0L, 1.0L));
    long double const pi = 3.141592653589793, twoPi = 6.283185307179586;
    // The arc cosine covers only half the circle; more blue than green means the other half.
    long double const turn = g >= b ? theta : twoPi - theta;
    int const hue = static_cast<int>(turn * 180 / pi * 46603.378L);
    int const sat = static_cast<int>((1 - 3 * std::min({r, g, b})) * 16777215);
    return SymHStoXfHS({hue, sat});
}

// Does not limit the sums; RGBInterpolate stays in range because its two weights add up to one.
RGB RGBMathAdd(RGB const& a, RGB const& b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

RGB RGBMathMul(RGB const& a, unsigned int k)
{
    return {static_cast<int>(MulRes24(a.r, k)), static_cast<int>(MulRes24(a.g, k)), static_cast<int>(MulRes24(a.b, k))};
}

// t runs from 0 for a to Res24One for b. A larger t would wrap the unsigned difference.
RGB RGBInterpolate(RGB const& a, RGB const& b, unsigned int t)
{
    return RGBMathAdd(RGBMathMul(a, Res24One - t), RGBMathMul(b, t));
}

unsigned int SqrtRes24(unsigned int value)
{
    // Zero has no bit to shift up, so the loop below would not end.
    if (value == 0)
        return 0;
    int k = 0;
    // Each step multiplies the value by 4 and so its root by 2, which the final shift by k undoes.
    // The value 1.0 takes three steps to 64.0, whose root 8.0 is then halved three times to 1.0.
    for (; value < 0x40000000u; value <<= 2)
        ++k;
    // After the loop the top byte is 64 to 255, giving table entries 0 to 191. The low 24 bits
    // interpolate between entries through the slope table.
    unsigned const i = (value >> 24) - 64;
    return (_sqrt_lut[i] + UMulUIRes24(_dsqrt_lut[i], value & 0xFFFFFFu)) >> k;
}

// The straight distance in the u'v' plane: differences of 0.03 and 0.04 give 0.05.
unsigned int UVdist(UV const& a, UV const& b)
{
    int const du = b.u - a.u, dv = b.v - a.v;
    return SqrtRes24(static_cast<unsigned>(SMulSIRes24(du, du)) + static_cast<unsigned>(SMulSIRes24(dv, dv)));
}

namespace {

constexpr unsigned FieldDecode = 16909319; // 0xFFFFFF / 0xFE0000, so that 127 decodes to 0xFFFFFF

// Keeps the top 7 of 24 bits. The value must stay below 1.0, because 0x1000000 would wrap to field
// 0.
std::uint16_t Field(int v)
{
    return static_cast<std::uint16_t>((v >> 17) & 0x7F);
}

// The scaling stretches the fields over the full range, so 0.5 is stored as field 64 and comes
// back as about 0.504.
int Decode(unsigned field)
{
    return static_cast<int>(UMulUIRes24(field << 17, FieldDecode));
}

} // namespace

// Stores the two larger components in 7 bits each and drops the smallest, which reads back as 0.
// The top two bits tell which one was dropped: 0 for c, 1 for m, 2 for y, with ties going to the
// earlier. For c 0.5, m 0 and y 0.25 the word is 0x4000 | 64 << 7 | 32 = 0x6020.
void CMYCompact::Set(int c, int m, int y)
{
    if (c <= m && c <= y)
        storedValue = static_cast<std::uint16_t>(0x0000 | Field(m) << 7 | Field(y));
    else if (m <= y && m <= c)
        storedValue = static_cast<std::uint16_t>(0x4000 | Field(c) << 7 | Field(y));
    else
        storedValue = static_cast<std::uint16_t>(0x8000 | Field(c) << 7 | Field(m));
}

CMY CMYCompact::ConvertToCMY() const
{
    return {GetC(), GetM(), GetY()};
}

// When c is kept it is in the upper field under either tag. Tag 3 is not produced by Set and reads
// as 0 in all three getters.
int CMYCompact::GetC() const
{
    unsigned const tag = storedValue >> 14;
    return tag == 1 || tag == 2 ? Decode(storedValue >> 7 & 0x7F) : 0;
}

// The field depends on the tag: m is the upper one when c was dropped and the lower one when y
// was.
int CMYCompact::GetM() const
{
    unsigned const tag = storedValue >> 14;
    if (tag == 0)
        return Decode(storedValue >> 7 & 0x7F);
    return tag == 2 ? Decode(storedValue & 0x7F) : 0;
}

int CMYCompact::GetY() const
{
    unsigned const tag = storedValue >> 14;
    return tag == 0 || tag == 1 ? Decode(storedValue & 0x7F) : 0;
}

namespace {

constexpr unsigned CompactRange = 0xA33333; // 0.6375, byte 255

// Divides the range into 255 steps of 0.0025 and cuts off the rest, so 0.321 becomes byte 128 and
// reads back as 0.32. The value must lie between 0 and CompactRange, since the mask wraps larger
// ones instead of limiting them.
std::uint8_t CompactByte(int value)
{
    return static_cast<std::uint8_t>(
        (UMulUIRes24(UDivUIRes24(static_cast<unsigned>(value), CompactRange), 0xFF000000u) >> 24) & 0xFF);
}

// Byte 255 shifted by 24 still fits 32 bits, and dividing by 255 makes it exactly one, which
// returns CompactRange itself.
int ExpandByte(std::uint8_t byte)
{
    return static_cast<int>(UMulUIRes24((unsigned{byte} << 24) / 255, CompactRange));
}

} // namespace

UVCompact::UVCompact(UV const& uv) : bytes{CompactByte(uv.u), CompactByte(uv.v)} {}

int UVCompact::GetU() const
{
    return ExpandByte(bytes[0]);
}

int UVCompact::GetV() const
{
    return ExpandByte(bytes[1]);
}

CMYCompact CMYtoCMYCompact(CMY const& cmy)
{
    return CMYCompact(cmy);
}

CMY CMYCompacttoCMY(CMYCompact const& compact)
{
    return compact.ConvertToCMY();
}

UVCompact UVtoUVCompact(UV const& uv)
{
    return UVCompact(uv);
}

UV UVCompacttoUV(UVCompact const& compact)
{
    return {compact.GetU(), compact.GetV()};
}

xtti::member_map const UV::member_list = XTTI_MEMBERS(UV, XTTI_MEMBER(u, 21, 395), XTTI_MEMBER(v, 21, 396));
xtti::member_map const CMY::member_list =
    XTTI_MEMBERS(CMY, XTTI_MEMBER(c, 21, 397), XTTI_MEMBER(m, 21, 398), XTTI_MEMBER(y, 21, 399));
// The packed word is stored as it is, so the tags and field positions in Set are part of the
// archive format.
xtti::member_map const CMYCompact::member_list = XTTI_MEMBERS(CMYCompact, XTTI_MEMBER(storedValue, 20, 400));
xtti::member_map const XfHS::member_list = XTTI_MEMBERS(XfHS, XTTI_MEMBER(h, 21, 401), XTTI_MEMBER(s, 21, 402));
xtti::member_map const SymHS::member_list = XTTI_MEMBERS(SymHS, XTTI_MEMBER(h, 21, 403), XTTI_MEMBER(s, 21, 404));
xtti::member_map const RGB::member_list =
    XTTI_MEMBERS(RGB, XTTI_MEMBER(r, 21, 405), XTTI_MEMBER(g, 21, 406), XTTI_MEMBER(b, 21, 407));
// The base is archived along with the choice. This is the object type that GetWhitePoint looks for
// in the database.
xtti::member_map const WhitePointChoice::member_list =
    XTTI_MEMBERS(WhitePointChoice, XTTI_MEMBER(choice, 903, 1705), XTTI_BASE(ShowItem, 5, 1706, L"ShowItem"));

} // namespace Lumadex

// Codes and names are shared by every stored show: never change them.
xtti::typedef_reg Lumadex_GDsires24_reg(372, 21);
xtti::typedef_reg Lumadex_GDuires24_reg(373, 22);
XTTI_CLASS(Lumadex_UV, Lumadex::UV, 374, "UV", Lumadex::UV::member_list, heap);
XTTI_CLASS(Lumadex_CMY, Lumadex::CMY, 375, "CMY", Lumadex::CMY::member_list);
XTTI_CLASS(Lumadex_CMYCompact, Lumadex::CMYCompact, 376, "CMYCompact", Lumadex::CMYCompact::member_list);
XTTI_CLASS(Lumadex_XfHS, Lumadex::XfHS, 377, "XfHS", Lumadex::XfHS::member_list);
XTTI_CLASS(Lumadex_SymHS, Lumadex::SymHS, 378, "SymHS", Lumadex::SymHS::member_list);
XTTI_CLASS(Lumadex_RGB, Lumadex::RGB, 379, "RGB", Lumadex::RGB::member_list, lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_WhitePoint, Lumadex::WhitePoint, 903, "WhitePoint", 0, 0, 0, L"Arc", L"Tungsten");
XTTI_CLASS(Lumadex_WhitePointChoice, Lumadex::WhitePointChoice, 904, "WhitePointChoice",
           Lumadex::WhitePointChoice::member_list, heap);
