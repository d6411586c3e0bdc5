// The colour conversions in fixed point beside straightforward double
// implementations of the same formulas, and the matcher's grid beside its
// slow search and a plain double bilinear table.

#include "lightinglayer/lumadex/abstract/colourcapture.h"
#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/abstract/colourspaces.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

// Every allocation of the program counted, so that a conversion shows that
// it allocates nothing.
namespace {
// Relaxed counting is enough, since only the total matters and no other data is published through
// it.
std::atomic<long> allocations{0};
}

// Replaces the program-wide allocator. A zero size asks malloc for 1 byte, because malloc(0) may
// return null, which would be taken for a failure here.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The operator new above takes its memory from malloc, so both forms of delete have to hand it to
// free.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Allocations per item of the timed loop, as a counter of the benchmark.
class AllocationCount {
public:
    // Takes the current total as its start, so it has to be declared after the inputs are built;
    // otherwise the allocations of their vectors would be counted too.
    explicit AllocationCount(benchmark::State& state) : m_state(state), m_start(allocations.load()) {}
    // Reports when the benchmark function's scope ends, after the timed loop. The divisor is at
    // least 1, so a run without iterations doesn't divide by zero.
    ~AllocationCount()
    {
        m_state.counters["allocs/item"] =
            double(allocations.load() - m_start) / double(std::max<benchmark::IterationCount>(m_state.iterations(), 1));
    }

private:
    benchmark::State& m_state;
    long m_start;
};

using namespace Lumadex;

// One in the library's 24-bit fixed point is 2^24, which is also a full turn of hue: 0x800000 /
// Res * 360 is 180 degrees.
constexpr double Res = 16777216.0;

// The tables in double.
constexpr double XfHue[12] = {0, 68.5, 106.5, 117.9, 126.5, 138.8, 167.4, 194.3, 216.2, 240.3, 311.4, 360};
// Entry i belongs to entry i of XfHue, so RefRGBtoXfHS can stretch one hue scale onto the other
// piece by piece: 60 here becomes 68.5 there.
constexpr double SymHue[12] = {0, 60, 105, 120, 155, 170, 180, 215, 225, 240, 300, 360};
// The u, v point of full saturation at each XfHue knot. There are 11 points for 12 knots because
// 360 degrees is the first point again, hence the % 11 where it is indexed.
constexpr double Outline[11][2] = {{0.63, 0.51}, {0.27, 0.565},  {0.07, 0.592}, {0.01, 0.585},
                                   {0.0, 0.54},  {0.005, 0.475}, {0.05, 0.33},  {0.11, 0.2},
                                   {0.17, 0.1},  {0.25, 0.0},    {0.48, 0.3}};
// Red, green and blue at full saturation for the same 11 knots, wrapping in the same way.
constexpr double Corners[11][3] = {{1, 0, 0},       {1, 1, 0},       {0.5, 1, 0}, {0, 1, 0},
                                   {0, 1, 1 / 3.0}, {0, 1, 2 / 3.0}, {0, 1, 1},   {0, 2 / 3.0, 1},
                                   {0, 1 / 3.0, 1}, {0, 0, 1},       {1, 0, 1}};
constexpr double WhiteU = 0.2, WhiteV = 0.47;

// Returns i from 1 to 11 with list[i - 1] <= h < list[i], for h from 0 to below 360. In XfHue a
// hue of 110 passes 68.5 and 106.5 but not 117.9, giving 3. The bound at 11 keeps i inside the
// list for larger values.
int SegmentOf(double const (&list)[12], double h)
{
    int i = 1;
    while (i < 11 && h >= list[i])
        ++i;
    return i;
}

// Blends the two neighbouring corners by the hue's share of its segment, then mixes in white by 1
// - s. Hue 34.25 is halfway from 0 to 68.5, so at s = 1 the corners {1, 0, 0} and {1, 1, 0} give
// {1, 0.5, 0}.
std::array<double, 3> RefXfHStoRGB(double hue, double s)
{
    hue = std::fmod(hue, 360);
    int const i = SegmentOf(XfHue, hue);
    double const d = (hue - XfHue[i - 1]) / (XfHue[i] - XfHue[i - 1]);
    std::array<double, 3> out;
    for (int k = 0; k < 3; ++k)
        out[k] = 1 - s + s * (Corners[(i - 1) % 11][k] * (1 - d) + Corners[i % 11][k] * d);
    return out;
}

