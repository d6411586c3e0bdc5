/*
 * Logs lines through the real log manager and listens on the log group for the datagrams that the
 * service's writer sends. The first test compares each received line with what a recording writer
 * got for the same call; the second stops the LAN and then the service, and expects silence each
 * time. Other contexts log to the same group, so lines are picked by the test context's name. A
 * receiver joins before anything is logged, since multicast does not deliver earlier datagrams to
 * a late listener.
 */
#include "zublog/tests/LanPeer.h"

#include "zublog/zublog_writer.h"

#include "system/os/oslogmanager.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace zublogtest;

Os::Log::Context const& ForwardingContext()
{
    // The mask All lets every severity through, so a line that fails to arrive was not held back
    // by its context.
    static Os::Log::Context const context("ZubLogForwardingTest", Os::Log::All);
    return context;
}

bool OfThisTest(Bytes const& bytes)
{
    // A datagram that does not read as one whole line is passed over, just like a line of another
    // context.
    std::optional<ZubLog::Signal> const line = ReadLine(bytes);
    return line && line->context == qor::cstring("ZubLogForwardingTest");
}

// A network time far from the local clock's, so that a line stamped with
// the local clock shows.
testsupport::ManualClock const network_clock(0, 0xFFFF0010u);

// The next line of the test's own context.
std::optional<ZubLog::Signal> NextTestLine(GroupReceiver& group, unsigned int ms = 2000)
{
    // No value means that no matching line came within the time; the filter has already read the
    // bytes once, so the second reading succeeds.
    std::optional<Bytes> const bytes = group.Next(ZubLog::LogLineType, ms, OfThisTest);
    return bytes ? ReadLine(*bytes) : std::nullopt;
}

// Each line goes out as one datagram to the base + 9 with every field the
// log manager gave the writer; a text too long for it is cut to fill it.
TEST(ZubLogForwarding, EachLineIsOneDatagramToTheLogGroup)
{
    ZUBLOG_IN_NAMESPACE([] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan, nullptr, network_clock.Wall());
        testsupport::ScopedLogRecorder recorder("ForwardingRecorder");
        GroupReceiver group(LogGroup);
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());

        struct Case {
            char const* name;
            std::string text;
            std::size_t datagram; // 0: as long as it takes
        };
        Case const cases[] = {
            {"a short line", "queue full", 0},
            {"an empty text", "", 0},
            {"a 2,000-character line is cut", std::string(2000, 'x'), 1472},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            // Leaves this case's line as the first record of the test context, which the search
            // below relies on.
            recorder->Clear();
            OS_LOG(ForwardingContext(), Os::Log::Warning, c.text.c_str());
            std::optional<ZubLog::Signal> const line = NextTestLine(group);
            ASSERT_TRUE(line);
            std::vector<testsupport::LogRecord> const records = recorder->Records();
            auto const logged = std::find_if(records.begin(), records.end(), [](testsupport::LogRecord const& r) {
                return r.context == "ZubLogForwardingTest";
            });
            ASSERT_NE(logged, records.end());
            EXPECT_EQ(line->sender, ZubNet::GetGuid());
            EXPECT_EQ(line->sequence, logged->sequence);
            // Nothing moves the manual clock, so the stamps can be compared exactly.
            EXPECT_EQ(line->time, network_clock.Wall().Stamp());
            EXPECT_EQ(line->severity, Os::Log::Warning);
            EXPECT_EQ(std::string(line->process.c_str()), logged->processName);
            EXPECT_EQ(std::string(line->thread.c_str()), logged->threadName);
            EXPECT_EQ(std::string(line->function.c_str()), logged->function);
            // The line carries the bare file name without directories, so renaming this source
            // file means changing this text.
            EXPECT_EQ(std::string(line->file.c_str()), "ZubLogForwardingTest.cpp");
            EXPECT_EQ(line->line, logged->line);
            std::string const text(line->text.data(), line->text.size());
            // Any value but 0 marks a text that must be cut. What remains must be an unchanged
            // beginning of the original.
            if (c.datagram) {
                EXPECT_LT(text.size(), c.text.size());
                EXPECT_EQ(text, c.text.substr(0, text.size()));
            } else {
                EXPECT_EQ(text, c.text);
            }
        }
        // The cut line filled its datagram exactly.
        OS_LOG(ForwardingContext(), Os::Log::Error, std::string(2000, 'y').c_str());
        // Takes the raw datagram, because a line that has been read no longer tells how many bytes
        // it came in.
        std::optional<Bytes> const bytes = group.Next(ZubLog::LogLineType, 2000, OfThisTest);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 1472u);
    });
}

TEST(ZubLogForwarding, NothingGoesOutWhileStopped)
{
    ZUBLOG_IN_NAMESPACE([] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        GroupReceiver group(LogGroup);
        ASSERT_TRUE(lan.Initialize(Port));
        ASSERT_TRUE(service.Initialize());
        OS_LOG(ForwardingContext(), Os::Log::Error, "while running");
        // Shows that lines do reach this receiver, without which the silences below would prove
        // nothing.
        ASSERT_TRUE(NextTestLine(group));

        // The writer stays registered, but the LAN is down.
        lan.Shutdown();
        qor::counted_ref<Os::Log::Writer> const writer =
            Os::Log::Manager::Get()->GetWriter(ZubLog::Framework::WriterName);
        ASSERT_TRUE(writer);
        // Called directly because the logging macro does not hand back the writer's result, which
        // must be false while nothing can be sent.
        EXPECT_FALSE(
            writer->WriteLog(1, ForwardingContext(), Os::Log::Error, 1, "p", 1, "t", "f.cpp", "f()", 1, "x", 1));
        OS_LOG(ForwardingContext(), Os::Log::Error, "while the LAN is down");
        EXPECT_FALSE(NextTestLine(group, 300));

        // The service is stopped, the LAN up again.
        ASSERT_TRUE(lan.Initialize(Port));
        // With the LAN running again, silence can only come from the service's own shutdown.
        service.Shutdown();
        OS_LOG(ForwardingContext(), Os::Log::Error, "while the service is down");
        EXPECT_FALSE(NextTestLine(group, 300));
    });
}

} // namespace
