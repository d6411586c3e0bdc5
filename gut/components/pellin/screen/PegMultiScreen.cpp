/*
 * Turns each drawing request of a thing into calls on the panes it touches. Lines, boxes, bitmaps,
 * text, circles and polygons go through ForEachViewport, which cuts the request to what DrawArea
 * allows and walks the viewports of the caller's owner, each leading to its pane through pSpare.
 * ViewportList makes those viewports by cutting a thing's area at the pane borders, so they must
 * be rebuilt when the desktop changes. Single pixels, arcs, direct bitmaps and the dotted frame
 * apply their own limits, and moves either stay within a pane or go through a capture.
 */
#include "pellin/screen/PegMultiScreen.h"

#include "pellin/peg/PegPresentationManager.h"

#include <vector>

// The pane pointers start out null until SetPane fills them, which is why the loops over the panes
// test each one before using it.
PegMultiScreen::PegMultiScreen(PegRect& rect, unsigned int paneCount)
    : PegScreen(rect), mpPanes(std::make_unique<std::unique_ptr<PegBuffer>[]>(paneCount)), muPaneCount(paneCount)
{}

PegMultiScreen::~PegMultiScreen() = default;

PegRect PegMultiScreen::DrawArea(PegThing* caller, PegRect const& rect) const
{
    // Edges are inclusive, so the empty rectangle needs a right edge of -1; 0, 0, 0, 0 would still
    // be one pixel.
    if (!caller || !caller->IsVisible() || miDrawNesting == 0 || miInvalidCount == 0)
        return PegRect(0, 0, -1, -1);
    // Callers may pass corners in any order, as Line does with its end points, so they are sorted
    // before the intersection.
    return rect.Sorted() & mInvalid & caller->mClip;
}

// The operation receives only a clip. The shape's own coordinates stay whole in the caller's
// lambda, so the pieces drawn on neighbouring viewports line up.
template <class PaneOp>
void PegMultiScreen::ForEachViewport(PegThing* caller, PegRect const& rect, PaneOp op)
{
    PegRect const area = DrawArea(caller, rect);
    if (area.IsEmpty())
        return;
    // The caller is not null here, because DrawArea gives an empty area for a null one.
    PegThing* owner = caller->ViewportOwnerOf();
    if (!owner)
        return;
    for (PegViewport* viewport = owner->mpViewportList; viewport; viewport = viewport->pNext) {
        auto* pane = static_cast<PegBuffer*>(viewport->pSpare);
        // Once one viewport holds the whole area nothing is left for the others, so the walk ends.
        if (viewport->mView.Contains(area)) {
            op(pane, area);
            return;
        }
        if (viewport->mView.Overlap(area))
            op(pane, viewport->mView & area);
    }
}

// Unlike the shapes, a pixel needs neither an open pass nor an invalid area, and this method marks
// nothing invalid. It is written straight into the memory of the first viewport that holds the
// point, and dropped when there is none.
void PegMultiScreen::PutPixel(PegThing* caller, int x, int y, std::uint8_t value)
{
    if (!caller || !caller->IsVisible() || !caller->mClip.Contains(x, y))
        return;
    PegThing* owner = caller->ViewportOwnerOf();
    for (PegViewport* viewport = owner ? owner->mpViewportList : nullptr; viewport; viewport = viewport->pNext) {
        if (viewport->mView.Contains(x, y)) {
            *static_cast<PegBuffer*>(viewport->pSpare)->PixelAddress(x, y) = value;
            return;
        }
    }
}

// No size yields a bitmap, so callers must be ready for null.
PegBitmap* PegMultiScreen::CreateBitmap(int, int)
{
    return nullptr;
}

void PegMultiScreen::Line(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width)
{
    if (width <= 0)
        return;
    // A true answer from WideLine means that the line is done; otherwise the pane draws it with
    // its width.
    if (width != 1 && WideLine(caller, x1, y1, x2, y2, color, width))
        return;
    ForEachViewport(caller, PegRect(x1, y1, x2, y2), [&](PegBuffer* pane, PegRect const& clip) {
        pane->DrawLine(x1, y1, x2, y2, clip, color.uForeground, width);
    });
}

