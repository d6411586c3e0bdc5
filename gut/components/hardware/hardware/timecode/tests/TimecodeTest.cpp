/*
 * Checks the timecode conversions, arithmetic, comparisons, text forms and binary forms against
 * values worked out by hand. Most tests loop over a table of cases under SCOPED_TRACE, so a
 * failure names its row. Results are compared as plain strings made by Fields, which reads the
 * members directly and so does not depend on toString, itself under test here. The binary test
 * writes to and reads from a byte stream in memory, so the exact layout can be checked.
 */
#include "hardware/hardware/timecode/timecode.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using namespace Hardware;
using namespace Hardware::Timecode;

namespace {

// Frame has no equality operator, so the tests compare this string instead. Numbers are neither
// padded nor normalised, and the mark shows as a suffix: Frame(0, 0, 1, 5, true) gives "0 0 1 5
// drop".
std::string Fields(Frame const& f)
{
    return std::to_string(f.hours) + " " + std::to_string(f.minutes) + " " + std::to_string(f.seconds) + " " +
           std::to_string(f.frames) + (f.dropFrame ? " drop" : "");
}

} // namespace

TEST(TimecodeTest, RatesIntervalsAndFormats)
{
    struct Case {
        TimecodeFormat format;
        double rate;
        double interval;
    };
    // The last row casts a number that is no named format: it must take the same path as
    // "Invalid", rate 0 and from there the largest double as interval.
    for (Case const& c : std::vector<Case>{{TimecodeFormatSmpte30, 30, 1000.0 / 30},
                                           {TimecodeFormatNtsc30, 30, 1000.0 / 30},
                                           {TimecodeFormatEbu25, 25, 40},
                                           {TimecodeFormatFilm24, 24, 1000.0 / 24},
                                           {TimecodeFormatInvalid, 0, DBL_MAX},
                                           {TimecodeFormat(9), 0, DBL_MAX}}) {
        SCOPED_TRACE(c.format);
        // The rates are returned as literals and can be compared exactly; the intervals are
        // quotients, so a few units in the last place are allowed.
        EXPECT_EQ(toRate(c.format), c.rate);
        EXPECT_DOUBLE_EQ(toInterval(c.format).Value(), c.interval);
    }
    EXPECT_EQ(toRate(Interval(0)), DBL_MAX);
    EXPECT_EQ(toInterval(0.0).Value(), DBL_MAX);
    EXPECT_EQ(toRate(Interval(40)), 25);

    struct Rounding {
        double rate;
        TimecodeFormat format;
    };
    // The rows sit on both sides of each rounding border: 29.5 + 0.5 has the floor 30, while 29.49
    // + 0.5 = 29.99 has the floor 29, which is no format. NaN equals none of the three rates and
    // so ends as "Invalid".
    for (Rounding const& r : std::vector<Rounding>{{30, TimecodeFormatSmpte30},
                                                   {29.97, TimecodeFormatSmpte30},
                                                   {29.5, TimecodeFormatSmpte30},
                                                   {29.49, TimecodeFormatInvalid},
                                                   {25, TimecodeFormatEbu25},
                                                   {24.5, TimecodeFormatEbu25},
                                                   {24.4, TimecodeFormatFilm24},
                                                   {23.5, TimecodeFormatFilm24},
                                                   {23.4, TimecodeFormatInvalid},
                                                   {0, TimecodeFormatInvalid},
                                                   {-30, TimecodeFormatInvalid},
                                                   {NAN, TimecodeFormatInvalid}}) {
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(toFormat(r.rate), r.format);
    }
    EXPECT_EQ(toFormat(Interval(40)), TimecodeFormatEbu25);
    // The interval is first turned back into a rate of about 29.97, which then rounds to 30.
    EXPECT_EQ(toFormat(Interval(1000.0 / 29.97)), TimecodeFormatSmpte30);
}

