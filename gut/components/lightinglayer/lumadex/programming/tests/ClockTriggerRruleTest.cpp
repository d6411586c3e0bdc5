// The clock triggers against python3-dateutil's rrule, on the patterns that
// both define alike: daily, weekly with its weeks from the start's weekday,
// monthly every month, and yearly, each by date or by weekday. Days that a
// month may lack are left out (the two part ways there), and so are times of
// day that a daylight-saving switch reads twice or never.

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"

#include "testsupport/system/ScopedTimeZone.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

// Reads one case per line and prints one expiry per line in the same order. The triggers number
// weekdays from Sunday as 0 and dateutil from Monday as 0, so day() maps 0 to 6 and 1 to 0.
// Intervals 0 to 3 become the first to fourth weekday and 4 becomes -1, the last. When the start
// is not yet past, the start itself may be the answer. After that, a daily rule looks strictly
// later than the moment asked about, while the others accept an exact hit.
constexpr char rrule_script[] = R"(import sys, time, datetime
from dateutil.rrule import rrule, DAILY, WEEKLY, MONTHLY, YEARLY, weekday
time.tzset()
def local(t):
    return datetime.datetime.fromtimestamp(t)
def day(d, interval=None):
    w = weekday((d + 6) % 7)
    return w if interval is None else w(interval + 1 if interval < 4 else -1)
for line in open(sys.argv[1]):
    kind, n, a, month, dow, interval, s, now = line.split()
    n, a, month, dow, interval, s, now = map(int, (n, a, month, dow, interval, s, now))
    start = local(s)
    if kind == 'daily':
        r = rrule(DAILY, interval=n, dtstart=start)
    elif kind == 'weekly':
        r = rrule(WEEKLY, interval=n, dtstart=start, wkst=start.weekday(),
                  byweekday=[day(d) for d in range(7) if a >> d & 1])
    elif kind == 'monthly':
        r = rrule(MONTHLY, dtstart=start, bymonthday=a)
    elif kind == 'monthlyOn':
        r = rrule(MONTHLY, dtstart=start, byweekday=day(dow, interval))
    elif kind == 'yearly':
        r = rrule(YEARLY, dtstart=start, bymonth=month + 1, bymonthday=a)
    else:
        r = rrule(YEARLY, dtstart=start, bymonth=month + 1, byweekday=day(dow, interval))
    if s >= now:
        x = r.after(start, inc=True)
    else:
        x = r.after(local(now), inc=kind != 'daily')
    print(int(time.mktime(x.timetuple())) if x else 4294967295)
)";

// One case: the name of the script's branch, the trigger, and the moment to ask about.
struct Drawn {
    std::string kind;
    ClockTrigger trigger;
    std::uint32_t now;
};

// A missing python3 also makes the command fail, so it counts as not having dateutil.
bool HaveDateutil()
{
    return std::system("python3 -c 'import dateutil' >/dev/null 2>&1") == 0;
}

