/*
 * Checks the calendar arithmetic of clock triggers, mostly through tables. A row builds a trigger,
 * names the moment to ask about and gives the expiry expected, all in UTC seconds. The triggers
 * reckon days, weeks and months in local time, so each calendar test first fixes the time zone for
 * as long as it runs. The last tests take the smaller date helpers one by one and then save, load
 * and copy triggers with every member kept.
 */
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ScopedTimeZone.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace Lumadex;

// What a trigger answers when it has no further expiry.
constexpr std::uint32_t none = UtcTime::None;

// Takes the month as 1 to 12 and the full year, so Utc(2024, 1, 1) becomes tm_year 124 and tm_mon
// 0. It uses timegm, which ignores the local zone, so expected values stay fixed while a test
// changes the zone.
std::uint32_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::uint32_t>(timegm(&t));
}

// Builds a trigger in one expression. The calls return the builder itself, so they chain, and the
// trigger is copied out of the temporary before the expression ends.
struct Make {
    ClockTrigger trigger;

    explicit Make(std::uint32_t start, bool recurring = true)
    {
        trigger.m_time = UtcTime(start);
        trigger.m_isRecurring = recurring;
    }
    Make& Pattern(ClockRecurrancePattern p)
    {
        trigger.m_recurrancePattern = p;
        return *this;
    }
    // The hours, minutes and seconds are the gap between two expiries, not a time of day.
    Make& Hourly(unsigned h, unsigned m, unsigned s)
    {
        trigger.m_hourly = HMSTime(h, m, s);
        return Pattern(ClockRecurrancePattern_Hourly);
    }
    Make& Daily(std::uint32_t every)
    {
        trigger.m_everyNumeral = every;
        return Pattern(ClockRecurrancePattern_Daily);
    }
    // Bit 0 of the mask is Sunday and bit 6 Saturday.
    Make& Weekly(std::uint32_t every, std::uint32_t mask)
    {
        trigger.m_everyNumeral = every;
        trigger.m_weeklyDOW = mask;
        return Pattern(ClockRecurrancePattern_Weekly);
    }
    // The day of the month goes into m_weeklyDOW, the member that holds the weekday mask in a
    // weekly trigger.
    Make& Monthly(std::uint32_t every, std::uint32_t day)
    {
        trigger.m_everyNumeral = every;
        trigger.m_weeklyDOW = day;
        return Pattern(ClockRecurrancePattern_Monthly);
    }
    // The conditional type makes the trigger go by a weekday, such as the first Monday, in place
    // of a day of the month.
    Make& MonthlyOn(std::uint32_t every, ClockRecurranceMonthlyInterval interval, ClockRecurranceDaysOfWeek dow)
    {
        trigger.m_everyNumeral = every;
        trigger.m_interval = interval;
        trigger.m_dow = dow;
        trigger.m_monthlyType = ClockRecurranceMonthlyType_Conditional;
        return Pattern(ClockRecurrancePattern_Monthly);
    }
    // The day of the month goes into m_everyNumeral here, unlike in Monthly, so a yearly trigger
    // by date has no interval of its own.
    Make& Yearly(ClockRecurranceMonths month, std::uint32_t day)
    {
        trigger.m_month = month;
        trigger.m_everyNumeral = day;
        return Pattern(ClockRecurrancePattern_Yearly);
    }
    Make& YearlyOn(ClockRecurranceMonths month, ClockRecurranceMonthlyInterval interval, ClockRecurranceDaysOfWeek dow)
    {
        trigger.m_month = month;
        trigger.m_interval = interval;
        trigger.m_dow = dow;
        trigger.m_yearlyType = ClockRecurranceYearlyType_Conditional;
        return Pattern(ClockRecurrancePattern_Yearly);
    }
    // Changes what the start refers to and leaves the pattern alone, so it can follow any pattern
    // call.
    Make& Start(ClockStartType type)
    {
        trigger.m_startType = type;
        return *this;
    }
    // Reaches members that the calls above do not set freely, such as a monthly type outside the
    // enumeration.
    template <class F>
    Make& With(F f)
    {
        f(trigger);
        return *this;
    }
};

