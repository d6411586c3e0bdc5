/*
 * Pins down the field functions that the message classes build on, mostly with tables of input and
 * expected result. Bytes are written as hex text and turned into arrays by HexArray(). The cases
 * lean towards the edges: missing terminators, positions at or past the end, and numbers that do
 * not fit. Functions that fill a string passed in are given one with old content, to show whether
 * they replace it or append to it.
 */
#include "parlo/messages/citp_fields.h"

#include "testsupport/parlo/CitpMessageBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CITP;
using testsupport::citp::HexArray;

// The count consumed includes the mark and the terminator: in the first case 2 + 4 + 2 = 8 bytes.
// An odd last byte is neither read nor counted.
TEST(CitpFieldsTest, Ucs2StringsDropTheByteOrderMarkAndStopAtTheZeroOrTheEnd)
{
    struct Case {
        char const* bytes;
        unsigned int position;
        char16_t const* text;
        unsigned int consumed;
    } const cases[] = {
        {"FF FE 41 00 42 00 00 00", 0, u"AB", 8},
        {"41 00 42", 0, u"A", 2}, // no terminator, an odd last byte
        {"00 00", 0, u"", 2},
        {"FF FE 00 00", 0, u"", 4},
        {"41 00 FF FE 00 00", 0, u"A\uFEFF", 6}, // a mark past the first unit is text
        {"58 41 00 00 00", 1, u"A", 4},
        {"41 00", 2, u"", 0}, // at the end
        {"41 00", 9, u"", 0}, // past it
        {"3A 04 00 00", 0, u"\u043A", 4},
    };
    for (Case const& c : cases) {
        // The old content must be gone even where nothing is read, as at or past the end.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(getUCS2(text, HexArray(c.bytes), c.position), c.consumed) << c.bytes;
        EXPECT_EQ(text, QString::fromUtf16(c.text)) << c.bytes;
    }
}

TEST(CitpFieldsTest, EightBitStringsAndShortsStayInsideTheBuffer)
{
    QByteArray const abc("abc");
    EXPECT_EQ(get8bitunicode(abc, 0), "abc");
    // The length is given because the array would otherwise end at the first zero.
    EXPECT_EQ(get8bitunicode(QByteArray("ab\0cd", 5), 0), "ab");
    EXPECT_EQ(get8bitunicode(QByteArray("ab\0cd", 5), 3), "cd");
    EXPECT_EQ(get8bitunicode(abc, 3), "");
    // This position does not fit a signed 32-bit int, so it must not turn into a negative offset.
    EXPECT_EQ(get8bitunicode(abc, 4000000000u), "");
    // Each byte is the Latin-1 character of its code, never UTF-8.
    EXPECT_EQ(get8bitunicode(HexArray("E9 74 E9 00"), 0), QString::fromUtf16(u"\u00E9t\u00E9"));
    EXPECT_EQ(getShort(HexArray("34 12"), 0), 0x1234);
    // One byte left is not enough for a short, which reads as 0 and not as half a value.
    EXPECT_EQ(getShort(HexArray("34 12"), 1), 0);
    EXPECT_EQ(getShort(HexArray("34 12"), 4000000000u), 0);
}

TEST(CitpFieldsTest, LibraryTextsAndValuesGoBothWays)
{
    // The first number is the lowest byte. An empty part is dropped, so "1,,2" puts the 2 second,
    // while a part that is no number keeps its place as 0, so "a,5" is 0x0500. For "300,1", 300 is
    // 0x012C and already has the bit that the 1 stands for; a sum would give 0x022C. A fifth
    // number is ignored.
    struct Case {
        char const* text;
        unsigned int value;
    } const toValue[] = {
        {"1,2,3,4", 0x04030201},
        {"7", 7},
        {"1,,2", 0x0201},
        {"300,1", 0x012C},
        {"1,0,2,0", 0x00020001},
        {"", 0},
        {"x", 0},
        {"a,5", 0x0500},
        {"1,2,3,4,5", 0x04030201},
        {"4294967295", 0xFFFFFFFF},
        {"4294967296", 0},
    };
    for (Case const& c : toValue)
        EXPECT_EQ(fromLibraryFormat(QString::fromLatin1(c.text)), c.value) << c.text;

    QString text = QStringLiteral("stale");
    EXPECT_EQ(fromLibraryFormat(text, 0x04030201), "1,2,3,4");
    EXPECT_EQ(text, "1,2,3,4");
    // Zero bytes are written out too, so the text has four numbers.
    EXPECT_EQ(fromLibraryFormat(text, 0xFF000100), "0,1,0,255");
    EXPECT_EQ(fromLibraryFormat(fromLibraryFormat(text, 0x00020001)), 0x00020001u);
}

TEST(CitpFieldsTest, GraphicFormatsByTheirFirstLetter)
{
    // Either case of "p" means PNG and of "r" RGB8; anything else, the empty name included, falls
    // back to JPEG.
    struct Case {
        char const* name;
        char const* letters;
    } const cases[] = {
        {"png", "PNG "}, {"raw", "RGB8"}, {"gif", "JPEG"}, {"", "JPEG"}, {"PNG ", "PNG "}, {"Rgb", "RGB8"},
    };
    for (Case const& c : cases) {
        unsigned int const code = fromGraphicFormat(QString::fromLatin1(c.name));
        // The code is the four letters read as a little-endian number, the form they have in a
        // message.
        EXPECT_EQ(code, qFromLittleEndian<quint32>(c.letters)) << c.name;
        QString letters;
        EXPECT_EQ(fromGraphicFormat(letters, code), c.letters);
    }
}

TEST(CitpFieldsTest, HexDumpShowsSixteenBytesToALine)
{
    EXPECT_EQ(hexDump(QByteArray()), "");
    // The 13 missing bytes are filled with three blanks each, 39 in all, so that the characters
    // line up. A line that is not full has no line break.
    EXPECT_EQ(hexDump(HexArray("41 00 7F")), "0000000000  41 00 7f " + QString(39, ' ') + "A..");
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.append(static_cast<char>(0x30 + i));
    QString const line = "0000000000  30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 0123456789:;<=>?\n";
    EXPECT_EQ(hexDump(sixteen), line);
    // The offset is decimal: the second line starts at 16, not 10.
    EXPECT_EQ(hexDump(sixteen + QByteArray(1, '\xFF')), line + "0000000016  ff " + QString(45, ' ') + ".");
}

TEST(CitpFieldsTest, LabelsAndValuesAppend)
{
    QString text = QStringLiteral("(");
    // addToStr() returns the string it was given, so calls nest and the inner one appends first.
    // The number is above the range of a signed int and must not come out negative.
    EXPECT_EQ(addToStr(addToStr(text, QStringLiteral(" a="), 4000000000u), QStringLiteral(" b="), QStringLiteral("x")),
              "( a=4000000000 b=x");
}

} // namespace
