/*
 * Compares the widget bitmaps with pictures drawn as text. Rows turns grey levels into one letter
 * per pixel, so a failed check prints a readable image. The plain shapes are spelled out row by
 * row, while the recoloured arrows are derived from the plain ones by exchanging letters. For the
 * logo only the size and the range of greys are checked.
 */
#include "pellin/pictures/WidgetPictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The picture's rows in the letters of the grey levels: W L G K.
std::vector<std::string> Rows(PegBitmap const& bitmap)
{
    std::vector<std::string> rows;
    // Pixels lie row after row without padding: in a picture 13 wide, x 2 of y 1 is index 15.
    // Levels above 3 are clamped to 4 and show as ?, so a stray value fails the comparison instead
    // of reading past the string.
    for (int y = 0; y < bitmap.wHeight; ++y) {
        std::string row;
        for (int x = 0; x < bitmap.wWidth; ++x)
            row += "WLGK?"[std::min<int>(bitmap.pStart[y * bitmap.wWidth + x], 4)];
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> const BoxOff = {"GGGGGGGGGGGGW", "GKKKKKKKKKKLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW",
                                         "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW",
                                         "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GKWWWWWWWWWLW", "GLLLLLLLLLLLW",
                                         "WWWWWWWWWWWWW"};

TEST(WidgetPicturesTest, CheckBoxes)
{
    EXPECT_THAT(Rows(tinyCheckBoxOffBitmap), ElementsAreArray(BoxOff));
    EXPECT_THAT(Rows(tinyCheckBoxOnBitmap),
                ElementsAre("GGGGGGGGGGGGW", "GKKKKKKKKKKLW", "GKWWWWWWWWWLW", "GKWWWWWWWKWLW", "GKWWWWWWKKWLW",
                            "GKWKWWWKKKWLW", "GKWKKWKKKWWLW", "GKWKKKKKWWWLW", "GKWWKKKWWWWLW", "GKWWWKWWWWWLW",
                            "GKWWWWWWWWWLW", "GLLLLLLLLLLLW", "WWWWWWWWWWWWW"));
    // Inverted: a white check mark on a black inside.
    EXPECT_THAT(Rows(tinyCheckBoxOnInvertBitmap),
                ElementsAre("LLLLLLLLLLLLK", "LWWWWWWWWWWGK", "LWKKKKKKKKKGK", "LWKKKKKKKWKGK", "LWKKKKKKWWKGK",
                            "LWKWKKKWWWKGK", "LWKWWKWWWKKGK", "LWKWWWWWKKKGK", "LWKKWWWKKKKGK", "LWKKKWKKKKKGK",
                            "LWKKKKKKKKKGK", "LGGGGGGGGGGGK", "KKKKKKKKKKKKK"));
    // Inverting turns level v into 3 - v, swapping W with K and L with G: GKWWWWWWWWWLW becomes
    // LWKKKKKKKKKGK.
    EXPECT_EQ(Rows(tinyCheckBoxOffInvertBitmap)[5], "LWKKKKKKKKKGK");
    EXPECT_EQ(Rows(tinyCheckBoxOffDisabledBitmap)[5], "GKLLLLLLLLLLW");
    // Disabled turns the inside from W to L and the mark from K to G: GKWKKWKKKWWLW becomes
    // GKLGGLGGGLLLW.
    EXPECT_EQ(Rows(tinyCheckBoxOnDisabledBitmap)[6], "GKLGGLGGGLLLW");
    for (PegBitmap const* box : {&tinyCheckBoxOffBitmap, &tinyCheckBoxOnDisabledBitmap}) {
        EXPECT_EQ(box->uFlags, 0);
        EXPECT_EQ(box->uBitsPix, 8);
        EXPECT_EQ(box->dTransColor, 0xFFu);
    }
}

TEST(WidgetPicturesTest, Arrows)
{
    // Triangles 5, 3 and 1 pixels wide, each row doubled.
    EXPECT_THAT(Rows(scrollArrowsBitmap),
                ElementsAre("LLLLLLLLLLLLL", "LKKKKKLLLKLLL", "LKKKKKLLLKLLL", "LLKKKLLLKKKLL", "LLKKKLLLKKKLL",
                            "LLLKLLLKKKKKL", "LLLKLLLKKKKKL", "LLLLLLLLLLLLL"));
    EXPECT_THAT(Rows(arrowLeftBitmap),
                ElementsAre("LLLLL", "LLLKL", "LLKKL", "LKKKL", "LLKKL", "LLLKL", "LLLLL", "LLLLL"));
    EXPECT_THAT(Rows(arrowRightBitmap),
                ElementsAre("LLLLL", "LKLLL", "LKKLL", "LKKKL", "LKKLL", "LKLLL", "LLLLL", "LLLLL"));
    // The variants: the shape and the ground in other greys.
    struct Variant {
        PegBitmap const* bitmap;
        char shape;
        char ground;
    };
    for (Variant const& v :
         {Variant{&scrollArrowsInvertBitmap, 'L', 'K'}, Variant{&scrollArrowsSelectedBitmap, 'W', 'K'},
          Variant{&scrollArrowsSelInvertBitmap, 'K', 'W'}, Variant{&arrowLeftInvertBitmap, 'L', 'K'},
          Variant{&arrowRightSelectedBitmap, 'W', 'K'}, Variant{&arrowLeftSelInvertBitmap, 'K', 'W'}}) {
        // Only the scroll arrows are 13 wide. Another right arrow added to the list needs a case
        // here, or it is compared with the left one.
        PegBitmap const& plain = v.bitmap->wWidth == 13                  ? scrollArrowsBitmap
                                 : v.bitmap == &arrowRightSelectedBitmap ? arrowRightBitmap
                                                                         : arrowLeftBitmap;
        std::vector<std::string> expected = Rows(plain);
        // The plain arrows use only K and L, so two letters describe a variant: with shape W and
        // ground K, LKKLL becomes KWWKK.
        for (std::string& row : expected)
            for (char& c : row)
                c = c == 'K' ? v.shape : v.ground;
        EXPECT_EQ(Rows(*v.bitmap), expected);
        EXPECT_EQ(v.bitmap->dTransColor, 0u);
    }
}

TEST(WidgetPicturesTest, TheLogoFillsTheScreenInAllFourGreys)
{
    EXPECT_EQ(gbethernetswitchBitmap.wWidth, 160);
    EXPECT_EQ(gbethernetswitchBitmap.wHeight, 40);
    bool seen[4] = {};
    for (int i = 0; i < 160 * 40; ++i) {
        // Stops the test before a level above 3 could index past seen.
        ASSERT_LE(gbethernetswitchBitmap.pStart[i], 3);
        seen[gbethernetswitchBitmap.pStart[i]] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

} // namespace