// Bits 1 and 3, which makes 2 + 8 = 10.
constexpr std::uint32_t MonWed = 1u << 1 | 1u << 3;
constexpr std::uint32_t Mondays = 1u << 1;

// One table row: a label for failures, the trigger, the moment asked about and the expected
// expiry.
struct Case {
    char const* what;
    ClockTrigger trigger;
    std::uint32_t now;
    std::uint32_t expiry;
};

// The trace puts the row's label into a failure message. EXPECT rather than ASSERT lets the rows
// after a failure still run.
void Check(Case const& c)
{
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.trigger.GetExpirationTime(UtcTime(c.now)).time, c.expiry);
}

// The rows sit on the edges of each pattern. A single trigger asked at its own start has no expiry
// left, while an hourly or daily one still returns that start. Later on, those two look strictly
// ahead: 90 minutes after the start with a gap of 30, 5400 / 1800 is exactly 3, yet the answer is
// now + 1800. A weekly trigger accepts the exact second and moves on one second later.
TEST(ClockTriggerTest, ExpiriesUnderUtc)
{
    // Under UTC the local time equals the values from Utc, so the rows can be read without an
    // offset.
    testsupport::ScopedTimeZone const zone("UTC");
    std::uint32_t const now = Utc(2024, 1, 10, 12);
    // A Monday, which makes weeks easy to count. Every 2 weeks, the week of the 1st counts, that
    // of the 8th is passed over and that of the 15th counts again. Asked on Thursday the 4th, the
    // trigger therefore answers Monday the 15th, and a second after that time, Wednesday the 17th.
    std::uint32_t const jan1 = Utc(2024, 1, 1, 10);
    // An interval of 0 means no repetition: the start alone for hourly and daily, the first week
    // for weekly, the first month for monthly. Monthly on day 31 skips months that lack it, so
    // from 1 February 2024 it answers 31 March. Yearly on 30 February runs over instead, to 2
    // March in 2023 and to 1 March in the leap year 2024. Days 0 and 32 fit no month and give
    // none.
    Case const cases[] = {
        {"single, at its start", Make(now, false).trigger, now, none},
        {"single, a second ahead", Make(now + 1, false).trigger, now, now + 1},
        {"hourly at its start", Make(now).Hourly(0, 30, 0).trigger, now, now},
        {"hourly, 90 minutes on", Make(now - 5400).Hourly(0, 30, 0).trigger, now, now + 1800},
        {"hourly 0 ahead", Make(now + 100).Hourly(0, 0, 0).trigger, now, now + 100},
        {"hourly 0 past", Make(now - 100).Hourly(0, 0, 0).trigger, now, none},
        {"daily at its start", Make(now).Daily(1).trigger, now, now},
        {"daily 0 ahead", Make(now + 100).Daily(0).trigger, now, now + 100},
        {"daily 0 past", Make(now - 100).Daily(0).trigger, now, none},
        {"daily on the hour", Make(jan1).Daily(1).trigger, Utc(2024, 1, 5, 10), Utc(2024, 1, 6, 10)},
        {"every 3 days", Make(jan1).Daily(3).trigger, Utc(2024, 1, 5, 9), Utc(2024, 1, 7, 10)},
        {"weekly Monday at its time", Make(jan1).Weekly(1, MonWed).trigger, Utc(2024, 1, 8, 10), Utc(2024, 1, 8, 10)},
        {"weekly a second late", Make(jan1).Weekly(1, MonWed).trigger, Utc(2024, 1, 8, 10, 0, 1), Utc(2024, 1, 10, 10)},
        {"every 2 weeks, rest of week 0", Make(jan1).Weekly(2, MonWed).trigger, Utc(2024, 1, 4, 12),
         Utc(2024, 1, 15, 10)},
        {"every 2 weeks, in week 1", Make(jan1).Weekly(2, MonWed).trigger, Utc(2024, 1, 8, 10, 0, 1),
         Utc(2024, 1, 15, 10)},
        {"every 2 weeks, in week 2", Make(jan1).Weekly(2, MonWed).trigger, Utc(2024, 1, 15, 10, 0, 1),
         Utc(2024, 1, 17, 10)},
        {"first week only, in it", Make(jan1).Weekly(0, MonWed).trigger, Utc(2024, 1, 2), Utc(2024, 1, 3, 10)},
        {"first week only, past it", Make(jan1).Weekly(0, MonWed).trigger, Utc(2024, 1, 8, 9), none},
        {"no weekday", Make(jan1).Weekly(1, 0).trigger, Utc(2023, 12, 1), none},
        {"weekly start ahead", Make(Utc(2024, 1, 2, 10)).Weekly(1, MonWed).trigger, jan1, Utc(2024, 1, 3, 10)},
        {"day 31, February passed", Make(Utc(2024, 1, 31, 10)).Monthly(1, 31).trigger, Utc(2024, 2, 1),
         Utc(2024, 3, 31, 10)},
        {"day 31, then May", Make(Utc(2024, 1, 31, 10)).Monthly(1, 31).trigger, Utc(2024, 4, 1), Utc(2024, 5, 31, 10)},
        {"day 31, then July", Make(Utc(2024, 1, 31, 10)).Monthly(1, 31).trigger, Utc(2024, 6, 1), Utc(2024, 7, 31, 10)},
        {"day 31, then August", Make(Utc(2024, 1, 31, 10)).Monthly(1, 31).trigger, Utc(2024, 8, 1),
         Utc(2024, 8, 31, 10)},
        {"day 31 from 15 April", Make(Utc(2024, 4, 15, 10)).Monthly(1, 31).trigger, Utc(2024, 4, 1),
         Utc(2024, 5, 31, 10)},
        {"every 3 months", Make(Utc(2024, 1, 15, 10)).Monthly(3, 15).trigger, Utc(2024, 2, 1), Utc(2024, 4, 15, 10)},
        {"every 0 months, ahead", Make(Utc(2024, 1, 31, 10)).Monthly(0, 31).trigger, Utc(2024, 1, 1),
         Utc(2024, 1, 31, 10)},
        {"every 0 months, past", Make(Utc(2024, 1, 31, 10)).Monthly(0, 31).trigger, Utc(2024, 2, 1), none},
        {"day 0", Make(jan1).Monthly(1, 0).trigger, Utc(2023, 1, 1), none},
        {"day 32", Make(jan1).Monthly(1, 32).trigger, Utc(2023, 1, 1), none},
        {"first Monday, after its time",
         Make(jan1).MonthlyOn(1, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek_Monday).trigger,
         Utc(2024, 2, 5, 11), Utc(2024, 3, 4, 10)},
        {"first Monday, before its time",
         Make(jan1).MonthlyOn(1, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek_Monday).trigger,
         Utc(2024, 2, 5, 9), Utc(2024, 2, 5, 10)},
        {"first Monday every 2 months",
         Make(jan1).MonthlyOn(2, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek_Monday).trigger,
         Utc(2024, 2, 1), Utc(2024, 3, 4, 10)},
        {"last Friday, start ahead",
         Make(jan1).MonthlyOn(5, ClockRecurranceMonthlyInterval_Last, ClockRecurranceDaysOfWeek_Friday).trigger,
         Utc(2023, 1, 1), Utc(2024, 1, 26, 10)},
        {"10 June from 20 May", Make(Utc(2024, 5, 20, 10)).Yearly(ClockRecurranceMonths_June, 10).trigger,
         Utc(2024, 5, 1), Utc(2024, 6, 10, 10)},
        {"10 May from 20 May", Make(Utc(2024, 5, 20, 10)).Yearly(ClockRecurranceMonths_May, 10).trigger,
         Utc(2024, 5, 1), Utc(2025, 5, 10, 10)},
        {"yearly, today after its time", Make(jan1).Yearly(ClockRecurranceMonths_March, 5).trigger, Utc(2024, 3, 5, 11),
         Utc(2025, 3, 5, 10)},
        {"30 February", Make(Utc(2023, 1, 5, 10)).Yearly(ClockRecurranceMonths_February, 30).trigger, Utc(2023, 1, 1),
         Utc(2023, 3, 2, 10)},
        {"30 February, leap year", Make(Utc(2024, 1, 5, 10)).Yearly(ClockRecurranceMonths_February, 30).trigger,
         Utc(2024, 1, 1), Utc(2024, 3, 1, 10)},
        {"last Sunday of February 2023",
         Make(Utc(2023, 1, 1, 10))
             .YearlyOn(ClockRecurranceMonths_February, ClockRecurranceMonthlyInterval_Last,
                       ClockRecurranceDaysOfWeek_Sunday)
             .trigger,
         Utc(2023, 1, 2), Utc(2023, 2, 26, 10)},
        {"last Sunday of February 2024",
         Make(Utc(2023, 1, 1, 10))
             .YearlyOn(ClockRecurranceMonths_February, ClockRecurranceMonthlyInterval_Last,
                       ClockRecurranceDaysOfWeek_Sunday)
             .trigger,
         Utc(2023, 3, 1), Utc(2024, 2, 25, 10)},
    };
    for (Case const& c : cases)
        Check(c);
}

