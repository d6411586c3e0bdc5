#include "system/os/osprocessend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The ends run newest first and once each; an end registered while the
// ends run waits for the next call.
TEST(OsProcessEndTest, EndsRunNewestFirstOnceEachAndAnEndMadeMeanwhileWaitsItsTurn)
{
    std::vector<std::string_view> ran;
    Os::AtProcessEnd([&] { ran.push_back("first"); });
    Os::AtProcessEnd([&] {
        ran.push_back("second");
        Os::AtProcessEnd([&] { ran.push_back("made while ending"); });
    });
    Os::AtProcessEnd([&] { ran.push_back("third"); });
    Os::EndProcessComponents();
    EXPECT_EQ(ran, (std::vector<std::string_view>{"third", "second", "first"}));
    Os::EndProcessComponents();
    EXPECT_EQ(ran, (std::vector<std::string_view>{"third", "second", "first", "made while ending"}));
    Os::EndProcessComponents();
    EXPECT_EQ(ran.size(), 4u);
}

// Made after the end below was registered, as Qt makes statics on a
// component's threads after the component: the exit destroys it first.
struct MadeLater {
    bool alive = true;
    ~MadeLater() { alive = false; }
};

MadeLater& Later()
{
    static MadeLater later;
    return later;
}

// A program that keeps its Qt core to the exit and calls no end.
void ExitWithoutEnding()
{
    Os::AtProcessEnd(
        [] { std::fputs(Later().alive ? "ended before the statics\n" : "ended after the statics\n", stderr); });
    Later();
    std::exit(0);
}

TEST(OsProcessEndDeathTest, TheMainThreadsExitEndsTheComponentsBeforeAnyStaticGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithoutEnding(), ::testing::ExitedWithCode(0), "ended before the statics");
}

} // namespace
