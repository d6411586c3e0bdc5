// Clock trigger expiries in the London zone: the costliest trigger found
// among 20,000 drawn at random (most local-time conversions), and 1,000
// mixed triggers of every pattern, each beside the least any local-calendar
// answer takes: one conversion to local time and one back, by hand. The
// counters give the conversions per call.

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

using namespace Lumadex;

struct Asked {
    ClockTrigger trigger;
    std::uint32_t now;
};

// All fields draw on one generator, so adding, removing or moving a draw changes every later
// trigger and with it the figures.
Asked Draw(std::mt19937& random)
{
    Asked a;
    ClockTrigger& t = a.trigger;
    std::uint32_t const start = 946684800 + static_cast<std::uint32_t>(random() % 946684800);
    t.m_time = UtcTime(start);
    t.m_isRecurring = random() % 8 != 0;
    t.m_recurrancePattern = ClockRecurrancePattern(random() % 5);
    t.m_hourly = HMSTime(random() % 3, random() % 60, random() % 60);
    // Half the draws stay within 1 to 4, the rest spread over 0 to 31.
    t.m_everyNumeral = random() % 2 ? 1 + random() % 4 : random() % 32;
    t.m_weeklyDOW = random() % 2 ? random() % 128 : 1 + random() % 31;
    t.m_month = ClockRecurranceMonths(random() % 12);
    t.m_dow = ClockRecurranceDaysOfWeek(random() % 7);
    t.m_interval = ClockRecurranceMonthlyInterval(random() % 5);
    t.m_monthlyType = ClockRecurranceMonthlyType(random() % 2);
    t.m_yearlyType = ClockRecurranceYearlyType(random() % 2);
    // From 100 days before the start to just under 2,900 days after it. The earliest start leaves
    // room for the subtraction, so the unsigned value can't wrap.
    a.now = start - 100 * 86400 + static_cast<std::uint32_t>(random() % (3000u * 86400));
    return a;
}

// Changes the zone of the whole process, so it runs before any conversion. localtime_r need not
// reread TZ itself, hence tzset.
void London()
{
    setenv("TZ", "Europe/London", 1);
    tzset();
}

std::vector<Asked> Mixed()
{
    London();
    std::mt19937 random(1000);
    std::vector<Asked> all;
    for (int i = 0; i < 1000; ++i)
        all.push_back(Draw(random));
    return all;
}

// Runs before the timed loop. The fixed seed gives both Worst benchmarks the same trigger, and on
// a tie the first one found stays.
Asked Costliest()
{
    London();
    std::mt19937 random(97);
    Asked worst = Draw(random);
    unsigned int most = 0;
    for (int i = 0; i < 20000; ++i) {
        Asked const a = Draw(random);
        LocalCalendar calendar;
        a.trigger.GetExpirationTime(UtcTime(a.now), calendar);
        if (calendar.Conversions() > most) {
            most = calendar.Conversions();
            worst = a;
        }
    }
    return worst;
}

// The least work of an answer on the local calendar.
std::uint32_t ByHand(Asked const& a)
{
    std::time_t const t = a.now;
    std::tm local;
    localtime_r(&t, &local);
    // May pass the month's end, which mktime carries over: 32 January becomes 1 February.
    local.tm_mday += 1;
    // Lets mktime work out summer time for the new day; today's flag could put the result an hour
    // out across a clock change.
    local.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&local));
}

void WorstGut(benchmark::State& state)
{
    Asked const worst = Costliest();
    unsigned int conversions = 0;
    for (auto _ : state) {
        // A new calendar for each call, so that its count covers that call alone.
        LocalCalendar calendar;
        benchmark::DoNotOptimize(worst.trigger.GetExpirationTime(UtcTime(worst.now), calendar));
        conversions = calendar.Conversions();
    }
    state.counters["conversions/call"] = conversions;
}

void WorstReference(benchmark::State& state)
{
    Asked const worst = Costliest();
    for (auto _ : state)
        benchmark::DoNotOptimize(ByHand(worst));
    state.counters["conversions/call"] = 2;
}

void MixedGut(benchmark::State& state)
{
    std::vector<Asked> const all = Mixed();
    std::uint64_t conversions = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the total covers one pass however many iterations run.
        conversions = 0;
        for (Asked const& a : all) {
            LocalCalendar calendar;
            benchmark::DoNotOptimize(a.trigger.GetExpirationTime(UtcTime(a.now), calendar));
            conversions += calendar.Conversions();
        }
    }
    // The mean over the set: 2,500 conversions in 1,000 calls would show as 2.5.
    state.counters["conversions/call"] = static_cast<double>(conversions) / static_cast<double>(all.size());
}

void MixedReference(benchmark::State& state)
{
    std::vector<Asked> const all = Mixed();
    for (auto _ : state)
        for (Asked const& a : all)
            benchmark::DoNotOptimize(ByHand(a));
    state.counters["conversions/call"] = 2;
}

} // namespace

BENCHMARK(WorstGut)->Name("WorstExpiry/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(WorstReference)->Name("WorstExpiry/reference")->Unit(benchmark::kMicrosecond);
// An iteration here is a pass over all 1,000 triggers, so a millisecond shown means a microsecond
// per call.
BENCHMARK(MixedGut)->Name("MixedExpiries/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(MixedReference)->Name("MixedExpiries/reference")->Unit(benchmark::kMillisecond);
