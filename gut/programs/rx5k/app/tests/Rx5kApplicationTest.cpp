// The application object in this test program: the local messages that
// concern the node as a whole.
#include "programs/rx5k/app/Rx5kApplication.h"

#include "programs/rx5k/services/EngineServices.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one call to the processMscCommand service was given, with the item kept as its raw number.
struct MscCall {
    unsigned int command;
    std::uint32_t item;
    decimal value;
};

// At namespace scope because the service takes a plain function, which cannot carry a pointer to
// the fixture.
std::vector<MscCall> s_calls;

void RecordMsc(unsigned int command, Lumadex::ShowItemId item, decimal value)
{
    s_calls.push_back({command, item.Value(), value});
}

// Gives each test one real application at most, and undoes the service table and the application
// afterwards.
class Rx5kApplicationTest : public ::testing::Test {
protected:
    Rx5kApplicationTest() { s_calls.clear(); }
    ~Rx5kApplicationTest() override
    {
        // A fresh table drops RecordMsc, so that no later test records into s_calls.
        GetEngineServices() = EngineServices();
        // A test that never called Make has no application to destroy. The hooks and the sandbox
        // are members, so they outlast this body and are still in place while the application
        // goes.
        if (GutApplication::Get())
            GutApplication::Destroy();
    }
    // The arguments live in a member so that the argv pointers stay valid as long as the fixture.
    // The closing null is not counted: no extra arguments give a count of 1.
    Rx5kApplication& Make(std::vector<char const*> arguments)
    {
        m_arguments = {"rx5k"};
        m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
        m_arguments.push_back(nullptr);
        return *new Rx5kApplication(static_cast<int>(m_arguments.size() - 1), const_cast<char**>(m_arguments.data()));
    }

    testsupport::SavedFeedbackHooks const m_hooks;
    testsupport::ApplicationSandbox const m_sandbox;
    std::vector<char const*> m_arguments;
};

TEST_F(Rx5kApplicationTest, ShowControlCommandsReachTheirCuelistOrSceneWithTheirCue)
{
    Rx5kApplication& application = Make({});
    GetEngineServices().processMscCommand = &RecordMsc;
    // Command 3 for item 7, cue 5.0 (the decimal's whole part in the high half).
    EXPECT_TRUE(application.HandleMessage(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00030007, 0x00050000)));
    // 0x0001FFFF splits into command 1 and item 0xFFFF, which in array 5 becomes 0x5FFFF. The cue
    // 0x00020019 has 2 above 0x19, which is 25.
    EXPECT_TRUE(application.HandleMessage(Gut::Message(Gut::MID_PROCESS_MSC_SCENE_COMMAND, 0x0001FFFF, 0x00020019)));
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].command, 3u);
    EXPECT_EQ(s_calls[0].item, 0x20007u);
    EXPECT_EQ(s_calls[0].value.whole, 5);
    EXPECT_EQ(s_calls[0].value.fraction, 0);
    EXPECT_EQ(s_calls[1].command, 1u);
    EXPECT_EQ(s_calls[1].item, 0x5FFFFu) << "no scene item";
    EXPECT_EQ(s_calls[1].value.whole, 2);
    EXPECT_EQ(s_calls[1].value.fraction, 25);
}

TEST_F(Rx5kApplicationTest, AHardResetOfANodeNoConsoleLaunchedQuitsWithZero)
{
    // Checked first, because without the variable the hard reset below could restart the machine
    // running the tests.
    ASSERT_TRUE(std::getenv("GUT_NO_REBOOT")) << "the test main keeps the machine up";
    Rx5kApplication& application = Make({"-netnum=4"});
    EXPECT_FALSE(application.IsLaunchedByConsole());
    // Posted before Run, so the request is already waiting when the loop starts and the test needs
    // no second thread.
    ASSERT_TRUE(application.Post(Gut::Message(Gut::MID_HARD_RESET_NODE, 0, 0), Self));
    EXPECT_EQ(application.Run(), 0);
}

TEST_F(Rx5kApplicationTest, AnotherProgramsQueryIsAnsweredAndTheUsageStartsWithTheNodesOwnText)
{
    Rx5kApplication& application = Make({});
    std::wstring const help = application.GetUseageHelp();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(help.rfind(Rx5kApplication::UsageText, 0), 0u);
    EXPECT_NE(help.find(L"  -visible            show the GUI window\n"), std::wstring::npos);
    EXPECT_TRUE(application.HandleMessage(Gut::Message(Gut::MID_SYSTEM_EVENT, (3u << 16) | 5u, 0)))
        << "event 5 is answered, not passed on";
}

} // namespace
