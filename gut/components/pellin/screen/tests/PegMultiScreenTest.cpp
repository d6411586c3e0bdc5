/*
 * Tests how a screen made of several panes shares out its drawing, using plain memory panes in
 * place of devices. A call on the screen is cut to the invalid area and to each pane, and a pane
 * that is reached gets the call with its own clip. The order is fixed: Invalidate, BeginDraw,
 * draw, EndDraw, and the outermost EndDraw clears the invalid area. The screen and the
 * presentation manager are reached through statics, which Installed sets and clears around a test.
 */
#include "pellin/screen/PegMultiScreen.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/screen/tests/PanelFixture.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using pellintest::Colors;
using pellintest::Panel;
using pellintest::Region;
using testing::ElementsAre;

namespace {

// A pane of any rectangle that stores plain values and records the clips
// its lines were drawn with.
class MemoryPane : public PegBuffer {
public:
    // The base class draws through mpMemory and mpRows, which point into the two vectors; these
    // must not be resized afterwards. There is one zeroed byte per pixel, so the right pane of 80
    // by 20 takes 1600. Pixels are addressed in desktop coordinates, so that pane's first column
    // is 80 and not 0.
    explicit MemoryPane(PegRect const& rect)
        : m_memory(static_cast<std::size_t>(rect.Width() * rect.Height())),
          m_rows(static_cast<std::size_t>(rect.Height()))
    {
        mRect = rect;
        mpMemory = m_memory.data();
        for (int y = 0; y < rect.Height(); ++y)
            m_rows[static_cast<std::size_t>(y)] = mpMemory + y * rect.Width();
        mpRows = m_rows.data();
    }

    void PaletteChanged(int, int, std::uint8_t const*) override {}
    // The rectangle is cut to the pane first, and the size stored in the capture is that of the
    // cut part. Pixels are stored row by row from the top.
    void CaptureRect(PegCapture& capture, PegRect const& rect) override
    {
        capture.mRect = rect & mRect;
        capture.wWidth = static_cast<std::int16_t>(capture.mRect.Width());
        capture.wHeight = static_cast<std::int16_t>(capture.mRect.Height());
        capture.mPixels.clear();
        for (int y = capture.mRect.wTop; y <= capture.mRect.wBottom; ++y)
            for (int x = capture.mRect.wLeft; x <= capture.mRect.wRight; ++x)
                capture.mPixels.push_back(Pixel(x, y));
        capture.mValid = true;
    }
    // Stores no pixels: the text test needs only the clip each pane was given.
    void DrawGlyphs(PegPoint, wchar_t const*, PegColor const&, PegFont const*, int, PegRect const& clip) override
    {
        glyphClips.push_back(clip);
    }
    // Copies raw bytes, one per pixel, with no regard to the transparent value or compression.
    // Testing against both clip and pane keeps the address within the memory.
    void DrawBitmap(PegPoint where, PegBitmap const* bitmap, PegRect const& clip) override
    {
        for (int y = 0; y < bitmap->wHeight; ++y)
            for (int x = 0; x < bitmap->wWidth; ++x)
                if ((clip & mRect).Contains(where.x + x, where.y + y))
                    *PixelAddress(where.x + x, where.y + y) = bitmap->pStart[y * bitmap->wWidth + x];
    }
    // The pixels are captured before the first one is written, so source and target may overlap.
    void MoveRect(PegRect const& rect, int dx, int dy) override
    {
        PegCapture capture;
        CaptureRect(capture, rect);
        PegBitmap const bitmap = capture.AsBitmap();
        DrawBitmap(PegPoint{static_cast<std::int16_t>(rect.wLeft + dx), static_cast<std::int16_t>(rect.wTop + dy)},
                   &bitmap, mRect);
    }
    void FillRows(int x1, int x2, int y, std::uint8_t value, int rowCount) override
    {
        // Both corners are inclusive, hence the - 1: y = 3 with two rows covers 3 and 4. Cutting
        // to the pane lets callers pass areas that reach past it.
        PegRect const area = PegRect(x1, y, x2, y + rowCount - 1) & mRect;
        for (int row = area.wTop; row <= area.wBottom; ++row)
            for (int x = area.wLeft; x <= area.wRight; ++x)
                *PixelAddress(x, row) = value;
    }
    void FillColumns(int y1, int y2, int x, std::uint8_t value, int width) override
    {
        // The same area seen as rows: y1 to y2 is y2 - y1 + 1 rows, and a width of 3 at x = 5
        // covers columns 5 to 7.
        FillRows(x, x + width - 1, y1, value, y2 - y1 + 1);
    }
    // Inverts every second pixel starting with x1. The range is not cut here, so it must lie
    // within the pane.
    void XorDottedRow(int x1, int x2, int y) override
    {
        for (int x = x1; x <= x2; x += 2)
            *PixelAddress(x, y) ^= 3;
    }
    void XorDottedColumn(int y1, int y2, int x) override
    {
        for (int y = y1; y <= y2; y += 2)
            *PixelAddress(x, y) ^= 3;
    }
    // Records the clip and then lets the base class draw, so a test can check both the clip and
    // the pixels.
    void DrawLine(int x1, int y1, int x2, int y2, PegRect const& clip, std::uint8_t value, int width) override
    {
        lineClips.push_back(clip);
        PegBuffer::DrawLine(x1, y1, x2, y2, clip, value, width);
    }

