/*
 * Checks the font records as a program sees them, by symbol name and by direct reference.
 * ExpectedFonts builds the table of names, heights and character ranges, which the first test
 * holds against each record's fields, offsets and strip size. The second test covers how text
 * widths are summed and which glyph stands in for a character out of range.
 */
#include "pellin/fonts/PegFonts.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// A height of 0 means that no exact value is expected, only one from 11 to 29.
struct Expected {
    std::string name;
    int height;
    unsigned int first;
    unsigned int last;
};

std::vector<Expected> ExpectedFonts()
{
    std::vector<Expected> fonts = {{"arial5", 8, 0, 126},
                                   {"arialb5", 8, 0, 127},
                                   {"hex5", 6, 32, 70},
                                   {"hex14", 16, 0, 127},
                                   {"hex18", 24, 0, 127}};
    // Fifteen families in five sizes make 75 fonts, which with the five above gives 80.
    for (char const* family : {"arial", "arialb", "ariali", "arialbi", "times", "timesb", "timesi", "timesbi",
                               "courier", "courierb", "courieri", "courierbi", "lucida", "MSSansSerif", "wingdings"})
        for (int size : {8, 10, 12, 14, 18})
            fonts.push_back({family + std::to_string(size), 0, 0, 126});
    return fonts;
}

// Looked up by name, as the node program finds them.
TEST(PegFontsTest, EightyFontsAreExportedWithTheirHeightsAndRanges)
{
    std::vector<Expected> const fonts = ExpectedFonts();
    ASSERT_EQ(fonts.size(), 80u);
    for (Expected const& expected : fonts) {
        // dlsym finds a font only if it is in the dynamic symbol table, so one that is linked in
        // but not exported fails here.
        auto const* font = static_cast<PegFont const*>(dlsym(RTLD_DEFAULT, expected.name.c_str()));
        ASSERT_NE(font, nullptr) << expected.name;
        if (expected.height)
            EXPECT_EQ(font->uHeight, expected.height) << expected.name;
        else
            EXPECT_TRUE(font->uHeight >= 11 && font->uHeight <= 29) << expected.name << " " << int(font->uHeight);
        EXPECT_EQ(font->uAscent, font->uHeight) << expected.name;
        EXPECT_EQ(font->uDescent, 0) << expected.name;
        EXPECT_EQ(font->wFirstChar, expected.first) << expected.name;
        EXPECT_EQ(font->wLastChar, expected.last) << expected.name;
        // Offsets rise and the strip holds the last glyph.
        unsigned int const glyphs = font->wLastChar - font->wFirstChar + 1;
        // There is one offset more than there are glyphs, so i + 1 is valid for the last glyph
        // too.
        for (unsigned int i = 0; i < glyphs; ++i)
            ASSERT_LE(font->pOffsets[i], font->pOffsets[i + 1]) << expected.name;
        EXPECT_LE(font->pOffsets[glyphs], font->wBytesPerLine * 8) << expected.name;
        EXPECT_GT(font->CharWidth('A'), 0) << expected.name;
    }
    EXPECT_EQ(&arial5, dlsym(RTLD_DEFAULT, "arial5"));
}

TEST(PegFontsTest, WidthsCountTheGlyphsDrawnAndOutsideTheRangeTheQuestionMark)
{
    EXPECT_EQ(arial5.TextWidth(L"AB"), arial5.CharWidth('A') + arial5.CharWidth('B'));
    // hex5 covers 32 to 70, so 'a' (97) is outside it while '?' (63) is inside.
    EXPECT_EQ(hex5.CharWidth('a'), hex5.CharWidth('?'));
    EXPECT_EQ(hex5.CharWidth(0x4E2D), hex5.CharWidth('?'));
    EXPECT_EQ(arial5.TextWidth(L"ABC", 2), arial5.TextWidth(L"AB"));
    EXPECT_EQ(arial5.TextWidth(nullptr), 0);
}

} // namespace
