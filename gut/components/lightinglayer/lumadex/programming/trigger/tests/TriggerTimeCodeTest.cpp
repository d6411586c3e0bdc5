/*
 * Checks the time code type as text, as a single word, in streams and archives, and in frame
 * arithmetic at 30 and 25 frames a second. Saving, loading, comparing and the text conversions are
 * also reached through the type's entry in the xtti registry, looked up by its TypeCode, so the
 * registered functions are tested and not just the class. Values are written out and read back,
 * and offsets are checked against plain frame counts and against the Frame type.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"

#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Hardware::TimecodeFormat;
using Hardware::Timecode::Index;
using Lumadex::TimeCode;

std::wstring Text(TimeCode const& code)
{
    return code.toString().c_str();
}

TEST(TriggerTimeCodeTest, TextReadsFieldByFieldAndLimitsEach)
{
    struct Case {
        wchar_t const* text;
        wchar_t const* read;
    } const cases[] = {
        {L"23/59/59.29", L"23/59/59.29"},
        {L"24/60/60.30", L"23/59/59.29"},
        // Without "/" the whole text is the hours' token.
        {L"10:20:30:15", L"10/00/00.00"},
        {L"1/2/3.4", L"01/02/03.04"},
        {L" 5 / 6 / 7 . 8", L"05/06/07.08"},
        {L"1/2/3", L"01/02/03.00"},
        {L"99999999999999999999/1/1.1", L"23/01/01.01"},
        // An empty token leaves its "/" for the next field.
        {L"/5/6.7", L"00/00/05.06"},
        {L"", L"00/00/00.00"},
        {L"abc/def/ghi.jkl", L"00/00/00.00"},
    };
    for (Case const& c : cases) {
        // The fields start at 9, so one that fromString left untouched would show as 09: "1/2/3"
        // must still give frames 00. The call returns true even for the empty text and for text
        // without digits.
        TimeCode code(9, 9, 9, 9);
        EXPECT_TRUE(code.fromString(c.text));
        EXPECT_EQ(Text(code), c.read) << c.text;

        // The stream operator must apply the same limits and zeros as fromString, so the two ways
        // of reading cannot drift apart.
        qor::text_base<wchar_t> text(c.text);
        TimeCode streamed;
        text >> streamed;
        EXPECT_EQ(streamed, code) << c.text;
    }
    EXPECT_EQ(Text(TimeCode()), L"00/00/00.00");
}

TEST(TriggerTimeCodeTest, TheWordHoldsHoursToFramesFromTheTopAndOrdersInTime)
{
    TimeCode const code(1, 2, 3, 4);
    EXPECT_EQ(code.Value(), 0x01020304u);
    xtti::type_reg const& reg = xtti::TypeReg(TimeCode::TypeCode);
    for (bool tagged : {false, true}) {
        testsupport::ByteStream out({}, 0, tagged);
        reg.save(out, &code, reg);
        // Tagged or not, the stream holds just the four bytes of the word, hours first.
        EXPECT_EQ(out.Bytes(), testsupport::HexBytes("01 02 03 04"));
        testsupport::ByteStream in(out.Bytes(), 0, tagged);
        TimeCode back;
        reg.load(in, &back, reg);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(back, code);
    }
    // A later second with fewer frames: 0x01020400 is above 0x01020304, so comparing the words
    // orders the times.
    TimeCode const later(1, 2, 4, 0);
    EXPECT_LT(reg.compare(&code, &later, reg), 0);
    EXPECT_GT(reg.compare(&later, &code, reg), 0);
    EXPECT_EQ(reg.compare(&code, &code, reg), 0);

    // The narrow text has colons throughout, so it does not read back through fromString, which
    // takes such a text as hours alone.
    qor::text_base<char> narrow(32, 0);
    narrow << code;
    EXPECT_STREQ(narrow.c_str(), "01:02:03:04");

    qor::text_base<wchar_t> wide(32, 0);
    reg.to_text(wide, &code, reg);
    EXPECT_EQ(std::wstring(wide.c_str()), L"01/02/03.04");
    TimeCode parsed;
    qor::text_base<wchar_t> typed(L"4/3/2.1");
    reg.from_text(typed, &parsed, reg);
    EXPECT_EQ(parsed, TimeCode(4, 3, 2, 1));
}

TEST(TriggerTimeCodeTest, ArchivesHoldTheValueAndTheTextFormIsWellFormed)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(TimeCode::TypeCode);
    TimeCode const code(23, 59, 59, 29);
    for (bool text : {false, true}) {
        std::string const bytes = xtti_test::WriteArchive(
            dir, "timecode", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &code, reg, text); }, text);
        std::string const path = dir / "timecode";
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(path));
            // The two bytes dropped are where a UTF-16 file has its byte-order mark; the value
            // stands in the middle of the archive, where there is none.
            EXPECT_NE(bytes.find(xtti_test::Utf16File(L">23/59/59.29<").substr(2)), std::string::npos);
        }
        TimeCode back;
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(back, code) << text;
    }
}

TEST(TriggerTimeCodeTest, OffsetsCarryAcrossTheHourAtEachFormat)
{
    struct Case {
        TimecodeFormat format;
        unsigned rate;
    } const formats[] = {{Hardware::TimecodeFormatSmpte30, 30}, {Hardware::TimecodeFormatEbu25, 25}};
    for (Case const& f : formats) {
        // The last frame before the hour, 29 or 24, so that one more frame carries through seconds
        // and minutes into the hours.
        TimeCode code(0, 59, 59, f.rate - 1);
        code.AddOffset(Index(1), f.format);
        EXPECT_EQ(code, TimeCode(1, 0, 0, 0)) << f.rate;
        code.SubtractOffset(Index(1), f.format);
        EXPECT_EQ(code, TimeCode(0, 59, 59, f.rate - 1)) << f.rate;

        // Another time code counts as its frames at the format.
        TimeCode start(0, 59, 59, 20);
        start.AddOffset(TimeCode(0, 0, 1, 10), f.format);
        // 20 and 10 frames make 30: at 30 that is one second and no frames, at 25 one second and 5
        // frames.
        EXPECT_EQ(start, f.rate == 30 ? TimeCode(1, 0, 1, 0) : TimeCode(1, 0, 1, 5)) << f.rate;
        start.SubtractOffset(TimeCode(0, 0, 1, 10), f.format);
        EXPECT_EQ(start, TimeCode(0, 59, 59, 20)) << f.rate;

        // Frame by frame through an hour from half past: every step moves one
        // frame later, as the numbers order them, and lands where the frame
        // count says.
        TimeCode walk(0, 30, 0, 0);
        unsigned const frames = 3600 * f.rate;
        unsigned const first = 30 * 60 * f.rate;
        for (unsigned i = 1; i <= frames; ++i) {
            TimeCode const before = walk;
            walk.AddOffset(Index(1), f.format);
            // An assertion, not an expectation, so a broken carry stops at its first frame and
            // does not report for the rest of the hour.
            ASSERT_GT(walk.Value(), before.Value()) << f.rate << " at " << i;
            ASSERT_EQ(walk.ToFrame().toIndex(f.format).Value(), double(first + i)) << f.rate << " at " << i;
        }
        EXPECT_EQ(walk, TimeCode(1, 30, 0, 0)) << f.rate;
    }
}

TEST(TriggerTimeCodeTest, BelowZeroTheFieldsTakeWhatTheFrameHolds)
{
    // 5 less 10 frames is below zero. No fixed result is expected, only the fields that Frame
    // itself gives for the same sum, converted to unsigned as they stand.
    TimeCode code(0, 0, 0, 5);
    code.SubtractOffset(Index(10), Hardware::TimecodeFormatSmpte30);
    Hardware::Timecode::Frame frame(0, 0, 0, 5, false);
    frame.add(Index(-10), Hardware::TimecodeFormatSmpte30);
    EXPECT_EQ(code, TimeCode(static_cast<unsigned>(frame.hours), static_cast<unsigned>(frame.minutes),
                             static_cast<unsigned>(frame.seconds), static_cast<unsigned>(frame.frames)));
}

} // namespace
