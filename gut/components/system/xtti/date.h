#pragma once

// A calendar date with the process-wide display format, and the time-of-day
// text of a point in time.

#include "system/xtti/glue.h"

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

// How dates are shown.
enum FDateFormat : std::uint32_t {
    DateFormat_DDMMYY = 0,    // "dd/mm/yy"
    DateFormat_MMDDYY = 1,    // "mm/dd/yy"
    DateFormat_DDMonthYY = 2, // "dd month yy"
    DateFormat_MonthDDYY = 3, // "month dd yy"
};

enum Month : std::uint32_t {
    Month_January = 1,
    Month_February,
    Month_March,
    Month_April,
    Month_May,
    Month_June,
    Month_July,
    Month_August,
    Month_September,
    Month_October,
    Month_November,
    Month_December,
};

class Date {
public:
    // Day of the month, month and full year (2017, not 17). An impossible
    // day stores day 1 with the month and year and returns false.
    bool SetDate(unsigned int day, Month month, unsigned int year);

    unsigned int GetDay() const { return day; }
    Month GetMonth() const { return month; }
    unsigned int GetYear() const { return year; }

    static void SetDateFormat(FDateFormat format);
    static FDateFormat GetDateFormat();

    xtti::type_code GetTypeCode_private() const { return 40; }

    static xtti::member_map const member_list;

private:
    std::uint32_t day = 1;
    Month month = Month_January;
    std::uint32_t year = 2000;
};

// The date in the current format; nothing for a format outside 0 to 3.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Date const& date);

// The time of day ("9:05") of a time in seconds since 1970, preceded by the
// date and a blank unless it is today or always_show_date is set; empty when
// the time cannot be converted.
qor::text_base<wchar_t> UTC_String(long seconds, bool always_show_date);

XTTI_DECLARE(FDateFormat);
XTTI_DECLARE(Month);
XTTI_DECLARE(Date);
