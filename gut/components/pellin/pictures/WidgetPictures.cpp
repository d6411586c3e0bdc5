/*
 * Draws the pictures of the check boxes, the arrows and the logo into static arrays at load time,
 * one byte for each pixel. The boxes and arrows come from letter grids that are turned into grey
 * levels, the logo from rules on x and y. The bitmap records start without pixels, and the
 * constructor of one static object fills the arrays and points each record at its part. The
 * records keep plain pointers into the arrays and own nothing.
 */
#include "pellin/pictures/WidgetPictures.h"

#include "pellin/peg/PegTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// These sizes set the grids, the arrays and the records alike, so a change here needs grids
// redrawn to match.
constexpr int BoxSize = 13;
constexpr int ScrollWidth = 13;
constexpr int ArrowWidth = 5;
constexpr int ArrowHeight = 8;
constexpr int LogoWidth = 160;
constexpr int LogoHeight = 40;

// W, L, G and K stand for the four grey levels; the check boxes' inside
// rows 2 to 10, columns 2 to 10, are what the disabled boxes change.
constexpr char const* CheckBoxOff[BoxSize] = {"GGGGGGGGGGGGW", "GKKKKKKKKKKLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW",
                                              "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW",
                                              "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GLLLLLLLLLLLW",
                                              "WWWWWWWWWWWWW"};
// Differs from the empty box only by the tick, within rows 3 to 9 and columns 3 to 9.
constexpr char const* CheckBoxOn[BoxSize] = {"GGGGGGGGGGGGW", "GKKKKKKKKKKLW", "GKWWWWWWWWWLW", "GKWWWWWWWKWLW",
                                             "GKWWWWWWKKWLW", "GKWKWWWKKKWLW", "GKWKKWKKKWWLW", "GKWKKKKKWWWLW",
                                             "GKWWKKKWWWWLW", "GKWWWKWWWWWLW", "GKWWWWWWWWWLW", "GLLLLLLLLLLLW",
                                             "WWWWWWWWWWWWW"};
// The shapes: X marks the shape, . the ground.
constexpr char const* ScrollArrows[ArrowHeight] = {".............", ".XXXXX...X...", ".XXXXX...X...", "..XXX...XXX..",
                                                   "..XXX...XXX..", "...X...XXXXX.", "...X...XXXXX.", "............."};
// Padded with ground rows to the height of the scroll arrows, so that FillShape can draw both.
constexpr char const* ArrowLeft[ArrowHeight] = {".....", "...X.", "..XX.", ".XXX.", "..XX.", "...X.", ".....", "....."};
constexpr char const* ArrowRight[ArrowHeight] = {".....", ".X...", ".XX..", ".XXX.",
                                                 ".XX..", ".X...", ".....", "....."};

// Six boxes of 13 by 13 lie one after the other, 1014 bytes in all; box n starts at 169 x n.
std::array<std::uint8_t, 6 * BoxSize * BoxSize> s_boxPixels;
std::array<std::uint8_t, 4 * ScrollWidth * ArrowHeight> s_scrollPixels;
// Four colourings of a left and a right arrow, 40 bytes each.
std::array<std::uint8_t, 8 * ArrowWidth * ArrowHeight> s_arrowPixels;
std::array<std::uint8_t, LogoWidth * LogoHeight> s_logoPixels;

std::uint8_t Grey(char level)
{
    switch (level) {
    case 'W':
        return WHITE;
    case 'L':
        return LIGHTGRAY;
    case 'G':
        return DARKGRAY;
    // K ends up here, and so would a mistyped letter.
    default:
        return BLACK;
    }
}

bool Inside(int row, int column)
{
    // The 9 by 9 field within the frame, which takes up two rows or columns on each side.
    return row >= 2 && row <= 10 && column >= 2 && column <= 10;
}

enum class BoxStyle {
    Plain,
    Invert,
    Disabled
};

