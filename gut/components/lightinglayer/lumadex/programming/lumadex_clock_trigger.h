#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/dlist.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <ctime>

namespace Lumadex {

enum ClockRecurranceMonthlyType : std::uint32_t {
    ClockRecurranceMonthlyType_Exact = 0,
    ClockRecurranceMonthlyType_Conditional = 1,
};

enum ClockRecurranceYearlyType : std::uint32_t {
    ClockRecurranceYearlyType_Exact = 0,
    ClockRecurranceYearlyType_Conditional = 1,
};

// Which week of the month: days 1-7, 8-14, 15-21, 22-28, or the month's
// last seven.
enum ClockRecurranceMonthlyInterval : std::uint32_t {
    ClockRecurranceMonthlyInterval_First = 0,
    ClockRecurranceMonthlyInterval_Second = 1,
    ClockRecurranceMonthlyInterval_Third = 2,
    ClockRecurranceMonthlyInterval_Fourth = 3,
    ClockRecurranceMonthlyInterval_Last = 4,
};

enum ClockRecurranceDaysOfWeek : std::uint32_t {
    ClockRecurranceDaysOfWeek_Sunday = 0,
    ClockRecurranceDaysOfWeek_Monday = 1,
    ClockRecurranceDaysOfWeek_Tuesday = 2,
    ClockRecurranceDaysOfWeek_Wednesday = 3,
    ClockRecurranceDaysOfWeek_Thursday = 4,
    ClockRecurranceDaysOfWeek_Friday = 5,
    ClockRecurranceDaysOfWeek_Saturday = 6,
    // What DOW answers for an instant without a local time.
    ClockRecurranceDaysOfWeek_None = 7,
};

enum ClockRecurranceMonths : std::uint32_t {
    ClockRecurranceMonths_January = 0,
    ClockRecurranceMonths_February = 1,
    ClockRecurranceMonths_March = 2,
    ClockRecurranceMonths_April = 3,
    ClockRecurranceMonths_May = 4,
    ClockRecurranceMonths_June = 5,
    ClockRecurranceMonths_July = 6,
    ClockRecurranceMonths_August = 7,
    ClockRecurranceMonths_September = 8,
    ClockRecurranceMonths_October = 9,
    ClockRecurranceMonths_November = 10,
    ClockRecurranceMonths_December = 11,
};

enum ClockStartType : std::uint32_t {
    ClockStartType_Time = 0,
    ClockStartType_Sunrise = 1,
    ClockStartType_Sunset = 2,
};

enum ClockRecurrancePattern : std::uint32_t {
    ClockRecurrancePattern_Hourly = 0,
    ClockRecurrancePattern_Daily = 1,
    ClockRecurrancePattern_Weekly = 2,
    ClockRecurrancePattern_Monthly = 3,
    ClockRecurrancePattern_Yearly = 4,
};

// An instant in seconds since 1970-01-01 00:00 UTC; 0 and 0xFFFFFFFF are no
// time.
class UtcTime {
public:
    static constexpr xtti::type_code TypeCode = 1117;
    static constexpr std::uint32_t None = 0xFFFFFFFF;

    constexpr UtcTime() = default;
    constexpr explicit UtcTime(std::uint32_t seconds) : time(seconds) {}

    constexpr bool operator==(UtcTime const&) const = default;
    // Neither 0 nor 0xFFFFFFFF.
    constexpr bool IsTime() const { return time != 0 && time != None; }
    // The local weekday; ClockRecurranceDaysOfWeek_None without a local time.
    ClockRecurranceDaysOfWeek DOW() const;

    std::uint32_t time = None;

    static xtti::member_map const member_list;
};

// A time of day or a duration: seconds in bits 0-7, minutes in 8-15, hours
// in 16-23; the top byte is carried along.
class HMSTime {
public:
    static constexpr xtti::type_code TypeCode = 1118;
    static constexpr std::uint32_t k_secondsInOneDay = 86400;

    constexpr HMSTime() = default;
    constexpr HMSTime(unsigned hours, unsigned minutes, unsigned seconds)
        : m_hms((hours & 0xFF) << 16 | (minutes & 0xFF) << 8 | (seconds & 0xFF))
    {}

    constexpr unsigned Hours() const { return m_hms >> 16 & 0xFF; }
    constexpr unsigned Minutes() const { return m_hms >> 8 & 0xFF; }
    constexpr unsigned Seconds() const { return m_hms & 0xFF; }
    constexpr std::uint32_t TotalSeconds() const { return Hours() * 3600 + Minutes() * 60 + Seconds(); }

    // By hours, minutes, then seconds.
    bool operator<(HMSTime const& other) const;
    // The difference of the two times of day, wrapped into one day.
    HMSTime operator-=(HMSTime const& other);
    constexpr bool operator==(HMSTime const&) const = default;

    std::uint32_t m_hms = 0;

