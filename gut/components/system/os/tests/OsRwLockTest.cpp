#include "os/osrwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

using Os::RwLock;
using namespace std::chrono_literals;

namespace {

// Runs a call on another thread and answers its result.
template <class F> bool OnAnotherThread(F call)
{
    bool result = false;
    std::thread([&] { result = call(); }).join();
    return result;
}

// Waits, bounded, until a condition holds.
template <class F> bool Eventually(F condition)
{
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
    explicit Readers(RwLock const& lock, int count = 10) : m_lock(lock)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                m_lock.ReadLock();
                ++m_holding;
                std::unique_lock<std::mutex> guard(m_mutex);
                m_release.wait(guard, [this] { return m_released; });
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

    void Release(bool reenter = false)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_released = true;
            m_reenter = reenter;
        }
        m_release.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    RwLock const& m_lock;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_holding{0};
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    bool m_reenter = false;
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
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(eleventh);
    readers.Release();
    late.join();
    EXPECT_TRUE(eleventh);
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
    std::thread writer;
    std::thread reader;
    {
        Readers readers(lock, 3);
        writer = std::thread([&] {
            lock.WriteLock();
            written = true;
            std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(read);
            lock.WriteUnlock();
        });
        // With room for seven more readers, only the waiting writer keeps a
        // new one out.
        EXPECT_TRUE(Eventually([&] {
            return !OnAnotherThread([&] {
                bool const taken = lock.TryReadLock();
                if (taken)
                    lock.ReadUnlock();
                return taken;
            });
        }));
        reader = std::thread([&] {
            Os::ReadKey key(lock);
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
    EXPECT_TRUE(lock.TryReadLock());
    lock.ReadLock();
    EXPECT_FALSE(OnAnotherThread([&] { return lock.TryWriteLock(); }));
    EXPECT_TRUE(OnAnotherThread([&] {
        bool taken = lock.TryReadLock();
        if (taken)
            lock.ReadUnlock();
        return taken;
    }));
    lock.ReadUnlock();
    lock.ReadUnlock();
    lock.ReadUnlock();

    {
        Os::Key key(lock);
        EXPECT_FALSE(OnAnotherThread([&] { return lock.TryReadLock(); }));
        EXPECT_FALSE(OnAnotherThread([&] { return lock.TryWriteLock(); }));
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
