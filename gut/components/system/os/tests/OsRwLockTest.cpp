/*
 * Checks a read-write lock that admits a limited number of reading threads or one writer. Threads
 * may take it again for reading while they hold it, and a waiting writer keeps new readers out but
 * not those holders. Most tests park some threads on the lock, try it from another thread, then
 * release and join. The short sleeps give a wrongly admitted thread time to show itself; a slow
 * machine can make them miss that, but not fail a correct lock. The last test checks exclusion
 * under load.
 */
#include "system/os/osrwlock.h"
#include "system/qorlib/thread_safety.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The tests take and give back the lock by hand, again while they hold it and
// from other threads, which is what they check: clang's analysis is off here.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

using Os::RwLock;
using namespace std::chrono_literals;

namespace {

// Runs a call on another thread and answers its result.
template <class F>
bool OnAnotherThread(F call)
{
    // Holds belong to threads, so asking from a holder would test re-entry instead. The join makes
    // the plain result readable here. A call that takes the lock must also give it back, since its
    // thread ends at once.
    bool result = false;
    std::thread([&] { result = call(); }).join();
    return result;
}

// Waits, bounded, until a condition holds.
template <class F>
bool Eventually(F condition)
{
    // Bounded at 5000 pauses of 1 ms, at least five seconds, with one last look after the final
    // pause.
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

// Ten threads that each hold the lock for reading until released.
class Readers {
public:
    // Returns once all threads hold the lock, so the count must fit within the lock's limit.
    explicit Readers(RwLock const& lock, int count = 10) : m_lock(lock)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                m_lock.ReadLock();
                ++m_holding;
                // The lock is taken first and kept through this wait. The re-entry below happens
                // under the mutex, so the holders do it one after another.
                qor::checked_lock guard(m_mutex);
                m_release.wait(guard.native(), [this]() GUT_REQUIRES(m_mutex) { return m_released; });
                // A holder may take the lock again, whatever waits meanwhile.
                if (m_reenter) {
                    m_lock.ReadLock();
                    m_lock.ReadUnlock();
                }
                m_lock.ReadUnlock();
            });
        EXPECT_TRUE(Eventually([&] { return m_holding == count; }));
    }
    ~Readers() { Release(); }

    // Can be called again, as the destructor does after an explicit release: threads already
    // joined are skipped.
    void Release(bool reenter = false)
    {
        {
            qor::checked_lock guard(m_mutex);
            m_released = true;
            m_reenter = reenter;
        }
        m_release.notify_all();
        // Once the joins are done, all holds have been given back.
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    RwLock const& m_lock;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_holding{0};
    qor::checked_mutex m_mutex;
    std::condition_variable m_release;
    bool m_released GUT_GUARDED_BY(m_mutex) = false;
    bool m_reenter GUT_GUARDED_BY(m_mutex) = false;
};

} // namespace

TEST(OsRwLockTest, TenReadersAtOnceAndTheEleventhWaits)
{
    RwLock lock(10);
    Readers readers(lock);
    EXPECT_FALSE(OnAnotherThread([&] { return lock.TryReadLock(); }));
    EXPECT_FALSE(OnAnotherThread([&] { return lock.TryWriteLock(); }));

    std::atomic<bool> eleventh{false};
    std::thread late([&] {
        lock.ReadLock();
        eleventh = true;
        lock.ReadUnlock();
    });
    // Time for the eleventh reader to get in if the limit did not hold.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(eleventh);
    readers.Release();
    late.join();
    EXPECT_TRUE(eleventh);
    // Succeeds only if no read hold is left, the late reader's included.
    EXPECT_TRUE(lock.TryWriteLock());
    lock.WriteUnlock();
}

TEST(OsRwLockTest, AWriterWaitsForEveryReader)
{
    RwLock lock(10);
    Readers readers(lock);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        Os::WriteKey key(lock);
        written = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written);
    readers.Release();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(lock.TryReadLock());
    lock.ReadUnlock();
}

