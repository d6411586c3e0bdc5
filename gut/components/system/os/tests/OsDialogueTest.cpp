/*
 * Checks how Default_Dialogue runs an external dialogue program: the arguments it builds, the
 * button and flag it reads back, and what it returns when nothing can be read back. A FakeProgram
 * takes the program's place by name, so it has to exist before the call and stay alive while its
 * recorded calls are read. Ask shortens the calls that need two buttons at most.
 */
#include "system/os/osfeedback.h"

#include "system/os/osprogramrunner.h"
#include "system/qorlib/globals.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FeedbackHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using testing::ElementsAre;

namespace {

int Ask(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int def, int esc, wchar_t const* b0,
        wchar_t const* b1, bool askAgain, bool* answer)
{
    return Default_Dialogue(message, caption, icon, def, esc, b0, b1, nullptr, nullptr, askAgain, answer, nullptr);
}

TEST(OsDialogueTest, ArgumentLineAndAnswer)
{
    // The exit status carries both results: 9 comes back as button 1 with the flag set to true.
    testsupport::FakeProgram dialogue("dialogue", 8 | 1);
    bool answer = false;
    EXPECT_EQ(Ask(L"Save?", L"Show", Os::IconError, 0, 1, L"Yes", L"No", true, &answer), 1);
    EXPECT_TRUE(answer);
    EXPECT_EQ(Default_Dialogue(L"a \"quoted\" C:\\path\\", nullptr, Os::IconAlert, -1, 2, L"OK", nullptr, nullptr,
                               L"last", false, &answer, nullptr),
              1);
    auto const calls = dialogue.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].arguments, ElementsAre("-icon=3", "-default=0", "-escape=1", "-message=Save?", "-caption=Show",
                                                "-button0=Yes", "-button1=No", "-dontask"));
    // Null texts yield no argument, and a later button keeps its own index: button0 is followed by
    // button3.
    EXPECT_THAT(calls[1].arguments, ElementsAre("-icon=1", "-default=-1", "-escape=2",
                                                "-message=a \"quoted\" C:\\path\\", "-button0=OK", "-button3=last"));
}

TEST(OsDialogueTest, WithoutButtonsTheProgramIsLeftRunning)
{
    // Status 5 must not show up as the result: without buttons the default 3 is returned before
    // the half second of sleep is over.
    testsupport::FakeProgram dialogue("dialogue", 5, "sleep 0.5");
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(L"Saved", L"Show", Os::IconAlert, 3, 1, nullptr, nullptr, false, nullptr), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    for (int i = 0; i < 500 && dialogue.Calls().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(dialogue.Calls().size(), 1u);
    int const pid = dialogue.Calls()[0].pid;
    // Collected once it ends: no zombie stays behind.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // Signal 0 only probes, and a zombie still answers it, so ESRCH comes once the child has
        // been reaped.
        gone = kill(pid, 0) != 0 && errno == ESRCH;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(OsDialogueTest, WithoutTheProgramALineOfTextAndTheEscapeButton)
{
    {
        testsupport::ScopedProgramPath missing("dialogue", "/nonexistent/dialogue");
        testsupport::DebugOutputCapture output;
        EXPECT_EQ(Ask(L"Save?", L"Show", Os::IconError, 0, 1, L"Yes", L"No", false, nullptr), 1);
        EXPECT_EQ(output.Text(), L"Show: Save?\n");
    }

    // The shell kills itself, so there is no exit status to take a button from and the escape
    // button 2 is the result.
    testsupport::FakeProgram killed("dialogue", 0, "kill -9 $$");
    EXPECT_EQ(Ask(L"Save?", L"Show", Os::IconError, 0, 2, L"Yes", L"No", false, nullptr), 2);
}

} // namespace
