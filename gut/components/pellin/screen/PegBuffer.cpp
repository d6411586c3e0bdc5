/*
 * Builds lines, circles, arcs, polygons, rectangles and sectors out of the pane's two fill
 * operations, FillRows and FillColumns. The shapes cut their clip to the pane and return early
 * when nothing is left. Two tracers, one for lines and one for circles, produce outline points and
 * hand them to a lambda, which plots them, widens them into runs or records each row's extremes
 * for a later fill.
 */
#include "pellin/screen/PegBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double RadiansPerDegree = 0.017453;

// The angle of a point seen from the centre, in degrees from 0 up to 360,
// counter-clockwise with the y axis pointing down the screen.
double AngleOf(int cx, int cy, int x, int y)
{
    double degrees = std::atan2(static_cast<double>(cy - y), static_cast<double>(x - cx)) / RadiansPerDegree;
    // atan2 gives the lower half negative angles: straight down comes out near -90 and becomes
    // 270.
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

bool InArc(double angle, int start, int end)
{
    if (start <= end)
        return angle >= start && angle <= end;
    // The arc runs through 0: from 270 to 90, the angles 300 and 45 are inside and 180 is not.
    return angle >= start || angle <= end;
}

// Calls plot(x, y) for the eight points of each step of a midpoint circle.
template <class Plot>
void TraceCircle(int r, Plot plot)
{
    // Walks one octant and mirrors it; a negative d keeps y for the next step, otherwise y drops
    // by one. For r = 2 the steps are (0, 2) and (1, 2). Points on an axis or a diagonal come more
    // than once, so plot must tolerate repeats.
    int x = 0;
    int y = r;
    int d = 1 - r;
    while (x <= y) {
        plot(x, y);
        plot(y, x);
        plot(-x, y);
        plot(-y, x);
        plot(x, -y);
        plot(y, -x);
        plot(-x, -y);
        plot(-y, -x);
        ++x;
        if (d < 0) {
            d += 2 * x + 1;
        } else {
            --y;
            d += 2 * (x - y) + 1;
        }
    }
}

} // namespace

void PegBuffer::Span(int x1, int x2, int y, std::uint8_t value, PegRect const& limit)
{
    if (y < limit.wTop || y > limit.wBottom)
        return;
    // A span wholly beside the limit ends with x1 above x2 and draws nothing.
    x1 = std::max<int>(x1, limit.wLeft);
    x2 = std::min<int>(x2, limit.wRight);
    if (x1 <= x2)
        FillRows(x1, x2, y, value, 1);
}

template <class Step>
void PegBuffer::TraceLine(int x1, int y1, int x2, int y2, Step step)
{
    int const dx = std::abs(x2 - x1);
    int const dy = std::abs(y2 - y1);
    int const sx = x2 >= x1 ? 1 : -1;
    int const sy = y2 >= y1 ? 1 : -1;
    bool const xMajor = dx >= dy;
    int const major = xMajor ? dx : dy;
    int const minor = xMajor ? dy : dx;
    // From (0, 0) to (4, 2) error starts at 0, and the pairs are (0, 0) with (4, 2), then (1, 0)
    // with (3, 2), then (2, 1) alone.
    int error = 2 * minor - major;
    for (int pair = 0, done = 0; done <= major; ++pair) {
        step(pair, x1, y1, xMajor);
        // A line has major + 1 points. Counting after each step ends an odd number with a single
        // middle point and draws a line of length zero once.
        if (++done > major)
            break;
        step(pair, x2, y2, xMajor);
        if (++done > major)
            break;
        // Both ends take their minor step in the same round and in opposite directions, which
        // keeps the two halves symmetrical.
        if (error > 0) {
            error -= 2 * major;
            if (xMajor) {
                y1 += sy;
                y2 -= sy;
            } else {
                x1 += sx;
                x2 -= sx;
            }
        }
        error += 2 * minor;
        if (xMajor) {
            x1 += sx;
            x2 -= sx;
        } else {
            y1 += sy;
            y2 -= sy;
        }
    }
}

void PegBuffer::LineRun(int x, int y, bool xMajor, int width, std::uint8_t value, PegRect const& limit)
{
    // The run lies across the direction of travel, where it adds thickness; the line's own steps
    // cover the other axis.
    int const half = width / 2;
    if (xMajor) {
        for (int i = -half; i <= half; ++i)
            Plot(x, y + i, value, limit);
    } else {
        Span(x - half, x + half, y, value, limit);
    }
}