// Values outside the enumerations, huge intervals and dates beyond the 32-bit clock must all end
// in none, not in a wrapped time or an endless search.
TEST(ClockTriggerTest, WhatNoCalendarMeetsNeverExpires)
{
    testsupport::ScopedTimeZone const zone("UTC");
    std::uint32_t const start = Utc(2024, 1, 1, 10);
    std::uint32_t const now = Utc(2024, 2, 1);
    // Unsigned 32-bit seconds run out on 7 February 2106 at 06:28:15 UTC. From this moment the
    // next day at 10:00 no longer fits, and a wrapped sum would land in 1970.
    std::uint32_t const late = Utc(2106, 2, 6, 10);
    // For the huge intervals, now lies past the first week and the first month, so the next turn
    // is 4000000000 weeks or months away. In seconds that is far beyond 32 bits, and the
    // multiplication must not wrap into a plausible date.
    Case const cases[] = {
        {"pattern 7", Make(start).Pattern(ClockRecurrancePattern(7)).trigger, now, none},
        {"weekday 9",
         Make(start).MonthlyOn(1, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek(9)).trigger, now,
         none},
        {"interval 5",
         Make(start).MonthlyOn(1, ClockRecurranceMonthlyInterval(5), ClockRecurranceDaysOfWeek_Monday).trigger, now,
         none},
        {"monthly kind 2",
         Make(start)
             .Monthly(1, 1)
             .With([](ClockTrigger& t) { t.m_monthlyType = ClockRecurranceMonthlyType(2); })
             .trigger,
         now, none},
        {"month 12", Make(start).Yearly(ClockRecurranceMonths(12), 1).trigger, now, none},
        {"yearly weekday 9",
         Make(start)
             .YearlyOn(ClockRecurranceMonths_May, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek(9))
             .trigger,
         now, none},
        {"weekly every 4e9 weeks", Make(start).Weekly(4000000000u, MonWed).trigger, now, none},
        {"monthly every 4e9 months", Make(start).Monthly(4000000000u, 1).trigger, now, none},
        {"daily past 2106", Make(late).Daily(1).trigger, late + 3600, none},
        {"hourly past 2106", Make(late).Hourly(24, 0, 0).trigger, late + 3600, none},
        {"weekly past 2106", Make(late).Weekly(1, 0x7F).trigger, late + 3600, none},
        {"yearly past 2106", Make(late).Yearly(ClockRecurranceMonths_December, 1).trigger, late + 3600, none},
        {"monthly past 2106", Make(late).Monthly(1, 6).trigger, late + 3600, none},
    };
    for (Case const& c : cases)
        Check(c);
    // Sunrise and sunset triggers never expire, whatever their pattern.
    for (ClockStartType type : {ClockStartType_Sunrise, ClockStartType_Sunset})
        for (std::uint32_t pattern = 0; pattern < 5; ++pattern) {
            // The start lies an hour ahead, where a single trigger of the time type would still
            // expire. The answer none is therefore due to the start type.
            Make m(now + 3600);
            // Daily is called for its interval of 1; the Pattern call after it replaces the daily
            // pattern, so the order matters.
            m.Daily(1).Pattern(ClockRecurrancePattern(pattern)).Start(type);
            Check({"sun", m.trigger, now, none});
            Check({"sun, once", Make(now + 3600, false).Start(type).trigger, now, none});
        }
}

