#pragma once

#include "pellin/peg/PegBitmap.h"
#include "pellin/peg/PegFont.h"
#include "pellin/peg/PegThing.h"
#include "pellin/peg/PegTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

// A block of pixels taken off the screen, to be drawn elsewhere as a bitmap.
struct PegCapture {
    PegRect mRect;
    std::int16_t wWidth = 0;
    std::int16_t wHeight = 0;
    std::vector<std::uint8_t> mPixels;
    bool mValid = false;

    // A plain bitmap over the pixels; valid while the capture lives.
    PegBitmap AsBitmap() const
    {
        return PegBitmap{
            0, 8, static_cast<std::uint16_t>(wWidth), static_cast<std::uint16_t>(wHeight), 0, mPixels.data()};
    }
};

// The kit's screen: where every thing draws. It keeps the area that the
// current drawing pass may touch (the invalid area), the nesting of drawing
// passes, and the viewports through which things are seen.
class PegScreen {
public:
    explicit PegScreen(PegRect const& rect);
    virtual ~PegScreen();
    PegScreen(PegScreen const&) = delete;
    PegScreen& operator=(PegScreen const&) = delete;

    virtual void BeginDraw(PegThing* caller) = 0;
    virtual void EndDraw() = 0;
    virtual void PutPixel(PegThing* caller, int x, int y, std::uint8_t value) = 0;
    virtual int NumColors() const { return miTotalColors; }
    // An off-screen bitmap of the size, or none where the screen has none.
    virtual PegBitmap* CreateBitmap(int width, int height) = 0;
    virtual void Line(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width) = 0;
    virtual void Rectangle(PegThing* caller, PegRect const& rect, PegColor const& color, int frameWidth) = 0;
    virtual void Bitmap(PegThing* caller, PegPoint where, PegBitmap const* bitmap, bool direct = false) = 0;
    // Moves the pixels of `rect` so that its top-left corner lands on `to`.
    virtual void RectMove(PegThing* caller, PegRect const& rect, PegPoint to) = 0;
    virtual void ViewportMove(PegThing* caller, PegRect const& rect, PegPoint to) = 0;
    // Up to `count` characters (a negative count: all) with their top-left corner at `where`.
    virtual void DrawText(PegThing* caller, PegPoint where, wchar_t const* text, PegColor const& color,
                          PegFont const* font, int count = -1) = 0;
    virtual int TextHeight(wchar_t const* text, PegFont const* font);
    virtual int TextWidth(wchar_t const* text, PegFont const* font, int count = -1);
    // Inverts every second pixel of the rectangle's frame: a focus mark that
    // a second call takes away again.
    virtual void InvertDottedFrame(PegThing* caller, PegRect const& rect) = 0;
    virtual void Circle(PegThing* caller, int cx, int cy, int r, PegColor const& color, int width) = 0;
    virtual void PatternLine(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width,
                             std::uint32_t pattern) = 0;
    virtual void Arc(PegThing* caller, int cx, int cy, int r, int angle1, int angle2, PegColor const& color,
                     int width) = 0;
    // Builds the viewports through which `thing` is seen over `area`.
    virtual void ViewportList(PegThing* thing, PegRect const& area) = 0;
    virtual void Polygon(PegThing* caller, PegPoint const* points, int count, PegColor const& color) = 0;
    virtual void SetPalette(int start, int count, std::uint8_t const* data) = 0;
    virtual std::uint8_t const* GetPalette(int* length) const = 0;
    virtual void ResetPalette() = 0;
    virtual void Capture(PegCapture& capture, PegRect const& rect) = 0;
    // A horizontal or vertical line wider than one pixel as a filled
    // rectangle; false (not drawn) for any other line.
    virtual bool WideLine(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width);

    // Adds `rect` to the area that the next drawing pass redraws.
    void Invalidate(PegRect const& rect);
    PegRect const& InvalidArea() const { return mInvalid; }
    int InvalidCount() const { return miInvalidCount; }
    int DrawNesting() const { return miDrawNesting; }
    int GetXRes() const { return miHRes; }
    int GetYRes() const { return miVRes; }

    // Frees the viewports of `thing` or of its whole subtree.
    void FreeViewports(PegThing* thing);
    void FreeViewportTree(PegThing* thing);
    // Builds the viewports of the presentation manager's whole tree again.
    void ResetViewports();

protected:
    // A viewport record from the pool, put at the head of the thing's list.
    PegViewport* AddViewport(PegThing* thing, PegRect const& view, void* spare);
    // The parts of `area` outside `cover`, which overlaps it: at most four.
    static int SplitAround(PegRect const& area, PegRect const& cover, PegRect (&pieces)[4]);
    // The kit's splitting steps: when a viewport owner in front of `thing`,
    // or one of its children that keeps viewports, hides part of `area`,
    // builds the viewports of the pieces left over and answers true.
    bool SplitForCovers(PegThing* thing, PegRect const& area);

    int miHRes;
    int miVRes;
    PegRect mInvalid;
    int miInvalidCount = 0;
    int miDrawNesting = 0;
    int miTotalColors = 2;

private:
    void RebuildViewports(PegThing* thing);

    // The pool: every record the screen made, lent to things or free.
    std::vector<std::unique_ptr<PegViewport>> mViewportPool;
    PegViewport* mpFreeViewports = nullptr;
};
