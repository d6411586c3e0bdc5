/*
 * Feeds known figures to the profiler and checks both its results and its log output. The fixture
 * registers a recording writer with the log manager, and the tests pick their own entries out of
 * it by text. They add figures, close each period with Update, then ask for results or call
 * Render. Whether an entry reaches the writer depends on the context handed to the profiler: none,
 * one silenced by its parent, or one that passes every severity.
 */
#include "system/os/osprofiler.h"

#include "system/os/oslogmanager.h"
#include "system/os/oslogwriter.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Os::Profiler::ProfilerManager;
using Os::Profiler::ProfilerResult;

namespace {

struct Line {
    std::string context;
    Os::Log::Severity severity;
    std::string text;
    unsigned line;
};

// Records the lines of the calling test thread.
class RecordingWriter : public Os::Log::Writer {
public:
    explicit RecordingWriter(char const* name) : Writer(name) {}

    bool WriteLog(unsigned int, Os::Log::Context const& context, Os::Log::Severity const& severity, unsigned int,
                  char const*, Os::ThreadId, char const*, char const*, char const*, unsigned int line, char const* text,
                  unsigned int length) override
    {
        qor::checked_lock lock(m_mutex);
        // The text is copied by its length, so the entry stays readable after the call and needs
        // no terminator.
        m_lines.push_back({context.GetFullName(), severity, std::string(text, length), line});
        return true;
    }

    // Hands out a copy made under the mutex, so callers can loop over it while other entries
    // arrive.
    std::vector<Line> Lines()
    {
        qor::checked_lock lock(m_mutex);
        return m_lines;
    }

private:
    qor::checked_mutex m_mutex;
    std::vector<Line> m_lines GUT_GUARDED_BY(m_mutex);
};

class OsProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_writer = new RecordingWriter("ProfilerRecorder");
        // The fixture keeps only a raw pointer beside the counted reference, and uses it until
        // TearDown unregisters the writer under this same name.
        ASSERT_TRUE(Os::Log::Manager::Get()->RegisterWriter(qor::counted_ref<Os::Log::Writer>(m_writer)));
    }
    void TearDown() override { Os::Log::Manager::Get()->UnregisterWriter("ProfilerRecorder"); }

    std::vector<Line> Recorded(std::string const& prefix)
    {
        std::vector<Line> out;
        // Searching backwards from position 0 can match only at the start of the text: "Frame @"
        // finds "Frame @ Current: ..." but not "FrameQuiet @ ...".
        for (Line const& l : m_writer->Lines())
            if (l.text.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    Os::Log::Writer::Guard m_quiet{qor::string<char>("SysLog")};
    RecordingWriter* m_writer = nullptr;
    testsupport::ScopedNoFloodControl m_floods;
};

Os::Log::Context const& QuietParent()
{
    static Os::Log::Context context("ProfilerQuietParent", Os::Log::AllButDebug);
    return context;
}

// Accepts debug entries itself, yet its parent does not, and the tests expect silence: the
// parent's filter counts too.
Os::Log::Context const& ChildOfQuiet()
{
    static Os::Log::Context context("Child", QuietParent(), Os::Log::All);
    return context;
}

Os::Log::Context const& OwnContext()
{
    static Os::Log::Context context("ProfilerOwnContext", Os::Log::All);
    return context;
}

} // namespace

TEST_F(OsProfilerTest, SimpleLogsToPerformanceOnlyWhenDebugPasses)
{
    ProfilerManager::Simple("Frame", 1.5, nullptr);
    std::vector<Line> lines = Recorded("Frame @");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Frame @ Current: 1.500000");
    EXPECT_EQ(lines[0].context, "Os.ProfilerSystem.Performance");
    EXPECT_EQ(lines[0].severity, Os::Log::Debug);
    // The reported line tells the two paths apart: 47 without a context, 43 with one.
    EXPECT_EQ(lines[0].line, 47u);

    ProfilerManager::Simple("FrameQuiet", 2, &ChildOfQuiet());
    EXPECT_TRUE(Recorded("FrameQuiet").empty());
    ProfilerManager::Simple("FrameOwn", 2, &OwnContext());
    lines = Recorded("FrameOwn");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].context, "ProfilerOwnContext");
    EXPECT_EQ(lines[0].line, 43u);
}