// Writes 169 bytes from `out` on, row by row. The grid is taken as a reference to an array, so one
// with another number of rows does not compile.
void FillBox(std::uint8_t* out, char const* const (&rows)[BoxSize], BoxStyle style)
{
    for (int row = 0; row < BoxSize; ++row) {
        for (int column = 0; column < BoxSize; ++column) {
            char level = rows[row][column];
            // Inside, the tick turns from black to dark grey and the white ground to light grey;
            // the frame keeps its letters.
            if (style == BoxStyle::Disabled && Inside(row, column))
                level = level == 'K' ? 'G' : 'L';
            std::uint8_t value = Grey(level);
            // Mirrors the level within 0 to 3: 0 becomes 3 and 1 becomes 2. This works on the
            // number, after the letter has been turned into a grey.
            if (style == BoxStyle::Invert)
                value = static_cast<std::uint8_t>(3 - value);
            *out++ = value;
        }
    }
}

// The compiler checks the number of rows but not their length: each string needs at least Width
// letters.
template <int Width>
void FillShape(std::uint8_t* out, char const* const (&rows)[ArrowHeight], std::uint8_t shape, std::uint8_t ground)
{
    for (int row = 0; row < ArrowHeight; ++row)
        for (int column = 0; column < Width; ++column)
            *out++ = rows[row][column] == 'X' ? shape : ground;
}

// A full-screen picture of an Ethernet switch: a dark case with a light
// front, eight ports in two rows and a status light.
void FillLogo(std::uint8_t* out)
{
    // The rules are tried in order and a later one paints over an earlier one: front, ports,
    // light, then the edge.
    for (int y = 0; y < LogoHeight; ++y) {
        for (int x = 0; x < LogoWidth; ++x) {
            std::uint8_t value = WHITE;
            // These are whole lines across the picture; the last rule below cuts them down to the
            // frame.
            bool const caseEdge = y == 4 || y == 35 || x == 6 || x == 153;
            bool const front = x > 6 && x < 153 && y > 4 && y < 35;
            // Rows 5 to 9 form a dark strip, rows 10 to 34 the light front.
            if (front)
                value = y < 10 ? DARKGRAY : LIGHTGRAY;
            // Each group of 16 columns is a port of 12 and a gap of 4. Columns 20 to 147 hold
            // eight such groups; x = 40 is column 4 of the second. Left of 20 the remainder can be
            // negative, which the test on x keeps out.
            int const port = (x - 20) % 16;
            bool const portColumn = x >= 20 && x < 148 && port < 12;
            bool const portRow = (y >= 13 && y < 21) || (y >= 24 && y < 32);
            // Black on the left, right and top of a port; the bottom has no edge.
            if (portColumn && portRow)
                value = (port == 0 || port == 11 || y == 13 || y == 24) ? BLACK : DARKGRAY;
            // The status light, 6 by 3 pixels within the dark strip.
            if (x >= 140 && x < 146 && y >= 6 && y < 9)
                value = WHITE;
            if (caseEdge && x >= 6 && x <= 153 && y >= 4 && y <= 35)
                value = BLACK;
            *out++ = value;
        }
    }
}

PegBitmap Picture(int width, int height, std::uint32_t transparent)
{
    // The pixel pointer stays null until PictureFill sets it.
    return PegBitmap{0, 8, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), transparent, nullptr};
}

} // namespace

PegBitmap tinyCheckBoxOffBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap tinyCheckBoxOnBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap tinyCheckBoxOffInvertBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap tinyCheckBoxOnInvertBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap tinyCheckBoxOffDisabledBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap tinyCheckBoxOnDisabledBitmap = Picture(BoxSize, BoxSize, 0xFF);
PegBitmap scrollArrowsBitmap = Picture(ScrollWidth, ArrowHeight, 0);
PegBitmap scrollArrowsInvertBitmap = Picture(ScrollWidth, ArrowHeight, 0);
PegBitmap scrollArrowsSelectedBitmap = Picture(ScrollWidth, ArrowHeight, 0);
PegBitmap scrollArrowsSelInvertBitmap = Picture(ScrollWidth, ArrowHeight, 0);
PegBitmap arrowLeftBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowRightBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowLeftInvertBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowRightInvertBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowLeftSelectedBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowRightSelectedBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowLeftSelInvertBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap arrowRightSelInvertBitmap = Picture(ArrowWidth, ArrowHeight, 0);
PegBitmap gbethernetswitchBitmap = Picture(LogoWidth, LogoHeight, 0xFF);