void PegMultiScreen::Rectangle(PegThing* caller, PegRect const& rect, PegColor const& color, int frameWidth)
{
    PegRect inner = rect.Sorted();
    // A thick frame is laid inside the rectangle as four wide lines. For 4, 4 to 40, 35 and a
    // width of 3, the bottom line starts at row 35 - 3 + 1 = 33 and the right one at column 38.
    if (frameWidth > 1) {
        int const w = frameWidth;
        WideLine(caller, inner.wLeft, inner.wTop, inner.wRight, inner.wTop, color, w);
        WideLine(caller, inner.wLeft, inner.wBottom - w + 1, inner.wRight, inner.wBottom - w + 1, color, w);
        WideLine(caller, inner.wLeft, inner.wTop, inner.wLeft, inner.wBottom, color, w);
        WideLine(caller, inner.wRight - w + 1, inner.wTop, inner.wRight - w + 1, inner.wBottom, color, w);
        if (!color.Fills())
            return;
        // The fill takes what the frame leaves: in the same example 7, 7 to 37, 32. A box that its
        // frame covers entirely has no inside and ends here.
        inner.Set(inner.wLeft + w, inner.wTop + w, inner.wRight - w, inner.wBottom - w);
        if (inner.IsEmpty())
            return;
        // The frame is already drawn, so the pane is asked for a box with a frame width of 0.
        frameWidth = 0;
    }
    ForEachViewport(caller, inner,
                    [&](PegBuffer* pane, PegRect const& clip) { pane->DrawRect(inner, clip, color, frameWidth); });
}

void PegMultiScreen::Bitmap(PegThing* caller, PegPoint where, PegBitmap const* bitmap, bool direct)
{
    if (!bitmap || bitmap->wWidth == 0 || bitmap->wHeight == 0)
        return;
    // The right and bottom edges are inclusive, hence the - 1; zero sizes were turned away above,
    // as they would give an inverted rectangle.
    PegRect const rect(where.x, where.y, where.x + bitmap->wWidth - 1, where.y + bitmap->wHeight - 1);
    if (!direct) {
        ForEachViewport(caller, rect,
                        [&](PegBuffer* pane, PegRect const& clip) { pane->DrawBitmap(where, bitmap, clip); });
        return;
    }
    if (!caller)
        return;
    // A direct bitmap goes by the panes' own rectangles instead of the viewports. Visibility, the
    // pass and the invalid area are not consulted, and only the caller's clip and client
    // rectangles bound it.
    PegRect const area = rect & caller->mClip & caller->mClient;
    for (unsigned int i = 0; i < muPaneCount && !area.IsEmpty(); ++i)
        if (mpPanes[i] && mpPanes[i]->Rect().Overlap(area))
            mpPanes[i]->DrawBitmap(where, bitmap, area & mpPanes[i]->Rect());
}

void PegMultiScreen::MovePiece(PegThing* caller, PegBuffer* pane, PegRect const& piece, int dx, int dy, bool direct)
{
    PegRect target = piece;
    target.Shift(dx, dy);
    // The target must lie wholly on this pane for the move in place. If even one column crosses
    // the edge, the whole piece goes through the capture, so that Bitmap can spread it over the
    // panes it lands on.
    if (pane->Rect().Contains(target)) {
        pane->MoveRect(piece, dx, dy);
        return;
    }
    PegCapture capture;
    pane->CaptureRect(capture, piece);
    if (!capture.mValid)
        return;
    PegBitmap const bitmap = capture.AsBitmap();
    // The destination is reckoned from the rectangle that the capture reports, not from the piece
    // asked for, so the pixels keep their offset if the two differ.
    Bitmap(caller,
           PegPoint{static_cast<std::int16_t>(capture.mRect.wLeft + dx),
                    static_cast<std::int16_t>(capture.mRect.wTop + dy)},
           &bitmap, direct);
}

PegRect PegMultiScreen::MoveSource(PegThing* caller, PegRect const& rect, PegPoint to, int& dx, int& dy) const
{
    PegRect const sorted = rect.Sorted();
    dx = to.x - sorted.wLeft;
    dy = to.y - sorted.wTop;
    // The part of the drawable source whose destination is drawable too.
    PegRect const target = DrawArea(caller, sorted).Shifted(dx, dy) & DrawArea(caller, sorted.Shifted(dx, dy));
    // Back to source coordinates. If columns 0 to 29 are drawable, moving 10..19 to 25 gives a dx
    // of 15, a target of 25..34 cut to 25..29, and a source of 10..14.
    return target.Shifted(-dx, -dy);
}

