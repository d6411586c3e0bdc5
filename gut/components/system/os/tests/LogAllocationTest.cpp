#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

GUT_TESTSUPPORT_COUNTING_NEW

namespace {

using Os::Log::Context;

TEST(LogAllocationTest, ADisabledCallAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    Context root("AllocationRoot", Os::Log::AllButDebug);
    Context leaf("Leaf", root, Os::Log::All);
    qor::string<char> const long_text(100, 'x');

    testsupport::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
        OS_LOG(leaf, Os::Log::Debug, "value " << i << " " << long_text.c_str());
    EXPECT_EQ(counter.Count(), 0u);
}

TEST(LogAllocationTest, TheCounterSeesAnEnabledLine)
{
    // Guards the test above against a counter that counts nothing.
    Context root("AllocationEnabledRoot", Os::Log::All);
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
    testsupport::AllocationCounter counter;
    OS_LOG(root, Os::Log::Information, "enabled");
    EXPECT_GT(counter.Count(), 0u);
}

} // namespace
