#include "system/os/syslogwriter.h"
#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "system/os/osprocess.h"
#include "system/os/ostime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

namespace {

using Os::Log::Context;

// Writes one line with the standard writer and returns what reached standard output.
std::string Capture(Os::SysLogWriter& writer, char const* process, char const* thread, char const* file,
                    unsigned int line, char const* text)
{
    static Context const context("SysLogTest", Os::Log::All);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(writer.WriteLog(7, context, Os::Log::Error, 1234, process, 99, thread, file, "void f()", line, text,
                                static_cast<unsigned int>(strlen(text))));
    return ::testing::internal::GetCapturedStdout();
}

// The millisecond count a line's stamp stands for.
std::uint32_t StampOf(std::smatch const& m)
{
    return static_cast<std::uint32_t>(std::stoul(m[1]) * 3600000u + std::stoul(m[2]) * 60000u +
                                      std::stoul(m[3]) * 1000u + std::stoul(m[4]));
}

TEST(SysLogWriterTest, PrintsTheStandardLine)
{
    Os::SysLogWriter writer;
    EXPECT_EQ(writer.GetName(), "SysLog");
    std::uint32_t const before = Os::GetMillisecs();
    std::string const out = Capture(writer, "rx5k", "Main", "engine.cpp", 42, "frame late");
    std::uint32_t const after = Os::GetMillisecs();

    std::regex const form(R"(^\[(\d+):(\d\d):(\d\d)\.(\d\d\d) rx5k Main engine\.cpp:42\] frame late\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, form)) << out;
    EXPECT_LT(std::stoul(m[2]), 60u);
    EXPECT_LT(std::stoul(m[3]), 60u);
    // The stamp is taken when the writer runs.
    EXPECT_LE(std::uint32_t(StampOf(m) - before), std::uint32_t(after - before));
}

TEST(SysLogWriterTest, TextIsAnArgumentNotAFormat)
{
    Os::SysLogWriter writer;
    std::string const out = Capture(writer, "p", "t", "f.cpp", 1, "100% %s %d done\nsecond line");
    std::regex const form(R"(^\[\d+:\d\d:\d\d\.\d\d\d p t f\.cpp:1\] 100% %s %d done\nsecond line\n$)");
    EXPECT_TRUE(std::regex_match(out, form)) << out;
}

// Through the manager: the program's name and the thread's, and the base
// name of the source file.
TEST(SysLogWriterTest, ManagerFillsProcessAndThreadNames)
{
    static Context const context("SysLogManagerTest", Os::Log::All);
    std::string const process = qor::string<char>(Os::Process::GetName().c_str());
    std::string threadName;
    std::string out;
    std::thread([&] {
        // A thread without a recorded name shows its decimal id.
        threadName = std::to_string(Os::Thread::GetId());
        ::testing::internal::CaptureStdout();
        OS_LOG(context, Os::Log::Warning, "from an unnamed thread");
        out = ::testing::internal::GetCapturedStdout();
    }).join();
    std::regex const form("^\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\d " + process + " " + threadName +
                          " SysLogWriterTest\\.cpp:\\d+\\] from an unnamed thread\n$");
    EXPECT_TRUE(std::regex_search(out, form)) << out;
}

} // namespace
