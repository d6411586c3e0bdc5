#include "lightinglayer/lumadex/basics/lumadex_timecode.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace Lumadex;

TEST(TimeCodeTest, SixteenBitCodesAtTheBandEdges)
{
    struct Case {
        unsigned int ms, code;
    } const encode[] = {
        {0, 0},
        {4, 0},
        {5, 1},
        {40955, 0x1FFF},
        {40959, 0x1FFF},
        {40960, 0x2000},
        {860099, 0x3FFF},
        {860100, 0x4000},
        {17243899, 0x7FFF},
        {17243900, 0x8000},
        {344919899, 0xFFFF},
        {344919900, 0xFFFF},
        {0xFFFFFFFF, 0xFFFF},
    };
    for (Case const& c : encode)
        EXPECT_EQ(_MillisecsToTime16(c.ms), c.code) << c.ms;
    Case const decode[] = {{40955, 0x1FFF},    {40900, 0x2000},    {860000, 0x3FFF},    {859900, 0x4000},
                           {17242900, 0x7FFF}, {17239900, 0x8000}, {344909900, 0xFFFF}, {0, 0}};
    for (Case const& c : decode)
        EXPECT_EQ(_Time16ToMillisecs(c.code), c.ms) << c.code;
    EXPECT_EQ(_Time16ToMillisecs(_MillisecsToTime16(2468)), 2465u);
}

TEST(TimeCodeTest, FourteenBitCodesAtTheBandEdges)
{
    struct Case {
        unsigned int ms, code;
    } const encode[] = {
        {10239, 0x7FF},    {10240, 0x800},     {214999, 0xFFF},    {215000, 0x1000},     {4310199, 0x1FFF},
        {4310200, 0x2000}, {86224199, 0x3FFF}, {86224200, 0x3FFF}, {0xFFFFFFFF, 0x3FFF},
    };
    for (Case const& c : encode)
        EXPECT_EQ(_MillisecsToTime14(c.ms), c.code) << c.ms;
    Case const decode[] = {{10235, 0x7FF},   {10200, 0x800},    {214900, 0xFFF},
                           {214200, 0x1000}, {4309200, 0x1FFF}, {86214200, 0x3FFF}};
    for (Case const& c : decode)
        EXPECT_EQ(_Time14ToMillisecs(c.code), c.ms) << c.code;
}

// Every decoded time packs again to a code of the same time (the first codes
// of a band decode below the band, into the one before), and every time up
// to the top decodes to at most itself and within one step of its band.
TEST(TimeCodeTest, RoundTripsOverTheWholeRange)
{
    for (unsigned int code = 0; code <= 0xFFFF; ++code) {
        unsigned int const ms = _Time16ToMillisecs(code);
        ASSERT_EQ(_Time16ToMillisecs(_MillisecsToTime16(ms)), ms) << code;
        ASSERT_LE(_MillisecsToTime16(ms), code) << code;
    }
    for (unsigned int code = 0; code <= 0x3FFF; ++code) {
        unsigned int const ms = _Time14ToMillisecs(code);
        ASSERT_EQ(_Time14ToMillisecs(_MillisecsToTime14(ms)), ms) << code;
        ASSERT_LE(_MillisecsToTime14(ms), code) << code;
    }

    auto step16 = [](unsigned int ms) {
        return ms <= 40959 ? 5u : ms <= 860099 ? 100u : ms <= 17243899 ? 1000u : 10000u;
    };
    for (unsigned int ms = 0; ms <= 344919899; ms += ms < 1000000 ? 1 : 997) {
        unsigned int const back = _Time16ToMillisecs(_MillisecsToTime16(ms));
        ASSERT_LE(back, ms) << ms;
        ASSERT_LT(ms - back, step16(ms)) << ms;
    }
    auto step14 = [](unsigned int ms) {
        return ms <= 10239 ? 5u : ms <= 214999 ? 100u : ms <= 4310199 ? 1000u : 10000u;
    };
    for (unsigned int ms = 0; ms <= 86224199; ms += ms < 1000000 ? 1 : 331) {
        unsigned int const back = _Time14ToMillisecs(_MillisecsToTime14(ms));
        ASSERT_LE(back, ms) << ms;
        ASSERT_LT(ms - back, step14(ms)) << ms;
    }
}

