// The system-log relay over a log file of the test's own, under the root
// prefix: what each poll relays, and what it skips.

#include "programs/rx5k/SyslogRelay.h"

#include "programs/rx5k/SyslogLines.h"
#include "programs/rx5k/Syslogger.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Gives each test its own root with an empty var/log/syslog and a relay that has not polled yet.
// The first Poll() only takes the file's end as its position, so a test polls once before it
// appends what it expects to see relayed.
class SyslogRelayTest : public ::testing::Test {
protected:
    SyslogRelayTest()
    {
        ::mkdir((m_root / "var").c_str(), 0755);
        ::mkdir((m_root / "var/log").c_str(), 0755);
        m_root.WriteFile("var/log/syslog", "");
    }

    // The stream closes on return, so the bytes are in the file before the next Poll() reads it.
    void Append(std::string const& bytes) const
    {
        std::ofstream out(m_root / "var/log/syslog", std::ios::app | std::ios::binary);
        out << bytes;
    }
    // The Debug lines relayed since the last call.
    std::vector<std::string> Relayed()
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Syslogger" && r.severity == Os::Log::Debug)
                lines.push_back(r.text);
        // This drops the recorded warnings too, so a test has to check Warnings() before it calls
        // Relayed().
        m_log->Clear();
        return lines;
    }
    std::size_t Warnings(std::string const& text) const { return m_log->Count(Os::Log::Warning, text); }

    // Declared first because m_prefix takes its path; members are destroyed in reverse order, so
    // the directory outlives the prefix and the relay.
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"SyslogRelayTest"};
    // The comma expression calls SysloggerLogContext() before the mask is set for that name;
    // Relayed() depends on the Debug lines getting through.
    testsupport::ScopedLogMask m_debug{(SysloggerLogContext(), "Syslogger"), Os::Log::All};
    SyslogRelay m_relay;
};

TEST_F(SyslogRelayTest, OnlyLinesAppendedAfterTheFirstPollAreRelayedOnceInOrder)
{
    Append("old line\nanother old one\n");
    m_relay.Poll();
    EXPECT_THAT(Relayed(), IsEmpty());

    Append("one\ntwo\n\nthree\n");
    m_relay.Poll();
    EXPECT_THAT(Relayed(), ElementsAre("one", "two", "", "three"));
    m_relay.Poll();
    EXPECT_THAT(Relayed(), IsEmpty());
}

TEST_F(SyslogRelayTest, ALineBeingWrittenGoesOutWholeOnceFinished)
{
    m_relay.Poll();
    Append("first\nhalf of a");
    m_relay.Poll();
    // The unfinished tail must not count as consumed, so that a later poll takes it from its first
    // byte.
    EXPECT_THAT(Relayed(), ElementsAre("first"));
    Append(" line\n");
    m_relay.Poll();
    EXPECT_THAT(Relayed(), ElementsAre("half of a line"));
}

TEST_F(SyslogRelayTest, MoreThanOneBufferGoesOutOverTheFollowingPolls)
{
    m_relay.Poll();
    // 6,000 bytes: sixty lines of 99 characters and a newline.
    std::vector<std::string> written;
    for (int i = 0; i < 60; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(99, 'x');
        written.push_back(line);
        Append(line + "\n");
    }
    m_relay.Poll();
    std::vector<std::string> first = Relayed();
    // 40 lines are 4,000 of the 6,000 bytes; the other 20 follow with the second poll. A line cut
    // by the buffer's end has to be read again from its start, or the joined lists would differ
    // from what was written.
    EXPECT_EQ(first.size(), 40u);
    m_relay.Poll();
    std::vector<std::string> const second = Relayed();
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, written);
}

TEST_F(SyslogRelayTest, ALineLongerThanTheBufferGoesOutInPieces)
{
    m_relay.Poll();
    // No newline lies within the first BufferSize bytes, so a relay that waited for one would
    // never move on. The full buffer goes out as one piece, the 10 characters left as the next.
    Append(std::string(SyslogRelay::BufferSize + 10, 'y') + "\n");
    m_relay.Poll();
    m_relay.Poll();
    std::vector<std::string> const pieces = Relayed();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].substr(0, 3), "yyy");
    EXPECT_EQ(pieces[1], std::string(10, 'y'));
}