std::array<double, 2> RefXfHStoUV(double hue, double s)
{
    int const i = SegmentOf(XfHue, std::fmod(hue, 360));
    double const d = (hue - XfHue[i - 1]) / (XfHue[i] - XfHue[i - 1]);
    double const u = Outline[(i - 1) % 11][0] * (1 - d) + Outline[i % 11][0] * d;
    double const v = Outline[(i - 1) % 11][1] * (1 - d) + Outline[i % 11][1] * d;
    // The outline point is drawn towards white in proportion to s; s = 0 lands on white itself,
    // whatever the hue.
    return {u * s + WhiteU * (1 - s), v * s + WhiteV * (1 - s)};
}

// Casts a ray from white through the point and looks for the outline edge it crosses. Solving
// white + t * c = p0 + q * edge by cross products gives both t and q; t = 2 means the point is
// halfway to the outline, so its saturation is 0.5.
std::array<double, 2> RefUVtoXfHS(double u, double v)
{
    double const cu = u - WhiteU, cv = v - WhiteV;
    for (int i = 0; i < 11; ++i) {
        double const* p0 = Outline[i];
        double const* p1 = Outline[(i + 1) % 11];
        double const eu = p1[0] - p0[0], ev = p1[1] - p0[1];
        double const wu = p0[0] - WhiteU, wv = p0[1] - WhiteV;
        double const det = cu * ev - cv * eu;
        // Zero means that the ray is parallel to this edge or that the point is white itself. For
        // white every edge is skipped and the result is {0, 0}.
        if (det == 0)
            continue;
        double const t = (wu * ev - wv * eu) / det; // along the ray
        double const q = (wu * cv - wv * cu) / det; // along the edge
        // t > 0 rejects an edge behind white, and q from 0 to 1 keeps the hit on this edge. Points
        // outside the outline have t below 1, so the saturation is capped at 1.
        if (t > 0 && q >= 0 && q <= 1)
            return {XfHue[i] * (1 - q) + XfHue[i + 1] * q, std::min(1.0, 1 / t)};
    }
    return {0, 0};
}

// Needs a colour that isn't grey: equal parts would make the root 0. Pure green gives theta = 120,
// which the two hue lists turn into 117.9.
std::array<double, 2> RefRGBtoXfHS(double r, double g, double b)
{
    double const sum = r + g + b;
    r /= sum;
    g /= sum;
    b /= sum;
    double const theta = std::acos(((r - g) + (r - b)) * 0.5 / std::sqrt((r - g) * (r - g) + (r - b) * (g - b)));
    // acos covers only 0 to 180 degrees; when blue exceeds green the hue lies in the other half
    // and is mirrored.
    double const sym = (g >= b ? theta : 2 * M_PI - theta) * 180 / M_PI;
    int const i = SegmentOf(SymHue, sym);
    double const d = (sym - SymHue[i - 1]) / (SymHue[i] - SymHue[i - 1]);
    return {XfHue[i - 1] * (1 - d) + XfHue[i] * d, 1 - 3 * std::min({r, g, b})};
}

// Inputs cycled through so that no branch is always taken.
constexpr int InputCount = 1024;

// Deterministic, so library and reference runs see the same values. Unsigned wrap-around and the
// modulo keep the hue below a full turn. Saturation starts at 0x400000, a quarter, which keeps the
// colours derived from it away from grey.
std::vector<XfHS> HueInputs()
{
    std::vector<XfHS> in;
    for (int i = 0; i < InputCount; ++i)
        in.push_back({static_cast<int>((i * 2654435761u) % 0x1000000), 0x400000 + (i * 40503) % 0xC00000});
    return in;
}

std::vector<UV> UVInputs()
{
    std::vector<UV> in;
    for (XfHS const& hs : HueInputs())
        in.push_back(XfHStoUV(hs));
    return in;
}

