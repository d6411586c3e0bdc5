#pragma once

#include "pellin/peg/PegScreen.h"
#include "pellin/screen/PegBuffer.h"

#include <cstdint>
#include <memory>

// A screen whose desktop is made of drawing panes, each over its own
// rectangle with its own memory. Every drawing request is split by pane and
// each pane gets the part on it, clipped to what the current pass may touch.
// The panes are fixed in number; the derived screen creates them.
class PegMultiScreen : public PegScreen {
public:
    PegMultiScreen(PegRect& rect, unsigned int paneCount);
    ~PegMultiScreen() override;

    // The desktop becomes the bounding box of the origin and every pane; a
    // presentation manager that exists is fitted to it and drawn again.
    void RecalcDesktop();

    unsigned int PaneCount() const { return muPaneCount; }
    PegBuffer* Pane(unsigned int index) const { return mpPanes[index].get(); }

    void PutPixel(PegThing* caller, int x, int y, std::uint8_t value) override;
    PegBitmap* CreateBitmap(int width, int height) override;
    void Line(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width) override;
    void Rectangle(PegThing* caller, PegRect const& rect, PegColor const& color, int frameWidth) override;
    void Bitmap(PegThing* caller, PegPoint where, PegBitmap const* bitmap, bool direct = false) override;
    void RectMove(PegThing* caller, PegRect const& rect, PegPoint to) override;
    void ViewportMove(PegThing* caller, PegRect const& rect, PegPoint to) override;
    void DrawText(PegThing* caller, PegPoint where, wchar_t const* text, PegColor const& color, PegFont const* font,
                  int count = -1) override;
    void InvertDottedFrame(PegThing* caller, PegRect const& rect) override;
    void Circle(PegThing* caller, int cx, int cy, int r, PegColor const& color, int width) override;
    void PatternLine(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width,
                     std::uint32_t pattern) override;
    void Arc(PegThing* caller, int cx, int cy, int r, int angle1, int angle2, PegColor const& color,
             int width) override;
    void ViewportList(PegThing* thing, PegRect const& area) override;
    void Polygon(PegThing* caller, PegPoint const* points, int count, PegColor const& color) override;

protected:
    void SetPane(unsigned int index, std::unique_ptr<PegBuffer> pane) { mpPanes[index] = std::move(pane); }

private:
    // The area of `rect` that the thing may draw now: empty outside a
    // drawing pass, without an invalid area, or for an absent or hidden thing.
    PegRect DrawArea(PegThing* caller, PegRect const& rect) const;
    // Hands each viewport of the thing's owner the part of the draw area on
    // it, the whole area at once to a viewport that holds it.
    template <class PaneOp>
    void ForEachViewport(PegThing* caller, PegRect const& rect, PaneOp op);
    // The part of a move's source that may be drawn with its destination,
    // and the distance of the move.
    PegRect MoveSource(PegThing* caller, PegRect const& rect, PegPoint to, int& dx, int& dy) const;
    // Moves a piece of one pane in place, or captures it and draws it at its
    // destination when that leaves the pane.
    void MovePiece(PegThing* caller, PegBuffer* pane, PegRect const& piece, int dx, int dy, bool direct);

    std::unique_ptr<std::unique_ptr<PegBuffer>[]> mpPanes;
    std::uint32_t muPaneCount;
};