TEST_F(SyslogRelayTest, ARotatedFileIsFollowedFromItsEnd)
{
    m_relay.Poll();
    Append("before rotation\n");
    m_relay.Poll();
    EXPECT_THAT(Relayed(), ElementsAre("before rotation"));

    struct Case {
        char const* name;
        // What stands in the new file when the relay first sees it: 2 bytes against the old file's
        // 16 in the first case, 201 against 17 in the second.
        std::string newContent;
    } const cases[] = {
        {"a shorter file", "x\n"},
        // As long as the old one and more: only its inode tells.
        {"a longer file", std::string(200, 'z') + "\n"},
    };
    for (Case const& c : cases) {
        std::string const moved = m_root / "var/log/syslog.1";
        // The old file lives on under its new name until the case ends, so its inode number cannot
        // be reused for the new file.
        ASSERT_EQ(::rename((m_root / "var/log/syslog").c_str(), moved.c_str()), 0);
        m_root.WriteFile("var/log/syslog", c.newContent);
        m_relay.Poll();
        EXPECT_THAT(Relayed(), IsEmpty()) << c.name;
        Append("after rotation\n");
        m_relay.Poll();
        EXPECT_THAT(Relayed(), ElementsAre("after rotation")) << c.name;
        ::unlink(moved.c_str());
    }
}

TEST_F(SyslogRelayTest, ABacklogBeyondItsLimitIsSkippedWithOneWarning)
{
    m_relay.Poll();
    // 100 KiB of lines of 64 bytes after one of 10, and a skip that lands
    // on a line's start.
    for (std::string const& first : {std::string("123456789\n"), std::string()}) {
        std::string bytes = first;
        // Appended in place: gcc 12 misreads the bounds of a sum of
        // temporaries in the optimised build.
        while (bytes.size() < 100 * 1024)
            bytes.append(63, 'b').push_back('\n');
        // Either way 1,600 lines of 64 bytes: 102,410 bytes with the 10-byte line in front,
        // 102,400 without. The relay has caught up before each round, so this is the whole
        // backlog.
        Append(bytes);
        m_relay.Poll();
        // Whatever is not relayed: up to the first line that starts within the backlog kept.
        std::size_t const kept = bytes.find('\n', bytes.size() - SyslogRelay::MaxBacklog - 1) + 1;
        // Here kept is the count of bytes skipped. Its search begins one byte before the cut: a
        // newline there makes the cut itself the first line's start, otherwise the rest of the cut
        // line is skipped too.
        EXPECT_EQ(Warnings(std::to_string(kept) + " bytes of syslog skipped"), 1u) << first.size();
        std::size_t relayed = Relayed().size();
        for (int i = 0; i < 20; ++i) {
            m_relay.Poll();
            relayed += Relayed().size();
        }
        EXPECT_EQ(relayed, (bytes.size() - kept) / 64) << first.size();
    }
}

TEST_F(SyslogRelayTest, AMissingFileWarnsEachPollAndRelayingResumesWhereItWas)
{
    m_relay.Poll();
    std::string const moved = m_root / "var/log/hidden";
    ASSERT_EQ(::rename((m_root / "var/log/syslog").c_str(), moved.c_str()), 0);
    m_relay.Poll();
    m_relay.Poll();
    EXPECT_EQ(Warnings("Unable to open syslog"), 2u);
    // Renaming keeps the inode, so the relay goes on from its old position; a file taken for new
    // would be followed from its end and "back" would be lost.
    ASSERT_EQ(::rename(moved.c_str(), (m_root / "var/log/syslog").c_str()), 0);
    Append("back\n");
    m_relay.Poll();
    EXPECT_THAT(Relayed(), ElementsAre("back"));
}

TEST_F(SyslogRelayTest, TheSplitterHandsOverWholeLinesAndCountsTheirBytes)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        // Bytes up to and including the last newline: 5 of the 9 in the fourth case, where "tail"
        // is left over.
        std::size_t taken;
    } const cases[] = {
        {"", {}, 0},
        {"no newline", {}, 0},
        {"\n", {""}, 1},
        {"a\n\nb\ntail", {"a", "", "b"}, 5},
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}, 11},
    };
    for (Case const& c : cases) {
        std::vector<std::string> lines;
        std::size_t const taken = SplitSyslogLines(c.bytes, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_EQ(taken, c.taken) << c.bytes;
    }
}

// The process's relay on the application's timer.
TEST(SysloggerTest, BeginStartsTheOneSecondTimerAndEndStopsIt)
{
    testsupport::TestApplication application(L"rx5k");
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder const log("SysloggerTest");
    Syslogger::Begin();
    // Kept before End(), since the timer lookup and the log line checked afterwards both need the
    // id that Begin() got.
    unsigned int const id = Syslogger::Get().m_timerId;
    EXPECT_THAT(application.TimerIntervals(), ElementsAre(1000u));
    EXPECT_EQ(application.Timers().count(id), 1u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Syslogger started " + std::to_string(id)), 1u);
    Syslogger::End();
    EXPECT_EQ(application.Timers().count(id), 0u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Syslogger ended" + std::to_string(id)), 1u);
}

} // namespace
