/*
 * Stores calendar dates and writes them, with times of day, as wide text. SetDate checks the day
 * against the length of the month; the stream operator orders and styles the parts by one format
 * that all dates of the process share, taking separators from the language table and month names
 * from the registered type 39. UTC_String splits a time into local calendar fields and passes them
 * through a Date to the same operator, so a change of format shows there too.
 */
#include "system/xtti/date.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <ctime>

namespace {

// Separators of the date formats, from the language table.
constexpr unsigned numeric_separator_text = 827;
constexpr unsigned name_separator_text = 373;

FDateFormat date_format = DateFormat_DDMonthYY;

wchar_t const* language_text(unsigned id)
{
    return id < _string_table_size ? _string_table[id] : nullptr;
}

unsigned days_in_month(unsigned month, unsigned year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // A century is a leap year only when 400 divides it: 2024 and 2000 give 29 days, 1900
        // gives 28.
        return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    default:
        return 31;
    }
}

} // namespace

xtti::member_map const Date::member_list =
    XTTI_MEMBERS(Date, XTTI_MEMBER(day, 37, 17), XTTI_MEMBER(month, 39, 18), XTTI_MEMBER(year, 38, 19));

bool Date::SetDate(unsigned int day_, Month month_, unsigned int year_)
{
    // Month and year are stored before the day is checked, so a refused day still changes them: 31
    // April 2017 leaves 1 April 2017 and returns false.
    month = month_;
    year = year_;
    if (day_ >= 1 && day_ <= days_in_month(month_, year_)) {
        day = day_;
        return true;
    }
    day = 1;
    return false;
}

void Date::SetDateFormat(FDateFormat format)
{
    date_format = format;
}

FDateFormat Date::GetDateFormat()
{
    return date_format;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Date const& date)
{
    FDateFormat const format = Date::GetDateFormat();
    if (format > DateFormat_MonthDDYY)
        return text;
    bool const named = format == DateFormat_DDMonthYY || format == DateFormat_MonthDDYY;
    wchar_t const* separator = language_text(named ? name_separator_text : numeric_separator_text);
    // A month value without a name adds nothing here, while the separators around it are still
    // written.
    auto month = [&] {
        if (named) {
            if (wchar_t const* name = xtti::TypeReg(39).values->get_text(date.GetMonth()))
                text << name;
        } else {
            text << static_cast<unsigned>(date.GetMonth());
        }
    };
    auto sep = [&] { text << separator; };
    bool const day_first = format == DateFormat_DDMMYY || format == DateFormat_DDMonthYY;
    if (day_first) {
        text << date.GetDay();
        sep();
        month();
    } else {
        month();
        sep();
        text << date.GetDay();
    }
    sep();
    text << date.GetYear();
    return text;
}

qor::text_base<wchar_t> UTC_String(long seconds, bool always_show_date)
{
    qor::text_base<wchar_t> text(63, 0);
    std::time_t const when = static_cast<std::time_t>(seconds);
    std::time_t const now = std::time(nullptr);
    std::tm at{};
    std::tm today{};
    if (!localtime_r(&when, &at) || !localtime_r(&now, &today))
        return text;
    // The year is compared as well because tm_yday alone would take the same day of another year
    // for today.
    if (always_show_date || at.tm_year != today.tm_year || at.tm_yday != today.tm_yday) {
        Date date;
        // std::tm counts months from 0 and years from 1900: March 2017 arrives as 2 and 117 and is
        // passed on as 3 and 2017.
        date.SetDate(static_cast<unsigned>(at.tm_mday), static_cast<Month>(at.tm_mon + 1),
                     static_cast<unsigned>(at.tm_year + 1900));
        text << date << L" ";
    }
    text << static_cast<unsigned>(at.tm_hour) << L":";
    text.add_dec(static_cast<unsigned>(at.tm_min), 2);
    return text;
}
