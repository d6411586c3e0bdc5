#include "system/os/oscriticalsection.h"

#include "testsupport/system/LockProbe.h"
#include "testsupport/system/ScopedEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

// The tests take and give back the lock by hand, again while they hold it and
// from other threads, which is what they check: clang's analysis is off here.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

using Os::CriticalSection;
using testsupport::TryFromAnotherThread;

TEST(OsCriticalSectionTest, IsRecursiveForItsOwner)
{
    CriticalSection lock;
    lock.Lock();
    lock.Lock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TEST(OsCriticalSectionTest, TryLockByTheOwnerRaisesTheCount)
{
    CriticalSection lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    EXPECT_FALSE(TryFromAnotherThread(lock));
    lock.Unlock();
    EXPECT_TRUE(TryFromAnotherThread(lock));
}

TEST(OsCriticalSectionTest, KeyHoldsForItsScopeAlsoWhenAnExceptionPasses)
{
    CriticalSection lock;
    try {
        Os::Key key(lock);
        EXPECT_FALSE(TryFromAnotherThread(lock));
        throw 1;
    } catch (int) {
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

TEST(OsCriticalSectionTest, UnlockByAThreadThatDoesNotHoldItIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes the misuse on purpose: the thread sanitizer, which it
    // starts with, would report it beside the trap this test expects.
    char const* options = std::getenv("TSAN_OPTIONS");
    std::string const quiet = (options && *options ? std::string(options) + ":" : "") + "report_mutex_bugs=0";
    testsupport::ScopedEnv childOptions("TSAN_OPTIONS", quiet.c_str());
    EXPECT_EXIT(
        {
            CriticalSection lock;
            lock.Lock();
            std::thread([&] { lock.Unlock(); }).join();
        },
        testing::KilledBySignal(SIGABRT), "");
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif
