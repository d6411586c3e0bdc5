#pragma once

#include "pellin/peg/PegBitmap.h"
#include "pellin/peg/PegFont.h"
#include "pellin/peg/PegScreen.h"
#include "pellin/peg/PegTypes.h"

#include <cstdint>

// One drawing pane of a multi-pane screen: a rectangle of the desktop with
// its own pixel memory, one byte a pixel. The shapes are written once here
// on top of the pixel operations that each kind of pane supplies. Every
// operation works in desktop coordinates and stores no pixel outside the
// clip it is given or outside the pane.
class PegBuffer {
public:
    PegBuffer() = default;
    virtual ~PegBuffer() = default;
    PegBuffer(PegBuffer const&) = delete;
    PegBuffer& operator=(PegBuffer const&) = delete;

    PegRect const& Rect() const { return mRect; }
    // The stored pixel at a desktop point inside the pane.
    std::uint8_t Pixel(int x, int y) const { return mpRows[y - mRect.wTop][x - mRect.wLeft]; }
    std::uint8_t* PixelAddress(int x, int y) { return &mpRows[y - mRect.wTop][x - mRect.wLeft]; }

    // The pixel operations.
    virtual void PaletteChanged(int start, int count, std::uint8_t const* data) = 0;
    virtual void CaptureRect(PegCapture& capture, PegRect const& rect) = 0;
    virtual void DrawGlyphs(PegPoint where, wchar_t const* text, PegColor const& color, PegFont const* font, int count,
                            PegRect const& clip) = 0;
    virtual void DrawBitmap(PegPoint where, PegBitmap const* bitmap, PegRect const& clip) = 0;
    virtual void MoveRect(PegRect const& rect, int dx, int dy) = 0;
    virtual void FillRows(int x1, int x2, int y, std::uint8_t value, int rowCount) = 0;
    virtual void FillColumns(int y1, int y2, int x, std::uint8_t value, int width) = 0;
    virtual void XorDottedRow(int x1, int x2, int y) = 0;
    virtual void XorDottedColumn(int y1, int y2, int x) = 0;

    // The shapes.
    virtual void DrawLine(int x1, int y1, int x2, int y2, PegRect const& clip, std::uint8_t value, int width);
    virtual void DrawCircle(PegRect const& clip, int cx, int cy, int r, std::uint8_t value, int width);
    // The edges join each point to the next; callers repeat the first point to close it.
    virtual void DrawPolygon(PegRect const& clip, PegPoint const* points, int count, PegColor const& color);
    // A step pair (one step from each end) is drawn where its bit of the
    // pattern, read from bit 31 down and round again, is 1.
    virtual void DrawPatternLine(int x1, int y1, int x2, int y2, PegRect const& clip, PegColor const& color, int width,
                                 std::uint32_t pattern);
    // Angles in degrees, counter-clockwise from the right; an end below the
    // start runs round through 0.
    virtual void DrawArc(int cx, int cy, int r, int start, int end, std::uint8_t value, int width, PegRect const& clip);
    virtual void DrawRect(PegRect const& rect, PegRect const& clip, PegColor const& color, int frameWidth);
    virtual void DrawFilledCircle(PegRect const& clip, int cx, int cy, int r, PegColor const& color, int width);
    virtual void FillDisc(PegRect const& clip, int cx, int cy, int r, std::uint8_t value);
    // The span table holds a leftmost and a rightmost column for each of the
    // screen's `rows` rows.
    virtual void FillSector(int cx, int cy, int r, int start, int end, PegColor const& color, PegRect const& clip,
                            std::int16_t* spanTable, int rows);

protected:
    // The clip cut to the pane.
    PegRect Limit(PegRect const& clip) const { return clip & mRect; }
    void Plot(int x, int y, std::uint8_t value, PegRect const& limit)
    {
        if (limit.Contains(x, y))
            FillRows(x, x, y, value, 1);
    }
    void Span(int x1, int x2, int y, std::uint8_t value, PegRect const& limit);

    PegRect mRect{0, 0, -1, -1};
    std::uint8_t* mpMemory = nullptr;
    std::uint8_t** mpRows = nullptr;

private:
    // Calls step(pair, x, y, xMajor) for each point of the line, traced from
    // both ends towards the middle; both points of a pair share its index.
    template <class Step>
    static void TraceLine(int x1, int y1, int x2, int y2, Step step);
    // The run of 2 x (width / 2) + 1 pixels across the major axis.
    void LineRun(int x, int y, bool xMajor, int width, std::uint8_t value, PegRect const& limit);
};
