/*
 * Implements curves as lists of segments that can be sampled, copied and stored. A segment holds
 * only its end point, so sampling takes the start from the segment before it in the list: begin
 * reads both y values and hands them to an iterator, which computes each point from its index.
 * Copying a curve clones its segments, so two curves never share one. In text archives a
 * coordinate is written as a decimal number, and the two stream operators are matched so that it
 * reads back to the same raw value.
 */
#include "lightinglayer/lumadex/resources/lumadex_curve.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/qorlib/file_stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>

namespace Lumadex {

namespace {

// A quarter of a sine period, the angle a WaveIterator covers from its first point to its end.
constexpr double half_pi = 1.5707963267948966;

// The most characters a coordinate's text takes: sign, digits, point and
// exponent of any double.
constexpr unsigned coord_text_chars = 64;

} // namespace

// Indexed by Curve::TableKind, so the rows keep the order of that enum. The limits make the
// shifted value fit 16 bits: 131071 >> 1 is 65535, unsigned, for conversion; 131071 >> 2 is 32767
// for crossfade; 65535 >> 1 is 32767 for effect.
Curve::TableFormat const Curve::tableFormatData[3] = {
    {0, 131071, 1},
    {-131072, 131071, 2},
    {-65536, 65535, 1},
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CoordEl const& c)
{
    wchar_t text[coord_text_chars];
    // One raw unit is about 0.000015, so six places are off by at most a thirtieth of a unit and
    // rounding on reading finds the unit again.
    std::swprintf(text, coord_text_chars, L"%f", c.data / 65536.0);
    return t.append(text);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CoordEl& c)
{
    t.eatwhite();
    wchar_t text[coord_text_chars];
    // Takes at most 63 characters, which leaves room for the terminator.
    unsigned const n = std::min(t.length(), coord_text_chars - 1);
    std::wmemcpy(text, t.c_str(), n);
    text[n] = 0;
    wchar_t* end = text;
    double const value = std::wcstod(text, &end);
    // Removes just what was parsed. Without a number, end is still at the start of the text, so
    // nothing is removed and the value is 0.
    t.extract(static_cast<unsigned>(end - text));
    // Rounded, not truncated: a written value's six places give back its
    // raw units exactly (-0.000244 is -16).
    double const raw = std::nearbyint(value * 65536.0);
    // The range is tested before the cast, because converting an out-of-range double to an integer
    // is undefined. Infinity and NaN give 0, while a finite number too large is held at the limit:
    // 40000 would be 2621440000 and becomes 2147483647.
    if (!std::isfinite(value))
        c.data = 0;
    else if (raw >= std::numeric_limits<std::int32_t>::max())
        c.data = std::numeric_limits<std::int32_t>::max();
    else if (raw <= std::numeric_limits<std::int32_t>::min())
        c.data = std::numeric_limits<std::int32_t>::min();
    else
        c.data = static_cast<std::int32_t>(raw);
    return t;
}

void CoordEl::save_text(qor::file_ostream& s) const
{
    qor::text_base<wchar_t> text(coord_text_chars);
    text << *this;
    xtti::save_value_element(s, xtti::TypeReg(TypeCode), text.c_str());
}

void CoordEl::load_text(qor::file_istream& s)
{
    qor::gstring const value = xtti::load_value_element(s, xtti::TypeReg(TypeCode));
    qor::text_base<wchar_t> text(value.c_str());
    text >> *this;
}

CurveSeg* CurveSeg::Clone() const
{
    return static_cast<CurveSeg*>(xtti::clone_object(this, GetTypeCode_private(), TypeCode));
}

// Steps back from this node itself, so the segment must be in a list and have another before it.
Coord CurveSeg::PreviousEndPoint() const
{
    Trap(!is_linked());
    qor::dlist_const_iterator<CurveSeg> it(this);
    --it;
    return it->GetEndPoint();
}

std::int32_t CurveSegLine::LineIterator::operator*() const
{
    // Gives the exact end after the last point and also keeps a count of 0 from reaching the
    // division. From 0 to 65536 with 4 points the values are 0, 16384, 32768 and 49152, then
    // 65536.
    if (m_i >= m_n)
        return m_end;
    // The difference times the index can pass 32 bits.
    return static_cast<std::int32_t>(m_start + (std::int64_t{m_end} - m_start) * m_i / m_n);
}

// The iterator gets copies of the two y values. x plays no part: the points are evenly spaced, and
// the caller picks their number.
std::unique_ptr<CurveSeg::PointIterator> CurveSegLine::begin(int n) const
{
    return std::make_unique<LineIterator>(PreviousEndPoint().y.data, coord.y.data, n);
}

std::int32_t CurveSegQuarterSine::WaveIterator::operator*() const
{
    if (m_i >= m_n)
        return m_end;
    // The height of the arc, taken in floating point because the difference of two 32-bit values
    // can pass 32 bits.
    long double const e = std::fabs(static_cast<long double>(m_end) - m_start);
    long double const angle = static_cast<long double>(m_i) / m_n * half_pi;
    auto const arc = [e](long double theta) {
        return static_cast<std::int64_t>(e * std::sin(static_cast<double>(theta)));
    };
    // The arc starts steep at sin(0) or flat at sin(pi/2), whichever bends it to the wanted side
    // of the chord. Halfway from 0 to 65536 the chord is at 32768; the positive arc gives 0 +
    // 46340, the other 65536 - 46340 = 19196. Equal ends take the second branch with a height of 0
    // and stay constant.
    std::int64_t value;
    if (m_end > m_start)
        value = m_isPositive ? m_start + arc(angle) : m_end - arc(angle + half_pi);
    else
        value = m_isPositive ? m_end + arc(angle + half_pi) : m_start - arc(angle);
    return static_cast<std::int32_t>(value);
}

std::unique_ptr<CurveSeg::PointIterator> CurveSegQuarterSine::begin(int n) const
{
    return std::make_unique<WaveIterator>(PreviousEndPoint().y.data, coord.y.data, n, isPositive);
}

Curve::Curve(Curve const& other) : ShowItem(other)
{
    xtti::owned_list<CurveSegList>::append_copies(curveSegList, other.curveSegList, CurveSeg::TypeCode);
}

Curve& Curve::operator=(Curve const& other)
{
    // Without this test, clearing the list below would empty the source as well.
    if (this == &other)
        return *this;
    ShowItem::operator=(other);
    // append_copies adds to what is there, so the old segments have to go first.
    curveSegList.clear();
    xtti::owned_list<CurveSegList>::append_copies(curveSegList, other.curveSegList, CurveSeg::TypeCode);
    return *this;
}

Comm::SchemaRef Curve::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> Curve::parray;

void CurveLinkControl() {}

xtti::member_map const CoordEl::member_list = XTTI_MEMBERS(CoordEl, XTTI_MEMBER(data, 49, 375));
xtti::member_map const Coord::member_list =
    XTTI_MEMBERS(Coord, XTTI_MEMBER(x, CoordEl::TypeCode, 376), XTTI_MEMBER(y, CoordEl::TypeCode, 377));
// Empty because the end point is stored by the derived segments, each in its own coord.
xtti::member_map const CurveSeg::member_list = XTTI_MEMBERS(CurveSeg);
xtti::member_map const CurveSegLine::member_list = XTTI_MEMBERS(
    CurveSegLine, XTTI_MEMBER(coord, Coord::TypeCode, 378), XTTI_BASE(CurveSeg, CurveSeg::TypeCode, 379, L"CurveSeg"));
xtti::member_map const CurveSegQuarterSine::member_list =
    XTTI_MEMBERS(CurveSegQuarterSine, XTTI_MEMBER(coord, Coord::TypeCode, 380), XTTI_MEMBER(isPositive, 18, 381),
                 XTTI_BASE(CurveSeg, CurveSeg::TypeCode, 382, L"CurveSeg"));
xtti::member_map const Curve::member_list =
    XTTI_MEMBERS(Curve, XTTI_MEMBER(curveSegList, 363, 383), XTTI_BASE(ShowItem, ShowItem::TypeCode, 384, L"ShowItem"));

} // namespace Lumadex