// The mended cases keep local wall-clock times across both switches of
// 2024 (31 March 01:00 UTC and 27 October 01:00 UTC).
TEST(ClockTriggerTest, LocalTimesHoldAcrossDaylightSavingSwitches)
{
    // London is at UTC in winter and an hour ahead in summer, so a fixed local time moves by an
    // hour in the expected values.
    testsupport::ScopedTimeZone const zone("Europe/London");
    std::uint32_t const july = Utc(2024, 7, 1, 9); // 10:00 BST
    // A trigger for 10:00 local time expires at 09:00 UTC in July and at 10:00 UTC in December.
    // Asked at 09:30 UTC on 1 December, it must still answer 10:00 that day; keeping the July
    // offset would have skipped to the next day. Hourly triggers count elapsed time instead: from
    // 00:30 UTC on 31 March an hour leads to 01:30 UTC, although local clocks then read 02:30.
    Case const cases[] = {
        {"daily, asked before its time in winter", Make(july).Daily(1).trigger, Utc(2024, 12, 1, 8),
         Utc(2024, 12, 1, 10)},
        {"daily, asked between the two readings", Make(july).Daily(1).trigger, Utc(2024, 12, 1, 9, 30),
         Utc(2024, 12, 1, 10)},
        {"daily into summer", Make(Utc(2024, 3, 1, 10)).Daily(1).trigger, Utc(2024, 3, 30, 11), Utc(2024, 3, 31, 9)},
        {"every 2 days into winter", Make(Utc(2024, 10, 20, 9)).Daily(2).trigger, Utc(2024, 10, 27, 12),
         Utc(2024, 10, 28, 10)},
        {"hourly over the spring gap", Make(Utc(2024, 3, 31, 0, 30)).Hourly(1, 0, 0).trigger, Utc(2024, 3, 31, 0, 45),
         Utc(2024, 3, 31, 1, 30)},
        {"hourly over the autumn repeat", Make(Utc(2024, 10, 27)).Hourly(1, 0, 0).trigger, Utc(2024, 10, 27, 0, 45),
         Utc(2024, 10, 27, 1)},
        {"weekly into summer", Make(Utc(2024, 3, 18, 10)).Weekly(1, Mondays).trigger, Utc(2024, 3, 26, 12),
         Utc(2024, 4, 1, 9)},
        {"every 2 weeks into winter", Make(Utc(2024, 10, 14, 9)).Weekly(2, Mondays).trigger, Utc(2024, 10, 15),
         Utc(2024, 10, 28, 10)},
        {"monthly into summer", Make(Utc(2024, 2, 15, 10)).Monthly(1, 15).trigger, Utc(2024, 3, 20),
         Utc(2024, 4, 15, 9)},
        {"yearly into winter", Make(Utc(2024, 6, 1, 9)).Yearly(ClockRecurranceMonths_November, 5).trigger,
         Utc(2024, 6, 2), Utc(2024, 11, 5, 10)},
        {"first Sunday into winter",
         Make(Utc(2024, 10, 6, 9))
             .MonthlyOn(1, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek_Sunday)
             .trigger,
         Utc(2024, 10, 7), Utc(2024, 11, 3, 10)},
    };
    for (Case const& c : cases)
        Check(c);
}