    static xtti::member_map const member_list;
};

// The conversions of instants to the machine's local time and back, which
// a clock trigger's computation counts on. Made for one computation: it
// takes the time zone as the environment names it when it is made.
class LocalCalendar {
public:
    LocalCalendar();

    // False for an instant without a local time.
    bool ToLocal(std::uint32_t instant, std::tm& local);
    // The instant of a local date and time, the conversion deciding whether
    // daylight-saving time applies; UtcTime::None for a date that has none
    // from 1 to 0xFFFFFFFE. Out-of-range fields are normalised.
    std::uint32_t FromLocal(std::tm local);
    // Both kinds so far.
    unsigned int Conversions() const { return m_conversions; }

private:
    unsigned int m_conversions = 0;
};

// A cue fired at a wall-clock moment, once or on a recurrence pattern; all
// calendar work is in the machine's local time zone.
class ClockTrigger : public qor::dlist_node<ClockTrigger> {
public:
    static constexpr xtti::type_code TypeCode = 1119;

    ClockTrigger() = default;
    // The thirteen members; the copy is in no list.
    ClockTrigger(ClockTrigger const&) = default;
    ClockTrigger& operator=(ClockTrigger const&) = default;
    virtual ~ClockTrigger() = default;

    // The next firing at or after `now`; UtcTime::None when the trigger
    // will not fire again. Ends in bounded time for any stored values.
    UtcTime GetExpirationTime(UtcTime const& now) const;
    // The same with the conversions done, and counted, by `calendar`.
    UtcTime GetExpirationTime(UtcTime const& now, LocalCalendar& calendar) const;

    UtcTime GetClockRecurrancePattern_HourlyExpirationTime(UtcTime const& now) const;
    UtcTime GetClockRecurrancePattern_DailyExpirationTime(UtcTime const& now) const;
    UtcTime GetClockRecurrancePattern_WeeklyExpirationTime(UtcTime const& now) const;
    UtcTime GetClockRecurrancePattern_MonthlyExpirationTime(UtcTime const& now) const;
    UtcTime GetClockRecurrancePattern_YearlyExpirationTime(UtcTime const& now) const;
    // The first occurrence of an "Exact" monthly trigger.
    UtcTime ComputeMonthlyStartTime() const;
    // The days of the month that the interval names; `year` counts from
    // 1900.
    void ComputeDayOfMonthFromIntervalRange(long& first, long& last, ClockRecurranceMonths month,
                                            unsigned long year) const;
    // Whether the date's month is a whole number of intervals after the
    // start's month.
    bool MonthIsValidForInterval(std::tm const& date) const;

    // A local month number (0 to 11) taken modulo 12; anything but 0 to 10
    // is December.
    static ClockRecurranceMonths FromLocaltimeMonth(int month);
    // Saturday is followed by Sunday, and so is any value above 6.
    static ClockRecurranceDaysOfWeek NextDow(ClockRecurranceDaysOfWeek day);

    CueId m_cueObjectId;
    UtcTime m_time{0};
    ClockStartType m_startType = ClockStartType_Time;
    ClockRecurrancePattern m_recurrancePattern = ClockRecurrancePattern_Hourly;
    HMSTime m_hourly;
    std::uint32_t m_everyNumeral = 0;
    std::uint32_t m_weeklyDOW = 0;
    ClockRecurranceMonths m_month = ClockRecurranceMonths_January;
    ClockRecurranceDaysOfWeek m_dow = ClockRecurranceDaysOfWeek_Sunday;
    ClockRecurranceMonthlyInterval m_interval = ClockRecurranceMonthlyInterval_First;
    ClockRecurranceMonthlyType m_monthlyType = ClockRecurranceMonthlyType_Exact;
    ClockRecurranceYearlyType m_yearlyType = ClockRecurranceYearlyType_Exact;
    bool m_isRecurring = false;

    static xtti::member_map const member_list;
};

// The triggers of a show, which the list owns.
using ClockTriggerList = qor::owner_dlist<ClockTrigger>;

// Keeps the unit of the clock triggers and its registrations linked.
void ClockTriggerLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ClockRecurranceMonthlyType);
XTTI_DECLARE(Lumadex::ClockRecurranceYearlyType);
XTTI_DECLARE(Lumadex::ClockRecurranceMonthlyInterval);
XTTI_DECLARE(Lumadex::ClockRecurranceDaysOfWeek);
XTTI_DECLARE(Lumadex::ClockRecurranceMonths);
XTTI_DECLARE(Lumadex::ClockStartType);
XTTI_DECLARE(Lumadex::ClockRecurrancePattern);
XTTI_DECLARE(Lumadex::UtcTime);
XTTI_DECLARE(Lumadex::HMSTime);
XTTI_DECLARE(Lumadex::ClockTrigger);
XTTI_DECLARE(Lumadex::ClockTriggerList);
