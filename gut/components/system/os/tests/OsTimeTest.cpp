/*
 * Checks the clock readings, the 32-bit millisecond stamp TimeMs, its split form TimeVals, and how
 * both are written and read as text or bytes. Several cases share the value 3723004, which is 1
 * hour, 2 minutes, 3 seconds and 4 milliseconds.
 */
#include "system/os/ostime.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdint>
#include <string>

using Os::TimeMs;
using Os::TimeVals;

TEST(OsTimeTest, MillisecondsFollowTheWallClockCutTo32Bits)
{
    timeval before;
    gettimeofday(&before, nullptr);
    std::uint32_t const ms = Os::GetMillisecs();
    std::uint32_t const expected =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(before.tv_sec) * 1000 + before.tv_usec / 1000);
    // Unsigned subtraction stays right if the count wraps between the two readings. A stamp
    // earlier than expected would give a huge difference and fail.
    EXPECT_LT(ms - expected, 1000u);

    std::uint64_t const first = Os::GetMonotonicMillisecs();
    EXPECT_GE(Os::GetMonotonicMillisecs(), first);
    EXPECT_NEAR(static_cast<double>(Os::GetUTCTime()), static_cast<double>(before.tv_sec), 2.0);
}

TEST(OsTimeTest, TimeStampsCompareAcrossTheWrap)
{
    // 0xFFFFFFF0 lies 16 steps before the wrap and 5 lies 5 steps after it, so the numerically
    // smaller stamp is the later one, by 21.
    TimeMs const late(5);
    TimeMs const early(0xFFFFFFF0u);
    EXPECT_TRUE(early < late);
    EXPECT_EQ(late - early, 21u);
}

TEST(OsTimeTest, SplitsAndJoinsMilliseconds)
{
    // The second case is the largest stamp: 1193 hours take 4294800000 ms, and the remaining
    // 167295 ms are 2 minutes and 47.295 seconds.
    struct Case {
        std::uint32_t ms;
        std::uint32_t hours;
        unsigned minutes, seconds, milliseconds;
        char const* text;
    } const cases[] = {
        {0, 0, 0, 0, 0, "0:00:00.000"},
        {4294967295u, 1193, 2, 47, 295, "1193:02:47.295"},
        {3723004, 1, 2, 3, 4, "1:02:03.004"},
        {59999, 0, 0, 59, 999, "0:00:59.999"},
    };
    for (Case const& c : cases) {
        TimeVals const split{TimeMs(c.ms)};
        EXPECT_EQ(split.hours, c.hours) << c.ms;
        EXPECT_EQ(split.minutes, c.minutes) << c.ms;
        EXPECT_EQ(split.seconds, c.seconds) << c.ms;
        EXPECT_EQ(split.milliseconds, c.milliseconds) << c.ms;
        EXPECT_EQ(split.toString(), c.text);
        EXPECT_EQ(static_cast<std::uint32_t>(split.toTimeMs()), c.ms);
    }
}

TEST(OsTimeTest, LongTextIsCutTo19Characters)
{
    TimeVals time;
    // In full this would be 4000000000:255:255.999 with 22 characters; the cut after 19 falls
    // right behind the point.
    time.hours = 4000000000u;
    time.minutes = 255;
    time.seconds = 255;
    time.milliseconds = 999;
    EXPECT_EQ(time.toString(), "4000000000:255:255.");
    EXPECT_EQ(time.toString().size(), 19u);
}

TEST(OsTimeTest, ParsesTheFieldsTheTextHolds)
{
    // Fields are taken as plain numbers: .4 means 4 ms and not 400, 89 minutes are accepted, and a
    // fourth digit after the point is dropped. Fields the text lacks are 0.
    struct Case {
        char const* text;
        std::uint32_t hours;
        unsigned minutes, seconds, milliseconds;
    } const cases[] = {
        {"1:2:3.4", 1, 2, 3, 4},          {"5", 5, 0, 0, 0}, {"12:34:56.789", 12, 34, 56, 789},
        {"7:89:99.1234", 7, 89, 99, 123}, {"", 0, 0, 0, 0},  {"x", 0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        TimeVals const time{qor::string<char>(c.text)};
        EXPECT_EQ(time.hours, c.hours) << c.text;
        EXPECT_EQ(time.minutes, c.minutes) << c.text;
        EXPECT_EQ(time.seconds, c.seconds) << c.text;
        EXPECT_EQ(time.milliseconds, c.milliseconds) << c.text;
    }

    // Assignment keeps what the text does not supply.
    TimeVals time{TimeMs(3723004)};
    // Only the hours are in the text, so the other three stay from 3723004, whereas the
    // constructor would have set them to 0.
    time = qor::string<char>("9");
    EXPECT_EQ(time.hours, 9u);
    EXPECT_EQ(time.minutes, 2u);
    EXPECT_EQ(time.seconds, 3u);
    EXPECT_EQ(time.milliseconds, 4u);
}

TEST(OsTimeTest, TextBuffersTakeTheSplitForm)
{
    TimeVals const time{TimeMs(3723004)};
    qor::text_base<char> narrow;
    narrow << time;
    EXPECT_STREQ(narrow.c_str(), "1:02:03.004");
    qor::text_base<wchar_t> wide;
    wide << time;
    EXPECT_STREQ(wide.c_str(), L"1:02:03.004");
}

TEST(OsTimeTest, BinaryFormIsFourBytesBigEndian)
{
    testsupport::ByteStream stream;
    stream << TimeMs(1) << TimeMs(0xA1B2C3D4u);
    // The most significant byte comes first, whatever the byte order of the machine.
    EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0xA1, 0xB2, 0xC3, 0xD4}));
    TimeMs first;
    TimeMs second;
    stream >> first >> second;
    EXPECT_EQ(static_cast<std::uint32_t>(first), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(second), 0xA1B2C3D4u);
}
