/*
 * Checks which environment a captured program receives and how a program that never started is
 * told from one that failed. A fake "sysctl" runs a shell script that prints selected variables,
 * so its output shows the environment as the child saw it. Scoped variables fix what this process
 * passes on, and one helper gathers everything a capture reports.
 */
#include "system/os/osprogramrunner.h"

#include "system/os/oslogwriter.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Os::ProgramRunner;

namespace {

// The fake prints the variables it was given, one "NAME=value" line each
// ("NAME unset" when missing), and how many LANG entries its environment has.
std::string const printer = "for name in LANG GUT_TEST_KEPT GUT_TEST_ADDED; do\n"
                            "  eval \"v=\\${$name-unset}\"; printf '%s=%s\\n' \"$name\" \"$v\"\n"
                            "done\n"
                            "env | grep -c '^LANG='";

// The defaults are values that a successful run replaces, so a field left unwritten shows up in
// the checks.
struct Captured {
    bool answered = false;
    bool executed = false;
    int code = -1;
    std::string output;
    std::string error;
};

Captured Capture(ProgramRunner::Environment const& environment)
{
    Captured c;
    qor::text_base<char> output;
    qor::text_base<char> error;
    c.answered = ProgramRunner::Capture("sysctl", {}, c.code, output, error, environment, &c.executed);
    c.output = output.c_str();
    c.error = error.c_str();
    return c;
}

} // namespace

TEST(OsProgramRunnerEnvironmentTest, EntriesReplaceOrAddToTheInheritedEnvironment)
{
    // One variable to replace, one to leave alone and one that starts out unset.
    testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");
    testsupport::ScopedEnv kept("GUT_TEST_KEPT", "kept value");
    testsupport::ScopedEnv added("GUT_TEST_ADDED", nullptr);
    testsupport::FakeProgram fake("sysctl", 0, printer);

    struct Case {
        char const* what;
        ProgramRunner::Environment environment;
        char const* output;
    };
    // The closing 1 in each output is the number of LANG entries: adding a replacement beside the
    // inherited entry would give 2. LANGUAGE is not counted, because the pattern includes the
    // equals sign. An empty value prints as nothing, a missing one as "unset".
    Case const cases[] = {
        {"none: inherited as it is", {}, "LANG=de_DE.UTF-8\nGUT_TEST_KEPT=kept value\nGUT_TEST_ADDED=unset\n1\n"},
        {"replaces a variable, keeps the others",
         {"LANG=C"},
         "LANG=C\nGUT_TEST_KEPT=kept value\nGUT_TEST_ADDED=unset\n1\n"},
        {"adds a variable; the value may hold = and blanks",
         {"GUT_TEST_ADDED=a=b c"},
         "LANG=de_DE.UTF-8\nGUT_TEST_KEPT=kept value\nGUT_TEST_ADDED=a=b c\n1\n"},
        {"the later of two entries wins",
         {"LANG=C", "GUT_TEST_KEPT=", "LANG=POSIX"},
         "LANG=POSIX\nGUT_TEST_KEPT=\nGUT_TEST_ADDED=unset\n1\n"},
        {"a name is matched whole",
         {"LAN=x", "LANGUAGE=y"},
         "LANG=de_DE.UTF-8\nGUT_TEST_KEPT=kept value\nGUT_TEST_ADDED=unset\n1\n"},
    };
    for (Case const& c : cases) {
        Captured const r = Capture(c.environment);
        EXPECT_TRUE(r.answered) << c.what;
        EXPECT_TRUE(r.executed) << c.what;
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.output, c.output) << c.what;
    }
    // The process's own environment is left alone.
    EXPECT_STREQ(std::getenv("LANG"), "de_DE.UTF-8");
    EXPECT_EQ(std::getenv("GUT_TEST_ADDED"), nullptr);
}

TEST(OsProgramRunnerEnvironmentTest, TellsWhetherTheProgramWasExecuted)
{
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
    Captured missing;
    {
        // The inner scope ends this path before the fake below takes over the same name.
        testsupport::ScopedProgramPath path("sysctl", "/nonexistent/sysctl");
        missing = Capture({"LANG=C"});
    }
    // The capture itself succeeds even though nothing was executed; the failure shows in the flag,
    // the code and the error text.
    EXPECT_TRUE(missing.answered);
    EXPECT_FALSE(missing.executed);
    EXPECT_EQ(missing.code, 255);
    EXPECT_EQ(missing.error, "/nonexistent/sysctl failed to execute: No such file or directory\n");

    // This program runs and exits with 255 by itself, the code a failed start also gives, so only
    // the flag separates the two.
    testsupport::FakeProgram failing("sysctl", 255);
    Captured const ran = Capture({});
    EXPECT_TRUE(ran.executed);
    EXPECT_EQ(ran.code, 255);
}

TEST(OsProgramRunnerEnvironmentTest, EntryWithoutANameIsFatal)
{
    testsupport::FakeProgram fake("sysctl");
    // The first entry has no equals sign, the second has nothing before it.
    for (char const* entry : {"LANG", "=C"})
        EXPECT_DEATH(
            {
                testsupport::CaptureFatalErrors();
                Capture({entry});
            },
            "Verify: 'namedEntry' is FALSE")
            << entry;
    // The check comes before the start: neither entry led to a recorded call.
    EXPECT_TRUE(fake.Calls().empty());
}
