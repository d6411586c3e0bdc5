/*
 * Converts between CMY settings and u'v' colours by interpolating over a fixture's measured
 * readings, which form rings of 48 points around the white reading, one ring for each of 10
 * levels. CMYtoUV finds the ring cell holding a setting and blends its four corner readings;
 * SlowUVtoCMY searches the cells for the one enclosing a colour and blends the corner settings,
 * falling back to the outermost ring. Init must supply the calibration first, as conversions
 * without one give zeros. CreateLookup then builds a grid over repeated calls, and UVtoCMY answers
 * from it once it is complete. The grid points back at its matcher, so each copy or move sets that
 * pointer again.
 */
#include "lightinglayer/lumadex/abstract/colourmatcher.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/containers.h"
#include "system/xtti/glue.h"
#include "system/xtti/owned_ptr.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace Lumadex {

namespace {

using Calibration = CMYColourCaptureData;

constexpr int Two = 2 * Res24One;
constexpr int Four = 4 * Res24One;
constexpr int Ninety = 0x5A0000; // degrees with 16 fraction bits

unsigned MatchMul(unsigned a, unsigned b)
{
    return UMulUIRes24(a, b);
}

// A quotient in [0, 1.0]; 0 where calibration data would divide by zero.
unsigned UnitFraction(unsigned offset, unsigned span)
{
    return span == 0 ? 0 : std::min<unsigned>(UDivUIRes24(offset, span), Res24One);
}

// The signed res24 quotient in 64 bits, clamped to the 32-bit range, so that
// a large ratio clamps rather than wraps.
int SignedQuotient(int a, int b)
{
    // The divisor must not be 0; callers rule that out first. A quotient of 1.0 / 1 would be 2^48,
    // which the clamp turns into INT32_MAX.
    std::int64_t const q = (std::int64_t{a} << 24) / b;
    return static_cast<int>(std::clamp<std::int64_t>(q, INT32_MIN, INT32_MAX));
}

int ClampToUnit(int value)
{
    return std::clamp(value, 0, Res24One);
}

// The share t belongs to b and must lie in 0 to 1.0, or the unsigned rest wraps.
UV Blend(UV const& a, UV const& b, unsigned t)
{
    unsigned const rest = Res24One - t;
    return {static_cast<int>(MatchMul(unsigned(a.u), rest) + MatchMul(unsigned(b.u), t)),
            static_cast<int>(MatchMul(unsigned(a.v), rest) + MatchMul(unsigned(b.v), t))};
}

// The weights are taken as given, so callers pass a pair that adds up to 1.0.
CMY Blend(CMY const& a, unsigned wa, CMY const& b, unsigned wb)
{
    return {static_cast<int>(MatchMul(unsigned(a.c), wa) + MatchMul(unsigned(b.c), wb)),
            static_cast<int>(MatchMul(unsigned(a.m), wa) + MatchMul(unsigned(b.m), wb)),
            static_cast<int>(MatchMul(unsigned(a.y), wa) + MatchMul(unsigned(b.y), wb))};
}

// The ring position after (side, step): step 7 of a side leads to step 0 of
// the next.
void NextOnRing(int side, int step, int& nextSide, int& nextStep)
{
    nextStep = (step + 1) % Calibration::Steps;
    // Side 5, step 7 leads to side 0, step 0, which closes the ring of 48 points.
    nextSide = nextStep == 0 ? (side + 1) % Calibration::Sides : side;
}

// The angle of p around the white in degrees with 16 fraction bits, from +u'
// toward +v', by the foundation's arc-sine tables.
int AngleAround(UV const& p, UV const& white)
{
    int const du = p.u - white.u, dv = p.v - white.v;
    unsigned const d = UVdist(p, white);
    if (d == 0)
        return 0;
    unsigned const adu = static_cast<unsigned>(std::abs(du)), adv = static_cast<unsigned>(std::abs(dv));
    // Capping the numerator at d - 1 keeps the ratio below 1, so it fits 32 fraction bits. The top
    // 8 bits pick the table entry and the low 24 interpolate from it.
    auto asin = [d](unsigned numerator) {
        unsigned const ratio = UDivUIRes32(std::min(numerator, d - 1), d);
        unsigned const i = std::min(ratio >> 24, 182u);
        return _atrig_lut[i] + SMulSIRes24(_datrig_lut[i], static_cast<int>(ratio & 0xFFFFFF));
    };
    // Taking the arc-sine of the shorter leg keeps the ratio near or below sin 45° = 0.7071, index
    // 181, within the cap of 182. The signs then pick the quadrant: du = -3, dv = 4, d = 5 gives
    // alpha = 90 - 36.87 = 53.13 and the result 180 - 53.13 = 126.87 degrees.
    int const alpha = adu < adv ? Ninety - asin(adu) : asin(adv);
    if (du < 0)
        return dv < 0 ? alpha + 2 * Ninety : 2 * Ninety - alpha;
    return dv < 0 ? 4 * Ninety - alpha : alpha;
}

// Logged once in a process: the engine asks for colours on every frame.
std::atomic<bool> ring_gap_reported{false};

} // namespace

