#include "system/os/osprocessend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The ends run newest first and once each; an end registered while the
// ends run waits for the next call.
TEST(OsProcessEndTest, EndsRunNewestFirstOnceEachAndAnEndMadeMeanwhileWaitsItsTurn)
{
    std::vector<std::string> ran;
    Os::AtProcessEnd([&] { ran.push_back("first"); });
    Os::AtProcessEnd([&] {
        ran.push_back("second");
        Os::AtProcessEnd([&] { ran.push_back("made while ending"); });
    });
    Os::AtProcessEnd([&] { ran.push_back("third"); });
    Os::EndProcessComponents();
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first"}));
    Os::EndProcessComponents();
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first", "made while ending"}));
    Os::EndProcessComponents();
    EXPECT_EQ(ran.size(), 4u);
}

} // namespace
