#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// A peer may send a deep tree of long names: applying it holds one full name
// at a time, not one per level, and still reaches the deepest context.
TEST(LogAllocationTest, ADeepTreeIsAppliedInTheSpaceOfItsLongestName)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    constexpr int levels = 100;
    std::size_t const nameLength = 1000;
    std::vector<std::unique_ptr<Context>> contexts;
    Os::Log::Manager::ContextTree tree;
    Os::Log::Manager::ContextTree* node = &tree;
    for (int i = 0; i < levels; ++i) {
        qor::string<char> const name(nameLength, static_cast<char>('a' + i % 26));
        contexts.push_back(i == 0 ? std::make_unique<Context>(name, Os::Log::All)
                                  : std::make_unique<Context>(name, *contexts.back(), Os::Log::All));
        node = &(*node)[name];
        *node = Os::Log::Critical;
    }
    std::size_t const longest = levels * (nameLength + 1);

    testsupport::AllocationCounter counter;
    Os::Log::Manager::Get()->SetContextTree(tree);
    // A name per level would hold about levels / 2 times the longest.
    EXPECT_LT(counter.PeakBytes(), 4 * longest);
    EXPECT_EQ(contexts.back()->GetMask(), Os::Log::Critical);
    EXPECT_EQ(contexts.front()->GetMask(), Os::Log::Critical);
    // Children go before their parents.
    while (!contexts.empty())
        contexts.pop_back();
}

} // namespace