void PegMultiScreen::RectMove(PegThing* caller, PegRect const& rect, PegPoint to)
{
    int dx = 0;
    int dy = 0;
    PegRect const source = MoveSource(caller, rect, to, dx, dy);
    if (source.IsEmpty())
        return;
    // The move works on whole panes and draws directly, so neither the split of the source nor a
    // redrawn piece follows the viewports, as they do in ViewportMove.
    for (unsigned int i = 0; i < muPaneCount; ++i)
        if (mpPanes[i] && mpPanes[i]->Rect().Overlap(source))
            MovePiece(caller, mpPanes[i].get(), source & mpPanes[i]->Rect(), dx, dy, true);
}

void PegMultiScreen::ViewportMove(PegThing* caller, PegRect const& rect, PegPoint to)
{
    int dx = 0;
    int dy = 0;
    PegRect const source = MoveSource(caller, rect, to, dx, dy);
    if (source.IsEmpty())
        return;
    // A null caller has already left with an empty source. From here the source is split by
    // viewport, and a piece that leaves its pane is drawn through the viewports as well.
    PegThing* owner = caller->ViewportOwnerOf();
    for (PegViewport* viewport = owner ? owner->mpViewportList : nullptr; viewport; viewport = viewport->pNext)
        if (viewport->mView.Overlap(source))
            MovePiece(caller, static_cast<PegBuffer*>(viewport->pSpare), viewport->mView & source, dx, dy, false);
}

void PegMultiScreen::DrawText(PegThing* caller, PegPoint where, wchar_t const* text, PegColor const& color,
                              PegFont const* font, int count)
{
    if (!text || !font)
        return;
    // The whole text measures the area, whatever the count.
    int const width = TextWidth(text, font);
    if (width <= 0)
        return;
    // Text 50 pixels wide at x 1 covers columns 1 to 50.
    PegRect const rect(where.x, where.y, where.x + width - 1, where.y + TextHeight(text, font) - 1);
    ForEachViewport(caller, rect, [&](PegBuffer* pane, PegRect const& clip) {
        pane->DrawGlyphs(where, text, color, font, count, clip);
    });
}

void PegMultiScreen::InvertDottedFrame(PegThing* caller, PegRect const& rect)
{
    PegRect const frame = rect.Sorted();
    PegRect const area = DrawArea(caller, frame);
    if (area.IsEmpty())
        return;
    // Every second pixel counted from the frame's corner, however it is clipped.
    auto from = [](int start, int origin) { return start + ((start - origin) & 1); };
    // The frame is cut by pane and not by viewport, so one piece per pane is enough and the dots
    // keep their phase across pane borders.
    for (unsigned int i = 0; i < muPaneCount; ++i) {
        PegBuffer* pane = mpPanes[i].get();
        if (!pane || !pane->Rect().Overlap(area))
            continue;
        PegRect const piece = area & pane->Rect();
        bool const top = piece.wTop == frame.wTop;
        // A frame one row high has its bottom on its top row, and inverting that row twice would
        // undo it. The right column of a frame one pixel wide is left out for the same reason.
        bool const bottom = piece.wBottom == frame.wBottom && frame.wBottom != frame.wTop;
        if (top)
            pane->XorDottedRow(from(piece.wLeft, frame.wLeft), piece.wRight, frame.wTop);
        if (bottom)
            pane->XorDottedRow(from(piece.wLeft, frame.wLeft), piece.wRight, frame.wBottom);
        // The corners belong to the rows, so the columns start below the top row and stop above
        // the bottom one. With the frame's top at 2, the start moves to 3, which is an odd
        // distance away, and then to 4.
        int const y1 = from(top ? piece.wTop + 1 : piece.wTop, frame.wTop);
        int const y2 = bottom ? piece.wBottom - 1 : piece.wBottom;
        if (piece.wLeft == frame.wLeft)
            pane->XorDottedColumn(y1, y2, frame.wLeft);
        if (piece.wRight == frame.wRight && frame.wRight != frame.wLeft)
            pane->XorDottedColumn(y1, y2, frame.wRight);
    }
}

void PegMultiScreen::Circle(PegThing* caller, int cx, int cy, int r, PegColor const& color, int width)
{
    // The null test is needed here because mClip is read before DrawArea can make its own. The
    // clip stands in for the circle's bounds, so the pane does the cutting.
    if (r <= 0 || !caller)
        return;
    ForEachViewport(caller, caller->mClip, [&](PegBuffer* pane, PegRect const& clip) {
        pane->DrawFilledCircle(clip, cx, cy, r, color, width);
    });
}