// The pattern of the library runs: inputs first, then the allocation counter, then a loop that
// indexes modulo 1024. DoNotOptimize keeps the compiler from dropping the unused result.
void XfHStoRGB_gut(benchmark::State& state)
{
    auto const in = HueInputs();
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(XfHStoRGB(in[i++ % InputCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XfHStoRGB_gut)->Name("XfHStoRGB/gut");

void XfHStoRGB_reference(benchmark::State& state)
{
    auto const in = HueInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        XfHS const& hs = in[i++ % InputCount];
        // The scaling from fixed point to degrees and fractions happens inside the loop, so its
        // cost is part of the reference time.
        benchmark::DoNotOptimize(RefXfHStoRGB(hs.h / Res * 360, hs.s / Res));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XfHStoRGB_reference)->Name("XfHStoRGB/reference");

void XfHStoUV_gut(benchmark::State& state)
{
    auto const in = HueInputs();
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(XfHStoUV(in[i++ % InputCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XfHStoUV_gut)->Name("XfHStoUV/gut");

void XfHStoUV_reference(benchmark::State& state)
{
    auto const in = HueInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        XfHS const& hs = in[i++ % InputCount];
        benchmark::DoNotOptimize(RefXfHStoUV(hs.h / Res * 360, hs.s / Res));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XfHStoUV_reference)->Name("XfHStoUV/reference");

void UVtoXfHS_gut(benchmark::State& state)
{
    auto const in = UVInputs();
    // Fetched once before the loop, so that the time covers the conversion alone.
    UV const white = GetWhitePoint(Arc);
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(UVtoXfHS(in[i++ % InputCount], white));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UVtoXfHS_gut)->Name("UVtoXfHS/gut");

void UVtoXfHS_reference(benchmark::State& state)
{
    auto const in = UVInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        UV const& uv = in[i++ % InputCount];
        benchmark::DoNotOptimize(RefUVtoXfHS(uv.u / Res, uv.v / Res));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UVtoXfHS_reference)->Name("UVtoXfHS/reference");

std::vector<RGB> RGBInputs()
{
    std::vector<RGB> in;
    for (XfHS const& hs : HueInputs())
        in.push_back(XfHStoRGB(hs));
    return in;
}

void RGBtoXfHS_gut(benchmark::State& state)
{
    auto const in = RGBInputs();
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(RGBtoXfHS(in[i++ % InputCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RGBtoXfHS_gut)->Name("RGBtoXfHS/gut");

void RGBtoXfHS_reference(benchmark::State& state)
{
    auto const in = RGBInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        RGB const& rgb = in[i++ % InputCount];
        // No division by Res here: RefRGBtoXfHS divides by the sum, so the scale drops out.
        benchmark::DoNotOptimize(RefRGBtoXfHS(rgb.r, rgb.g, rgb.b));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RGBtoXfHS_reference)->Name("RGBtoXfHS/reference");

void UVdist_gut(benchmark::State& state)
{
    auto const in = UVInputs();
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state) {
        // Pairs each input with its successor, wrapping so that entry 1023 meets entry 0.
        benchmark::DoNotOptimize(UVdist(in[i % InputCount], in[(i + 1) % InputCount]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UVdist_gut)->Name("UVdist/gut");

void UVdist_reference(benchmark::State& state)
{
    auto const in = UVInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        UV const& a = in[i % InputCount];
        UV const& b = in[(i + 1) % InputCount];
        ++i;
        double const du = (b.u - a.u) / Res, dv = (b.v - a.v) / Res;
        benchmark::DoNotOptimize(std::sqrt(du * du + dv * dv));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UVdist_reference)->Name("UVdist/reference");

// A fixture whose filters move its colour linearly around its white.
UV LinearFixture(CMY const& cmy)
{
    // A full filter shifts the colour by 0.1. The three directions lie 120 degrees apart, so equal
    // amounts of all three cancel out and return to the white at 0.21, 0.48.
    auto along = [](double degrees, int amount) {
        return std::pair{0.1 * amount / 16777215.0 * std::cos(degrees * M_PI / 180),
                         0.1 * amount / 16777215.0 * std::sin(degrees * M_PI / 180)};
    };
    auto const c = along(330, cmy.c), m = along(90, cmy.m), y = along(210, cmy.y);
    return {static_cast<int>((0.21 + c.first + m.first + y.first) * Res),
            static_cast<int>((0.48 + c.second + m.second + y.second) * Res)};
}

// Runs a whole calibration against the simulated fixture: each request is answered before the next
// is made, until the capture reports its end. The limit of 1000 stops the loop should that never
// happen.
CMYColourMatcher Calibrated()
{
    CMYColourCapture capture;
    CMY cmy;
    qor::string<char> text;
    int percent;
    for (int i = 0; i < 1000 && capture.GetNextCMY(cmy, text, percent); ++i)
        capture.SetResult(LinearFixture(cmy));
    CMYColourMatcher matcher;
    matcher.Init(capture);
    return matcher;
}

CMYColourMatcher const& WithGrid()
{
    // Built on first use and then shared, so repeated runs don't pay for the grid again.
    // CreateLookup works in portions and is called until it returns false.
    static CMYColourMatcher const matcher = [] {
        CMYColourMatcher m = Calibrated();
        int percent;
        while (m.CreateLookup(Lookup64, percent)) {
        }
        return m;
    }();
    return matcher;
}

void GridLookup_gut(benchmark::State& state)
{
    CMYColourMatcherLookup const& grid = *WithGrid().pLookup;
    auto const in = UVInputs();
    std::size_t i = 0;
    AllocationCount const count(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.Lookup(in[i++ % InputCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GridLookup_gut)->Name("GridLookup/gut");

// A dense 64 x 64 table of doubles, blended bilinearly.
void GridLookup_reference(benchmark::State& state)
{
    std::vector<std::array<double, 3>> table(64 * 64);
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = {k * 1e-4, k * 2e-4, k * 3e-4};
    auto const in = UVInputs();
    std::size_t i = 0;
    for (auto _ : state) {
        UV const& uv = in[i++ % InputCount];
        // A cell is 0.01 wide, so 0.215 gives x = 21.5: column 21 with weight 0.5. The upper limit
        // of 62.999 keeps col + 1 and row + 1 at 63 or less, inside the table.
        double const x = std::clamp(uv.u / Res / 0.64 * 64, 0.0, 62.999),
                     y = std::clamp(uv.v / Res / 0.64 * 64, 0.0, 62.999);
        int const col = static_cast<int>(x), row = static_cast<int>(y);
        double const fu = x - col, fv = y - row;
        std::array<double, 3> out;
        for (int k = 0; k < 3; ++k)
            out[k] = (table[row * 64 + col][k] * (1 - fu) + table[row * 64 + col + 1][k] * fu) * (1 - fv) +
                     (table[(row + 1) * 64 + col][k] * (1 - fu) + table[(row + 1) * 64 + col + 1][k] * fu) * fv;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GridLookup_reference)->Name("GridLookup/reference");

// Outside the calibrated ring every cell is tried before the outer ring.
void SlowUVtoCMY_gut(benchmark::State& state)
{
    CMYColourMatcher const matcher = Calibrated();
    // This is 0.375, 0.0625, well away from the simulated colours, which stay within about 0.1 of
    // 0.21, 0.48.
    UV const far{0x600000, 0x100000};
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.SlowUVtoCMY(far));
}
BENCHMARK(SlowUVtoCMY_gut)->Name("SlowUVtoCMYWorst/gut")->Unit(benchmark::kMicrosecond);

// The same readings searched for the nearest one, by squared distance in
// whole numbers: no root and no conversion.
void SlowUVtoCMY_reference(benchmark::State& state)
{
    CMYColourMatcher const matcher = Calibrated();
    auto const& reading = matcher.pCapData->reading;
    UV const far{0x600000, 0x100000};
    for (auto _ : state) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (auto const& level : reading)
            for (auto const& side : level)
                for (UV const& p : side) {
                    // Widened before subtracting: with v near 0.48 against 0.0625 the difference
                    // is about 7 million, and its square needs far more than 32 bits.
                    std::int64_t const du = std::int64_t{p.u} - far.u;
                    std::int64_t const dv = std::int64_t{p.v} - far.v;
                    best = std::min(best, du * du + dv * dv);
                }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(SlowUVtoCMY_reference)->Name("SlowUVtoCMYWorst/reference")->Unit(benchmark::kMicrosecond);

void BuildGrid_gut(benchmark::State& state)
{
    CMYColourMatcher const calibrated = Calibrated();
    for (auto _ : state) {
        // A fresh copy of the matcher without a grid, so that each pass builds from the start; the
        // copy is timed as well.
        CMYColourMatcher matcher(calibrated);
        int percent;
        while (matcher.CreateLookup(Lookup64, percent)) {
        }
        benchmark::DoNotOptimize(matcher.pLookup);
    }
}
BENCHMARK(BuildGrid_gut)->Name("BuildGrid64/gut")->Unit(benchmark::kMillisecond);

// The same 2294 points answered by the slow search directly.
void BuildGrid_reference(benchmark::State& state)
{
    CMYColourMatcher const matcher = Calibrated();
    // Asked only for its row layout, so that both runs cover the same points.
    CMYColourMatcherLookup const layout(nullptr, Lookup64);
    for (auto _ : state) {
        std::vector<CMYCompact> points;
        for (unsigned row = 0; row < 64; ++row)
            for (unsigned col = layout.RowAttrib(row).start, n = 0; n < layout.RowAttrib(row).count; ++col, ++n)
                points.push_back(CMYtoCMYCompact(
                    matcher.SlowUVtoCMY({static_cast<int>(col * 0.01 * Res), static_cast<int>(row * 0.01 * Res)})));
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BuildGrid_reference)->Name("BuildGrid64/reference")->Unit(benchmark::kMillisecond);

} // namespace
