// What the panel shows, against reference pictures kept in references/.

#include "pellin/fonts/PegFonts.h"
#include "pellin/pictures/WidgetPictures.h"
#include "pellin/screen/tests/PanelFixture.h"
#include "testsupport/pellin/PanePicture.h"

#include <gtest/gtest.h>

using pellintest::Colors;
using pellintest::Panel;

namespace {

class PaneReferenceTest : public testing::Test {
protected:
    // The window is created through m_panel, so m_panel must stay declared before m_window.
    PaneReferenceTest() : m_window(m_panel.AddWindow(PegRect(0, 0, 159, 39))) {}

    template <class Painter>
    void Draw(Painter draw)
    {
        // The window paints itself first, so each call starts from a fresh background and a test
        // may draw several pictures in turn.
        m_panel.Pass(m_window->mReal, [&] {
            m_window->Draw();
            draw(*PegThing::mpScreen);
        });
    }
    // The casts are required because brace initialisation refuses to narrow an int to 16 bits.
    PegPoint At(int x, int y) const { return PegPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }

    Panel m_panel;
    PegWindow* m_window;
};

TEST_F(PaneReferenceTest, TextInTheNodesFourFonts)
{
    Draw([&](PegScreen& screen) {
        PegColor const ink = Colors(BLACK, WHITE);
        screen.DrawText(m_window, At(0, 0), L"Node 12: Show \"Main\"", ink, &arial5);
        screen.DrawText(m_window, At(0, 8), L"DMX Processor", ink, &arialb5);
        screen.DrawText(m_window, At(0, 17), L"10.0.0.1 FF:0A", ink, &hex5);
        // The one text here drawn with the fill flag, so its background is part of the picture
        // too.
        screen.DrawText(m_window, At(0, 24), L"0x3F", Colors(WHITE, BLACK, true), &hex18);
        // A hexadecimal escape runs on for as long as hexadecimal digits follow. The t ends the
        // first one; a letter from a to f in its place would be read into the number.
        screen.DrawText(m_window, At(90, 17), L"node \x00E9t\x4E2D", ink, &hex5);
    });
    testsupport::ExpectPaneMatchesReference(m_panel.Lcd(), "text");
}

TEST_F(PaneReferenceTest, EveryPicture)
{
    Draw([&](PegScreen& screen) {
        PegBitmap const* const boxes[] = {&tinyCheckBoxOffBitmap,         &tinyCheckBoxOnBitmap,
                                          &tinyCheckBoxOffInvertBitmap,   &tinyCheckBoxOnInvertBitmap,
                                          &tinyCheckBoxOffDisabledBitmap, &tinyCheckBoxOnDisabledBitmap};
        // The boxes stand 15 pixels apart, at x 2, 17, 32, 47, 62 and 77.
        for (int i = 0; i < 6; ++i)
            screen.Bitmap(m_window, At(2 + 15 * i, 2), boxes[i]);
        PegBitmap const* const scrolls[] = {&scrollArrowsBitmap, &scrollArrowsInvertBitmap, &scrollArrowsSelectedBitmap,
                                            &scrollArrowsSelInvertBitmap};
        for (int i = 0; i < 4; ++i)
            screen.Bitmap(m_window, At(2 + 15 * i, 20), scrolls[i]);
        PegBitmap const* const arrows[] = {
            &arrowLeftBitmap,         &arrowRightBitmap,         &arrowLeftInvertBitmap,    &arrowRightInvertBitmap,
            &arrowLeftSelectedBitmap, &arrowRightSelectedBitmap, &arrowLeftSelInvertBitmap, &arrowRightSelInvertBitmap};
        // The arrows run from x 64 to 113 in steps of 7, to the right of the last scroll picture's
        // start at 47.
        for (int i = 0; i < 8; ++i)
            screen.Bitmap(m_window, At(64 + 7 * i, 20), arrows[i]);
    });
    testsupport::ExpectPaneMatchesReference(m_panel.Lcd(), "pictures");
    // A second pass over the same window, whose background replaces the rows of small pictures
    // before the logo is drawn.
    Draw([&](PegScreen& screen) { screen.Bitmap(m_window, At(0, 0), &gbethernetswitchBitmap); });
    testsupport::ExpectPaneMatchesReference(m_panel.Lcd(), "logo");
}

TEST_F(PaneReferenceTest, AShapeScene)
{
    Draw([&](PegScreen& screen) {
        screen.Rectangle(m_window, PegRect(0, 0, 159, 39), Colors(BLACK, WHITE), 1);
        // A frame width above 1 takes the screen's path of four wide lines and a separate fill,
        // while the outer box above goes to the pane in one call.
        screen.Rectangle(m_window, PegRect(4, 4, 40, 35), Colors(DARKGRAY, LIGHTGRAY, true), 3);
        screen.Line(m_window, 44, 4, 80, 35, Colors(BLACK, BLACK), 1);
        screen.Line(m_window, 44, 35, 80, 4, Colors(DARKGRAY, DARKGRAY), 3);
        // The pattern alternates four set bits with four clear ones.
        screen.PatternLine(m_window, 44, 20, 80, 20, Colors(BLACK, BLACK), 1, 0xF0F0F0F0);
        screen.Circle(m_window, 100, 20, 14, Colors(BLACK, LIGHTGRAY, true), 2);
        screen.Arc(m_window, 135, 20, 14, 0, 135, Colors(BLACK, BLACK), 2);
        // The last point repeats the first, which closes the outline.
        PegPoint const star[] = {{120, 36}, {135, 4}, {150, 36}, {120, 36}};
        screen.Polygon(m_window, star, 4, Colors(BLACK, DARKGRAY));
        // Drawn last because it inverts what is already there. It runs two pixels outside the
        // filled box on each side.
        screen.InvertDottedFrame(m_window, PegRect(2, 2, 42, 37));
    });
    testsupport::ExpectPaneMatchesReference(m_panel.Lcd(), "shapes");
}

} // namespace