void PegMultiScreen::PatternLine(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width,
                                 std::uint32_t pattern)
{
    ForEachViewport(caller, PegRect(x1, y1, x2, y2), [&](PegBuffer* pane, PegRect const& clip) {
        pane->DrawPatternLine(x1, y1, x2, y2, clip, color, width, pattern);
    });
}

void PegMultiScreen::Arc(PegThing* caller, int cx, int cy, int r, int angle1, int angle2, PegColor const& color,
                         int width)
{
    // Arcs are not cut to the invalid area, but like every shape they are
    // drawn only inside a pass and inside the thing's clipping rectangle.
    if (!caller || !caller->IsVisible() || miDrawNesting == 0)
        return;
    // Brings an angle into 0 to 359: -90 becomes 270, 360 becomes 0 and 450 becomes 90.
    auto wrap = [](int angle) {
        while (angle < 0)
            angle += 360;
        while (angle >= 360)
            angle -= 360;
        return angle;
    };
    angle1 = wrap(angle1);
    angle2 = wrap(angle2);
    // Half the stroke is taken off the radius, so 14 with a width of 2 gives 13. It never falls
    // below 1.
    int const radius = r - width / 2 > 0 ? r - width / 2 : 1;
    PegThing* owner = caller->ViewportOwnerOf();
    std::vector<std::int16_t> spans;
    // Scratch space of two entries for each screen row, 80 for a height of 40, allocated once and
    // lent to the pane for each viewport. An unfilled arc needs none.
    if (color.Fills())
        spans.resize(2 * static_cast<std::size_t>(miVRes));
    for (PegViewport* viewport = owner ? owner->mpViewportList : nullptr; viewport; viewport = viewport->pNext) {
        auto* pane = static_cast<PegBuffer*>(viewport->pSpare);
        PegRect const clip = viewport->mView & caller->mClip;
        if (clip.IsEmpty())
            continue;
        // Both pane calls take the second angle first, the reverse of this method's order.
        if (color.Fills())
            pane->FillSector(cx, cy, radius, angle2, angle1, color, clip, spans.data(), miVRes);
        else
            pane->DrawArc(cx, cy, radius, angle2, angle1, color.uForeground, width, clip);
    }
}

void PegMultiScreen::ViewportList(PegThing* thing, PegRect const& area)
{
    // When SplitForCovers answers true it has dealt with the area. Otherwise the area is cut at
    // the pane borders, and a part that lies on no pane gets no viewport.
    if (area.IsEmpty() || SplitForCovers(thing, area))
        return;
    for (unsigned int i = 0; i < muPaneCount; ++i)
        if (mpPanes[i] && mpPanes[i]->Rect().Overlap(area))
            AddViewport(thing, area & mpPanes[i]->Rect(), mpPanes[i].get());
}

void PegMultiScreen::Polygon(PegThing* caller, PegPoint const* points, int count, PegColor const& color)
{
    if (!caller || !points)
        return;
    ForEachViewport(caller, caller->mClip,
                    [&](PegBuffer* pane, PegRect const& clip) { pane->DrawPolygon(clip, points, count, color); });
}

void PegMultiScreen::RecalcDesktop()
{
    PegRect desktop(0, 0, 0, 0);
    for (unsigned int i = 0; i < muPaneCount; ++i)
        if (mpPanes[i])
            desktop = desktop | mpPanes[i]->Rect();
    miHRes = desktop.Width();
    miVRes = desktop.Height();
    PegPresentationManager* manager = PegThing::mpPresentation;
    // Before a manager is installed only the resolution is set, which lets a screen be sized first
    // and the manager be built to fit it.
    if (!manager)
        return;
    PegRect const whole(0, 0, miHRes - 1, miVRes - 1);
    manager->mReal = whole;
    manager->mClient = whole;
    manager->mClip = whole;
    // The children's clips are refreshed before the viewports are rebuilt, and both before the
    // resize messages, so a child that handles its message finds the new geometry in place.
    for (PegThing* child = manager->First(); child; child = child->Next())
        child->UpdateClip();
    ResetViewports();
    for (PegThing* child = manager->First(); child; child = child->Next()) {
        PegMessage resize;
        resize.wType = PegMessageType::Resize;
        resize.pTarget = child;
        child->Message(resize);
    }
    // What was invalid on the old desktop is dropped and the whole new one marked. This must
    // precede Redraw, as DrawArea allows nothing without an invalid area.
    miInvalidCount = 0;
    Invalidate(whole);
    manager->Redraw();
}