// A start between 2000 and 2030 at a time of day from 03:00 to 22:59, and a
// moment from 200 days before it to about five years after.
Drawn Draw(std::mt19937& random)
{
    // Gives 0 to n - 1. The standard fixes the output of mt19937 but not that of its
    // distributions, so a plain remainder keeps the drawn numbers the same with every library.
    auto const below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::time_t const raw = 946684800 + static_cast<std::time_t>(below(946684800));
    std::tm local;
    localtime_r(&raw, &local);
    // Hours 3 to 22 stay clear of the night hours in which both zones switch their clocks.
    local.tm_hour = 3 + static_cast<int>(below(20));
    local.tm_min = static_cast<int>(below(60));
    local.tm_sec = static_cast<int>(below(60));
    // Lets mktime decide whether summer time applies. The flag left by localtime_r belongs to the
    // time before the hour was changed, and on a switch day it could be wrong.
    local.tm_isdst = -1;
    std::uint32_t const start = static_cast<std::uint32_t>(std::mktime(&local));
    Drawn d;
    d.now = start - 200 * 86400 + below(2000 * 86400);
    ClockTrigger& t = d.trigger;
    t.m_time = UtcTime(start);
    t.m_isRecurring = true;
    // The weekday, interval and month are drawn for every pattern, so a pattern that does not use
    // them must give the right answer in spite of them.
    t.m_dow = ClockRecurranceDaysOfWeek(below(7));
    t.m_interval = ClockRecurranceMonthlyInterval(below(5));
    t.m_month = ClockRecurranceMonths(below(12));
    switch (below(6)) {
    case 0:
        d.kind = "daily";
        t.m_recurrancePattern = ClockRecurrancePattern_Daily;
        // Starts at 1, because an interval of 0 means no repetition to the trigger.
        t.m_everyNumeral = 1 + below(5);
        break;
    case 1:
        d.kind = "weekly";
        t.m_recurrancePattern = ClockRecurrancePattern_Weekly;
        t.m_everyNumeral = 1 + below(3);
        // From 1 to 127, so at least one of the seven weekday bits is set.
        t.m_weeklyDOW = 1 + below(127);
        break;
    case 2:
        d.kind = "monthly";
        t.m_recurrancePattern = ClockRecurrancePattern_Monthly;
        t.m_everyNumeral = 1;
        // Monthly triggers keep the day of the month in m_weeklyDOW. It stops at 28, a day that
        // every month has.
        t.m_weeklyDOW = 1 + below(28);
        break;
    case 3:
        d.kind = "monthlyOn";
        t.m_recurrancePattern = ClockRecurrancePattern_Monthly;
        t.m_monthlyType = ClockRecurranceMonthlyType_Conditional;
        t.m_everyNumeral = 1;
        break;
    case 4:
        d.kind = "yearly";
        t.m_recurrancePattern = ClockRecurrancePattern_Yearly;
        // Yearly triggers keep the day of the month in m_everyNumeral, so here it is no interval.
        t.m_everyNumeral = 1 + below(28);
        break;
    default:
        d.kind = "yearlyOn";
        t.m_recurrancePattern = ClockRecurrancePattern_Yearly;
        t.m_yearlyType = ClockRecurranceYearlyType_Conditional;
        break;
    }
    return d;
}

// Writes all eight fields for every kind, used or not, because the script splits each line into
// exactly eight. The third is the weekday mask or the day of the month, which a yearly trigger
// holds in another member than the rest.
std::string Line(Drawn const& d)
{
    ClockTrigger const& t = d.trigger;
    std::uint32_t const a = d.kind == "yearly" ? t.m_everyNumeral : t.m_weeklyDOW;
    std::ostringstream line;
    // The casts make the enumerations print as plain numbers, which the script turns into
    // integers.
    line << d.kind << ' ' << t.m_everyNumeral << ' ' << a << ' ' << unsigned(t.m_month) << ' ' << unsigned(t.m_dow)
         << ' ' << unsigned(t.m_interval) << ' ' << t.m_time.time << ' ' << d.now << '\n';
    return line.str();
}

TEST(ClockTriggerRruleTest, ExpiriesMatchDateutilInTwoZones)
{
    if (!HaveDateutil())
        GTEST_SKIP() << "python3-dateutil is not installed";
    testsupport::TempDir dir;
    dir.WriteFile("rrule.py", rrule_script);
    // The fixed seed repeats the same cases on each run. One generator serves both zones, so the
    // second zone gets different draws.
    std::mt19937 random(97);
    for (char const* zone : {"Europe/London", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Set before drawing, since Draw works in local time, and held until the triggers have
        // been asked. The Python process gets the same zone through TZ on its command line.
        testsupport::ScopedTimeZone const tz(zone);
        std::vector<Drawn> drawn;
        std::string cases;
        for (int i = 0; i < 300; ++i) {
            drawn.push_back(Draw(random));
            cases += Line(drawn.back());
        }
        dir.WriteFile("cases", cases);
        std::string const command = std::string("TZ=") + zone + " python3 '" + (dir / "rrule.py") + "' '" +
                                    (dir / "cases") + "' > '" + (dir / "expected") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream expected(dir / "expected");
        int mismatches = 0;
        for (Drawn const& d : drawn) {
            std::uint32_t want = 0;
            // The answers are read in step with the cases, so too few lines from the script end
            // the test here.
            ASSERT_TRUE(expected >> want);
            std::uint32_t const got = d.trigger.GetExpirationTime(UtcTime(d.now)).time;
            // Counts every mismatch but prints the first ten, which keeps a broad failure
            // readable.
            if (got != want && ++mismatches <= 10)
                ADD_FAILURE() << Line(d) << "ours " << got << ", rrule " << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
