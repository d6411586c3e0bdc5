/*
 * Exercises Os::Semaphore through its blocking, timed and non-blocking takes. The first tests pass
 * a null name and stay inside one process; the later ones give a name, so that several objects or
 * a forked child work on one count. Timed waits are checked from both sides: the lower bound is
 * the exact timeout, while the upper bound leaves ample room for a slow scheduler.
 */
#include "system/os/ossemaphore.h"

#include "testsupport/system/UniqueName.h"

#include <gtest/gtest.h>

#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using Os::Semaphore;
using namespace std::chrono_literals;
using OsSemaphoreClock = std::chrono::steady_clock;

namespace {

// A name no other test or process uses, removed again at the end.
class SemaphoreName {
public:
    // Tests declare this before their semaphores, so it is destroyed after them. Unlinking removes
    // only the name; a semaphore still open stays usable.
    ~SemaphoreName() { sem_unlink(m_name.c_str()); }
    char const* c_str() const { return m_name.c_str(); }

private:
    std::string const m_name = testsupport::UniqueName("/gut_test_sem");
};

} // namespace

TEST(OsSemaphoreTest, CountsItsUnits)
{
    Semaphore semaphore(2, nullptr);
    EXPECT_TRUE(semaphore.TryLock());
    EXPECT_TRUE(semaphore.TryLock());
    EXPECT_FALSE(semaphore.TryLock());
    semaphore.Unlock();
    // A zero timeout still takes a unit that is there, here the one Unlock just gave back.
    EXPECT_TRUE(semaphore.Get(0));
}

TEST(OsSemaphoreTest, TimedGetTimesOutOnAnEmptySemaphore)
{
    Semaphore semaphore(0, nullptr);
    auto start = OsSemaphoreClock::now();
    EXPECT_FALSE(semaphore.Get(0));
    EXPECT_LT(OsSemaphoreClock::now() - start, 50ms);

    start = OsSemaphoreClock::now();
    EXPECT_FALSE(semaphore.Get(100));
    auto const waited = OsSemaphoreClock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
}

TEST(OsSemaphoreTest, APutFromAnotherThreadEndsAWaitEarly)
{
    Semaphore semaphore(0, nullptr);
    auto const start = OsSemaphoreClock::now();
    std::thread giver([&] {
        std::this_thread::sleep_for(20ms);
        semaphore.Put();
    });
    // The unit arrives after about 20 ms, so returning within 5 s shows that Put ended the wait,
    // not the 10 s limit.
    EXPECT_TRUE(semaphore.Get(10000));
    EXPECT_LT(OsSemaphoreClock::now() - start, 5s);
    giver.join();

    std::thread other([&] { semaphore.Put(); });
    // Lock has no time limit. Either order works: a Put that comes first leaves its unit in the
    // count.
    semaphore.Lock();
    other.join();
}

TEST(OsSemaphoreTest, DeadlineCarriesIntoTheNextSecond)
{
    // With 995 ms the sub-second part of the deadline passes a whole second
    // for nearly every start time; the wait must still run its full length.
    Semaphore semaphore(0, nullptr);
    auto const start = OsSemaphoreClock::now();
    // A start 0.300 s into a second gives 1.295 s, to be carried as one more second and 0.295 s.
    EXPECT_FALSE(semaphore.Get(995));
    auto const waited = OsSemaphoreClock::now() - start;
    EXPECT_GE(waited, 995ms);
    EXPECT_LT(waited, 3s);
}

TEST(OsSemaphoreTest, ResetTakesEveryUnitWithoutBlocking)
{
    Semaphore semaphore(5, nullptr);
    semaphore.Reset();
    EXPECT_FALSE(semaphore.TryLock());
    // The count is already 0 here, so a Reset that waited for a unit would hang.
    semaphore.Reset();
    EXPECT_FALSE(semaphore.TryLock());
}

TEST(OsSemaphoreTest, NamedSemaphoresShareOneCount)
{
    SemaphoreName name;
    Semaphore first(1, name.c_str());
    // The name exists by now, so the 5 is ignored and the count stays at the 1 that `first` set.
    Semaphore second(5, name.c_str());
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(first.TryLock());
    first.Put();
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(second.TryLock());
}

TEST(OsSemaphoreTest, NamedSemaphoreWorksAcrossProcesses)
{
    SemaphoreName name;
    Semaphore semaphore(0, name.c_str());
    EXPECT_EXIT(
        {
            Semaphore child(0, name.c_str());
            child.Put();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child to end, so its unit must outlast the process that put
    // it. The child leaves through _exit, which runs no destructors, so it does not unlink the
    // name.
    EXPECT_TRUE(semaphore.Get(5000));
}

TEST(OsSemaphoreTest, ACreationTheSystemRefusesAbortsWithALine)
{
    // A name with a second slash is invalid.
    EXPECT_DEATH(Semaphore(1, "/gut_test/refused"), " - Error creating /gut_test/refused semaphore: Invalid argument");
}
