/*
 * Draws shapes straight into a panel's LCD pane and compares the stored levels with small
 * pictures. Each test builds its own Panel, so it starts from a pane of zeros and shares no pixels
 * with the others. Region gives one string per row, in which a dot is level 0, 1 and 2 stand for
 * themselves and # is level 3. The last test gives up exact pictures for random shapes and checks
 * only that nothing outside the clip changes.
 */
#include "pellin/screen/PegBuffer.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/screen/tests/PanelFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using pellintest::Colors;
using pellintest::Panel;
using pellintest::Region;
using testing::ElementsAre;

namespace {

// Corners are inclusive: 0 to 159 and 0 to 39 cover 160 by 40 pixels.
PegRect const Whole(0, 0, 159, 39);

TEST(PegBufferTest, StraightLinesFillTheirClipAndSlantedOnesAreTracedFromBothEnds)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    lcd.DrawLine(0, 1, 20, 1, PegRect(2, 1, 6, 5), 3, 1);
    lcd.DrawLine(8, 0, 8, 9, PegRect(8, 2, 12, 4), 2, 1);
    // Seven columns over four rows, the second half mirroring the first: two pixels in row 6, two
    // in row 7, one in row 8 and two in row 9. The middle column 3 has no partner and falls to the
    // upper row.
    lcd.DrawLine(0, 6, 6, 9, Whole, 3, 1);
    // A steep line takes its width sideways: 3 pixels centred on the path, so columns 9 to 11 at
    // the top end and 11 to 13 at the bottom end.
    lcd.DrawLine(10, 6, 12, 12, Whole, 1, 3);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 14, 12)),
                ElementsAre("...............", //
                            "..#####........", //
                            "........2......", //
                            "........2......", //
                            "........2......", //
                            "...............", //
                            "##.......111...", //
                            "..##.....111...", //
                            "....#.....111..", //
                            ".....##...111..", //
                            "..........111..", //
                            "...........111.", //
                            "...........111."));
}

TEST(PegBufferTest, PatternLinesDrawAStepPairForEachSetBit)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // Step k draws pixel k and pixel 31 - k, so 32 pixels use only 16 bits. Those read 1111 0000
    // 1111 0000 from each end inwards, which is why the last zeros of both halves meet as a gap of
    // eight at 12 to 19.
    lcd.DrawPatternLine(0, 0, 31, 0, Whole, Colors(3, 0), 1, 0xF0F0F0F0);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 31, 0)), ElementsAre("####....####........####....####"));
}

TEST(PegBufferTest, RectanglesDrawTheSidesTheClipReachesAndFillInside)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    lcd.DrawRect(PegRect(1, 1, 6, 4), Whole, Colors(3, 1, true), 1);
    // The clip starts at column 10 and ends at row 3, so the left side at 8 and the bottom at 4
    // are not drawn. A cut edge gets no border of its own: columns 10 to 12 are plain fill up to
    // the right side at 13.
    lcd.DrawRect(PegRect(8, 1, 13, 4), PegRect(10, 0, 20, 3), Colors(3, 2, true), 1);
    lcd.DrawRect(PegRect(15, 1, 18, 4), Whole, Colors(3, 1), 1);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 19, 5)),
                ElementsAre("....................", //
                            ".######...####.####.", //
                            ".#1111#...222#.#..#.", //
                            ".#1111#...222#.#..#.", //
                            ".######........####.", //
                            "...................."));
}

TEST(PegBufferTest, PolygonsFillBetweenTheirEdgesAndOutlineThemInTheForeground)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // Three points: two edges, filled between them.
    PegPoint const open[] = {{0, 0}, {4, 4}, {8, 0}};
    // Both colours are 2, so the picture shows only the extent: row y runs from y to 8 - y, down
    // to one pixel at the tip.
    lcd.DrawPolygon(Whole, open, 3, Colors(2, 2));
    // The first point repeated closes the outline.
    PegPoint const closed[] = {{10, 0}, {16, 0}, {16, 4}, {10, 4}, {10, 0}};
    lcd.DrawPolygon(Whole, closed, 5, Colors(3, 1));
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 17, 4)),
                ElementsAre("222222222.#######.", //
                            ".2222222..#11111#.", //
                            "..22222...#11111#.", //
                            "...222....#11111#.", //
                            "....2.....#######."));
}

TEST(PegBufferTest, CirclesRingsAndDiscs)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    lcd.FillDisc(Whole, 3, 3, 3, 3);
    // The radius is the outer edge and the width grows inwards: radius 5 around 14 spans columns 9
    // to 19, and row 5 holds 9 to 11 and 17 to 19.
    lcd.DrawCircle(Whole, 14, 5, 5, 2, 3);
    // Equal colours with a width: one disc only.
    lcd.DrawFilledCircle(Whole, 26, 3, 2, Colors(1, 1, true), 2);
    lcd.DrawFilledCircle(Whole, 32, 3, 3, Colors(3, 1, true), 1);
    EXPECT_THAT(Region(lcd, PegRect(0, 0, 35, 10)),
                ElementsAre("..###.......22222..............###..", //
                            ".#####.....2222222.......111..#111#.", //
                            "#######...222222222.....11111#11111#", //
                            "#######..222.....222....11111#11111#", //
                            "#######..222.....222....11111#11111#", //
                            ".#####...222.....222.....111..#111#.", //
                            "..###....222.....222...........###..", //
                            ".........222.....222................", //
                            "..........222222222.................", //
                            "...........2222222..................", //
                            "............22222..................."));
}

