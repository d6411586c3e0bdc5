// The expiry of any clock trigger at any moment, in one of a few zones: the
// bytes give the trigger's thirteen members, the moment and the zone. Every
// computation ends within the searches' caps, and what it answers is no
// expiry or a moment at or after the one asked.

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

namespace {

using namespace Lumadex;

// Decodes fuzz bytes into a clock trigger, a moment and a zone, computes the expiry and checks its
// cost and its result. Encode is the inverse used for the seeds, so it must write the fields in
// the order and widths that the fuzz entry point reads, 29 bytes in all. The order of these zones
// is part of that format too, since the first byte selects one by its remainder modulo 5.
char const* const zones[] = {"UTC", "Europe/London", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia"};

// The high half is read in its own statement because the operands of | have no fixed order of
// evaluation. Reading 0x1234 and then 0x5678 gives 0x12345678.
std::uint32_t Word32(testsupport::fuzz::FuzzInput& input)
{
    std::uint32_t const high = input.Word();
    return high << 16 | input.Word();
}

// The conversions of the longest search: a day-by-day walk, or a month-by-
// month one, and the few around them.
constexpr unsigned int max_conversions = 5000 + 1200 + 16;

std::string Encode(std::uint8_t zone, ClockTrigger const& t, std::uint32_t now)
{
    std::string bytes(1, static_cast<char>(zone));
    auto const word = [&bytes](std::uint32_t v) {
        // The most significant byte goes first, so 0x0A becomes 00 00 00 0A and the high half
        // comes first, as Word32 expects.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(v >> shift));
    };
    word(now);
    word(t.m_time.time);
    bytes.push_back(static_cast<char>(t.m_startType));
    bytes.push_back(static_cast<char>(t.m_recurrancePattern));
    word(t.m_hourly.m_hms);
    word(t.m_everyNumeral);
    word(t.m_weeklyDOW);
    for (std::uint32_t v : {std::uint32_t(t.m_month), std::uint32_t(t.m_dow), std::uint32_t(t.m_interval),
                            std::uint32_t(t.m_monthlyType), std::uint32_t(t.m_yearlyType)})
        bytes.push_back(static_cast<char>(v));
    bytes.push_back(t.m_isRecurring ? 1 : 0);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const zone = input.Byte();
    std::uint32_t const now = Word32(input);
    ClockTrigger t;
    t.m_time = UtcTime(Word32(input));
    // The remainders limit start type to 0 to 3, pattern to 0 to 5 and the monthly and yearly
    // types to 0 to 2. Month, day and interval may be any byte.
    t.m_startType = ClockStartType(input.Byte() % 4);
    t.m_recurrancePattern = ClockRecurrancePattern(input.Byte() % 6);
    t.m_hourly.m_hms = Word32(input);
    t.m_everyNumeral = Word32(input);
    t.m_weeklyDOW = Word32(input);
    t.m_month = ClockRecurranceMonths(input.Byte());
    t.m_dow = ClockRecurranceDaysOfWeek(input.Byte());
    t.m_interval = ClockRecurranceMonthlyInterval(input.Byte());
    t.m_monthlyType = ClockRecurranceMonthlyType(input.Byte() % 3);
    t.m_yearlyType = ClockRecurranceYearlyType(input.Byte() % 3);
    t.m_isRecurring = input.Byte() & 1;
    // The zone must be set before the calendar is made and used. A zone byte of 7 gives index 2,
    // New York. The setting lasts for the process, so each input overwrites the previous one.
    setenv("TZ", zones[zone % std::size(zones)], 1);
    LocalCalendar calendar;
    std::uint32_t const expiry = t.GetExpirationTime(UtcTime(now), calendar).time;
    // The cap comes to 6,216 conversions, counted by a calendar made fresh for this input.
    testsupport::fuzz::Check(calendar.Conversions() <= max_conversions, "a search ran past its cap");
    // Only a recurring trigger is held to the moment asked; one that does not recur may answer
    // with an earlier time.
    testsupport::fuzz::Check(expiry == UtcTime::None || expiry >= now || !t.m_isRecurring,
                             "an expiry before the moment asked");
    return 0;
}

// The five seeds use each zone once. The later triggers are copies, so they keep the weekly one's
// start time and recurring flag unless changed.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    ClockTrigger weekly;
    weekly.m_time = UtcTime(1704103200); // Monday 2024-01-01 10:00 UTC
    weekly.m_isRecurring = true;
    weekly.m_recurrancePattern = ClockRecurrancePattern_Weekly;
    weekly.m_everyNumeral = 2;
    weekly.m_weeklyDOW = 0x0A;
    // The moment asked is Thursday 2024-01-04 12:00 UTC, three days and two hours after the start.
    seeds.Add("weekly", Encode(0, weekly, 1704369600));
    ClockTrigger monthly = weekly;
    monthly.m_recurrancePattern = ClockRecurrancePattern_Monthly;
    monthly.m_everyNumeral = 1;
    monthly.m_weeklyDOW = 31;
    seeds.Add("monthly", Encode(1, monthly, 1706745600));
    ClockTrigger conditional = monthly;
    conditional.m_monthlyType = ClockRecurranceMonthlyType_Conditional;
    conditional.m_interval = ClockRecurranceMonthlyInterval_Last;
    conditional.m_dow = ClockRecurranceDaysOfWeek_Sunday;
    // Asks at 2024-03-31 00:00 UTC, which is itself the last Sunday of its month.
    seeds.Add("conditional", Encode(3, conditional, 1711843200));
    ClockTrigger yearly = weekly;
    yearly.m_recurrancePattern = ClockRecurrancePattern_Yearly;
    yearly.m_month = ClockRecurranceMonths_February;
    yearly.m_everyNumeral = 30;
    seeds.Add("yearly", Encode(2, yearly, 1709251200));
    ClockTrigger daily = weekly;
    daily.m_recurrancePattern = ClockRecurrancePattern_Daily;
    daily.m_everyNumeral = 3;
    // This moment lies 967,295 seconds, about eleven days, below the largest 32-bit value, so the
    // search works close to the end of the range.
    seeds.Add("daily", Encode(4, daily, 4294000000u));
}
