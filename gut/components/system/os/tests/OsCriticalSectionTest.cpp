#include "system/os/oscriticalsection.h"
#include "system/os/osinlinecriticalsection.h"

#include "testsupport/system/LockProbe.h"
#include "testsupport/system/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The tests take and give back the lock by hand, again while they hold it and
// from other threads, which is what they check: clang's analysis is off here.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

using Os::CriticalSection;
using testsupport::TryFromAnotherThread;

// The two recursive process-private locks behave alike.
template <class Lock>
class OsRecursiveLockTest : public ::testing::Test {};
using RecursiveLocks = ::testing::Types<CriticalSection, Os::InlineCriticalSection>;
TYPED_TEST_SUITE(OsRecursiveLockTest, RecursiveLocks);

TYPED_TEST(OsRecursiveLockTest, IsRecursiveForItsOwner)
{
    TypeParam lock;
    lock.Lock();
    lock.Lock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TYPED_TEST(OsRecursiveLockTest, TryLockByTheOwnerRaisesTheCount)
{
    TypeParam lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TYPED_TEST(OsRecursiveLockTest, KeyHoldsForItsScopeAlsoWhenAnExceptionPasses)
{
    TypeParam lock;
    try {
        Os::Key key(lock);
        EXPECT_FALSE(TryFromAnotherThread(lock));
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

// Threads that take the lock, and again inside, never meet in it.
TYPED_TEST(OsRecursiveLockTest, ThreadsTakeItOneAtATime)
{
    TypeParam lock;
    int inside = 0;
    int most = 0;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Os::Key outer(lock);
                Os::Key inner(lock);
                most = std::max(most, ++inside);
                ++total;
                --inside;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(total, 8000);
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TEST(OsInlineCriticalSectionTest, TheStandardGuardsTakeIt)
{
    Os::InlineCriticalSection lock;
    {
        std::lock_guard<Os::InlineCriticalSection> const hold(lock);
        std::lock_guard<Os::InlineCriticalSection> const again(lock);
        EXPECT_FALSE(TryFromAnotherThread(lock));
    }
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TEST(OsCriticalSectionTest, CopiesAreIndependentLocks)
{
    CriticalSection source;
    source.Lock();
    CriticalSection copy(source);
    EXPECT_TRUE(TryFromAnotherThread(copy));

    CriticalSection assigned;
    assigned.Lock();
    assigned = source;
    source.Unlock();
    // Assignment moved no lock state: `assigned` is still held, `source` free.
    EXPECT_TRUE(TryFromAnotherThread(source));
    EXPECT_FALSE(TryFromAnotherThread(assigned));
    assigned.Unlock();
}

TYPED_TEST(OsRecursiveLockTest, UnlockByAThreadThatDoesNotHoldItIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes the misuse on purpose: the thread sanitizer, which it
    // starts with, would report it beside the trap this test expects.
    char const* options = std::getenv("TSAN_OPTIONS");
    std::string const quiet = (options && *options ? std::string(options) + ":" : "") + "report_mutex_bugs=0";
    testsupport::ScopedEnv childOptions("TSAN_OPTIONS", quiet.c_str());
    EXPECT_EXIT(
        {
            TypeParam lock;
            lock.Lock();
            std::thread([&] { lock.Unlock(); }).join();
        },
        testing::KilledBySignal(SIGABRT), "");
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif
