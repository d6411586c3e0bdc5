/*
 * Tests the error reports, assert question, debug output and memory fill pattern of the globals.
 * The hooks, string table and counters involved are process-wide, so the fixture saves and
 * restores the hooks and the table, and tests install recording functions whose results land in
 * namespace-scope variables. Reports that end the process run in a death test's child, where
 * standard error is the only text the parent can match. Application name, message pump and hooks
 * are set up per test, since the output depends on them.
 */
#include "system/qorlib/globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "system/os/osfeedback.h"
#include "system/os/ospseudoblock.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TestApplication.h"

namespace {

// Converts one character at a time, so the text can be used with narrow string searches and
// regular expressions.
std::string Narrow(std::wstring const& w)
{
    std::string s;
    for (wchar_t c : w)
        s.push_back(qor::to_narrow(c));
    return s;
}

// Collects the debug output and puts the hooks and the string table back
// afterwards.
class GlobalsTest : public ::testing::Test {
protected:
    GlobalsTest() : m_table(_string_table), m_tableSize(_string_table_size) {}
    ~GlobalsTest() override
    {
        // A test may have pointed the table at a local array, which is gone by now; leaving the
        // pointer in place would make the next message lookup read dead storage.
        _string_table = m_table;
        _string_table_size = m_tableSize;
    }

    std::wstring Captured() const { return m_output.Text(); }

    // Declared before m_output so that the hooks are saved before the capture begins. Destruction
    // runs in reverse order: the capture ends first, then the saved hooks go.
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::DebugOutputCapture m_output;

private:
    wchar_t const* const* m_table;
    unsigned m_tableSize;
};

TEST_F(GlobalsTest, ErrorMessageHoldsLocationTextAndVersion)
{
    qor::gtext message = GenerateErrorMessage("Verify: 'x' is FALSE", 42, "qorlib/a.cpp (Nov  3 2017) ");
    std::string text = Narrow(message.c_str());
    // A find result of 0 means the message starts with this text. No application exists here, so
    // the process and thread names are empty, which explains the two spaces after "for".
    EXPECT_EQ(text.find("Error at line 42 of qorlib/a.cpp (Nov  3 2017) :\nVerify: 'x' is FALSE\n"
                        "Software version v3.7.1 (b 1546)\n\nStack trace for  process, thread "),
              0u)
        << text;
    // The stack trace is taken inside the generating function, so that function's own name appears
    // in it.
    EXPECT_NE(text.find("GenerateErrorMessage"), std::string::npos) << text;
    // Generating the message also sends it to the debug output, with the same text.
    EXPECT_EQ(Captured(), message.c_str());
}

TEST_F(GlobalsTest, ErrorMessageNamesTheApplication)
{
    testsupport::TestApplication app(L"tester");
    qor::gtext message = GenerateErrorMessage("t", 1, "f");
    std::string expected =
        "Stack trace for tester process, thread " + Narrow(Os::Thread::GetName(Os::Thread::GetId())) + ":\n";
    EXPECT_NE(Narrow(message.c_str()).find(expected), std::string::npos) << Narrow(message.c_str());
}

TEST_F(GlobalsTest, ErrorMessageWithoutPlaceholderForTheVersion)
{
    std::array<wchar_t const*, 400> table{};
    // Entry 320 is the format of the report: %1 takes the line, %2 the file and %3 the text.
    // Without a %4 the version has no place to go and is left out.
    table[320] = L"<%1|%2|%3>";
    _string_table = table.data();
    _string_table_size = table.size();
    std::string text = Narrow(GenerateErrorMessage("expr", 7, "file").c_str());
    EXPECT_EQ(text.find("<7|file|expr>\n\nStack trace for "), 0u) << text;
    EXPECT_EQ(text.find("v3.7.1"), std::string::npos);

    // A null entry counts as empty text; the stack trace still follows.
    table[320] = nullptr;
    text = Narrow(GenerateErrorMessage("expr", 7, "file").c_str());
    EXPECT_EQ(text.find("\n\nStack trace for "), 0u) << text;
}

struct AlertCall {
    std::wstring message;
    std::wstring caption;
    unsigned* word;
};
// The hook lambda captures nothing, so its records must live outside the test, which clears them
// before use.
std::vector<AlertCall> alerts;

TEST_F(GlobalsTest, InternalErrorAlertsAndReturns)
{
    alerts.clear();
    Os::Alert = [](wchar_t const* message, wchar_t const* caption, unsigned* word) {
        alerts.push_back({message, caption, word});
    };
    // The counter runs on for the whole process, so only its increase can be checked.
    int before = dtools_internal_errors;
    _InternalError("broken", 9, "x.cpp");
    EXPECT_EQ(dtools_internal_errors, before + 1);
    EXPECT_EQ(Captured(), L"Error at line 9 of x.cpp:\nbroken\nSoftware version %4");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, L"Error at line 9 of x.cpp:\nbroken\nSoftware version % ");
    EXPECT_EQ(alerts[0].caption, L"Internal Error");
    EXPECT_EQ(alerts[0].word, nullptr);
}