TEST(TimecodeTest, FrameFromAndToIndex)
{
    struct Case {
        double index;
        double rate;
        std::string fields;
    };
    double const day30 = 24 * 3600 * 30;
    // Negative counts are split toward zero, so the sign appears in each field that is not zero:
    // -31 at rate 30 is -1 second with -1 frame left over, not -2 seconds and 29 frames.
    for (Case const& c : std::vector<Case>{
             {108000, 30, "1 0 0 0"},
             {day30 - 1, 30, "23 59 59 29"},
             {day30, 30, "24 0 0 0"}, // hours do not wrap
             {25 * 3600 * 25 + 25 * 61 + 3, 25, "25 1 1 3"},
             {29.4, 30, "0 0 0 29"},
             // Rounded before the split: the frames field never reaches the rate.
             {29.6, 30, "0 0 1 0"},
             {59.5, 30, "0 0 2 0"},
             {23.7, 24, "0 0 1 0"},
             {-1, 30, "0 0 0 -1"},
             {-31, 30, "0 0 -1 -1"},
             {-108001, 30, "-1 0 0 -1"},
             {1000, 0, "0 0 0 0"},
             {NAN, 30, "0 0 0 0"},
         }) {
        SCOPED_TRACE(c.index);
        Frame const f(Index(c.index), c.rate);
        EXPECT_EQ(Fields(f), c.fields);
        // Only whole counts come back unchanged, since a fractional one is rounded on the way in:
        // 29.6 would return as 30. At rate 0 the count is lost altogether, and NaN gives zeros.
        if (c.rate != 0 && std::isfinite(c.index) && c.index == std::floor(c.index)) {
            EXPECT_EQ(f.toIndex(c.rate).Value(), c.index);
        }
    }

    // Counts beyond 32-bit hours saturate.
    EXPECT_EQ(Frame(Index(1e300), 30.0).hours, 2147483647);
    // A rate that is not whole: 29.6 frames into the second rounds into the next.
    Frame const fractional(Index(29.6 + 29.97 * 5), 29.97);
    // Only the range is checked. The count is 29.6 + 149.85 = 179.45, rounded to 179; that is 5
    // whole seconds and 29.15 frames, so the field becomes 29.
    EXPECT_LT(fractional.frames, 30);
    EXPECT_GE(fractional.frames, 0);

    EXPECT_EQ(Frame(1, 0, 0, 0).toIndex(TimecodeFormatSmpte30).Value(), 108000);
    EXPECT_EQ(Frame(0, 1, 2, 3).toIndex(TimecodeFormatFilm24).Value(), 62 * 24 + 3);
    EXPECT_EQ(Frame(0, 0, 10, 0).toIndex(Interval(40)).Value(), 250);
    EXPECT_EQ(Fields(Frame(Index(250), Interval(40))), "0 0 10 0");
    // "Invalid" has rate 0, at which a count cannot be split into seconds, so the 5 is dropped.
    EXPECT_EQ(Fields(Frame(Index(5), TimecodeFormatInvalid)), "0 0 0 0");
    // The mark plays no part in the count and keeps its value.
    Frame marked(0, 0, 1, 0, true);
    EXPECT_EQ(marked.toIndex(25.0).Value(), 25);
    // 26 frames at 25 are one second and one frame; only the four numbers are overwritten, so the
    // mark set above must still be there.
    marked.fromIndex(Index(26), 25.0);
    EXPECT_EQ(Fields(marked), "0 0 1 1 drop");
}