// Takes the building blocks one at a time, including values outside their normal range.
TEST(ClockTriggerTest, HelpersFollowTheCalendar)
{
    testsupport::ScopedTimeZone const zone("UTC");
    HMSTime a(1, 0, 5);
    // The top byte of the packed time is no part of the hours, minutes and seconds. It is filled
    // here so that a comparison of the raw numbers would wrongly put a after b.
    a.m_hms |= 0x7F000000;
    HMSTime const b(2, 30, 10);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // The difference wraps around midnight: 01:00:05 less 02:30:10 is minus 1:30:05, and 24 hours
    // more makes 22:29:55.
    HMSTime const result = a -= b;
    EXPECT_EQ(result.Hours(), 22u);
    EXPECT_EQ(result.Minutes(), 29u);
    EXPECT_EQ(result.Seconds(), 55u);
    // The subtraction leaves the top byte of the left side as it was.
    EXPECT_EQ(a.m_hms >> 24, 0x7Fu);

    // Months count from 0 and wrap both ways: 13 becomes 1, February, and -1 becomes 11, December.
    EXPECT_EQ(ClockTrigger::FromLocaltimeMonth(13), ClockRecurranceMonths_February);
    EXPECT_EQ(ClockTrigger::FromLocaltimeMonth(11), ClockRecurranceMonths_December);
    EXPECT_EQ(ClockTrigger::FromLocaltimeMonth(-1), ClockRecurranceMonths_December);
    EXPECT_EQ(ClockTrigger::NextDow(ClockRecurranceDaysOfWeek_Saturday), ClockRecurranceDaysOfWeek_Sunday);
    // A weekday out of range gives Sunday, not the remainder of 10 by 7.
    EXPECT_EQ(ClockTrigger::NextDow(ClockRecurranceDaysOfWeek(9)), ClockRecurranceDaysOfWeek_Sunday);
    EXPECT_EQ(ClockTrigger::NextDow(ClockRecurranceDaysOfWeek_Monday), ClockRecurranceDaysOfWeek_Tuesday);
    EXPECT_EQ(UtcTime(Utc(2024, 1, 1)).DOW(), ClockRecurranceDaysOfWeek_Monday);

    // The days of the month on which a given weekday can fall for an interval. The fourth one
    // falls on days 22 to 28, and the last one within the final seven days, such as 25 to 31 in
    // July and 24 to 30 in June.
    struct Range {
        ClockRecurranceMonthlyInterval interval;
        ClockRecurranceMonths month;
        // Counted from 1900, as in std::tm. The February rows test the leap year rule with it: 124
        // is 2024 and has 29 days, 200 is 2100 and has 28, and 100 is 2000 and has 29.
        unsigned long year;
        long first;
        long last;
    } const ranges[] = {
        {ClockRecurranceMonthlyInterval_First, ClockRecurranceMonths_May, 124, 1, 7},
        {ClockRecurranceMonthlyInterval_Fourth, ClockRecurranceMonths_May, 124, 22, 28},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_July, 124, 25, 31},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_June, 124, 24, 30},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_February, 124, 23, 29},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_February, 123, 22, 28},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_February, 200, 22, 28},
        {ClockRecurranceMonthlyInterval_Last, ClockRecurranceMonths_February, 100, 23, 29},
    };
    for (Range const& r : ranges) {
        // A fresh trigger with nothing but the interval set: the month and year come in as
        // arguments, not from the trigger's own members.
        ClockTrigger t;
        t.m_interval = r.interval;
        long first = 0;
        long last = 0;
        t.ComputeDayOfMonthFromIntervalRange(first, last, r.month, r.year);
        EXPECT_EQ(first, r.first) << r.month << " " << r.year;
        EXPECT_EQ(last, r.last) << r.month << " " << r.year;
    }

    // Starts in November 2024 and repeats every 3 months. February 2025 is 3 months on and valid,
    // March is 4 months on and not, and November itself, at distance 0, is valid.
    ClockTrigger every3 = Make(Utc(2024, 11, 5))
                              .MonthlyOn(3, ClockRecurranceMonthlyInterval_First, ClockRecurranceDaysOfWeek_Monday)
                              .trigger;
    std::tm date{};
    date.tm_year = 125;
    date.tm_mon = 1;
    date.tm_mday = 3;
    EXPECT_TRUE(every3.MonthIsValidForInterval(date));
    date.tm_mon = 2;
    EXPECT_FALSE(every3.MonthIsValidForInterval(date));
    date.tm_year = 124;
    date.tm_mon = 10;
    EXPECT_TRUE(every3.MonthIsValidForInterval(date));
    // MonthlyOn sets no day of the month, and without a usable day there is no start.
    EXPECT_EQ(every3.ComputeMonthlyStartTime().time, none);
    // November has no day 31, so the start moves to 31 December. The search goes on month by month
    // here and does not step by the interval of 3.
    every3.m_weeklyDOW = 31;
    EXPECT_EQ(every3.ComputeMonthlyStartTime().time, Utc(2024, 12, 31));
}