namespace {

// Adapts the member function to the untyped pointer the registration works with; p must point to a
// CoordEl.
void CoordEl_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::CoordEl const*>(p)->save_text(s);
}
void CoordEl_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::CoordEl*>(p)->load_text(s);
}

} // namespace

// Codes and names are shared by every stored show.
XTTI_CLASS(CoordEl, Lumadex::CoordEl, 358, "CoordEl", Lumadex::CoordEl::member_list, user_save_text, user_load_text);
XTTI_CLASS(Coord, Lumadex::Coord, 359, "Coord", Lumadex::Coord::member_list);
XTTI_CLASS(CurveSeg, Lumadex::CurveSeg, 360, "CurveSeg", Lumadex::CurveSeg::member_list);
XTTI_CLASS(CurveSegLine, Lumadex::CurveSegLine, 361, "CurveSegLine", Lumadex::CurveSegLine::member_list, heap);
XTTI_CLASS(CurveSegQuarterSine, Lumadex::CurveSegQuarterSine, 362, "CurveSegQuarterSine",
           Lumadex::CurveSegQuarterSine::member_list, heap);
// 363 must match the type code given for curveSegList in Curve's member map, and 360 is the code
// of the element type, CurveSeg.
XTTI_OWNER_DLIST(CurveSegList, Lumadex::CurveSegList, 363, "qor::owner_dlist<CurveSeg>", 360);
XTTI_CLASS(Curve, Lumadex::Curve, 364, "Curve", Lumadex::Curve::member_list, heap);