    std::vector<PegRect> lineClips;
    std::vector<PegRect> glyphClips;

private:
    std::vector<std::uint8_t> m_memory;
    std::vector<std::uint8_t*> m_rows;
};

// Two panes side by side, or none.
class TwoPaneScreen : public PegMultiScreen {
public:
    // The base class gets two slots either way; without panes both stay empty, and then Left and
    // Right must not be used.
    TwoPaneScreen(PegRect& rect, bool withPanes) : PegMultiScreen(rect, 2)
    {
        if (!withPanes)
            return;
        SetPane(0, std::make_unique<MemoryPane>(PegRect(0, 0, 79, 19)));
        SetPane(1, std::make_unique<MemoryPane>(PegRect(80, 0, 159, 19)));
    }
    MemoryPane& Left() const { return *static_cast<MemoryPane*>(Pane(0)); }
    MemoryPane& Right() const { return *static_cast<MemoryPane*>(Pane(1)); }

    void BeginDraw(PegThing*) override { ++miDrawNesting; }
    void EndDraw() override
    {
        // Only the outermost EndDraw drops the invalid areas, so the next pass must invalidate
        // again before it can draw.
        if (--miDrawNesting == 0)
            miInvalidCount = 0;
    }
    void Capture(PegCapture& capture, PegRect const& rect) override { Pane(0)->CaptureRect(capture, rect); }
    void SetPalette(int, int, std::uint8_t const*) override {}
    std::uint8_t const* GetPalette(int* length) const override
    {
        *length = 0;
        return nullptr;
    }
    void ResetPalette() override {}
};

// The kit's statics for a screen of the test's own.
struct Installed {
    // Must be declared after the screen. Locals are destroyed in reverse, so the windows and
    // statics go while the screen still exists.
    Installed(PegScreen* screen, PegRect const& desktop) : manager(desktop)
    {
        PegThing::mpScreen = screen;
        PegThing::mpPresentation = &manager;
        screen->ResetViewports();
    }
    ~Installed()
    {
        // The tests create windows with new and hand them to the manager, so they are deleted
        // here, while both statics are still set.
        while (manager.First())
            delete manager.Remove(manager.First());
        PegThing::mpPresentation = nullptr;
        PegThing::mpScreen = nullptr;
    }
    PegPresentationManager manager;
};

TEST(PegMultiScreenTest, TheDesktopIsTheBoundingBoxOfTheOriginAndThePanes)
{
    PegRect rect(0, 0, 10, 10);
    TwoPaneScreen none(rect, false);
    none.RecalcDesktop();
    // With no pane only the origin counts, a box of one pixel; the 10 by 10 rectangle given to the
    // constructor has no effect.
    EXPECT_EQ(none.GetXRes(), 1);
    EXPECT_EQ(none.GetYRes(), 1);
    TwoPaneScreen two(rect, true);
    two.RecalcDesktop();
    EXPECT_EQ(two.GetXRes(), 160);
    EXPECT_EQ(two.GetYRes(), 20);
    EXPECT_EQ(two.CreateBitmap(4, 4), nullptr);

    Panel panel;
    EXPECT_EQ(panel.screen->GetXRes(), 160);
    EXPECT_EQ(panel.screen->GetYRes(), 40);
    EXPECT_EQ(panel.manager->mReal, PegRect(0, 0, 159, 39));
}

TEST(PegMultiScreenTest, RecalcDesktopFitsThePresentationManagerAndRedrawsIt)
{
    PegRect rect(0, 0, 10, 10);
    TwoPaneScreen screen(rect, true);
    Installed kit(&screen, PegRect(0, 0, 9, 9));
    // Columns 70 to 89 lie outside the first desktop of 10 by 10 and on both sides of the pane
    // border at 80, so the window shows up only if the manager grows and both panes are redrawn.
    PegWindow* window = new PegWindow(PegRect(70, 2, 89, 5));
    window->SetColor(PegThing::NormalColor, 2);
    kit.manager.Add(window);
    screen.RecalcDesktop();
    EXPECT_EQ(kit.manager.mReal, PegRect(0, 0, 159, 19));
    // RecalcDesktop runs a complete pass of its own and leaves no invalid area behind.
    EXPECT_EQ(screen.InvalidCount(), 0);
    EXPECT_EQ(screen.Left().Pixel(79, 5), 2);
    EXPECT_EQ(screen.Right().Pixel(80, 2), 2);
    EXPECT_EQ(screen.Right().Pixel(90, 2), 0);
}

TEST(PegMultiScreenTest, ALineAcrossTwoPanesReachesEachWithItsOwnClip)
{
    PegRect rect(0, 0, 159, 19);
    TwoPaneScreen screen(rect, true);
    screen.RecalcDesktop();
    Installed kit(&screen, PegRect(0, 0, 159, 19));
    PegWindow* window = new PegWindow(PegRect(0, 0, 159, 19));
    kit.manager.Add(window);
    screen.Invalidate(PegRect(0, 0, 159, 19));
    screen.BeginDraw(window);
    screen.Line(window, 70, 3, 90, 3, Colors(3, 3), 1);
    screen.DrawText(window, PegPoint{75, 10}, L"ab", Colors(3, 0), &arial5);
    screen.EndDraw();
    // The line's box of 70 to 90 is split at the border into 70 to 79 and 80 to 90. Each pane gets
    // the full line and cuts it by its clip.
    EXPECT_THAT(screen.Left().lineClips, ElementsAre(PegRect(70, 3, 79, 3)));
    EXPECT_THAT(screen.Right().lineClips, ElementsAre(PegRect(80, 3, 90, 3)));
    EXPECT_EQ(screen.Left().Pixel(70, 3), 3);
    EXPECT_EQ(screen.Left().Pixel(69, 3), 0);
    EXPECT_EQ(screen.Right().Pixel(90, 3), 3);
    EXPECT_EQ(screen.Right().Pixel(91, 3), 0);
    int const textWidth = arial5.TextWidth(L"ab");
    // The text starts at 75, so the left pane has five columns of it and the right one the rest,
    // up to the last column of the text. Rows 10 to 17 are the font's eight.
    EXPECT_THAT(screen.Left().glyphClips, ElementsAre(PegRect(75, 10, 79, 17)));
    EXPECT_THAT(screen.Right().glyphClips, ElementsAre(PegRect(80, 10, 75 + textWidth - 1, 17)));
}

TEST(PegMultiScreenTest, NothingIsStoredOutsideADrawingPassOrTheInvalidArea)
{
    Panel panel;
    PegWindow* window = panel.AddWindow(PegRect(0, 0, 159, 39));
    PegScreen& screen = *PegThing::mpScreen;
    PegColor const black = Colors(BLACK, BLACK, true);
    PegPoint const triangle[] = {{0, 0}, {20, 20}, {40, 0}, {0, 0}};
    std::uint8_t const pixels[4] = {3, 3, 3, 3};
    PegBitmap const square{0, 8, 2, 2, 255, pixels};
    // Arcs are the one shape not cut to the invalid area.
    bool withArc = true;
    // Captures by reference, so changing withArc later alters what the next call draws.
    auto drawAll = [&] {
        screen.Line(window, 0, 0, 159, 39, black, 1);
        screen.Line(window, 0, 5, 159, 5, black, 3);
        screen.Rectangle(window, PegRect(1, 1, 50, 30), black, 2);
        screen.Bitmap(window, PegPoint{3, 3}, &square, false);
        screen.DrawText(window, PegPoint{0, 0}, L"text", black, &arial5);
        screen.InvertDottedFrame(window, PegRect(0, 0, 20, 10));
        screen.Circle(window, 80, 20, 10, black, 1);
        screen.PatternLine(window, 0, 39, 159, 0, black, 1, 0xFFFFFFFF);
        if (withArc)
            screen.Arc(window, 80, 20, 15, 0, 270, Colors(BLACK, BLACK), 1);
        screen.Polygon(window, triangle, 4, black);
        screen.RectMove(window, PegRect(0, 0, 50, 20), PegPoint{10, 10});
    };
    std::vector<std::string> const blank = Region(panel.Lcd(), PegRect(0, 0, 159, 39));
    // Called outside a pass: not even the arc may be stored.
    drawAll();
    EXPECT_EQ(Region(panel.Lcd(), PegRect(0, 0, 159, 39)), blank);
    // A pass without an invalid area stores nothing but its arcs.
    screen.BeginDraw(window);
    drawAll();
    screen.EndDraw();
    std::vector<std::string> const afterArc = Region(panel.Lcd(), PegRect(0, 0, 159, 39));
    // Only what the pass may touch: the invalid area.
    panel.Lcd().FillRows(0, 159, 0, 0, 40);
    withArc = false;
    // The pane was cleared to 0 and the shapes draw in 3, so any pixel outside this area that is
    // not 0 was stored by this pass.
    panel.Pass(PegRect(100, 30, 109, 35), drawAll);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x)
            if (!PegRect(100, 30, 109, 35).Contains(x, y) && panel.Lcd().Pixel(x, y) != 0)
                ADD_FAILURE() << "stored at " << x << ", " << y;
    // Shows that the shapes can reach the pane at all; otherwise the comparison with the blank
    // picture would prove nothing.
    EXPECT_NE(afterArc, blank);
}

} // namespace
