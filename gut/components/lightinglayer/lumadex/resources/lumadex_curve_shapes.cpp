/*
 * Turns constant lists of points into the curves of the built-in shapes. Each creator hands its
 * own list to one shared builder, which allocates a curve and appends one segment for each point,
 * straight or quarter sine, in list order. Coordinates are fixed point with 65536 as 1.0, so x
 * runs from 0 to 65536 over a whole fade or effect cycle. The lists are constant, so the creators
 * share no changing state and may be called in any order and repeatedly.
 */
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"

#include <span>

namespace Lumadex {

namespace {

// The side of the chord settles how a quarter sine bends: a rising one starts flat when it lies
// Below and ends flat when it lies Above.
enum SegmentKind {
    Line,
    Above,
    Below
};

// A segment holds just its end; it begins where the one before it ended. The first point of a list
// therefore sets the curve's start, and its kind has no effect when a table is filled.
struct Point {
    SegmentKind kind;
    std::int32_t x;
    std::int32_t y;
};

// Points must come in order of rising x, since the table filling measures each span from the end
// of the previous segment. Two points with the same x make a jump.
Curve* Build(std::span<Point const> points)
{
    auto* curve = new Curve;
    for (Point const& p : points) {
        // Line has to be tested first, because the other branch passes on one flag that can tell
        // just Above from Below.
        if (p.kind == Line)
            curve->Add(new CurveSegLine(p.x, p.y));
        else
            curve->Add(new CurveSegQuarterSine(p.x, p.y, p.kind == Above));
    }
    return curve;
}

// The segments of each shape: the kind and the end point; quarter sines lie
// Above or Below their chords.
constexpr Point startPoints[] = {{Line, 0, 65536}, {Line, 65536, 65536}};
constexpr Point linearPoints[] = {{Line, 0, 0}, {Line, 65536, 65536}};
constexpr Point endPoints[] = {{Line, 0, 0}, {Line, 65536, 0}};
// Peaks at 98304 / 65536 = 1.5 three quarters of the way, then falls back to 1.0.
constexpr Point overPoints[] = {{Line, 0, 0}, {Line, 49152, 98304}, {Line, 65536, 65536}};
// The mirror image of the overshoot: dips to -0.5 at one quarter before it climbs to 1.0.
constexpr Point underPoints[] = {{Line, 0, 0}, {Line, 16384, -32768}, {Line, 65536, 65536}};
// Flat at both ends and steepest at 32768, where the two quarter sines meet.
constexpr Point dampedPoints[] = {{Line, 0, 0}, {Below, 32768, 32768}, {Above, 65536, 65536}};
constexpr Point brakePoints[] = {{Line, 0, 0}, {Above, 65536, 65536}};
constexpr Point speedupPoints[] = {{Line, 0, 0}, {Below, 65536, 65536}};
// Sixteen spans of 4096, each a whole number of steps in a table of order 8: 4096 >> 8 = 16
// entries.
constexpr Point shakePoints[] = {
    {Line, 0, 0},          {Above, 4096, 16384},  {Above, 8192, 12288},  {Below, 12288, 8192},  {Below, 16384, 16384},
    {Above, 20480, 32768}, {Above, 24576, 28672}, {Below, 28672, 24576}, {Below, 32768, 32768}, {Above, 36864, 45056},
    {Above, 40960, 49152}, {Below, 45056, 40960}, {Below, 49152, 45056}, {Above, 53248, 65536}, {Above, 57344, 61440},
    {Below, 61440, 57344}, {Below, 65536, 65536}};
// One quarter sine per quarter cycle: up to 1.0, back to 0, down to -1.0 and back to 0.
constexpr Point sinePoints[] = {
    {Line, 0, 0}, {Above, 16384, 65536}, {Above, 32768, 0}, {Below, 49152, -65536}, {Below, 65536, 0}};
// The same points as the sine with each side swapped, so the curve is flat at the zero in the
// middle and pointed at its peaks.
constexpr Point tangentPoints[] = {
    {Line, 0, 0}, {Below, 16384, 65536}, {Below, 32768, 0}, {Above, 49152, -65536}, {Above, 65536, 0}};
// The jump at x = 0 takes no table entry, but the start value stays 0: it is read from the first
// point, while entry 0 already comes from the level at 65536.
constexpr Point stepPoints[] = {
    {Line, 0, 0}, {Line, 0, 65536}, {Line, 32768, 65536}, {Line, 32768, -65536}, {Line, 65536, -65536}};
constexpr Point sawtoothPoints[] = {{Line, 0, 0}, {Line, 16384, 65536}, {Line, 49152, -65536}, {Line, 65536, 0}};
constexpr Point rampPoints[] = {{Line, 0, -65536}, {Line, 65536, 65536}};
constexpr Point invrampPoints[] = {{Line, 0, 65536}, {Line, 65536, -65536}};
// On for the first 49152 / 65536 = 75% of the cycle; the mark-off shape below is on for 16384 /
// 65536 = 25%.
constexpr Point markonPoints[] = {
    {Line, 0, 0}, {Line, 0, 65536}, {Line, 49152, 65536}, {Line, 49152, 0}, {Line, 65536, 0}};
constexpr Point markoffPoints[] = {
    {Line, 0, 0}, {Line, 0, 65536}, {Line, 16384, 65536}, {Line, 16384, 0}, {Line, 65536, 0}};
constexpr Point spiralPoints[] = {{Above, 0, 0},       {Above, 4096, 6384},   {Above, 8192, 0},  {Below, 12288, -18208},
                                  {Below, 16384, -16}, {Above, 20480, 27232}, {Above, 24576, 0}, {Below, 28672, -22784},
                                  {Below, 32768, -16}, {Above, 36864, 32128}, {Above, 40960, 0}, {Below, 45056, -27248},
                                  {Below, 49152, -16}, {Above, 53248, 18192}, {Above, 57344, 0}, {Below, 61440, -6400},
                                  {Below, 65536, 0}};
// Fixed points, so each run gives the same waveform. The spans are 3640 wide up to 58240 and the
// last one is 7296.
constexpr Point rand1Points[] = {
    {Line, 0, 0},          {Line, 3640, 2304},    {Line, 7280, 9472},    {Line, 10920, 7936},   {Line, 14560, -32768},
    {Line, 18200, 18688},  {Line, 21840, -15360}, {Line, 25480, -2560},  {Line, 29120, -7680},  {Line, 32760, -8192},
    {Line, 36400, 5120},   {Line, 40040, 6656},   {Line, 43680, -14592}, {Line, 47320, -21760}, {Line, 50960, 19968},
    {Line, 54600, -14336}, {Line, 58240, -11008}, {Line, 65536, 0}};
constexpr Point rand2Points[] = {
    {Line, 0, 0},          {Line, 3640, -6144},   {Line, 7280, -17152},  {Line, 10920, -5888}, {Line, 14560, -29440},
    {Line, 18200, -512},   {Line, 21840, 31488},  {Line, 25480, -32768}, {Line, 29120, -6144}, {Line, 32760, -28416},
    {Line, 36400, -28160}, {Line, 40040, -16128}, {Line, 43680, 30976},  {Line, 47320, -9728}, {Line, 50960, -6400},
    {Line, 54600, -19968}, {Line, 58240, -19968}, {Line, 65536, 0}};
constexpr Point rand3Points[] = {
    {Line, 0, 0},          {Line, 3640, -18944}, {Line, 7280, -16432}, {Line, 10920, 16896}, {Line, 14560, 25344},
    {Line, 18200, 26368},  {Line, 21840, 15360}, {Line, 25480, -2560}, {Line, 29120, 2048},  {Line, 32760, -30464},
    {Line, 36400, -24320}, {Line, 40040, -2816}, {Line, 43680, -1280}, {Line, 47320, 6144},  {Line, 50960, -16384},
    {Line, 54600, -25344}, {Line, 58240, 13056}, {Line, 65536, 0}};

} // namespace

// Both points lie at 65536, so the value is 1.0 from the very start.
Curve* _CreateStartCurve()
{
    return Build(startPoints);
}

Curve* _CreateLinearCurve()
{
    return Build(linearPoints);
}

Curve* _CreateEndCurve()
{
    return Build(endPoints);
}

Curve* _CreateOverCurve()
{
    return Build(overPoints);
}

Curve* _CreateUnderCurve()
{
    return Build(underPoints);
}

Curve* _CreateDampedCurve()
{
    return Build(dampedPoints);
}

Curve* _CreateBrakeCurve()
{
    return Build(brakePoints);
}

Curve* _CreateSpeedupCurve()
{
    return Build(speedupPoints);
}

Curve* _CreateShakeCurve()
{
    return Build(shakePoints);
}

Curve* _CreateSineCurve()
{
    return Build(sinePoints);
}

Curve* _CreateTangentCurve()
{
    return Build(tangentPoints);
}

Curve* _CreateStepCurve()
{
    return Build(stepPoints);
}

Curve* _CreateSawToothCurve()
{
    return Build(sawtoothPoints);
}

Curve* _CreateRampCurve()
{
    return Build(rampPoints);
}

Curve* _CreateInvRampCurve()
{
    return Build(invrampPoints);
}

Curve* _CreateMarkOnCurve()
{
    return Build(markonPoints);
}

Curve* _CreateMarkOffCurve()
{
    return Build(markoffPoints);
}

Curve* _CreateSpiralCurve()
{
    return Build(spiralPoints);
}

Curve* _CreateRand1Curve()
{
    return Build(rand1Points);
}

Curve* _CreateRand2Curve()
{
    return Build(rand2Points);
}

Curve* _CreateRand3Curve()
{
    return Build(rand3Points);
}

} // namespace Lumadex
