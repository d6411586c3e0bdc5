/*
 * Checks that an Os::InterceptFeedback object diverts the Info, Progress and Alert hooks while it
 * lives and that the earlier hooks return afterwards. Plain functions act as hooks and record what
 * reaches them in global lists, so a test clears the lists it depends on first.
 */
#include "system/os/osfeedback.h"

#include "system/os/osthread.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using testing::ElementsAre;

namespace {

std::vector<std::wstring> infoSeen;
std::vector<std::wstring> oldSeen;
std::vector<std::wstring> newSeen;

void SavedInfo(wchar_t const* text, unsigned int*)
{
    infoSeen.push_back(text);
}
void OlderInfo(wchar_t const* text, unsigned int* word)
{
    // The caller passes a null word, so the 7 in "here/7" shows that the interceptor supplies its
    // own.
    oldSeen.push_back(std::wstring(text) + L"/" + std::to_wstring(*word));
}
void NewerInfo(wchar_t const* text, unsigned int*)
{
    newSeen.push_back(text);
}

struct Report {
    unsigned int position, end, handle;
    std::wstring text;
};
std::vector<Report> reports;

unsigned int SavedProgress(unsigned int position, unsigned int end, wchar_t const* text, unsigned int handle,
                           wchar_t const*, bool)
{
    reports.push_back({position, end, handle, text ? text : L""});
    // A distinctive handle, recognisable when it is passed back in later reports.
    return 42;
}

unsigned int Cancelling(unsigned int, unsigned int, wchar_t const*, unsigned int, wchar_t const*, bool)
{
    return 0;
}

TEST(OsInterceptFeedbackTest, OldestInterceptorOfTheThreadGetsTheInformation)
{
    testsupport::SavedFeedbackHooks hooks;
    Os::Info = SavedInfo;
    infoSeen.clear();
    oldSeen.clear();
    newSeen.clear();
    {
        Os::InterceptFeedback older(OlderInfo, 7u);
        {
            Os::InterceptFeedback newer(NewerInfo, 0u);
            Os::Info(L"here", nullptr);
            // This thread has no interceptor, so its text goes to the saved hook. The join
            // completes the write before the lists are read.
            std::thread([] { Os::Info(L"there", nullptr); }).join();
        }
        // The older object is still alive, so the end of the newer one must not restore the hook.
        EXPECT_NE(Os::Info, &SavedInfo);
    }
    EXPECT_EQ(Os::Info, &SavedInfo);
    EXPECT_THAT(oldSeen, ElementsAre(L"here/7"));
    EXPECT_TRUE(newSeen.empty());
    EXPECT_THAT(infoSeen, ElementsAre(L"there"));
}

TEST(OsInterceptFeedbackTest, DefaultProgressInterceptorHoldsBackCompletion)
{
    testsupport::SavedFeedbackHooks hooks;
    Os::Progress = SavedProgress;
    reports.clear();
    {
        Os::InterceptFeedback intercept;
        // Eleven calls, 0 to 10, give eleven reports, and the end of the scope adds the twelfth.
        // Step 10 of 10 is passed on as 10 of 11, so it does not look finished before "Completed"
        // arrives.
        for (unsigned int i = 0; i <= 10; ++i)
            Os::Progress(i, 10, L"step", 0, nullptr, true);
    }
    EXPECT_EQ(Os::Progress, &SavedProgress);
    ASSERT_EQ(reports.size(), 12u);
    EXPECT_EQ(reports[0].handle, 0u);
    // The caller keeps passing 0, so the interceptor must have remembered the 42 returned by the
    // first report.
    EXPECT_EQ(reports[1].handle, 42u);
    EXPECT_EQ(reports[10].position, 10u);
    EXPECT_EQ(reports[10].end, 11u);
    EXPECT_EQ(reports[11].position, 100u);
    EXPECT_EQ(reports[11].end, 100u);
    EXPECT_EQ(reports[11].text, L"Completed");
}

TEST(OsInterceptFeedbackTest, CancelledProgressSendsNoCompletion)
{
    reports.clear();
    {
        Os::InterceptFeedback intercept(Cancelling, 5u);
        // A result of 0 means cancel, and the object remembers it.
        EXPECT_EQ(Os::Progress(1, 10, nullptr, 0, nullptr, true), 0u);
        EXPECT_TRUE(intercept.IsCancelled());
    }
    {
        // The cast selects the progress overload. With no function to call, the report is answered
        // with 1, which means carry on.
        Os::InterceptFeedback nothing(static_cast<Os::ProgressFunction>(nullptr), 0u);
        EXPECT_EQ(Os::Progress(1, 10, nullptr, 0, nullptr, true), 1u);
    }
    EXPECT_EQ(Os::Progress, &Default_Progress);
}

TEST(OsInterceptFeedbackTest, AlertsToTraceLogsInsteadOfShowing)
{
    testsupport::ScopedLogRecorder recorder;
    {
        Os::InterceptFeedback quiet(Os::Alerts_To_Trace, 0u);
        Os::Alert(L"disk full", L"Save", nullptr);
    }
    EXPECT_EQ(Os::Alert, &Default_Alert);
    auto const records = recorder->Records();
    ASSERT_EQ(records.size(), 1u);
    // The title comes before the text in the logged line.
    EXPECT_EQ(records[0].text, "Save: disk full");
    EXPECT_EQ(records[0].severity, Os::Log::Information);
}

} // namespace