TEST(TimeCodeTest, FromPackedDecimal)
{
    EXPECT_EQ(_decimalToMillisecs(decimal(130, 5000)), 90500u);
    EXPECT_EQ(_decimalToMillisecs(decimal(10000, 0)), 3600000u);
    EXPECT_EQ(_decimalToMillisecs(decimal(12345, 1234)), 3600000u + 23 * 60000 + 45000 + 123);
    EXPECT_EQ(_decimalToMillisecs(decimal(99, 0)), 99000u) << "seconds above 59 are taken as they are";
}

TEST(TimeCodeTest, ReadingTimeText)
{
    struct Case {
        wchar_t const* text;
        unsigned int ms;
        wchar_t const* left;
    } const cases[] = {
        {L"1m30s", 90000, L""},
        {L"1m 30", 90000, L""},
        {L"2.5", 2500, L""},
        {L"1.5m", 90000, L""},
        {L"1h2m3.456s", 3723456, L""},
        {L"7.65432", 7654, L""},
        {L"90", 90000, L""},
        {L"1:30", 30000, L""},
        {L"5x", 0, L""},
        {L"1.5m30s", 120000, L""},
        {L"1.2.3", 1500, L""},
        {L".5", 500, L""},
        {L"2D 1H", 176400000, L""},
        {L"", 0, L""},
        {L"\n5", 0, L"\n5"},
        {L"3s\n4s", 3000, L"\n4s"},
        // Past 2^32 ms the sum saturates below "not set".
        {L"50d", 0xFFFFFFFE, L""},
        {L"49d 17h 2m 47.295s", 0xFFFFFFFE, L""},
        {L"99999999999999999999", 0xFFFFFFFE, L""},
        {L"49d 17h 2m 47.294s", 0xFFFFFFFE, L""},
        {L"49d 17h 2m 47.293s", 0xFFFFFFFD, L""},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(c.text);
        EXPECT_EQ(_Text2Millisecs(text), c.ms) << c.text;
        EXPECT_STREQ(text.c_str(), c.left) << c.text;
    }
}

TEST(TimeCodeTest, WritingTimeText)
{
    struct Case {
        unsigned int ms, precision;
        wchar_t const* text;
    } const cases[] = {
        {90000, 2, L"1m 30s"},
        {1500, 2, L"1.5s"},
        {0, 2, L"0s"},
        {3600000, 2, L"1h 0m 0s"},
        {1005, 2, L"1.01s"},
        {1004, 2, L"1s"},
        {59999, 2, L"1m 0s"},
        {1999, 0, L"2s"},
        {1999, 3, L"1.999s"},
        {1050, 3, L"1.05s"},
        {86400000, 2, L"1d 0h 0m 0s"},
        {61500, 1, L"1m 1.5s"},
        {0xFFFFFFFF, 2, L""},
        {0x80000000, 3, L""},
        {0x7FFFFFFF, 3, L"24d 20h 31m 23.647s"},
        {101, 3, L"0.101s"},
        {1449, 1, L"1.4s"},
        {1450, 1, L"1.5s"},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(63, 0);
        _Millisecs2Text(text, c.ms, c.precision);
        EXPECT_STREQ(text.c_str(), c.text) << c.ms << " at " << c.precision;
    }
}

TEST(TimeCodeTest, WrittenTextReadsBack)
{
    for (unsigned int ms : {0u, 1u, 999u, 1000u, 61001u, 3723456u, 86400000u, 0x7FFFFFFFu}) {
        qor::text_base<wchar_t> text(63, 0);
        _Millisecs2Text(text, ms, 3);
        EXPECT_EQ(_Text2Millisecs(text), ms) << ms;
    }
}