// A grid still being built is not copied, so a copy of a matcher in the Creating state starts
// again from NotCreating. The copied grid must be pointed at this matcher, or it would go on
// referring to the other one.
CMYColourMatcher::CMYColourMatcher(CMYColourMatcher const& other)
    : ColourMatcher(other), pLookup(other.pLookup ? std::make_unique<CMYColourMatcherLookup>(*other.pLookup) : nullptr),
      pCapData(other.pCapData ? std::make_unique<CMYColourCaptureData>(*other.pCapData) : nullptr),
      m_creation(other.m_creation == Created ? Created : NotCreating)
{
    if (pLookup)
        pLookup->SetMatcher(this);
}

CMYColourMatcher& CMYColourMatcher::operator=(CMYColourMatcher const& other)
{
    // The full copy is made before anything here changes, so a failed allocation leaves this
    // matcher as it was.
    if (this != &other)
        *this = CMYColourMatcher(other);
    return *this;
}

// Unlike a copy, a move takes over the grid being built, and CreateLookup can carry on with it
// here.
CMYColourMatcher::CMYColourMatcher(CMYColourMatcher&& other) noexcept
    : ColourMatcher(other), pLookup(std::move(other.pLookup)), pCapData(std::move(other.pCapData)),
      m_building(std::move(other.m_building)), m_creation(other.m_creation)
{
    // The source has lost its m_building; left in Creating, its next CreateLookup would
    // dereference a null pointer.
    other.m_creation = NotCreating;
    if (pLookup)
        pLookup->SetMatcher(this);
    if (m_building)
        m_building->SetMatcher(this);
}

CMYColourMatcher& CMYColourMatcher::operator=(CMYColourMatcher&& other) noexcept
{
    if (this != &other) {
        kind = other.kind;
        pLookup = std::move(other.pLookup);
        pCapData = std::move(other.pCapData);
        m_building = std::move(other.m_building);
        m_creation = other.m_creation;
        other.m_creation = NotCreating;
        if (pLookup)
            pLookup->SetMatcher(this);
        if (m_building)
            m_building->SetMatcher(this);
    }
    return *this;
}

CMYColourMatcher::~CMYColourMatcher() = default;

// Returns true even when the shapes do not fit and the calibration stays zero. The two linearity
// tables are not taken over, since the conversions here read just the positions, the white point
// and the readings.
bool CMYColourMatcher::Init(CMYColourCapture const& capture)
{
    auto data = std::make_unique<CMYColourCaptureData>();
    Calibration const& from = capture.capData;
    // Conversions index the calibration by its fixed shapes; data in others
    // leaves the fresh, zero calibration.
    if (from.HasFixedShapes()) {
        data->satPosition = from.satPosition;
        data->fracPosition = from.fracPosition;
        data->whitePoint = from.whitePoint;
        data->reading = from.reading;
    }
    pCapData = std::move(data);
    // A grid of the old calibration would answer for the new one.
    pLookup.reset();
    // A grid in progress is dropped with the finished one, and the state goes back so that the
    // next CreateLookup starts afresh.
    m_building.reset();
    m_creation = NotCreating;
    return true;
}

// Level -1 stands for the white point, so the cells of level 0 have both inner corners there. The
// calibration must be present; the callers check it.
UV CMYColourMatcher::Reading(int level, int side, int step) const
{
    return level < 0 ? pCapData->whitePoint : pCapData->reading[level][side][step];
}

// Scales the hexagon colour of the ring point by the level's saturation: a component of 0x400000
// at a saturation of 0x800000 becomes 0x200000. The level must be 0 to 9 here; callers supply the
// zero setting for white themselves.
CMY CMYColourMatcher::GetCMY(int level, int side, int step) const
{
    if (!pCapData)
        return {};
    unsigned const sat = pCapData->satPosition[level];
    CMY const full = HexagonSideCMY(side, pCapData->fracPosition[side][step]);
    return {static_cast<int>(MatchMul(unsigned(full.c), sat)), static_cast<int>(MatchMul(unsigned(full.m), sat)),
            static_cast<int>(MatchMul(unsigned(full.y), sat))};
}

