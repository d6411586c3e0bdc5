/*
 * Checks the default feedback functions: how errors and alerts become questions for the dialogue,
 * and what is written to the debug output when no dialogue answers. Tests that need the questions
 * assign Ask to Os::Dialogue; it records its arguments in questions and takes its results from
 * answers, front first. Both are globals shared by the tests, so SetUp empties them. The remaining
 * tests leave the hooks alone and read the captured output or the hooks themselves.
 */
#include "system/os/osfeedback.h"
#include "system/os/osplatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/qorlib/globals.h"
#include "testsupport/system/FeedbackHooks.h"

namespace {

// One recorded call of the dialogue, with a null text stored as <null> and the four buttons in
// order.
struct Question {
    std::wstring message, caption;
    int icon, def, esc;
    std::vector<std::wstring> buttons;
};
std::vector<Question> questions;
std::vector<int> answers;

std::wstring Or(wchar_t const* s, wchar_t const* none = L"<null>")
{
    return s ? s : none;
}

// Assigned to a function pointer hook, so it is a plain function and keeps its state in globals.
// With no answers left it returns 0; a detailed error with details would then alternate without
// end, so its list has to finish with another value.
int Ask(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int def, int esc, wchar_t const* b0,
        wchar_t const* b1, wchar_t const* b2, wchar_t const* b3, bool, bool*, void*)
{
    questions.push_back({Or(message), Or(caption), icon, def, esc, {Or(b0), Or(b1), Or(b2), Or(b3)}});
    int answer = answers.empty() ? 0 : answers.front();
    if (!answers.empty())
        answers.erase(answers.begin());
    return answer;
}

class OsFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        questions.clear();
        answers.clear();
    }

    std::wstring Output() const { return m_output.Text(); }

    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::DebugOutputCapture m_output;
};

TEST_F(OsFeedbackTest, HooksStartAtTheirDefaults)
{
    EXPECT_EQ(Os::Info, &Default_Info);
    EXPECT_EQ(Os::Alert, &Default_Alert);
    EXPECT_EQ(Os::Error, &Default_Error);
    EXPECT_EQ(Os::CriticalError, &Default_Stop);
    EXPECT_EQ(Os::DetailedError, &Default_DetailedError);
    EXPECT_EQ(Os::Dialogue, &Default_Dialogue);
    EXPECT_EQ(Os::Progress, &Default_Progress);
}

TEST_F(OsFeedbackTest, ErrorsAndAlertsAskTheDialogue)
{
    Os::Dialogue = Ask;
    answers = {0, 0, 0};
    EXPECT_EQ(Default_Error(L"m", L"c"), 0);
    EXPECT_EQ(Default_Stop(L"s", L"c2"), 0);
    Default_Alert(L"a", L"c3", nullptr);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].message, L"m");
    EXPECT_EQ(questions[0].icon, 3);
    EXPECT_EQ(questions[0].buttons, (std::vector<std::wstring>{L"OK", L"<null>", L"<null>", L"<null>"}));
    EXPECT_EQ(questions[1].caption, L"c2");
    EXPECT_EQ(questions[1].icon, 3);
    EXPECT_EQ(questions[2].icon, 1);
    // No button at all: the dialogue does not wait for an answer in that case, while an error with
    // its OK button does.
    EXPECT_EQ(questions[2].buttons, (std::vector<std::wstring>(4, L"<null>")));
}

TEST_F(OsFeedbackTest, AMissingCaptionIsTheProductName)
{
    Os::Dialogue = Ask;
    answers = {0, 0};
    Default_Error(L"m", nullptr);
    Default_Alert(L"a", nullptr, nullptr);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].caption, Os::Platform().GetProductName());
    EXPECT_EQ(questions[1].caption, Os::Platform().GetProductName());
}

TEST_F(OsFeedbackTest, DetailedErrorAlternatesUntilAnotherButton)
{
    Os::Dialogue = Ask;
    // Traced: 0 on Details shows msg and more with Back, 0 on Back returns to msg alone, and 1 on
    // OK ends the loop and is the result.
    answers = {0, 0, 1};
    EXPECT_EQ(Default_DetailedError(L"msg", L"more", L"cap"), 1);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].message, L"msg");
    EXPECT_EQ(questions[0].buttons[0], L"Details");
    EXPECT_EQ(questions[0].buttons[1], L"OK");
    EXPECT_EQ(questions[0].def, 1);
    EXPECT_EQ(questions[0].esc, 1);
    EXPECT_EQ(questions[1].message, L"msg\n\nmore");
    EXPECT_EQ(questions[1].buttons[0], L"Back");
    EXPECT_EQ(questions[2].message, L"msg");

    questions.clear();
    // Without details there is nothing to alternate with: a single OK button, whose 0 ends the
    // call at once.
    answers = {0};
    EXPECT_EQ(Default_DetailedError(L"only", nullptr, L"cap"), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].buttons[0], L"OK");
}

TEST_F(OsFeedbackTest, DefaultDialogueFallsBackToALineOfText)
{
    bool answer = true;
    // The result is the escape button 1, not the default 0.
    EXPECT_EQ(Default_Dialogue(L"Save?", L"Show", Os::IconError, 0, 1, L"Yes", L"No", nullptr, nullptr, true, &answer,
                               nullptr),
              1);
    EXPECT_EQ(Output(), L"Show: Save?\n");

    m_output.Clear();
    Simple_Error(L"no caption", nullptr);
    EXPECT_EQ(Output(), Os::Platform().GetProductName() + L": no caption\n");
}

TEST_F(OsFeedbackTest, ProgressAndInfoWriteToTheDebugOutput)
{
    EXPECT_EQ(Default_Progress(0, 10, L"t", 0, L"Copying", true), 1u);
    EXPECT_EQ(Default_Progress(5, 10, L"t", 1, nullptr, true), 1u);
    EXPECT_EQ(Default_Progress(10, 10, L"t", 1, nullptr, true), 1u);
    // Three calls give the heading, two dots and one line break; the text t is not written.
    EXPECT_EQ(Output(), L"Copying..\n");
    EXPECT_EQ(NoProgress(0, 1, nullptr, 0, nullptr, false), 1u);

    m_output.Clear();
    Default_Info(L"hello", nullptr);
    EXPECT_NE(Output().find(L"] hello"), std::wstring::npos);
}

} // namespace