namespace {

// Runs once at load time, after the records above, before any widget exists.
struct PictureFill {
    // The object has to be defined below the records: statics of one file are set up in order, and
    // a record set up later would get its null pointer back.
    PictureFill()
    {
        struct Box {
            PegBitmap* bitmap;
            // A pointer to the whole array keeps the row count in the type, which FillBox asks
            // for.
            char const* const (*rows)[BoxSize];
            BoxStyle style;
        };
        Box const boxes[] = {{&tinyCheckBoxOffBitmap, &CheckBoxOff, BoxStyle::Plain},
                             {&tinyCheckBoxOnBitmap, &CheckBoxOn, BoxStyle::Plain},
                             {&tinyCheckBoxOffInvertBitmap, &CheckBoxOff, BoxStyle::Invert},
                             {&tinyCheckBoxOnInvertBitmap, &CheckBoxOn, BoxStyle::Invert},
                             {&tinyCheckBoxOffDisabledBitmap, &CheckBoxOff, BoxStyle::Disabled},
                             {&tinyCheckBoxOnDisabledBitmap, &CheckBoxOn, BoxStyle::Disabled}};
        std::uint8_t* out = s_boxPixels.data();
        for (Box const& box : boxes) {
            FillBox(out, *box.rows, box.style);
            // The record gets the start of its box before `out` steps on to the next one.
            box.bitmap->pStart = out;
            out += BoxSize * BoxSize;
        }
        // Navigating, with the focus shown, spinning, and the unused fourth.
        std::uint8_t const shapes[4][2] = {{BLACK, LIGHTGRAY}, {LIGHTGRAY, BLACK}, {WHITE, BLACK}, {BLACK, WHITE}};
        // Index i means the same colours in all the tables: with i = 1 each arrow is light grey on
        // black.
        PegBitmap* const scrolls[4] = {&scrollArrowsBitmap, &scrollArrowsInvertBitmap, &scrollArrowsSelectedBitmap,
                                       &scrollArrowsSelInvertBitmap};
        PegBitmap* const lefts[4] = {&arrowLeftBitmap, &arrowLeftInvertBitmap, &arrowLeftSelectedBitmap,
                                     &arrowLeftSelInvertBitmap};
        PegBitmap* const rights[4] = {&arrowRightBitmap, &arrowRightInvertBitmap, &arrowRightSelectedBitmap,
                                      &arrowRightSelInvertBitmap};
        std::uint8_t* scroll = s_scrollPixels.data();
        std::uint8_t* arrow = s_arrowPixels.data();
        for (int i = 0; i < 4; ++i) {
            FillShape<ScrollWidth>(scroll, ScrollArrows, shapes[i][0], shapes[i][1]);
            scrolls[i]->pStart = scroll;
            scroll += ScrollWidth * ArrowHeight;
            // Left and right arrows alternate in the array: for i = 2 the left one starts at byte
            // 160 and the right one at 200.
            FillShape<ArrowWidth>(arrow, ArrowLeft, shapes[i][0], shapes[i][1]);
            lefts[i]->pStart = arrow;
            arrow += ArrowWidth * ArrowHeight;
            FillShape<ArrowWidth>(arrow, ArrowRight, shapes[i][0], shapes[i][1]);
            rights[i]->pStart = arrow;
            arrow += ArrowWidth * ArrowHeight;
        }
        FillLogo(s_logoPixels.data());
        gbethernetswitchBitmap.pStart = s_logoPixels.data();
    }
} const s_pictureFill;

} // namespace