UV CMYColourMatcher::CMYtoUV(CMY const& cmy) const
{
    if (!pCapData)
        return {};
    Calibration const& data = *pCapData;
    // Besides being exact, this keeps the divisions by the largest component below from dividing
    // by 0.
    if (cmy.c == 0 && cmy.m == 0 && cmy.y == 0)
        return data.whitePoint;

    // Finds the two rings around the setting by its largest component. With satPosition[0] =
    // 0x200000, a level of 0x100000 gives upper 0, lower -1 and sigma 0.5, half way from white to
    // the first ring. A level past the last position stays on the outermost cell with sigma
    // clamped to 1.0.
    int const level = std::max({cmy.c, cmy.m, cmy.y});
    int upper = 0;
    while (upper < Calibration::Levels && static_cast<int>(data.satPosition[upper]) <= level)
        ++upper;
    upper = std::min(upper, Calibration::Levels - 1);
    int const lower = upper - 1;
    unsigned const base = lower < 0 ? 0 : data.satPosition[lower];
    unsigned const sigma = UnitFraction(unsigned(level) - base, data.satPosition[upper] - base);

    unsigned const l = static_cast<unsigned>(level);
    unsigned c = UDivUIRes24(unsigned(cmy.c), l), m = UDivUIRes24(unsigned(cmy.m), l),
             y = UDivUIRes24(unsigned(cmy.y), l);
    // Sets the smallest component to 0, leaving at most two, as on the hexagon's sides. Components
    // of 1.0, 0.5 and 0.25 become 1.0, 0.5 and 0.
    if (c > m)
        (m > y ? y : m) = 0;
    else
        (c > y ? y : c) = 0;
    int side;
    unsigned f;
    // Inverts HexagonSideCMY: on each side one component stays full while another rises or falls,
    // and f follows the changing one. On side 0 (magenta to blue) f is c; on side 1 (blue to cyan)
    // m falls, so f is 1.0 - m.
    if (c == 0) {
        side = y <= m ? 5 : 4;
        f = y <= m ? Res24One - y : m;
    } else if (m == 0) {
        side = y >= c ? 3 : 2;
        f = y >= c ? Res24One - c : y;
    } else {
        side = c >= m ? 1 : 0;
        f = c >= m ? Res24One - m : c;
    }

    // Finds the steps around f: with steps[3] = 0x600000 and steps[4] = 0x800000, f = 0x700000
    // gives j = 4, first step 3 and tau 0.5. Past step 7 the second point is step 0 of the next
    // side, at position 1.0. Pure magenta takes that path: side 5 with f = 1.0 gives tau 1.0,
    // which is side 0, step 0.
    auto const& steps = data.fracPosition[side];
    int j = 1;
    while (j < Calibration::Steps && f >= steps[j])
        ++j;
    int firstSide = side, firstStep = j - 1, secondSide = side, secondStep = j;
    unsigned const end = j < Calibration::Steps ? steps[j] : Res24One;
    if (j == Calibration::Steps)
        NextOnRing(side, firstStep, secondSide, secondStep);
    unsigned const tau = UnitFraction(f - steps[firstStep], end - steps[firstStep]);

    UV const inner = Blend(Reading(lower, firstSide, firstStep), Reading(lower, secondSide, secondStep), tau);
    UV const outer = Blend(Reading(upper, firstSide, firstStep), Reading(upper, secondSide, secondStep), tau);
    return Blend(inner, outer, sigma);
}

XfHS CMYColourMatcher::CMYtoXfHS(CMY const& cmy) const
{
    return pCapData ? UVtoXfHS(CMYtoUV(cmy)) : XfHS{0, 0};
}

CMY CMYColourMatcher::UVtoCMY(UV const& colour) const
{
    // While the first grid is being built pLookup is still null, so the slow search answers
    // meanwhile.
    return pLookup ? pLookup->Lookup(colour) : SlowUVtoCMY(colour);
}

CMY CMYColourMatcher::XfHStoCMY(XfHS const& hs) const
{
    return pCapData ? UVtoCMY(XfHStoUV(hs)) : CMY{};
}