void PegBuffer::DrawLine(int x1, int y1, int x2, int y2, PegRect const& clip, std::uint8_t value, int width)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || width <= 0)
        return;
    // Horizontal and vertical lines take their position and length from the clip alone, not from
    // the end points, so the clip must already be the line's own box. Only the thickness is still
    // cut to fit.
    if (y1 == y2) {
        FillRows(limit.wLeft, limit.wRight, limit.wTop, value, std::min(width, limit.Height()));
        return;
    }
    if (x1 == x2) {
        FillColumns(limit.wTop, limit.wBottom, limit.wLeft, value, std::min(width, limit.Width()));
        return;
    }
    TraceLine(x1, y1, x2, y2, [&](int, int x, int y, bool xMajor) { LineRun(x, y, xMajor, width, value, limit); });
}

void PegBuffer::DrawPatternLine(int x1, int y1, int x2, int y2, PegRect const& clip, PegColor const& color, int width,
                                std::uint32_t pattern)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || width <= 0)
        return;
    // With pattern 0xF0000000 the first four pairs are drawn, four pixels at each end, and the
    // next 28 are skipped. Horizontal and vertical lines are traced here too, so their end points
    // count.
    TraceLine(x1, y1, x2, y2, [&](int pair, int x, int y, bool xMajor) {
        if (pattern & (0x80000000u >> (pair % 32)))
            LineRun(x, y, xMajor, width, color.uForeground, limit);
    });
}

void PegBuffer::DrawCircle(PegRect const& clip, int cx, int cy, int r, std::uint8_t value, int width)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || r <= 0 || width <= 0)
        return;
    // r + 1 pixels already reach from the outermost point to the centre, so a greater width would
    // add nothing.
    int const run = std::min(width, r + 1);
    TraceCircle(r, [&](int dx, int dy) {
        // Runs towards the centre along the axis the outline crosses most steeply.
        for (int i = 0; i < run; ++i) {
            if (std::abs(dy) >= std::abs(dx))
                Plot(cx + dx, cy + dy - (dy > 0 ? i : -i), value, limit);
            else
                Plot(cx + dx - (dx > 0 ? i : -i), cy + dy, value, limit);
        }
    });
}

void PegBuffer::FillDisc(PegRect const& clip, int cx, int cy, int r, std::uint8_t value)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || r < 0)
        return;
    // The mirrored points with dx below 0 would give the same rows again. Rows near the top and
    // bottom come several times with growing dx, and the widest span wins.
    TraceCircle(r, [&](int dx, int dy) {
        if (dx >= 0)
            Span(cx - dx, cx + dx, cy + dy, value, limit);
    });
}

void PegBuffer::DrawFilledCircle(PegRect const& clip, int cx, int cy, int r, PegColor const& color, int width)
{
    if (!color.Fills()) {
        DrawCircle(clip, cx, cy, r, color.uForeground, width);
        return;
    }
    // The outline is what the smaller background disc leaves uncovered: r = 10 and width 2 paint
    // discs of radius 10 and 8. If less than radius 1 remains, the whole disc stays in the
    // foreground colour.
    if (width != 0 && color.uForeground != color.uBackground) {
        FillDisc(clip, cx, cy, r, color.uForeground);
        r -= width;
        if (r < 1)
            return;
    }
    FillDisc(clip, cx, cy, r, color.uBackground);
}

void PegBuffer::DrawRect(PegRect const& rect, PegRect const& clip, PegColor const& color, int frameWidth)
{
    PegRect const sorted = rect.Sorted();
    PegRect const limit = Limit(clip) & sorted;
    if (limit.IsEmpty())
        return;
    PegRect fill = limit;
    if (frameWidth == 1) {
        // A side is drawn only where the clip leaves that edge of the rectangle visible; a cut
        // edge must not show a frame. Each side drawn takes its row or column out of the fill.
        if (limit.wTop == sorted.wTop) {
            FillRows(limit.wLeft, limit.wRight, sorted.wTop, color.uForeground, 1);
            ++fill.wTop;
        }
        // In a rectangle one row high the top side has already used the only row, so fill.wTop is
        // past the bottom and this side is skipped.
        if (limit.wBottom == sorted.wBottom && fill.wTop <= sorted.wBottom) {
            FillRows(limit.wLeft, limit.wRight, sorted.wBottom, color.uForeground, 1);
            --fill.wBottom;
        }
        if (limit.wLeft == sorted.wLeft) {
            FillColumns(limit.wTop, limit.wBottom, sorted.wLeft, color.uForeground, 1);
            ++fill.wLeft;
        }
        if (limit.wRight == sorted.wRight && fill.wLeft <= sorted.wRight) {
            FillColumns(limit.wTop, limit.wBottom, sorted.wRight, color.uForeground, 1);
            --fill.wRight;
        }
    }
    if (color.Fills() && !fill.IsEmpty())
        FillRows(fill.wLeft, fill.wRight, fill.wTop, color.uBackground, fill.Height());
}