// Looks at the defaults first, then sends a list of two triggers through both archive forms and
// compares every member with the original.
TEST(ClockTriggerTest, TriggersAndTheirListKeepEveryMemberInBothArchives)
{
    ClockTrigger const fresh;
    EXPECT_EQ(fresh.m_cueObjectId, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.m_time.time, 0u);
    EXPECT_EQ(fresh.m_startType, ClockStartType_Time);
    EXPECT_EQ(fresh.m_recurrancePattern, ClockRecurrancePattern_Hourly);
    EXPECT_FALSE(fresh.m_isRecurring);
    xtti::type_reg const& utc = xtti::TypeReg(UtcTime::TypeCode);
    // Built through the type's registration, a time starts as none, whereas the time inside a
    // fresh trigger is 0. The registration returns an untyped pointer, hence the cast, and the
    // unique_ptr frees the object.
    std::unique_ptr<UtcTime> const made(static_cast<UtcTime*>(utc.ctor(utc)));
    EXPECT_EQ(made->time, none);

    ClockTriggerList list;
    for (std::uint32_t cue : {3u, 9u}) {
        auto* t = new ClockTrigger(Make(Utc(2024, 1, 1, 10))
                                       .YearlyOn(ClockRecurranceMonths_October, ClockRecurranceMonthlyInterval_Last,
                                                 ClockRecurranceDaysOfWeek_Friday)
                                       .Start(ClockStartType_Sunset)
                                       .trigger);
        t->m_cueObjectId = cue;
        t->m_hourly = HMSTime(1, 2, 3);
        // Bits 0 and 6, Sunday and Saturday, the two ends of the mask. A yearly trigger has no use
        // for it, but the archive must keep it all the same.
        t->m_weeklyDOW = 0x41;
        list.push_back(t);
    }
    // The registration for the whole list; saving, loading and comparing below all go through it.
    xtti::type_reg const& reg = xtti::TypeReg(1120);
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::string const bytes = xtti_test::WriteArchive(
            dir, "list", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &list, reg, text); }, text);
        // The text form is UTF-16 and writes enumerations by name, so the words themselves must
        // appear in it.
        if (text) {
            std::wstring const wide = xtti_test::Utf16Text(bytes);
            EXPECT_NE(wide.find(L"Sunset"), std::wstring::npos) << wide;
            EXPECT_NE(wide.find(L"October"), std::wstring::npos) << wide;
        }
        ClockTriggerList back;
        // The target is not empty on purpose. Loading must replace what is there, so the size
        // afterwards is 2 and not 3.
        back.push_back(new ClockTrigger);
        xtti_test::ReadArchive(dir / "list", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(reg.compare(&back, &list, reg), 0);
        ASSERT_EQ(back.size(), 2u);
        // Checks a few members directly, so that the test does not rest on the registered
        // comparison alone.
        EXPECT_EQ(back.back().m_cueObjectId, 9u);
        EXPECT_EQ(back.back().m_interval, ClockRecurranceMonthlyInterval_Last);
        EXPECT_EQ(back.back().m_hourly, HMSTime(1, 2, 3));
    }
    // A copy holds all thirteen members and no list links.
    ClockTrigger const copy(list.front());
    // The original is still in the list. Had the copy taken over its links, it would point into a
    // list that does not hold it.
    EXPECT_FALSE(copy.is_linked());
    xtti::type_reg const& one = xtti::TypeReg(ClockTrigger::TypeCode);
    EXPECT_EQ(one.compare(&copy, &list.front(), one), 0);
}

} // namespace