// Tells whether edge pq crosses the horizontal line through x at a smaller u than x.
bool CMYColourMatcher::Intersect(UV const& p, UV const& q, UV const& x)
{
    // An end exactly level with x counts with the lower side, so a corner shared by two edges is
    // not counted twice. Horizontal edges drop out here too, which keeps the divisor below from
    // being 0.
    if ((x.v < q.v) == (x.v < p.v))
        return false;
    int const u = p.u + SMulSIRes24(SDivSIRes24(x.v - p.v, q.v - p.v), q.u - p.u);
    return u < x.u;
}

bool CMYColourMatcher::InPoly(UV const& a, UV const& b, UV const& c, UV const& d, UV const& x)
{
    // An odd number of crossings means x is inside. Neighbouring cells pass their shared edge in
    // the same order, inner to outer or step to next step, so both round it alike and x does not
    // slip between them. Keep the argument order.
    return Intersect(a, b, x) ^ Intersect(c, b, x) ^ Intersect(d, c, x) ^ Intersect(d, a, x);
}

// Solves x = b + lambda(a - b) + mu(c - b) + lambda mu(d - a - c + b), eliminating one unknown at
// a time to get a quadratic for each. So lambda is 0 at b and 1 at a, and mu is 0 on edge ab and 1
// on edge cd. With a = (1, 0), b = (0, 0), c = (0, 1), d = (1, 1), the point (0.25, 0.5) gives
// lambda 0.25 and mu 0.5.
UV CMYColourMatcher::GetPos(UV const& a, UV const& b, UV const& c, UV const& d, UV const& x)
{
    auto S = SMulSIRes24;
    UV const A{a.u - b.u, a.v - b.v}, C{c.u - b.u, c.v - b.v};
    UV const D{d.u - a.u - c.u + b.u, d.v - a.v - c.v + b.v}, X{x.u - b.u, x.v - b.v};
    int lambda = SolveQuadratic(S(A.u, D.v) - S(A.v, D.u), S(X.v, D.u) + S(A.u, C.v) - S(A.v, C.u) - S(X.u, D.v),
                                S(X.v, C.u) - S(X.u, C.v));
    int mu = SolveQuadratic(S(C.u, D.v) - S(C.v, D.u), S(X.v, D.u) + S(A.v, C.u) - S(X.u, D.v) - S(A.u, C.v),
                            S(X.v, A.u) - S(X.u, A.v));
    if (lambda == NoRoot)
        lambda = 0;
    if (mu == NoRoot)
        mu = 0;
    return {lambda, mu};
}

int CMYColourMatcher::SolveQuadratic(int a, int b, int c)
{
    // Here 0 and 1 are both roots, or every coefficient is 0, so no single answer stands out.
    if (c == 0 && a + b == 0)
        return NoRoot;
    if (a == 0 && b == 0)
        return NoRoot; // c = 0 has no root then
    // Scaled up for precision; at least one coefficient is non-zero.
    while (std::abs(a) < Res24One && std::abs(b) < Res24One && std::abs(c) < Res24One) {
        a *= 2;
        b *= 2;
        c *= 2;
    }
    // In a parallelogram the mixed term vanishes and the equation is linear. This result is
    // clamped to 0 to 1.0, while those of the quadratic branches below are not, so callers clamp
    // them.
    if (a == 0)
        return ClampToUnit(SignedQuotient(-c, b));
    int const twiceA = SMulSIRes24(a, Two);
    int const disc = SMulSIRes24(b, b) - SMulSIRes24(SMulSIRes24(a, c), Four);
    // Without a real root, the turning point -b / 2a is the closest approach to one.
    if (disc < 0)
        return SignedQuotient(-b, twiceA);
    int const r = disc == 0 ? 0 : static_cast<int>(SqrtRes24(static_cast<unsigned>(disc)));
    int const x1 = SignedQuotient(r - b, twiceA), x2 = SignedQuotient(-b - r, twiceA);
    std::int64_t const half = Res24One / 2;
    // The root nearer 0.5 is the likelier weight inside the cell: a = 1, b = -2.5, c = 1 has the
    // roots 2 and 0.5, and 0.5 is taken.
    return std::llabs(x1 - half) < std::llabs(x2 - half) ? x1 : x2;
}