TEST_F(OsProfilerTest, PeriodsFoldAndResetStartsTheAverageAfresh)
{
    ProfilerManager manager;
    manager.Update(); // a period with no figures
    manager.Render();
    EXPECT_TRUE(Recorded("Work @").empty());
    // That period counts: the average spreads over both.
    manager.Add("Work", 4);
    // The second period closed, the first being empty: a total of 4 over 2 periods averages 2.
    manager.Update();
    ProfilerResult counted;
    ASSERT_TRUE(manager.GetResult("Work", counted));
    EXPECT_DOUBLE_EQ(counted.total, 4);
    EXPECT_DOUBLE_EQ(counted.average, 2);

    ProfilerManager fresh;
    for (double v : {2.0, 4.0, 3.0}) {
        fresh.Add("Work", v);
        fresh.Update();
    }
    ProfilerResult r;
    ASSERT_TRUE(fresh.GetResult("Work", r));
    // Current is the last period's 3, high the largest, and 2 + 4 + 3 = 9 over three periods
    // averages 3.
    EXPECT_DOUBLE_EQ(r.current, 3);
    EXPECT_DOUBLE_EQ(r.high, 4);
    EXPECT_DOUBLE_EQ(r.total, 9);
    EXPECT_DOUBLE_EQ(r.average, 3);
    EXPECT_EQ(r.count, 3u);

    fresh.Render();
    std::vector<Line> lines = Recorded("Work @");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Work @ Current: 3.000000, Average: 3.000000, High: 4.000000, Total: 9.000000, Count: 3");
    EXPECT_EQ(lines[0].line, 91u);

    // Reset clears the figures but keeps the name known, so GetResult still answers true.
    fresh.Reset();
    ASSERT_TRUE(fresh.GetResult("Work", r));
    EXPECT_EQ(r.count, 0u);
    EXPECT_DOUBLE_EQ(r.total, 0);
    // Had the three earlier periods still counted, the average below would be 6 / 4 = 1.5.
    fresh.Add("Work", 6);
    fresh.Update();
    ASSERT_TRUE(fresh.GetResult("Work", r));
    EXPECT_DOUBLE_EQ(r.current, 6);
    EXPECT_DOUBLE_EQ(r.high, 6);
    EXPECT_DOUBLE_EQ(r.total, 6);
    // Only the one period since the reset counts.
    EXPECT_DOUBLE_EQ(r.average, 6);
}

TEST_F(OsProfilerTest, RenderWritesInNameOrderAndHonoursEachContext)
{
    ProfilerManager manager;
    manager.Add("Zeta", 1);
    manager.Add("Alpha", 1);
    manager.Add("Hidden", 1, &ChildOfQuiet());
    manager.Add("Own", 1, &OwnContext());
    manager.Update();
    manager.Render();
    std::vector<Line> lines;
    for (Line const& l : m_writer->Lines())
        if (l.text.find(" @ Current: ") != std::string::npos)
            lines.push_back(l);
    // Four names were added; "Hidden" is dropped by its context, and the rest come sorted, not in
    // the order added.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text.substr(0, 5), "Alpha");
    EXPECT_EQ(lines[1].text.substr(0, 3), "Own");
    EXPECT_EQ(lines[1].line, 87u);
    EXPECT_EQ(lines[2].text.substr(0, 4), "Zeta");
    EXPECT_EQ(lines[2].line, 91u);
    ProfilerResult none;
    // Results belong to one manager: a new one does not know the name and answers false.
    EXPECT_FALSE(ProfilerManager().GetResult("Alpha", none));
}