TEST(TimecodeTest, AddMovesByFramesAtTheRate)
{
    struct Case {
        Frame start;
        double frames;
        TimecodeFormat format;
        std::string fields;
    };
    // The sum is made on the frame count, so borrows and carries cross all fields: 1:00:00:00 at
    // 24 is 86400, and 86399 splits into 0 59 59 23. Adding 0 still normalises, turning 40 frames
    // at 25 into 1 second 15. At "Invalid" even the 2 hours are lost.
    for (Case const& c : std::vector<Case>{{Frame(0, 0, 0, 0), -1, TimecodeFormatSmpte30, "0 0 0 -1"},
                                           {Frame(0, 0, 59, 29), 1, TimecodeFormatSmpte30, "0 1 0 0"},
                                           {Frame(0, 59, 59, 24), 1, TimecodeFormatEbu25, "1 0 0 0"},
                                           {Frame(1, 0, 0, 0), -1, TimecodeFormatFilm24, "0 59 59 23"},
                                           {Frame(0, 0, 0, 40), 0, TimecodeFormatEbu25, "0 0 1 15"},
                                           {Frame(0, 0, 1, 0, true), 5, TimecodeFormatEbu25, "0 0 1 5 drop"},
                                           {Frame(2, 0, 0, 0), 1, TimecodeFormatInvalid, "0 0 0 0"}}) {
        SCOPED_TRACE(c.start.toString());
        Frame f = c.start;
        f.add(Index(c.frames), c.format);
        EXPECT_EQ(Fields(f), c.fields);
    }
    Frame f(0, 0, 0, 0);
    f.add(Index(-1), TimecodeFormatSmpte30);
    // The minus sign counts toward the width of two, so -1 gets no padding zero.
    EXPECT_EQ(f.toString(), "00:00:00:-1");
    Frame g(0, 0, 0, 0);
    g.add(Index(50), Interval(40));
    EXPECT_EQ(g.toString(), "00:00:02:00");
    // The frame does not remember the rate of the earlier call: its 2 seconds now count as 48
    // frames, and 49 splits into 2 seconds and 1 frame.
    g.add(Index(1), 24.0);
    EXPECT_EQ(g.toString(), "00:00:02:01");
}

TEST(TimecodeTest, ComparisonIgnoresTheMark)
{
    struct Case {
        Frame a, b;
        bool less;
        bool greater;
    };
    // The order goes by fields, not by duration: one minute is greater than 99 seconds, because
    // the minutes differ and decide first. In the last row only the mark differs, so neither frame
    // is less and both <= and >= hold.
    for (Case const& c : std::vector<Case>{{Frame(0, 0, 0, 1), Frame(0, 0, 0, 2), true, false},
                                           {Frame(1, 0, 0, 0), Frame(0, 59, 59, 99), false, true},
                                           {Frame(0, 1, 0, 0), Frame(0, 0, 99, 0), false, true},
                                           {Frame(-1, 0, 0, 0), Frame(0, 0, 0, 0), true, false},
                                           {Frame(0, 0, 0, -1), Frame(0, 0, 0, 0), true, false},
                                           {Frame(0, 0, 10, 5), Frame(0, 0, 10, 5, true), false, false}}) {
        SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
        EXPECT_EQ(c.a <= c.b, !c.greater);
        EXPECT_EQ(c.a >= c.b, !c.less);
    }
}

