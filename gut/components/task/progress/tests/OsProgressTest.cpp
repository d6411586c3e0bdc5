/*
 * Checks what Task::OsProgress sends to the process-wide Os::Progress hook, how often and on what
 * scale, and what it makes of the answers. The fixture installs Hook, which records each call and
 * returns hookAnswer; Interceptor records into a list of its own. Lists and answer are globals
 * because the hooks are plain functions, so SetUp resets them before each test. Time comes from a
 * ManualClock starting at 50, so a test decides when 100 ms have passed.
 */
#include "task/progress/OsProgress.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/ManualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using testing::ElementsAre;

namespace {

// One recorded call without the hook's last argument; the defaulted comparison lets ElementsAre
// match whole reports.
struct Report {
    unsigned int position, end;
    std::wstring text;
    unsigned int handle;
    std::wstring title;
    bool operator==(Report const&) const = default;
};

// Needed because reports can come from a second thread, as in the interceptor test.
qor::checked_mutex reportsLock;
std::vector<Report> reports GUT_GUARDED_BY(reportsLock);
std::vector<Report> intercepted GUT_GUARDED_BY(reportsLock);
// Serves two checks: a nonzero answer comes back as the handle of later reports, and zero cancels.
unsigned int hookAnswer GUT_GUARDED_BY(reportsLock) = 1;

// Keeps a null text apart from an empty one: the announcement carries none, while the first report
// carries L"".
std::wstring Text(wchar_t const* text)
{
    return text ? text : L"(none)";
}

unsigned int Hook(unsigned int position, unsigned int end, wchar_t const* text, unsigned int handle,
                  wchar_t const* title, bool)
{
    qor::checked_lock hold(reportsLock);
    reports.push_back({position, end, Text(text), handle, Text(title)});
    return hookAnswer;
}

// Answers 1 whatever hookAnswer says, so an intercepted report does not cancel.
unsigned int Interceptor(unsigned int position, unsigned int end, wchar_t const* text, unsigned int handle,
                         wchar_t const* title, bool)
{
    qor::checked_lock hold(reportsLock);
    intercepted.push_back({position, end, Text(text), handle, Text(title)});
    return 1;
}

// Returns a copy, so that assertions work on it after the lock is released.
std::vector<Report> Reports()
{
    qor::checked_lock hold(reportsLock);
    return reports;
}

std::vector<Report> Intercepted()
{
    qor::checked_lock hold(reportsLock);
    return intercepted;
}

void Answer(unsigned int answer)
{
    qor::checked_lock hold(reportsLock);
    hookAnswer = answer;
}

// Puts the recording hook in place of the process's progress feedback.
class OsProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Os::Progress = Hook;
        qor::checked_lock hold(reportsLock);
        reports.clear();
        intercepted.clear();
        hookAnswer = 1;
    }

    // Being a member, it is constructed before SetUp replaces the hook and lives until the fixture
    // is destroyed.
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::ManualClock m_clock{50};
};

TEST_F(OsProgressTest, AnnouncesReportsWithItsIdAndAlwaysEndsComplete)
{
    // The announcement goes out with handle 0; its answer, 77, is then expected as the handle of
    // both later reports.
    Answer(77);
    {
        Task::OsProgress progress(L"Saving", m_clock.Monotonic());
        ASSERT_THAT(Reports(), ElementsAre(Report{0, 1000, L"(none)", 0, L"Saving"}));
        progress.SetTotal(8);
        progress.AddString(L"half way", Task::Progress::Information);
    }
    // The first report passes at once, the next one within 100 ms does not;
    // the end is reported unthrottled even though the work stopped at 0.
    EXPECT_THAT(Reports(), ElementsAre(Report{0, 1000, L"(none)", 0, L"Saving"}, Report{0, 1000, L"", 77, L"Saving"},
                                       Report{1000, 1000, L"half way", 77, L"Saving"}));
}

