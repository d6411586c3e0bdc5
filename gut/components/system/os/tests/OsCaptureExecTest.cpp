#include "system/os/oscaptureexec.h"

#include "testsupport/system/FakeProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Captured {
    bool started = false;
    int code = -1;
    std::string output;
    std::string error;
};

Captured Capture(char const* command)
{
    Captured result;
    qor::text_base<char> output("stale");
    qor::text_base<char> error("stale");
    result.started = Os::capture_exec(command, result.code, output, error);
    result.output.assign(output.c_str(), output.length());
    result.error.assign(error.c_str(), error.length());
    return result;
}

} // namespace

TEST(OsCaptureExecTest, OutputErrorAndExitCode)
{
    struct Case {
        char const* command;
        char const* output;
        char const* error;
        int code;
    } const cases[] = {
        {"echo hi", "hi\n", "", 0},
        {"exit 3", "", "", 3},
        {"echo out; echo err >&2; exit 255", "out\n", "err\n", 255},
        {"printf 'a\\0b'", "ab", "", 0}, // a text holds no zero byte
        {"read line; echo \"[$line]\"", "[]\n", "", 0},
        {"kill -9 $$", "", "", 137},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        Captured const r = Capture(c.command);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.code, c.code);
    }
}

TEST(OsCaptureExecTest, LargeOutputOnBothStreamsIsKeptWhole)
{
    // Both writers run at once, each far beyond a pipe's buffer: a reader
    // that waits on one stream only would leave the other writer blocked.
    Captured const r = Capture("head -c 300000 /dev/zero | tr '\\0' o & "
                               "head -c 200000 /dev/zero | tr '\\0' e >&2; wait");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, std::string(300000, 'o'));
    EXPECT_EQ(r.error, std::string(200000, 'e'));
}

TEST(OsCaptureExecTest, ShellThatCannotRunShowsAs255)
{
    Captured r;
    {
        testsupport::ScopedProgramPath missing("sh", "/nonexistent/sh");
        r = Capture("echo hi");
    }
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "/nonexistent/sh failed to execute: No such file or directory\n");

    qor::text_base<char> output;
    qor::text_base<char> error;
    EXPECT_TRUE(Os::capture_exec("echo short", output, error));
    EXPECT_STREQ(output.c_str(), "short\n");
}