CMY CMYColourMatcher::SlowUVtoCMY(UV const& x) const
{
    if (!pCapData || x == pCapData->whitePoint)
        return {};
    // Tries up to 480 cells from the white outwards; the first one that encloses x decides.
    for (int k = 0; k < Calibration::Levels; ++k)
        for (int s = 0; s < Calibration::Sides; ++s)
            for (int j = 0; j < Calibration::Steps; ++j) {
                int s2, j2;
                NextOnRing(s, j, s2, j2);
                UV const p[4] = {Reading(k, s, j), Reading(k, s2, j2), Reading(k - 1, s2, j2), Reading(k - 1, s, j)};
                auto all = [&p](auto&& test) { return test(p[0]) && test(p[1]) && test(p[2]) && test(p[3]); };
                // A cheap test that skips cells lying wholly to one side of x before the costlier
                // InPoly.
                if (all([&x](UV const& q) { return q.v > x.v; }) || all([&x](UV const& q) { return q.v < x.v; }) ||
                    all([&x](UV const& q) { return q.u > x.u; }) || all([&x](UV const& q) { return q.u < x.u; }))
                    continue;
                if (!InPoly(p[0], p[1], p[2], p[3], x))
                    continue;
                UV const pos = GetPos(p[0], p[1], p[2], p[3], x);
                unsigned const lambda = unsigned(ClampToUnit(pos.u)), mu = unsigned(ClampToUnit(pos.v));
                CMY const cmy[4] = {GetCMY(k, s, j), GetCMY(k, s2, j2), k > 0 ? GetCMY(k - 1, s2, j2) : CMY{},
                                    k > 0 ? GetCMY(k - 1, s, j) : CMY{}};
                // A colour equal to a measured corner gets that corner's setting without rounding
                // from the blend.
                for (int corner = 0; corner < 4; ++corner)
                    if (x == p[corner])
                        return cmy[corner];
                // lambda is the share of step j against the next step, mu the share of the inner
                // ring against the outer.
                CMY const outer = Blend(cmy[0], lambda, cmy[1], Res24One - lambda);
                CMY const inner = Blend(cmy[3], lambda, cmy[2], Res24One - lambda);
                return Blend(outer, Res24One - mu, inner, mu);
            }
    return OuterRing(x);
}

// For a colour outside every cell, picks the outermost ring's segment that spans its direction
// from the white and blends the two end settings by angle.
CMY CMYColourMatcher::OuterRing(UV const& x) const
{
    UV const white = GetWhitePoint();
    int const direction = AngleAround(x, white);
    int const last = Calibration::Levels - 1;
    for (int s = 0; s < Calibration::Sides; ++s)
        for (int j = 0; j < Calibration::Steps; ++j) {
            int s2, j2;
            NextOnRing(s, j, s2, j2);
            int ax = direction, ap = AngleAround(Reading(last, s, j), white);
            int const aq = AngleAround(Reading(last, s2, j2), white);
            // Angles fall along the ring, so a segment may run from just above 0 to just below 360
            // degrees. With ap = 10, aq = 350 and ax = 5, ap becomes 370 and ax 365, and kappa is
            // 5 / 20 = 0.25, the share of the second point.
            if (aq > 3 * Ninety && ap < Ninety) {
                ap += 4 * Ninety;
                if (ax < Ninety)
                    ax += 4 * Ninety;
            }
            if (ap >= ax && ax >= aq) {
                unsigned const kappa = ap == aq ? 0 : unsigned(ClampToUnit(SignedQuotient(ap - ax, ap - aq)));
                return Blend(GetCMY(last, s, j), Res24One - kappa, GetCMY(last, s2, j2), kappa);
            }
        }
    // The exchange returns the previous value, so even with several threads a single caller logs.
    if (!ring_gap_reported.exchange(true))
        OS_LOG(*LumadexLogContext(), Os::Log::Error,
               "colour matcher: the outer ring of the calibration does not enclose a wanted colour; "
               "the nearest outer setting is used");
    return NearestOuterSetting(x);
}

CMY CMYColourMatcher::NearestOuterSetting(UV const& x) const
{
    int bestSide = 0, bestStep = 0;
    unsigned best = ~0u;
    for (int s = 0; s < Calibration::Sides; ++s)
        for (int j = 0; j < Calibration::Steps; ++j)
            if (unsigned const d = UVdist(x, Reading(Calibration::Levels - 1, s, j)); d < best) {
                best = d;
                bestSide = s;
                bestStep = j;
            }
    return GetCMY(Calibration::Levels - 1, bestSide, bestStep);
}