TEST_F(OsProgressTest, ReportsAtMostOncePer100Milliseconds)
{
    Task::OsProgress progress(L"t", m_clock.Monotonic());
    // The first report passes although the clock stands within 100 ms of 0.
    progress.SetTotal(1000);
    // The 0 is the report made by SetTotal. With a total of 1000, positions equal the thousandths
    // reported, so steps compare directly.
    std::vector<unsigned int> expected{0};
    struct Step {
        std::uint64_t at;
        long long current;
        bool reported;
    } const steps[] = {
        {50, 1, false}, {149, 2, false}, {150, 3, true}, {249, 4, false},
        {400, 5, true}, {401, 6, false}, {500, 7, true},
    };
    // The gap counts from the last report that passed, not from the last call: 149 is 99 ms after
    // 50 and is held back, 150 passes, and 500 passes because it is 100 ms after 400.
    for (Step const& step : steps) {
        m_clock.AdvanceTo(step.at);
        progress.SetCurrent(step.current);
        if (step.reported)
            expected.push_back(static_cast<unsigned int>(step.current));
    }
    std::vector<unsigned int> positions;
    std::vector<Report> const reported = Reports();
    // Starts at 1 to skip the announcement made by the constructor.
    for (std::size_t i = 1; i < reported.size(); ++i)
        positions.push_back(reported[i].position);
    EXPECT_EQ(expected, positions);
}

TEST_F(OsProgressTest, ScalesEveryPositionOntoThousandths)
{
    struct Case {
        long long total, current;
        unsigned int position;
    } const cases[] = {
        {1, 1, 1000},
        {4, 1, 250},
        {3, 2, 666},
        {1000000, 999999, 999},
        // Nothing to do divides by nothing: no work done.
        {0, 5, 0},
        {-4, 1, 0},
        // Positions outside the total stay on the scale.
        {10, -3, 0},
        {10, 25, 1000},
        // Too large for the product in 64 bits.
        {1LL << 62, 1LL << 61, 500},
    };
    // The shares are cut, not rounded: 2 of 3 is 666.67 and gives 666, and 999999 of 1000000 gives
    // 999, so the full 1000 is not shown early.
    for (Case const& c : cases) {
        Task::OsProgress progress(L"t", m_clock.Monotonic());
        progress.SetTotal(c.total);
        // SetTotal has just reported, so without this step SetCurrent would be throttled and the
        // old position read.
        m_clock.Advance(100);
        progress.SetCurrent(c.current);
        // Read while the progress still lives, as its destruction adds a report of 1000.
        Report const last = Reports().back();
        EXPECT_EQ(c.position, last.position) << c.total << " " << c.current;
        EXPECT_EQ(1000u, last.end);
    }
}

TEST_F(OsProgressTest, AnswerOfZeroCancelsForGood)
{
    Task::OsProgress progress(L"t", m_clock.Monotonic());
    progress.SetCurrent(0);
    EXPECT_FALSE(progress.IsCancelled());
    Answer(0);
    // Lets the next call report, which is how the new answer reaches the progress.
    m_clock.Advance(100);
    progress.MoveCurrent(1);
    EXPECT_TRUE(progress.IsCancelled());
    // A later answer of 1 must not undo the cancellation.
    Answer(1);
    m_clock.Advance(100);
    progress.MoveCurrent(1);
    EXPECT_TRUE(progress.IsCancelled());
}

TEST_F(OsProgressTest, EachReportingThreadGetsItsOwnInterceptor)
{
    {
        Task::OsProgress progress(L"t", m_clock.Monotonic());
        // Set after construction, so the announcement has already gone to the hook.
        progress.SetFeedbackIntercept(Interceptor, 9);
        progress.SetTotal(2);
        // Joined at once, which fixes the order of the reports: 0 from SetTotal, 500 from the
        // thread, then 1000 twice from this one.
        std::thread([&] {
            m_clock.Advance(100);
            progress.SetCurrent(1);
        }).join();
        m_clock.Advance(100);
        progress.SetCurrent(2);
    }
    // Only the announcement reached the hook; the reports of both threads and
    // the final one of the destroying thread went to the interceptors.
    ASSERT_EQ(1u, Reports().size());
    std::vector<Report> const intercepts = Intercepted();
    // Guards the indexing below; only the first four intercepted reports are compared.
    ASSERT_LE(4u, intercepts.size());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(9u, intercepts[i].handle);
        EXPECT_EQ((std::vector<unsigned int>{0, 500, 1000, 1000})[i], intercepts[i].position);
    }
    EXPECT_EQ(&Hook, Os::Progress);
}

} // namespace