// Holds copies of the strings the dialogue hook was given, plus whether a pseudo-blocking wait was
// active during the call, a state that is over once the assert returns.
struct DialogueCall {
    std::wstring caption;
    int icon, defaultButton, escapeButton;
    std::wstring b0, b1, b2;
    bool b3null;
    bool askAgain;
    bool waiting;
};
std::vector<DialogueCall> dialogues;
// The button number RecordDialogue returns: 0 is Abort, 1 is Retry.
int dialogueAnswer = 0;

int RecordDialogue(wchar_t const*, wchar_t const* caption, Os::Icon icon, int def, int esc, wchar_t const* b0,
                   wchar_t const* b1, wchar_t const* b2, wchar_t const* b3, bool askAgain, bool*, void*)
{
    // The first three labels become strings and so must not be null; the fourth is only compared
    // with null.
    dialogues.push_back(
        {caption, icon, def, esc, b0, b1, b2, b3 == nullptr, askAgain, Os::PseudoBlockWait::IsActive()});
    return dialogueAnswer;
}

// Stands in for the application's message pump.
class IdlePump : public Os::PseudoBlockEvent::Handler {
public:
    void PseudoBlockProcess(unsigned int) override {}
    void PseudoBlockWakeup() override {}
    void PseudoBlockExit() override { ++exits; }
    int exits = 0;
};

TEST_F(GlobalsTest, AssertQuestionContinuesUnlessAbortIsChosen)
{
    IdlePump pump;
    Os::PseudoBlockEvent::RegisterHandler(pump);
    Os::Dialogue = RecordDialogue;
    struct Case {
        int answer;
        char const* line;
    };
    // Only 0 aborts. Retry reports "Debug", and a value that matches no button, such as -1, is
    // treated like Ignore. The answer 0 ends the process and is left to the death test below.
    Case const cases[] = {{1, "Debug was chosen\n"}, {2, "Ignore was chosen\n"}, {-1, "Ignore was chosen\n"}};
    for (Case const& c : cases) {
        dialogues.clear();
        dialogueAnswer = c.answer;
        testing::internal::CaptureStdout();
        _AssertError("cond", 3, "y.cpp");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        ASSERT_EQ(dialogues.size(), 1u);
        DialogueCall const& d = dialogues[0];
        EXPECT_EQ(d.caption, L"Assert Failed");
        EXPECT_EQ(d.icon, 3);
        EXPECT_EQ(d.defaultButton, 0);
        EXPECT_EQ(d.escapeButton, 0);
        EXPECT_EQ(d.b0, L"Abort?");
        EXPECT_EQ(d.b1, L"Retry?");
        EXPECT_EQ(d.b2, L"Ignore?");
        EXPECT_TRUE(d.b3null);
        EXPECT_FALSE(d.askAgain);
        EXPECT_TRUE(d.waiting) << "the question is asked inside a pseudo-blocking wait";
    }
    EXPECT_FALSE(Os::PseudoBlockWait::IsActive());
    // One exit for each of the three cases: every wait that was begun has also ended.
    EXPECT_EQ(pump.exits, 3);
    // The pump is a local object, so the handler must be removed before it goes out of scope; the
    // next test also requires that none is registered.
    Os::PseudoBlockEvent::UnregisterHandler();
}