TEST(TimecodeTest, TextForms)
{
    EXPECT_EQ(Frame(1, 2, 3, 4).toString(), "01:02:03:04");
    EXPECT_EQ(Frame(1, 2, 3, 4, true).toString(), "01;02;03;04");
    // Two digits are a minimum width, so 100 is not cut.
    EXPECT_EQ(Frame(100, -2, 3, 4).toString(), "100:-2:03:04");

    struct Case {
        std::string text;
        bool complete;
        std::string fields; // starting from 9 9 9 9 with the mark set
    };
    // A separator is any single character, which is why the '-' in "1-2/3.4" is used up as one and
    // the 2 stays positive. "00:00:10:" yields three numbers and three separators, six items of
    // the seven needed, so it is incomplete.
    for (Case const& c : std::vector<Case>{
             {"01:02:03:04", true, "1 2 3 4"},
             {"00;00;10;05", true, "0 0 10 5 drop"},
             {"00:00:10;05", true, "0 0 10 5 drop"}, // the last separator decides
             {"00;00;10:05", true, "0 0 10 5"},
             {"1-2/3.4", true, "1 2 3 4"},
             {" -1: +2: 3:\t4", true, "-1 2 3 4"},
             {"00:00:10", false, "0 0 10 9"}, // the frames field keeps its value
             {"00:00:10:", false, "0 0 10 9"},
             {"12", false, "12 9 9 9"}, // no separator read: the mark is cleared
             {"", false, "9 9 9 9"},
             {"xx:01:02:03", false, "9 9 9 9"},
             {"99999999999:0:0:0", true, "2147483647 0 0 0"},
         }) {
        SCOPED_TRACE(c.text);
        // Starting from 9s with the mark set makes visible which fields were left alone and that
        // the mark is cleared even by an empty text.
        Frame f(9, 9, 9, 9, true);
        EXPECT_EQ(f.fromString(c.text), c.complete);
        EXPECT_EQ(Fields(f), c.fields);
    }
    // The text constructor starts from zero.
    EXPECT_EQ(Fields(Frame(std::string("00:05"))), "0 5 0 0");

    qor::text_base<char> text(127, 0);
    text << Frame(0, 0, 1, 2) << " " << Interval(40) << " " << Index(-2.5);
    EXPECT_STREQ(text.c_str(), "00:00:01:02 40.000000 -2.500000");
    qor::text_base<char> huge(127, 0);
    huge << toInterval(0.0);
    // The largest double is about 1.797e308, printed without an exponent; its leading digits are
    // enough to recognise it.
    EXPECT_EQ(std::string(huge.c_str()).substr(0, 4), "1797");
}

TEST(TimecodeTest, BinaryForms)
{
    testsupport::ByteStream out;
    out << Frame(1, -2, 0x01020304, 5, true);
    // The third field has four different bytes, so a wrong byte order would show; -2 checks that
    // the sign survives.
    std::vector<uint8_t> const frameBytes{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 0, 0, 0, 5, 1};
    // Stops the test on a mismatch, because the expectations below are built on these 17 bytes.
    ASSERT_EQ(out.Bytes(), frameBytes);
    out << Interval(40) << Index(-1);
    std::vector<uint8_t> bytes = frameBytes;
    // 40 and -1 as eight-byte doubles, highest byte first, following the frame.
    for (uint8_t b : {0x40, 0x44, 0, 0, 0, 0, 0, 0, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0})
        bytes.push_back(b);
    EXPECT_EQ(out.Bytes(), bytes);

    Frame f;
    Interval interval;
    Index index;
    testsupport::ByteStream in(bytes);
    in >> f >> interval >> index;
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(Fields(f), "1 -2 16909060 5 drop");
    EXPECT_EQ(interval.Value(), 40);
    EXPECT_EQ(index.Value(), -1);
    // The three reads together must use up exactly the 17 + 8 + 8 bytes written.
    EXPECT_TRUE(in.Rest().empty());

    // Any nonzero mark byte reads as set; a clear mark writes 0.
    std::vector<uint8_t> other(16, 0);
    // The 16 zeros fill the four number fields, so this is the mark byte.
    other.push_back(0x80);
    testsupport::ByteStream marked(other);
    marked >> f;
    EXPECT_TRUE(f.dropFrame);
    testsupport::ByteStream clear;
    clear << Frame(0, 0, 0, 0);
    EXPECT_EQ(clear.Bytes(), std::vector<uint8_t>(17, 0));

    // A short frame fails the stream.
    testsupport::ByteStream truncated(std::vector<uint8_t>(frameBytes.begin(), frameBytes.begin() + 10));
    // Ten bytes hold two whole fields and half of the third. Only the state of the stream is
    // checked, not what is left in the frame.
    truncated >> f;
    EXPECT_FALSE(truncated.igood());
}