// The size counts on the starting call alone; later calls continue the grid begun then. False
// means that no more calls are needed, which covers a size without rows and a matcher already in
// Created, not just a finished grid.
bool CMYColourMatcher::CreateLookup(LookupSize size, int& percent)
{
    if (m_creation == NotCreating) {
        if (LookupRows(size) == 0)
            return false;
        m_building = std::make_unique<CMYColourMatcherLookup>(this, size);
        m_creation = Creating;
    } else if (m_creation != Creating) {
        return false;
    }
    if (m_building->Create(percent))
        return true;
    // The grid is handed over when complete, so conversions do not read a partly filled one.
    pLookup = std::move(m_building);
    m_creation = Created;
    return false;
}

// The Comm::Object base starts fresh instead of being copied from the other.
CMYColourMatcherFile::CMYColourMatcherFile(CMYColourMatcherFile const& other)
    : Comm::Object(), pColMat(other.pColMat ? std::make_unique<CMYColourMatcher>(*other.pColMat) : nullptr)
{}

} // namespace Lumadex

namespace Lumadex {

// The first number of an entry is the type code of the member, such as 399 and 400 registered
// below, and must match it. The grid being built and its state are not listed.
xtti::member_map const CMYColourMatcher::member_list =
    XTTI_MEMBERS(CMYColourMatcher, XTTI_MEMBER(pLookup, 399, 426), XTTI_MEMBER(pCapData, 400, 427),
                 XTTI_BASE(ColourMatcher, 260, 428, L"ColourMatcher"));
xtti::member_map const CMYColourMatcherFile::member_list = XTTI_MEMBERS(
    CMYColourMatcherFile, XTTI_MEMBER(pColMat, 847, 1462), XTTI_BASE(Comm::Object, 54, 1463, L"Comm::Object"));

} // namespace Lumadex

// Codes and names are shared by every stored show: never change them.
using Lumadex_CMYCompactVectors = qor::vector<Lumadex::CMYCompactVector1D>;
using Lumadex_CMYColourMatcherLookupPtr = std::unique_ptr<Lumadex::CMYColourMatcherLookup>;
using Lumadex_CMYColourCaptureDataPtr = std::unique_ptr<Lumadex::CMYColourCaptureData>;
using Lumadex_CMYColourMatcherPtr = std::unique_ptr<Lumadex::CMYColourMatcher>;
XTTI_VECTOR(Lumadex_CMYCompactVector1D, Lumadex::CMYCompactVector1D, 393, "qor::vector<CMYCompact>", 376)
xtti::typedef_reg Lumadex_CMYCompactVector1D_reg(394, 393);
// The elements are referred to by 394, the typedef code registered just above for 393.
XTTI_VECTOR(Lumadex_CMYCompactVectors, Lumadex_CMYCompactVectors, 395, "qor::vector<CMYCompactVector1D>", 394)
XTTI_CLASS(Lumadex_CMYCompactVector2D, Lumadex::CMYCompactVector2D, 396, "CMYCompactVector2D",
           Lumadex::CMYCompactVector2D::member_list, lifecycle, container_api);
XTTI_ENUM(Lumadex_LookupSize, Lumadex::LookupSize, 397, "LookupSize", 0, 0, 0, L"64x64", L"128x128", L"256x256",
          L"_LOOKUP_COUNT");
XTTI_CLASS(Lumadex_CMYColourMatcherLookup, Lumadex::CMYColourMatcherLookup, 398, "CMYColourMatcherLookup",
           Lumadex::CMYColourMatcherLookup::member_list, heap, stream, text_stream);
XTTI_OWNED_PTR(Lumadex_CMYColourMatcherLookupPtr, Lumadex_CMYColourMatcherLookupPtr, 399,
               "qor::ptr<CMYColourMatcherLookup>");
XTTI_OWNED_PTR(Lumadex_CMYColourCaptureDataPtr, Lumadex_CMYColourCaptureDataPtr, 400, "qor::ptr<CMYColourCaptureData>");
XTTI_CLASS(Lumadex_CMYColourMatcher, Lumadex::CMYColourMatcher, 401, "CMYColourMatcher",
           Lumadex::CMYColourMatcher::member_list, heap);
XTTI_OWNED_PTR(Lumadex_CMYColourMatcherPtr, Lumadex_CMYColourMatcherPtr, 847, "qor::ptr<CMYColourMatcher>");
XTTI_CLASS(Lumadex_CMYColourMatcherFile, Lumadex::CMYColourMatcherFile, 848, "CMYColourMatcherFile",
           Lumadex::CMYColourMatcherFile::member_list, heap);

// Does nothing when run; a reference to it makes the linker take this object file from a static
// library, and the registrations above with it.
void ColourMatcherLinkControl() {}