void PegBuffer::DrawPolygon(PegRect const& clip, PegPoint const* points, int count, PegColor const& color)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || count < 2)
        return;
    // The table of rows starts at the topmost point, so a row's index is y - top, also for
    // polygons that begin above the pane.
    int top = points[0].y;
    int bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<int>(top, points[i].y);
        bottom = std::max<int>(bottom, points[i].y);
    }
    // Leftmost and rightmost edge pixel of every row.
    std::vector<std::pair<int, int>> rows(static_cast<std::size_t>(bottom - top + 1), {INT16_MAX, INT16_MIN});
    auto edges = [&](auto onPoint) {
        for (int i = 0; i + 1 < count; ++i)
            TraceLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                      [&](int, int x, int y, bool) { onPoint(x, y); });
    };
    // The first pass over the edges only measures; clipping waits until the spans are drawn, since
    // an edge outside the clip still bounds the fill inside it.
    edges([&](int x, int y) {
        auto& row = rows[static_cast<std::size_t>(y - top)];
        row.first = std::min(row.first, x);
        row.second = std::max(row.second, x);
    });
    bool const outlined = color.uForeground != color.uBackground;
    for (int y = top; y <= bottom; ++y) {
        auto const& row = rows[static_cast<std::size_t>(y - top)];
        if (row.first > row.second)
            continue;
        // The fill leaves out both extreme pixels, which belong to the outline.
        if (outlined)
            Span(row.first + 1, row.second - 1, y, color.uBackground, limit);
        else
            Span(row.first, row.second, y, color.uBackground, limit);
    }
    // Drawn after the fill, which would otherwise cover edge pixels lying between a row's two
    // extremes, such as those of a flat top.
    if (outlined)
        edges([&](int x, int y) { Plot(x, y, color.uForeground, limit); });
}

void PegBuffer::DrawArc(int cx, int cy, int r, int start, int end, std::uint8_t value, int width, PegRect const& clip)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || r <= 0)
        return;
    // Rings are added outwards from r, so width 3 at r = 10 draws radii 10, 11 and 12, whereas
    // DrawCircle thickens inwards.
    for (int ring = 0; ring < width; ++ring) {
        TraceCircle(r + ring, [&](int dx, int dy) {
            if (InArc(AngleOf(0, 0, dx, dy), start, end))
                Plot(cx + dx, cy + dy, value, limit);
        });
    }
}

void PegBuffer::FillSector(int cx, int cy, int r, int start, int end, PegColor const& color, PegRect const& clip,
                           std::int16_t* spanTable, int rows)
{
    PegRect const limit = Limit(clip);
    if (limit.IsEmpty() || r <= 0 || rows <= 0)
        return;
    int first = rows;
    int last = -1;
    for (int y = 0; y < rows; ++y) {
        // A leftmost column above the rightmost marks a row nothing has reached. The caller's
        // table needs 2 x rows entries and no preparation.
        spanTable[2 * y] = INT16_MAX;
        spanTable[2 * y + 1] = INT16_MIN;
    }
    auto reach = [&](int x, int y) {
        // The table is indexed by desktop row, so points above or below it are dropped; columns
        // are left to Span to clip.
        if (y < 0 || y >= rows)
            return;
        spanTable[2 * y] = static_cast<std::int16_t>(std::min<int>(spanTable[2 * y], x));
        spanTable[2 * y + 1] = static_cast<std::int16_t>(std::max<int>(spanTable[2 * y + 1], x));
        first = std::min(first, y);
        last = std::max(last, y);
    };
    TraceCircle(r, [&](int dx, int dy) {
        if (InArc(AngleOf(0, 0, dx, dy), start, end))
            reach(cx + dx, cy + dy);
    });
    // The two radii close the outline between the centre and the arc's ends. Since y grows
    // downwards the sine is subtracted: at 90 degrees and r = 10 the end is (cx, cy - 10).
    for (int angle : {start, end}) {
        int const ex = cx + static_cast<int>(std::lround(r * std::cos(angle * RadiansPerDegree)));
        int const ey = cy - static_cast<int>(std::lround(r * std::sin(angle * RadiansPerDegree)));
        TraceLine(cx, cy, ex, ey, [&](int, int x, int y, bool) { reach(x, y); });
    }
    // If no point was reached, first is still rows and last is -1, and nothing is drawn.
    for (int y = first; y <= last; ++y)
        if (spanTable[2 * y] <= spanTable[2 * y + 1])
            Span(spanTable[2 * y], spanTable[2 * y + 1], y, color.uBackground, limit);
}
