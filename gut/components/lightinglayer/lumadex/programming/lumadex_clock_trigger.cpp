/*
 * Computes when a clock trigger next fires, and registers the trigger types with their stored
 * members. The public ClockTrigger methods wrap themselves and `now` in a short-lived Expiry,
 * whose Run picks the calculation for the recurrence pattern. The calendar patterns turn instants
 * into local dates through LocalCalendar, step over day or month numbers with plain integer
 * arithmetic, and turn each candidate day back into an instant at the start's time of day. Hourly
 * works on seconds alone. In every pattern no_expiry stands for "no firing", and the searches are
 * bounded so that odd stored values still end.
 */
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"

#include "system/xtti/containers.h"
#include "system/xtti/defaults.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace Lumadex {

namespace {

using Instant = std::uint32_t;
// Being the largest Instant, it would pass a `candidate >= m_now` test, so the search loops check
// for it before they compare.
constexpr Instant no_expiry = UtcTime::None;

// Searches end here: a trigger that meets no date within them never fires.
constexpr int max_months = 1200;
// Bounds Weekly's loop; a jump to a later week counts as one step, just like a move to the next
// day.
constexpr int max_day_steps = 5000;
// Past the last instant a UtcTime holds (2106), with room for a zone's
// offset: days beyond it meet no instant.
constexpr std::int64_t last_day = 0xFFFFFFFFLL / 86400 + 2;

// The proleptic Gregorian calendar by day numbers, day 0 being 1970-01-01.
std::int64_t DayNumber(std::int64_t year, int month0, int day)
{
    // Years are counted from March, which puts the leap day at the end and leaves the other month
    // offsets fixed. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 is 0.
    std::int64_t const y = month0 < 2 ? year - 1 : year;
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t const yoe = y - era * 400;
    std::int64_t const m = month0 + 1;
    std::int64_t const doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
    std::int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    std::int64_t year;
    int month0;
    int day;
};

// The inverse of DayNumber: it splits the day into a 400-year era, a year within it and a month
// counted from March, then moves January and February into the next civil year.
CivilDate FromDayNumber(std::int64_t n)
{
    n += 719468;
    std::int64_t const era = (n >= 0 ? n : n - 146096) / 146097;
    std::int64_t const doe = n - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era, such as 2000-02-29: doe 146096 gives 145999 / 365 = 399, where 146000 would give year
    // 400.
    std::int64_t const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t const mp = (5 * doy + 2) / 153;
    int const day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int const month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month - 1, day};
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
int Weekday(std::int64_t n)
{
    return static_cast<int>(((n + 4) % 7 + 7) % 7);
}

bool IsLeap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month0` indexes the table and must be 0 to 11; callers reduce it modulo 12 first.
int DaysInMonth(std::int64_t year, int month0)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month0 == 1 && IsLeap(year) ? 29 : days[month0];
}

// Months counted from year 0, so that month arithmetic needs no carries.
std::int64_t MonthIndex(std::tm const& t)
{
    return (static_cast<std::int64_t>(t.tm_year) + 1900) * 12 + t.tm_mon;
}

// Takes the date alone, so differences between two results are whole local days even where a
// daylight-saving change makes a day 23 or 25 hours long.
std::int64_t DayOf(std::tm const& t)
{
    return DayNumber(static_cast<std::int64_t>(t.tm_year) + 1900, t.tm_mon, t.tm_mday);
}

// Undoes MonthIndex by division: January 2024 is 24288, which gives year 2024 and month 0. The
// index must not be negative, since / and % round toward zero.
std::int64_t FirstDayOfMonth(std::int64_t monthIndex)
{
    return DayNumber(monthIndex / 12, static_cast<int>(monthIndex % 12), 1);
}

// The local instant of a day at the time of day of `clock`.
Instant LocalAt(LocalCalendar& calendar, std::int64_t day, std::tm const& clock)
{
    // Keeps far-off days out of the conversion and the year within an int. The two days allowed
    // before day 0 leave room for the zone's offset at that end too.
    if (day < -2 || day > last_day)
        return no_expiry;
    CivilDate const date = FromDayNumber(day);
    std::tm t{};
    t.tm_year = static_cast<int>(date.year - 1900);
    t.tm_mon = date.month0;
    t.tm_mday = date.day;
    t.tm_hour = clock.tm_hour;
    t.tm_min = clock.tm_min;
    t.tm_sec = clock.tm_sec;
    return calendar.FromLocal(t);
}

HMSTime TimeOfDay(std::tm const& t)
{
    return HMSTime(static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
}

// One computation of one trigger: the start and its local time, once.
class Expiry {
public:
    // Keeps references to the trigger and the calendar, so both must outlive the object; the
    // callers here use it within a single expression.
    Expiry(ClockTrigger const& trigger, Instant now, LocalCalendar& calendar)
        : m_trigger(trigger), m_start(trigger.m_time.time), m_now(now), m_calendar(calendar)
    {}

    Instant Run()
    {
        if (m_trigger.m_startType != ClockStartType_Time)
            return no_expiry;
        // The test is strict for a trigger that fires once: a start of 100 is returned for a `now`
        // of 99 but not for 100.
        if (!m_trigger.m_isRecurring)
            return m_now < m_start ? m_start : no_expiry;
        switch (m_trigger.m_recurrancePattern) {
        case ClockRecurrancePattern_Hourly:
            return Hourly();
        case ClockRecurrancePattern_Daily:
            return Daily();
        case ClockRecurrancePattern_Weekly:
            return Weekly();
        case ClockRecurrancePattern_Monthly:
            return Monthly();
        case ClockRecurrancePattern_Yearly:
            return Yearly();
        }
        return no_expiry;
    }

    // An absolute period: no calendar, and no daylight-saving shift that
    // could bring an answer back to or before `now`.
    Instant Hourly() const
    {
        if (m_start >= m_now)
            return m_start;
        std::uint64_t const period = m_trigger.m_hourly.TotalSeconds();
        // Without this a zero period would be a division by zero in the next step.
        if (period == 0)
            return no_expiry;
        // Added in 64 bits so that a sum past 0xFFFFFFFF is seen rather than wrapped. Start 1000,
        // period 3600 and now 5000 give 5000 + 3600 - 400 = 8200, two periods after the start. A
        // `now` exactly on a firing moves on by one whole period.
        std::uint64_t const next = m_now + period - (m_now - m_start) % period;
        return next < no_expiry ? static_cast<Instant>(next) : no_expiry;
    }

    // Local calendar days, so that a 10:00 trigger stays at 10:00 across a
    // change of daylight-saving time: the start's date plus k times N days
    // at its time of day, the first after `now`.
    Instant Daily()
    {
        if (m_start >= m_now)
            return m_start;
        std::uint32_t const every = m_trigger.m_everyNumeral;
        std::tm today;
        if (every == 0 || !Start() || !m_calendar.ToLocal(m_now, today))
            return no_expiry;
        std::int64_t const first = DayOf(m_startLocal);
        // Begins at the last multiple of N days not after today. With first 100, N 3 and today
        // 107, k is 2 and day 106 is tried first, then 109.
        std::int64_t k = std::max<std::int64_t>(0, (DayOf(today) - first) / every);
        // Floor division leaves at most the day itself and the next to try.
        for (int tries = 0; tries < 3; ++tries, ++k) {
            Instant const candidate = LocalAt(m_calendar, first + k * every, m_startLocal);
            if (candidate == no_expiry)
                return no_expiry;
            // Strictly later than `now`, so asking again at the moment of a firing gives the
            // following one.
            if (candidate > m_now)
                return candidate;
        }
        return no_expiry;
    }

    // Local days from the later of the start and `now`, on the weekdays of
    // the mask, in the weeks (counted in days from the start's date) that
    // are a multiple of N after the start's; N = 0 is the first week only.
    Instant Weekly()
    {
        // Bit 0 is Sunday and bit 6 Saturday, matching Weekday; higher bits are dropped, and a
        // mask with no weekday left never fires.
        std::uint32_t const mask = m_trigger.m_weeklyDOW & 0x7F;
        std::uint32_t const every = m_trigger.m_everyNumeral;
        std::tm from;
        if (mask == 0 || !Start() || !m_calendar.ToLocal(std::max(m_start, m_now), from))
            return no_expiry;
        std::int64_t const first = DayOf(m_startLocal);
        std::int64_t day = std::max(first, DayOf(from));
        for (int steps = 0; steps < max_day_steps && day <= last_day; ++steps) {
            std::int64_t const week = (day - first) / 7;
            if (every == 0 && week > 0)
                return no_expiry;
            if (every > 0 && week % every != 0) {
                // The first day of the next week of the pattern.
                day = first + (week + every - week % every) * 7;
                continue;
            }
            if (mask & 1u << Weekday(day)) {
                Instant const candidate = LocalAt(m_calendar, day, m_startLocal);
                if (candidate == no_expiry)
                    return no_expiry;
                // On the first day tried, the start's time of day may already have passed; the
                // search then goes on to the next day. A candidate equal to `now` is accepted.
                if (candidate >= m_now && candidate >= m_start)
                    return candidate;
            }
            ++day;
        }
        return no_expiry;
    }

    // The type picks between a fixed day of the month and a weekday within a week of the month; an
    // unknown stored value gives no expiry.
    Instant Monthly()
    {
        if (m_trigger.m_monthlyType == ClockRecurranceMonthlyType_Exact)
            return MonthlyExact();
        if (m_trigger.m_monthlyType == ClockRecurranceMonthlyType_Conditional)
            return Conditional(false);
        return no_expiry;
    }

    // Day D of the first month from the start's on that has one.
    Instant MonthlyStart()
    {
        // Despite its name, m_weeklyDOW holds the day of the month here, where Weekly reads the
        // same member as a weekday mask.
        std::uint32_t const dayOfMonth = m_trigger.m_weeklyDOW;
        if (dayOfMonth == 0 || dayOfMonth > 31 || !Start())
            return no_expiry;
        std::int64_t month = MonthIndex(m_startLocal);
        // A day already behind the start's own date belongs to a later month: a start on 15
        // January with day 10 begins on 10 February. A start on 5 February with day 31 passes over
        // February in the loop and begins on 31 March.
        if (static_cast<int>(dayOfMonth) < m_startLocal.tm_mday)
            ++month;
        for (int i = 0; i < max_months; ++i, ++month)
            if (DaysInMonth(month / 12, static_cast<int>(month % 12)) >= static_cast<int>(dayOfMonth))
                return LocalAt(m_calendar, FirstDayOfMonth(month) + dayOfMonth - 1, m_startLocal);
        return no_expiry;
    }

    // Day D of every N-th calendar month after the start occurrence's,
    // months without that day passed over; N = 0 is the start alone.
    Instant MonthlyExact()
    {
        // MonthlyStart must come first: it checks the day's range and fills m_startLocal, whose
        // time of day the loop below uses.
        Instant const start = MonthlyStart();
        if (start == no_expiry || m_now <= start)
            return start;
        std::uint32_t const every = m_trigger.m_everyNumeral;
        int const dayOfMonth = static_cast<int>(m_trigger.m_weeklyDOW);
        std::tm startLocal;
        std::tm today;
        if (every == 0 || !m_calendar.ToLocal(start, startLocal) || !m_calendar.ToLocal(m_now, today))
            return no_expiry;
        std::int64_t const base = MonthIndex(startLocal);
        std::int64_t const current = MonthIndex(today);
        // k starts at 1 or more because the start occurrence, k = 0, is already past. With N 3, a
        // base in January and `now` in May, k is 1: April is tried and found past, then July.
        for (std::int64_t k = std::max<std::int64_t>(1, (current - base) / every);; ++k) {
            std::int64_t const month = base + k * every;
            if (month - current > max_months)
                return no_expiry;
            // A month that is too short is skipped without shifting the rhythm, which stays tied
            // to the base month: day 31 with N 1 goes from January to March.
            if (DaysInMonth(month / 12, static_cast<int>(month % 12)) < dayOfMonth)
                continue;
            Instant const candidate = LocalAt(m_calendar, FirstDayOfMonth(month) + dayOfMonth - 1, m_startLocal);
            if (candidate == no_expiry)
                return no_expiry;
            if (candidate >= m_now)
                return candidate;
        }
    }

    Instant Yearly()
    {
        if (m_trigger.m_yearlyType == ClockRecurranceYearlyType_Exact)
            return YearlyExact();
        if (m_trigger.m_yearlyType == ClockRecurranceYearlyType_Conditional)
            return Conditional(true);
        return no_expiry;
    }

    // Day D of the month in the year of the later of the start and today,
    // or in the next year once it is past; a day beyond the month's end
    // runs on into the next month.
    Instant YearlyExact()
    {
        std::uint32_t const month = m_trigger.m_month;
        // For this pattern m_everyNumeral is the day of the month, not an interval; the trigger
        // recurs every year.
        std::uint32_t const dayOfMonth = m_trigger.m_everyNumeral;
        bool const ahead = m_start >= m_now;
        std::tm reference;
        if (month > ClockRecurranceMonths_December || dayOfMonth > 31 || !Start() ||
            !m_calendar.ToLocal(ahead ? m_start : m_now, reference))
            return no_expiry;
        int year = reference.tm_year;
        int const day = static_cast<int>(dayOfMonth);
        // The year moves on if the day has passed, or if it is today and the start's time of day
        // has gone by: 09:00 on 10 June, asked at 12:00 that day, gives next year. When the start
        // is still ahead, the reference is the start itself and the same day counts.
        if (reference.tm_mon == static_cast<int>(month)) {
            if (reference.tm_mday > day ||
                (!ahead && reference.tm_mday == day && TimeOfDay(m_startLocal) < TimeOfDay(reference)))
                ++year;
        } else if (reference.tm_mon > static_cast<int>(month)) {
            ++year;
        }
        // A local time that a switch of daylight-saving time reads twice can
        // come out before `now`: the year after is then the one.
        for (int tries = 0; tries < 2; ++tries, ++year) {
            std::tm t{};
            t.tm_year = year;
            t.tm_mon = static_cast<int>(month);
            t.tm_mday = day;
            t.tm_hour = m_startLocal.tm_hour;
            t.tm_min = m_startLocal.tm_min;
            t.tm_sec = m_startLocal.tm_sec;
            // Goes to FromLocal directly because the day may lie beyond the month's end, and the
            // conversion normalises it: 29 February in a common year becomes 1 March.
            Instant const candidate = m_calendar.FromLocal(t);
            if (candidate == no_expiry || candidate >= m_now)
                return candidate;
        }
        return no_expiry;
    }

    // The interval's week of the month on weekday `m_dow`: monthly every N
    // months counted from the start's month, or yearly in `m_month`. A start
    // still ahead gives its own first occurrence, whatever N is.
    Instant Conditional(bool yearly)
    {
        ClockTrigger const& t = m_trigger;
        // The interval, weekday and month come from stored data, and the arithmetic below and in
        // OccurrenceDay relies on these ranges.
        if (t.m_interval > ClockRecurranceMonthlyInterval_Last || t.m_dow > ClockRecurranceDaysOfWeek_Saturday ||
            (yearly && t.m_month > ClockRecurranceMonths_December) || !Start())
            return no_expiry;
        bool const ahead = m_start >= m_now;
        std::tm from;
        if (!m_calendar.ToLocal(ahead ? m_start : m_now, from))
            return no_expiry;
        std::int64_t const startMonth = MonthIndex(m_startLocal);
        std::int64_t const firstMonth = MonthIndex(from);
        std::int64_t const every = t.m_everyNumeral;
        for (std::int64_t month = firstMonth; month - firstMonth <= max_months;) {
            if (yearly && month % 12 != t.m_month) {
                // Moves forward to the wanted month, across the year's end if needed: from
                // November (10) to March (2) is (2 - 10 + 12) % 12 = 4 months.
                month += (t.m_month - month % 12 + 12) % 12;
                continue;
            }
            std::int64_t const sinceStart = month - startMonth;
            // Once the start is past, only months a multiple of N after the start's count. With N
            // 3 and four months gone, the step is 3 - 1 = 2, to month six. N = 0 allows the
            // start's month alone.
            if (!yearly && !ahead && sinceStart != 0 && (every == 0 || sinceStart % every != 0)) {
                if (every == 0)
                    return no_expiry;
                month += every - sinceStart % every;
                continue;
            }
            std::int64_t const day = OccurrenceDay(month);
            // With the start ahead, an occurrence earlier in its month does not count: a start on
            // 20 May for the first Monday moves on to June.
            if (!ahead || day >= DayOf(m_startLocal)) {
                Instant const candidate = LocalAt(m_calendar, day, m_startLocal);
                if (candidate == no_expiry)
                    return no_expiry;
                if (candidate >= m_now)
                    return candidate;
            }
            month += yearly ? 12 : 1;
        }
        return no_expiry;
    }

    // The one day of the interval's range in that month that falls on `m_dow`.
    std::int64_t OccurrenceDay(std::int64_t month) const
    {
        // The range is seven days long, so each weekday occurs in it once. For the third Monday of
        // June 2024 it begins on Saturday the 15th, and (1 - 6 + 7) % 7 = 2 gives the 17th.
        long first = 1;
        long last = 7;
        m_trigger.ComputeDayOfMonthFromIntervalRange(first, last, ClockRecurranceMonths(month % 12),
                                                     static_cast<unsigned long>(month / 12 - 1900));
        std::int64_t const day = FirstDayOfMonth(month) + first - 1;
        return day + (static_cast<int>(m_trigger.m_dow) - Weekday(day) + 7) % 7;
    }

    // Converts the start on first need and keeps the result, so later calls cost no conversion.
    // Code that reads m_startLocal must have had true from here first; a failure is not kept and
    // would be tried again.
    bool Start()
    {
        if (!m_haveStart)
            m_haveStart = m_calendar.ToLocal(m_start, m_startLocal);
        return m_haveStart;
    }

private:
    ClockTrigger const& m_trigger;
    Instant const m_start;
    Instant const m_now;
    LocalCalendar& m_calendar;
    // Says whether m_startLocal holds the start's local time; until then that is all zeros.
    bool m_haveStart = false;
    std::tm m_startLocal{};
};

} // namespace

LocalCalendar::LocalCalendar()
{
    // Reads the zone as the environment names it now.
    tzset();
}

// The conversion is counted before it is tried, so failed ones are included. localtime_r need not
// read the zone settings itself, which is why the constructor has to have run tzset.
bool LocalCalendar::ToLocal(std::uint32_t instant, std::tm& local)
{
    ++m_conversions;
    std::time_t const t = static_cast<std::time_t>(instant);
    return localtime_r(&t, &local) != nullptr;
}

// Takes its argument by value because mktime rewrites the fields while normalising them.
std::uint32_t LocalCalendar::FromLocal(std::tm local)
{
    ++m_conversions;
    // A negative value makes mktime work out whether daylight-saving time is in force, so a flag
    // left in the argument has no effect.
    local.tm_isdst = -1;
    std::time_t const t = std::mktime(&local);
    // Catches mktime's failure value of -1 together with dates before 1970, and also 0, which
    // counts as no time. The upper limit keeps the cast from losing bits or yielding the "none"
    // value by accident.
    if (t < 1 || t >= static_cast<std::time_t>(no_expiry))
        return no_expiry;
    return static_cast<std::uint32_t>(t);
}

ClockRecurranceDaysOfWeek UtcTime::DOW() const
{
    LocalCalendar calendar;
    std::tm local;
    if (!calendar.ToLocal(time, local))
        return ClockRecurranceDaysOfWeek_None;
    // tm_wday runs from 0 for Sunday to 6 for Saturday, the same numbers as the enum, so a cast is
    // enough.
    return static_cast<ClockRecurranceDaysOfWeek>(local.tm_wday);
}

// The top byte takes no part here but does in operator==, so two values that differ only there are
// neither less nor equal.
bool HMSTime::operator<(HMSTime const& other) const
{
    return TotalSeconds() < other.TotalSeconds();
}

HMSTime HMSTime::operator-=(HMSTime const& other)
{
    std::int64_t difference = static_cast<std::int64_t>(TotalSeconds()) - other.TotalSeconds();
    // One day is added once, which suffices for two times below 24:00:00: 01:00 minus 02:00 is
    // -3600, which becomes 82800, or 23:00.
    if (difference < 0)
        difference += k_secondsInOneDay;
    std::uint32_t const seconds = static_cast<std::uint32_t>(difference);
    // The top byte of the left operand is kept; the constructor leaves that byte zero in the new
    // time.
    m_hms = (m_hms & 0xFF000000u) | HMSTime(seconds / 3600 % 24, seconds / 60 % 60, seconds % 60).m_hms;
    return *this;
}

UtcTime ClockTrigger::GetExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return GetExpirationTime(now, calendar);
}

// All overloads and callers meet here; passing a calendar lets the caller read its conversion
// count afterwards.
UtcTime ClockTrigger::GetExpirationTime(UtcTime const& now, LocalCalendar& calendar) const
{
    return UtcTime(Expiry(*this, now.time, calendar).Run());
}

// This and the four methods below go straight to one pattern's calculation, without Run's checks:
// m_startType, m_isRecurring and m_recurrancePattern are not looked at.
UtcTime ClockTrigger::GetClockRecurrancePattern_HourlyExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return UtcTime(Expiry(*this, now.time, calendar).Hourly());
}

UtcTime ClockTrigger::GetClockRecurrancePattern_DailyExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return UtcTime(Expiry(*this, now.time, calendar).Daily());
}

UtcTime ClockTrigger::GetClockRecurrancePattern_WeeklyExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return UtcTime(Expiry(*this, now.time, calendar).Weekly());
}

UtcTime ClockTrigger::GetClockRecurrancePattern_MonthlyExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return UtcTime(Expiry(*this, now.time, calendar).Monthly());
}

UtcTime ClockTrigger::GetClockRecurrancePattern_YearlyExpirationTime(UtcTime const& now) const
{
    LocalCalendar calendar;
    return UtcTime(Expiry(*this, now.time, calendar).Yearly());
}

UtcTime ClockTrigger::ComputeMonthlyStartTime() const
{
    LocalCalendar calendar;
    // The 0 is a filler for `now`, which MonthlyStart does not read.
    return UtcTime(Expiry(*this, 0, calendar).MonthlyStart());
}

void ClockTrigger::ComputeDayOfMonthFromIntervalRange(long& first, long& last, ClockRecurranceMonths month,
                                                      unsigned long year) const
{
    // The third week, value 2, gives 1 + 14 = 15 to 21, whatever the month.
    if (m_interval < ClockRecurranceMonthlyInterval_Last) {
        first = 1 + 7 * static_cast<long>(m_interval);
        last = first + 6;
        return;
    }
    // Counts back from the month's real length: 22 to 28 in a common February, 23 to 29 in a leap
    // one. FromLocaltimeMonth keeps the table index within 0 to 11.
    last = DaysInMonth(static_cast<std::int64_t>(year) + 1900, static_cast<int>(FromLocaltimeMonth(month)));
    first = last - 6;
}

bool ClockTrigger::MonthIsValidForInterval(std::tm const& date) const
{
    LocalCalendar calendar;
    std::tm start;
    if (!calendar.ToLocal(m_time.time, start))
        return false;
    // Whole months are compared, so the days and times of both dates play no part. The zero test
    // on m_everyNumeral below guards the modulo; with N = 0 the start's own month alone is valid.
    std::int64_t const months = MonthIndex(date) - MonthIndex(start);
    return months == 0 || (m_everyNumeral != 0 && months % m_everyNumeral == 0);
}

ClockRecurranceMonths ClockTrigger::FromLocaltimeMonth(int month)
{
    // The remainder keeps the sign of `month`, so 13 gives February, while -1 and -2 both give
    // December.
    int const remainder = month % 12;
    return remainder >= 0 && remainder <= 10 ? static_cast<ClockRecurranceMonths>(remainder)
                                             : ClockRecurranceMonths_December;
}

ClockRecurranceDaysOfWeek ClockTrigger::NextDow(ClockRecurranceDaysOfWeek day)
{
    // Adding one to Saturday would give ClockRecurranceDaysOfWeek_None, not a day, hence the wrap.
    return day >= ClockRecurranceDaysOfWeek_Saturday ? ClockRecurranceDaysOfWeek_Sunday
                                                     : static_cast<ClockRecurranceDaysOfWeek>(day + 1);
}

void ClockTriggerLinkControl() {}

xtti::member_map const UtcTime::member_list = XTTI_MEMBERS(UtcTime, XTTI_MEMBER(time, 22, 2370));
xtti::member_map const HMSTime::member_list = XTTI_MEMBERS(HMSTime, XTTI_MEMBER(m_hms, 22, 2371));
// The enum members carry the codes 1110 to 1116 under which their types are registered below; a
// code changed in one place has to change in the other.
xtti::member_map const ClockTrigger::member_list =
    XTTI_MEMBERS(ClockTrigger, XTTI_MEMBER(m_cueObjectId, 115, 2372), XTTI_MEMBER(m_time, UtcTime::TypeCode, 2373),
                 XTTI_MEMBER(m_startType, 1115, 2374), XTTI_MEMBER(m_recurrancePattern, 1116, 2375),
                 XTTI_MEMBER(m_hourly, HMSTime::TypeCode, 2376), XTTI_MEMBER(m_everyNumeral, 22, 2377),
                 XTTI_MEMBER(m_weeklyDOW, 22, 2378), XTTI_MEMBER(m_month, 1114, 2379), XTTI_MEMBER(m_dow, 1113, 2380),
                 XTTI_MEMBER(m_interval, 1112, 2381), XTTI_MEMBER(m_monthlyType, 1110, 2382),
                 XTTI_MEMBER(m_yearlyType, 1111, 2383), XTTI_MEMBER(m_isRecurring, 18, 2425));

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(Lumadex_ClockRecurranceMonthlyType, Lumadex::ClockRecurranceMonthlyType, 1110, "ClockRecurranceMonthlyType",
          0, 0, 0, L"Exact", L"Conditional");
XTTI_ENUM(Lumadex_ClockRecurranceYearlyType, Lumadex::ClockRecurranceYearlyType, 1111, "ClockRecurranceYearlyType", 0,
          0, 0, L"Exact", L"Conditional");
// The names follow the enum's values from 0, so their order must match it: "last" is value 4.
XTTI_ENUM(Lumadex_ClockRecurranceMonthlyInterval, Lumadex::ClockRecurranceMonthlyInterval, 1112,
          "ClockRecurranceMonthlyInterval", 0, 0, 0, L"first", L"second", L"third", L"fourth", L"last");
// The seven names cover 0 to 6; None, value 7, is passed separately and has no name.
XTTI_ENUM_THROUGH(Lumadex_ClockRecurranceDaysOfWeek, Lumadex::ClockRecurranceDaysOfWeek, 1113,
                  "ClockRecurranceDaysOfWeek", 0, 0, 0, Lumadex::ClockRecurranceDaysOfWeek_None, L"Sunday", L"Monday",
                  L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday");
XTTI_ENUM(Lumadex_ClockRecurranceMonths, Lumadex::ClockRecurranceMonths, 1114, "ClockRecurranceMonths", 0, 0, 0,
          L"January", L"February", L"March", L"April", L"May", L"June", L"July", L"August", L"September", L"October",
          L"November", L"December");
XTTI_ENUM(Lumadex_ClockStartType, Lumadex::ClockStartType, 1115, "ClockStartType", 0, 0, 0, L"Time", L"Sunrise",
          L"Sunset");
XTTI_ENUM(Lumadex_ClockRecurrancePattern, Lumadex::ClockRecurrancePattern, 1116, "ClockRecurrancePattern", 0, 0, 0,
          L"Hourly", L"Daily", L"Weekly", L"Monthly", L"Yearly");
// The literal 1117 repeats UtcTime::TypeCode, which ClockTrigger's member list uses for m_time, so
// the two must stay equal. The same holds for 1118 and HMSTime.
XTTI_CLASS(Lumadex_UtcTime, Lumadex::UtcTime, 1117, "UtcTime", Lumadex::UtcTime::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(Lumadex_HMSTime, Lumadex::HMSTime, 1118, "HMSTime", Lumadex::HMSTime::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(Lumadex_ClockTrigger, Lumadex::ClockTrigger, 1119, "ClockTrigger", Lumadex::ClockTrigger::member_list,
           lifecycle, class_compare, class_text);
// The final 1119 is the element's code, that of ClockTrigger above.
XTTI_OWNER_DLIST(Lumadex_ClockTriggerList, Lumadex::ClockTriggerList, 1120, "qor::owner_dlist<ClockTrigger>", 1119);