// Without a pump there are no messages to hold back: the question is asked
// without a wait, and Retry returns normally.
TEST_F(GlobalsTest, AssertQuestionWithoutAPump)
{
    ASSERT_EQ(Os::PseudoBlockEvent::GetHandler(), nullptr);
    Os::Dialogue = RecordDialogue;
    dialogues.clear();
    dialogueAnswer = 1;
    testing::internal::CaptureStdout();
    _AssertError("cond", 3, "y.cpp");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Debug was chosen\n");
    ASSERT_EQ(dialogues.size(), 1u);
    EXPECT_FALSE(dialogues[0].waiting);
}

TEST_F(GlobalsTest, DebugOutLines)
{
    _DebugOut(L"x");
    // Without an application the names are missing and only a number and a space stand in the
    // brackets.
    EXPECT_TRUE(std::regex_match(Narrow(Captured()), std::regex(R"(\[\d+ \] x)"))) << Narrow(Captured());

    m_output.Clear();
    _DebugOut("\xE9", 12, "dir/sub/file.cpp");
    ASSERT_FALSE(Captured().empty());
    // The byte 0xE9 is 233, or 233 - 256 = -23 as a signed char, and widening keeps the sign.
    // Narrowing it again gives back the same byte for the match below.
    EXPECT_EQ(static_cast<int32_t>(Captured().back()), -23);
    EXPECT_TRUE(std::regex_match(Narrow(Captured()), std::regex("\\[\\d+  file.cpp:12\\] \xE9"))) << Narrow(Captured());

    m_output.Clear();
    _DebugOut("m", 0, "file.cpp");
    EXPECT_TRUE(std::regex_match(Narrow(Captured()), std::regex(R"(\[\d+  file.cpp\] m)"))) << Narrow(Captured());

    testsupport::TestApplication app(L"app");
    m_output.Clear();
    _DebugOut(L"msg", 5, "/a/b.cpp");
    std::string thread = Narrow(Os::Thread::GetName(Os::Thread::GetId()));
    EXPECT_TRUE(std::regex_match(Narrow(Captured()), std::regex("\\[\\d+ app " + thread + " b.cpp:5\\] msg")))
        << Narrow(Captured());
}

TEST_F(GlobalsTest, DebugPrintLeadsWithTheProcessId)
{
    _DebugPrint("%s=%d", "n", 5);
    EXPECT_EQ(Narrow(Captured()), std::to_string(getpid()) + "] n=5");

    m_output.Clear();
    std::string longer(9000, 'x');
    _DebugPrint("%s", longer.c_str());
    // The output is cut at 8191 characters, and the process id in front counts toward them, so
    // fewer than 8191 of the 9000 x remain.
    EXPECT_EQ(Captured().size(), 8191u);
    EXPECT_EQ(_DebugRead(), 0);
}

TEST_F(GlobalsTest, StandardPrinterTakesOverWhenTheRoutineDeclines)
{
    static std::wstring declined;
    _dtools_out = [](wchar_t const* text) {
        declined += text;
        // Returning false declines the text, which makes the standard printer write the same text
        // to standard output.
        return false;
    };
    testing::internal::CaptureStdout();
    _DebugOut(L"twice");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, Narrow(declined));
    EXPECT_NE(printed.find("] twice"), std::string::npos);

    // Characters the locale cannot show still let the rest through.
    testing::internal::CaptureStdout();
    wchar_t const odd[] = {L'a', 0x263A, L'b', 0};
    _dtools_standard_out(odd);
    std::string out = testing::internal::GetCapturedStdout();
    // How the middle character comes out depends on the locale, so only its neighbours are
    // checked.
    EXPECT_EQ(out.front(), 'a');
    EXPECT_EQ(out.back(), 'b');
}