TEST(OsRwLockTest, NewReadersQueueBehindAWaitingWriter)
{
    RwLock lock(10);
    std::atomic<bool> written{false};
    std::atomic<bool> read{false};
    // Declared outside the block, because both threads finish only after the holders inside it
    // have let go.
    std::thread writer;
    std::thread reader;
    {
        Readers readers(lock, 3);
        writer = std::thread([&] {
            lock.WriteLock();
            written = true;
            // Keeps the write hold long enough for the queued reader to slip in if it could.
            std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(read);
            lock.WriteUnlock();
        });
        // With room for seven more readers, only the waiting writer keeps a
        // new one out.
        EXPECT_TRUE(Eventually([&] {
            // A refused try is the sign that the writer has queued. Until then a try succeeds and
            // is given back, so the probe takes up no place.
            return !OnAnotherThread([&] {
                bool const taken = lock.TryReadLock();
                if (taken)
                    lock.ReadUnlock();
                return taken;
            });
        }));
        reader = std::thread([&] {
            Os::ReadKey key(lock);
            // The reader came after the writer, so it must find the write done.
            EXPECT_TRUE(written);
            read = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(read);
        // The holders take the lock again while the writer waits: no hang.
        readers.Release(true);
    }
    writer.join();
    reader.join();
    EXPECT_TRUE(read);
}

TEST(OsRwLockTest, ReentrantReadAndExclusiveWrite)
{
    RwLock lock(2);
    lock.ReadLock();
    // The second of three holds by this thread. Together they use one of the two places, so
    // another thread can still read below.
    EXPECT_TRUE(lock.TryReadLock());
    lock.ReadLock();
    EXPECT_FALSE(OnAnotherThread([&] { return lock.TryWriteLock(); }));
    EXPECT_TRUE(OnAnotherThread([&] {
        bool taken = lock.TryReadLock();
        if (taken)
            lock.ReadUnlock();
        return taken;
    }));
    // Each take needs its own release, three in all.
    lock.ReadUnlock();
    lock.ReadUnlock();
    lock.ReadUnlock();

    {
        // This key excludes readers as well as writers, as a write hold does.
        Os::Key key(lock);
        EXPECT_FALSE(OnAnotherThread([&] { return lock.TryReadLock(); }));
        EXPECT_FALSE(OnAnotherThread([&] { return lock.TryWriteLock(); }));
        // The holder's own try is refused, while the blocking call in the same position is fatal.
        EXPECT_FALSE(lock.TryWriteLock());
    }
    EXPECT_TRUE(OnAnotherThread([&] {
        bool taken = lock.TryWriteLock();
        if (taken)
            lock.WriteUnlock();
        return taken;
    }));
}

TEST(OsRwLockTest, SelfDeadlocksAreFatalInsteadOfHanging)
{
    // Each case runs in a child process with a fresh lock: read then write, write then write,
    // write then read.
    EXPECT_EXIT(
        {
            RwLock lock(10);
            lock.ReadLock();
            lock.WriteLock();
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            RwLock lock(10);
            lock.WriteLock();
            lock.WriteLock();
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            RwLock lock(10);
            lock.WriteLock();
            lock.ReadLock();
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(OsRwLockTest, HoldersReenterAtTheLimitWhileAWriterWaits)
{
    RwLock lock(2);
    std::atomic<bool> written{false};
    qor::checked_mutex mutex;
    std::condition_variable turn;
    bool writerQueued = false;
    bool done = false;
    // Two holders fill the limit; each takes the lock again, by both calls,
    // once the writer waits.
    auto holder = [&] {
        lock.ReadLock();
        qor::checked_lock guard(mutex);
        turn.wait(guard.native(), [&]() GUT_REQUIRES(mutex) { return writerQueued; });
        // Let go before the re-entry, so both holders can do it at the same time.
        guard.unlock();
        EXPECT_TRUE(lock.TryReadLock());
        lock.ReadLock();
        EXPECT_FALSE(written);
        // Gives back the two extra holds; the first one stays until the end, so the writer keeps
        // waiting.
        lock.ReadUnlock();
        lock.ReadUnlock();
        guard.lock();
        turn.wait(guard.native(), [&]() GUT_REQUIRES(mutex) { return done; });
        guard.unlock();
        lock.ReadUnlock();
    };
    std::thread first(holder), second(holder);
    // A third thread is refused once both holders are in, which shows that the limit is reached.
    EXPECT_TRUE(Eventually([&] {
        return !OnAnotherThread([&] {
            bool const taken = lock.TryReadLock();
            if (taken)
                lock.ReadUnlock();
            return taken;
        });
    }));
    std::thread writer([&] {
        Os::WriteKey key(lock);
        written = true;
    });
    // Nothing reports that the writer is queued, so the flag is set after a pause.
    std::this_thread::sleep_for(20ms);
    {
        qor::checked_lock guard(mutex);
        writerQueued = true;
    }
    turn.notify_all();
    std::this_thread::sleep_for(20ms);
    // The holders have had time to re-enter and still keep their first hold, so the writer must be
    // out.
    EXPECT_FALSE(written);
    {
        qor::checked_lock guard(mutex);
        done = true;
    }
    turn.notify_all();
    first.join();
    second.join();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(OsRwLockTest, SleepingReadersAllEnterWhenTheWriterLeaves)
{
    RwLock lock(10);
    lock.WriteLock();
    constexpr int count = 6;
    std::atomic<int> arrived{0};
    std::atomic<int> together{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < count; ++i)
        readers.emplace_back([&] {
            // Held during the wait below, so the count can reach six only if all readers are
            // inside together.
            Os::ReadKey key(lock);
            ++arrived;
            // Holding, each waits for the others: readers let in one at a
            // time never all get here.
            if (Eventually([&] { return arrived == count; }))
                ++together;
        });
    std::this_thread::sleep_for(50ms); // long enough for them to sleep
    EXPECT_EQ(arrived, 0);
    lock.WriteUnlock();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(together, count);
}

TEST(OsRwLockTest, AReaderWaitingAtTheLimitEntersWhenAPlaceFrees)
{
    RwLock lock(1);
    lock.ReadLock();
    std::atomic<bool> entered{false};
    std::thread late([&] {
        Os::ReadKey key(lock);
        entered = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered);
    // No writer is involved: this release alone must wake the sleeping reader, or the join would
    // never return.
    lock.ReadUnlock();
    late.join();
    EXPECT_TRUE(entered);
}

TEST(OsRwLockTest, OneThreadHoldsManyLocksForReading)
{
    // More locks than a thread keeps without spilling to the heap.
    std::vector<std::unique_ptr<RwLock>> locks;
    // A limit of 1 means that each lock is full once its holder is in, so re-entry and refusal are
    // both visible.
    for (int i = 0; i < 40; ++i)
        locks.push_back(std::make_unique<RwLock>(1));
    std::thread holder([&] {
        for (auto const& lock : locks)
            lock->ReadLock();
        for (auto const& lock : locks)
            EXPECT_TRUE(lock->TryReadLock()); // again, despite the limit of 1
        for (auto const& lock : locks)
            EXPECT_FALSE(OnAnotherThread([&] { return lock->TryReadLock(); }));
        // Released in another order than taken.
        for (std::size_t i = 0; i < locks.size(); i += 2) {
            // Two releases for the two takes; the even-numbered locks become free while the odd
            // ones stay held.
            locks[i]->ReadUnlock();
            locks[i]->ReadUnlock();
        }
        for (std::size_t i = 0; i < locks.size(); i += 2)
            EXPECT_TRUE(OnAnotherThread([&] {
                // A write hold needs the lock empty, so success proves that both read holds are
                // gone.
                bool const taken = locks[i]->TryWriteLock();
                if (taken)
                    locks[i]->WriteUnlock();
                return taken;
            }));
        for (std::size_t i = 1; i < locks.size(); i += 2) {
            // Releasing the neighbouring locks must not have touched this one.
            EXPECT_FALSE(OnAnotherThread([&] { return locks[i]->TryWriteLock(); }));
            locks[i]->ReadUnlock();
            locks[i]->ReadUnlock();
        }
    });
    holder.join();
    for (auto const& lock : locks) {
        EXPECT_TRUE(lock->TryWriteLock());
        lock->WriteUnlock();
    }
}

TEST(OsRwLockTest, ReadersAndWritersExcludeEachOtherUnderLoad)
{
    // Five reading threads compete for three places, so the limit comes into play as well as the
    // writers.
    RwLock lock(3);
    // Plain data: a reader that overlaps a writer sees it half changed, and a
    // race detector sees the missing ordering.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> mostReaders{0};
    std::atomic<bool> overlap{false};
    constexpr int rounds = 20000;
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                Os::WriteKey key(lock);
                if (++writers != 1 || readers != 0)
                    overlap = true;
                ++first;
                // Each writer pauses in 10 of its 20000 rounds, between the two increments, so an
                // overlapping reader would find the numbers unequal.
                if ((i + w) % 2000 == 0)
                    std::this_thread::sleep_for(1ms); // long holds make the others sleep
                ++second;
                --writers;
            }
        });
    for (int r = 0; r < 5; ++r)
        threads.emplace_back([&, r] {
            for (int i = 0; i < rounds; ++i) {
                Os::ReadKey key(lock);
                int const now = ++readers;
                // Raises the maximum without a lock: a failed exchange reloads the seen value, and
                // the loop ends once it is stored or no longer larger.
                for (int seen = mostReaders; now > seen && !mostReaders.compare_exchange_weak(seen, now);) {
                }
                if (writers != 0 || first != second)
                    overlap = true;
                if ((i + r) % 3 == 0) {
                    // Takes the lock again while writers may be waiting. It is not counted,
                    // because the limit applies to threads and not to holds.
                    Os::ReadKey again(lock);
                    if (first != second)
                        overlap = true;
                }
                // Counted down before the key lets go, so the count never exceeds the threads
                // really inside.
                --readers;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap);
    // Three writers of 20000 rounds make 60000; a smaller number would mean lost increments.
    EXPECT_EQ(first, 3u * rounds);
    EXPECT_EQ(second, 3u * rounds);
    EXPECT_LE(mostReaders, 3);
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif
