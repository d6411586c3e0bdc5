/*
 * Tests a recursive mutex, unnamed within one process and named across objects and processes.
 * Ownership belongs to a thread, so exclusion is probed from another thread or from a child
 * process, as the owner itself would simply lock again.
 */
#include "system/os/osmutex.h"

#include "testsupport/system/LockProbe.h"
#include "testsupport/system/UniqueName.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using Os::Mutex;
using testsupport::TryFromAnotherThread;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class NamedMutexTest : public testing::Test {
protected:
    // Mutex objects in a test body are locals, so they are gone before the name is removed here.
    ~NamedMutexTest() override { Mutex::Unlink(m_name.c_str()); }

    std::string const m_name = testsupport::UniqueName("gut_test_mutex");
};

} // namespace

TEST(OsMutexTest, StaysHeldUntilTheLastUnlock)
{
    Mutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.IsOwner());
    // Three acquisitions need three unlocks: other threads are still refused before each of them
    // and get in only after the last.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(TryFromAnotherThread(mutex)) << i;
        mutex.Unlock();
    }
    EXPECT_FALSE(mutex.IsOwner());
    EXPECT_TRUE(TryFromAnotherThread(mutex));
}

TEST(OsMutexTest, TimedLockGivesUpAfterTheLimit)
{
    Mutex mutex;
    Os::Key key(mutex);
    std::thread([&] {
        auto const start = Clock::now();
        EXPECT_FALSE(mutex.Lock(50));
        EXPECT_GE(Clock::now() - start, 50ms);
    }).join();
}

TEST(OsMutexTest, AWaiterGetsTheLockWhenItIsReleased)
{
    Mutex mutex;
    mutex.Lock();
    // The limit of 10000 ms is far above the 10 ms pause, so the release, not the timeout, decides
    // the result.
    std::thread waiter([&] {
        EXPECT_TRUE(mutex.Lock(10000));
        mutex.Unlock();
    });
    std::this_thread::sleep_for(10ms);
    mutex.Unlock();
    waiter.join();
}

TEST_F(NamedMutexTest, ObjectsOfOneNameExcludeEachOther)
{
    Mutex first(m_name.c_str());
    Mutex second(m_name.c_str());
    first.Lock();
    EXPECT_FALSE(TryFromAnotherThread(second));
    first.Unlock();
    EXPECT_TRUE(TryFromAnotherThread(second));
}

TEST_F(NamedMutexTest, ExcludesAnotherProcess)
{
    Mutex mutex(m_name.c_str());
    mutex.Lock();
    // The statement runs in a child process, which reports through its exit code: here 0 means
    // refused, below 0 means acquired.
    EXPECT_EXIT(_exit(Mutex(m_name.c_str()).TryLock() ? 1 : 0), testing::ExitedWithCode(0), "");
    mutex.Unlock();
    EXPECT_EXIT(_exit(Mutex(m_name.c_str()).TryLock() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(NamedMutexTest, ALockHeldByAProcessThatDiedIsTakenOver)
{
    Mutex mutex(m_name.c_str());
    EXPECT_EXIT(
        {
            Mutex held(m_name.c_str());
            held.Lock();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(mutex.Lock(5000));
    mutex.Unlock();
    // Locking once more shows that the mutex stays usable after the takeover.
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}