TEST(DeadbeefTest, PatternFollowsTheAddress)
{
    alignas(8) unsigned char buffer[16] = {};
    // The pattern is tied to addresses divisible by 4, not to the start of the range. Starting two
    // bytes past such an address, the fill begins with the upper half of 0xDEADBEEF in
    // little-endian order, AD DE, and continues with EF BE. The returned pointer is the end of the
    // filled range.
    unsigned char* p = buffer + 2;
    EXPECT_EQ(deadbeef(p, 8), p + 8);
    unsigned char const expected[] = {0xAD, 0xDE, 0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE};
    EXPECT_EQ(std::memcmp(p, expected, 8), 0);
    // The bytes before and after the range must stay untouched.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[10], 0);
    EXPECT_TRUE(isdeadbeef(p, 8));
    // Flips one bit in each byte in turn, so a check that skipped a position would be noticed.
    for (unsigned i = 0; i < 8; ++i) {
        unsigned char saved = p[i];
        p[i] ^= 1;
        EXPECT_FALSE(isdeadbeef(p, 8)) << i;
        p[i] = saved;
    }

    uint32_t words[4];
    deadbeef(words, sizeof words);
    for (uint32_t w : words)
        EXPECT_EQ(w, 0xDEADBEEFu);
    // An empty range matches whatever the memory holds; buffer[0] is 0 here.
    EXPECT_TRUE(isdeadbeef(buffer, 0));
}

// The fatal message and the error hook's arguments go to standard error in
// the dying child, where the death test reads them.
int ErrorToStderr(wchar_t const* message, wchar_t const* caption)
{
    std::fprintf(stderr, "hook caption=[%s] waiting=%d\n", Narrow(caption ? caption : L"").c_str(),
                 Os::PseudoBlockWait::IsActive() ? 1 : 0);
    (void)message;
    return 0;
}

TEST(GlobalsDeathTest, TrapAndVerifyAreFatal)
{
    int x = 1;
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            Trap(x == 1);
        },
        testing::KilledBySignal(SIGABRT), "Trap: 'x == 1' is TRUE");
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            Verify(x == 2);
        },
        testing::KilledBySignal(SIGABRT), "Verify: 'x == 2' is FALSE");
    // The hook is set after CaptureFatalErrors so that it is the one in force. The pattern covers
    // the compile date, whose day may be padded with a space, and shows that the hook runs inside
    // a pseudo-blocking wait.
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            Os::Error = ErrorToStderr;
            Trap(x);
        },
        testing::KilledBySignal(SIGABRT),
        "Error at line [0-9]+ of gut/components/system/qorlib/tests/GlobalsTest.cpp \\([A-Z][a-z][a-z] [ 0-9][0-9] "
        "[0-9]{4}\\) :\nTrap: 'x' is TRUE\nSoftware version v3.7.1 \\(b 1546\\)\n\nStack trace for  process, thread "
        ".*hook caption=\\[Fatal Error\\] waiting=1");
}

TEST(InvariantCheckTest, PassingChecksEvaluateTheirExpressionOnce)
{
    // Verify passes on true and Trap on false. The second expression makes calls 2, and 2 == 5 is
    // false, so neither reports; a macro that evaluated its argument twice would leave a higher
    // count.
    int calls = 0;
    Verify(++calls == 1);
    EXPECT_EQ(calls, 1);
    Trap(++calls == 5);
    EXPECT_EQ(calls, 2);
}

TEST(GlobalsDeathTest, AbortAnswerAndBoostAssertionsAreFatal)
{
    // The chosen answer is printed to standard output, but a death test matches standard error, so
    // the child first redirects descriptor 1 to 2.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            testsupport::CaptureFatalErrors();
            Os::Dialogue = RecordDialogue;
            dialogueAnswer = 0;
            _AssertError("cond", 1, "f");
        },
        testing::KilledBySignal(SIGABRT), "Abort was chosen\n");
    // Boost calls this function when its assertion handler is enabled; the expression, file and
    // line end up in the ordinary fatal report.
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            boost::assertion_failed("n > 0", "void f()", "lib.hpp", 77);
        },
        testing::KilledBySignal(SIGABRT), "Error at line 77 of lib.hpp:\nn > 0\n");
}

} // namespace