TEST(PegBufferTest, ArcsAndSectorsStayWithinTheirAngles)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // A quarter from 0 to 90 degrees: up and to the right of the centre.
    lcd.DrawArc(20, 20, 8, 0, 90, 3, 1, Whole);
    // The upper half, filled.
    std::vector<std::int16_t> spans(2 * 40);
    lcd.FillSector(60, 20, 8, 0, 180, Colors(3, 2), Whole, spans.data(), 40);
    int arcPixels = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (!lcd.Pixel(x, y))
                continue;
            ++arcPixels;
            EXPECT_TRUE(x >= 20 && y <= 20) << x << ", " << y;
        }
        for (int x = 40; x < 80; ++x) {
            if (lcd.Pixel(x, y)) {
                // Edge pixels may lie one beyond the radius of 8, hence 81. y grows downwards, so
                // the upper half is y up to 20.
                EXPECT_TRUE(y <= 20 && (x - 60) * (x - 60) + (y - 20) * (y - 20) <= 81) << x << ", " << y;
            }
        }
    }
    // Without a minimum, an arc that drew nothing would pass the loop above.
    EXPECT_GE(arcPixels, 8);
    EXPECT_EQ(lcd.Pixel(60, 15), 2);
    EXPECT_EQ(lcd.Pixel(54, 19), 2);
    EXPECT_EQ(lcd.Pixel(60, 25), 0);
}

// Every shape with random clips on a pane holding a known level: no pixel
// outside the clip changes, however far the shapes reach past it or past
// the pane's edges.
TEST(PegBufferTest, NoShapeStoresAPixelOutsideItsClip)
{
    Panel panel;
    PegLCDBuffer& lcd = panel.Lcd();
    // The fixed seed brings a failing round back on the next run of the same build.
    std::mt19937 random(83);
    auto coordinate = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::int16_t> spans(2 * 40);
    for (int round = 0; round < 400; ++round) {
        lcd.FillRows(0, 159, 0, 1, 40);
        int const left = coordinate(0, 150);
        int const top = coordinate(0, 35);
        // left and top are drawn first and bound the other two from below, so the clip holds at
        // least one pixel.
        PegRect const clip(left, top, coordinate(left, 159), coordinate(top, 39));
        auto x = [&] { return coordinate(-40, 200); };
        auto y = [&] { return coordinate(-20, 60); };
        int const width = coordinate(1, 5);
        // The cases draw in 0, 2 or 3 but not in the 1 the pane was filled with, so a stray store
        // shows whatever its colour.
        switch (round % 9) {
        case 0:
            lcd.DrawLine(x(), y(), x(), y(), clip, 3, width);
            break;
        case 1:
            lcd.DrawPatternLine(x(), y(), x(), y(), clip, Colors(3, 0), width, 0xA5A5F00F);
            break;
        case 2:
            lcd.DrawRect(PegRect(x(), y(), x(), y()), clip, Colors(3, 2, true), 1);
            break;
        case 3: {
            PegPoint const points[] = {{static_cast<std::int16_t>(x()), static_cast<std::int16_t>(y())},
                                       {static_cast<std::int16_t>(x()), static_cast<std::int16_t>(y())},
                                       {static_cast<std::int16_t>(x()), static_cast<std::int16_t>(y())},
                                       {static_cast<std::int16_t>(x()), static_cast<std::int16_t>(y())}};
            lcd.DrawPolygon(clip, points, 4, Colors(3, 2));
            break;
        }
        case 4:
            lcd.DrawCircle(clip, x(), y(), coordinate(1, 60), 3, width);
            break;
        case 5:
            lcd.DrawFilledCircle(clip, x(), y(), coordinate(1, 60), Colors(3, 2, true), width);
            break;
        case 6:
            lcd.DrawArc(x(), y(), coordinate(1, 60), coordinate(0, 359), coordinate(0, 359), 3, width, clip);
            break;
        case 7:
            lcd.FillSector(x(), y(), coordinate(1, 60), coordinate(0, 359), coordinate(0, 359), Colors(3, 2), clip,
                           spans.data(), 40);
            break;
        default:
            lcd.DrawGlyphs(PegPoint{static_cast<std::int16_t>(x()), static_cast<std::int16_t>(y())}, L"guard band",
                           Colors(3, 2, true), &arial5, -1, clip);
            break;
        }
        for (int py = 0; py < 40; ++py)
            for (int px = 0; px < 160; ++px) {
                if (!clip.Contains(px, py)) {
                    ASSERT_EQ(lcd.Pixel(px, py), 1) << "round " << round << " at " << px << ", " << py;
                }
            }
    }
}

} // namespace
