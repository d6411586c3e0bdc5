#include "system/os/osthreadname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using Os::ThreadName;

TEST(OsThreadNameTest, NamesAndDecimalFallback)
{
    Os::ThreadId const id = 777;
    EXPECT_EQ(ThreadName::Get(id), L"777");
    EXPECT_EQ(ThreadName::Get(id), L"777");
    ThreadName::Set(id, L"Worker");
    EXPECT_EQ(ThreadName::Get(id), L"Worker");
    ThreadName::Set(id, L"");
    EXPECT_EQ(ThreadName::Get(id), L"Worker");
    ThreadName::Erase(id);
    EXPECT_EQ(ThreadName::Get(id), L"777");
    ThreadName::Erase(id);
}

TEST(OsThreadNameTest, IdsKeepAllSixtyFourBits)
{
    Os::ThreadId const high = 0x7f12'3456'7890ull;
    Os::ThreadId const low = 0x3456'7890ull;
    ThreadName::Set(high, L"High");
    EXPECT_EQ(ThreadName::Get(low), L"878082192");
    EXPECT_EQ(ThreadName::Get(high), L"High");
    ThreadName::Erase(high);
    ThreadName::Erase(low);
}

namespace {

// Runs from the exit handlers after the table is gone: registered before
// the table was first used, it runs after the table's destructor.
void AfterTheTable()
{
    ThreadName::Set(1, L"Late");
    ThreadName::Erase(1);
    _exit(ThreadName::Get(1).empty() ? 0 : 1);
}

} // namespace

TEST(OsThreadNameTest, CallsAfterTheTableIsDestroyedAreHarmless)
{
    // A fresh process, in which nothing has used the table yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(AfterTheTable);
            ThreadName::Get(1);
            std::exit(2);
        },
        testing::ExitedWithCode(0), "");
}
