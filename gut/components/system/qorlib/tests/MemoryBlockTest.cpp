#include "system/qorlib/memory_block.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(MemoryBlockTest, FiveElementsOfFourPerBlockTakeTwoBlocks)
{
    qor::MemoryBlockBase pool(16, 4, false);
    EXPECT_EQ(pool.CountBlocks(), 0u);
    std::vector<void*> els;
    for (int i = 0; i < 5; ++i)
        els.push_back(pool.New());
    EXPECT_EQ(pool.CountBlocks(), 2u);
    EXPECT_EQ(pool.CountFree(), 3u);
    // A block hands out its elements in address order.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(static_cast<char*>(els[i]) - static_cast<char*>(els[i - 1]), 16);

    pool.Delete(els[4]);
    EXPECT_EQ(pool.New(), els[4]);
    EXPECT_EQ(std::set<void*>(els.begin(), els.end()).size(), 5u);
}

TEST(MemoryBlockTest, ReusesLastFreedFirst)
{
    qor::MemoryBlockBase pool(24, 8, true);
    EXPECT_EQ(pool.CountBlocks(), 1u);
    EXPECT_EQ(pool.CountFree(), 8u);
    void* a = pool.New();
    void* b = pool.New();
    void* c = pool.New();
    pool.Delete(a);
    pool.Delete(nullptr);
    pool.Delete(c);
    EXPECT_EQ(pool.CountFree(), 7u);
    EXPECT_EQ(pool.New(), c);
    EXPECT_EQ(pool.New(), a);
    pool.Delete(b);
}

TEST(MemoryBlockTest, ElementsHoldTheirWholeSize)
{
    qor::MemoryBlockBase pool(12, 3, false);
    std::vector<unsigned char*> els;
    for (int i = 0; i < 7; ++i) {
        auto* p = static_cast<unsigned char*>(pool.New());
        std::memset(p, i, 12);
        els.push_back(p);
    }
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 12; ++k)
            ASSERT_EQ(els[i][k], i);
    for (unsigned char* p : els)
        pool.Delete(p);
    EXPECT_EQ(pool.CountFree(), 9u);
}

TEST(MemoryBlockTest, AddedBlockKeepsFreeElementsReachable)
{
    qor::MemoryBlockBase pool(16, 2, true);
    void* first = pool.AddBlock();
    EXPECT_EQ(pool.CountBlocks(), 2u);
    EXPECT_EQ(pool.CountFree(), 4u);
    EXPECT_EQ(pool.New(), first);
}

TEST(MemoryBlockTest, ProtectedPoolServesManyThreads)
{
    qor::ProtectedMemoryBlock pool(32, 16, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool, t] {
            std::vector<void*> mine;
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 10; ++i) {
                    void* p = pool.New();
                    std::memset(p, t, 32);
                    mine.push_back(p);
                }
                for (void* p : mine)
                    for (int k = 0; k < 32; ++k)
                        ASSERT_EQ(static_cast<unsigned char*>(p)[k], t);
                for (void* p : mine)
                    pool.Delete(p);
                mine.clear();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(pool.CountFree(), pool.CountBlocks() * 16u);
}

// Blocks whose elements are all free go back to the system, as long as the
// free elements asked for stay; what is left serves as before.
TEST(MemoryBlockTest, ReleaseHandsBackWhollyFreeBlocks)
{
    qor::MemoryBlockBase pool(16, 4, false);
    std::vector<void*> els;
    for (int i = 0; i < 16; ++i)
        els.push_back(pool.New());
    ASSERT_EQ(pool.CountBlocks(), 4u);
    EXPECT_EQ(pool.Release(0), 0u);
    // The second and fourth blocks wholly free, one element of the third.
    for (int i : {4, 5, 6, 7, 12, 13, 14, 15, 9})
        pool.Delete(els[i]);
    EXPECT_EQ(pool.CountFree(), 9u);
    // Keeping 5 free lets one block go, keeping 9 none.
    EXPECT_EQ(pool.Release(9), 0u);
    EXPECT_EQ(pool.Release(5), 1u);
    EXPECT_EQ(pool.CountBlocks(), 3u);
    EXPECT_EQ(pool.CountFree(), 5u);
    EXPECT_EQ(pool.Release(0), 1u);
    EXPECT_EQ(pool.CountBlocks(), 2u);
    // The element of the kept block is the one reused.
    EXPECT_EQ(pool.New(), els[9]);
    EXPECT_EQ(pool.CountFree(), 0u);
    void* fresh = pool.New();
    EXPECT_EQ(pool.CountBlocks(), 3u);
    pool.Delete(fresh);
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11})
        pool.Delete(els[i]);
    EXPECT_EQ(pool.Release(0), 3u);
    EXPECT_EQ(pool.CountBlocks(), 0u);
    EXPECT_EQ(pool.CountFree(), 0u);
}

// Thread-cached pools live for the process, so each test keeps its own in
// static storage.
qor::ThreadCachedMemoryBlock& CachedPool(unsigned int elSize, unsigned int perBlock)
{
    return *new qor::ThreadCachedMemoryBlock(elSize, perBlock, false);
}

// Elements the program holds: every element of every block, less the free ones.
unsigned int Taken(qor::ThreadCachedMemoryBlock const& pool, unsigned int perBlock)
{
    return pool.CountBlocks() * perBlock - pool.CountFree();
}

TEST(MemoryBlockTest, ThreadCachedPoolCountsCachedElementsAsFree)
{
    static qor::ThreadCachedMemoryBlock& pool = CachedPool(16, 8);
    std::vector<void*> els;
    for (int i = 0; i < 20; ++i)
        els.push_back(pool.New());
    EXPECT_EQ(Taken(pool, 8), 20u);
    EXPECT_EQ(std::set<void*>(els.begin(), els.end()).size(), 20u);
    for (int i = 0; i < 15; ++i) {
        pool.Delete(els.back());
        els.pop_back();
        EXPECT_EQ(Taken(pool, 8), els.size());
    }
    pool.Delete(nullptr);
    // What the cache holds is taken again before the shared list is asked.
    unsigned int const blocks = pool.CountBlocks();
    for (int i = 0; i < 15; ++i)
        els.push_back(pool.New());
    EXPECT_EQ(pool.CountBlocks(), blocks);
    EXPECT_EQ(Taken(pool, 8), 20u);
    for (void* p : els)
        pool.Delete(p);
    EXPECT_EQ(Taken(pool, 8), 0u);
}

TEST(MemoryBlockTest, ThreadCachedElementsGoBackOnAnotherThreadAndWhenThreadsEnd)
{
    static qor::ThreadCachedMemoryBlock& pool = CachedPool(24, 16);
    std::vector<unsigned char*> els;
    std::thread([&] {
        for (int i = 0; i < 100; ++i) {
            auto* p = static_cast<unsigned char*>(pool.New());
            std::memset(p, i, 24);
            els.push_back(p);
        }
    }).join();
    // The taking thread has ended: its cache went back with it.
    EXPECT_EQ(Taken(pool, 16), 100u);
    std::thread([&] {
        for (int i = 0; i < 100; ++i) {
            for (int k = 0; k < 24; ++k)
                ASSERT_EQ(els[i][k], i);
            pool.Delete(els[i]);
        }
        EXPECT_EQ(Taken(pool, 16), 0u);
    }).join();
    EXPECT_EQ(Taken(pool, 16), 0u);
    // Every element is free in the shared list again: taking them all adds no block.
    unsigned int const blocks = pool.CountBlocks();
    std::vector<void*> all;
    for (unsigned int i = 0; i < blocks * 16; ++i)
        all.push_back(pool.New());
    EXPECT_EQ(pool.CountBlocks(), blocks);
    for (void* p : all)
        pool.Delete(p);
}

// What the threads gave back goes to the system, at their end beyond the
// pool's keep (a block here) and at a Release; a thread's cache keeps the
// blocks of what it holds.
TEST(MemoryBlockTest, ThreadCachedPoolReleasesWhatThreadsGaveBack)
{
    static qor::ThreadCachedMemoryBlock& pool = CachedPool(32, 8);
    std::vector<void*> els;
    std::thread([&] {
        for (int i = 0; i < 80; ++i)
            els.push_back(pool.New());
        for (void* p : els)
            pool.Delete(p);
        EXPECT_EQ(pool.CountBlocks(), 10u);
    }).join();
    EXPECT_EQ(pool.CountBlocks(), 1u);
    EXPECT_EQ(Taken(pool, 8), 0u);
    els.clear();
    for (int i = 0; i < 24; ++i)
        els.push_back(pool.New());
    for (void* p : els)
        pool.Delete(p);
    ASSERT_EQ(pool.CountBlocks(), 3u);
    EXPECT_EQ(pool.Release(8), 2u);
    EXPECT_EQ(pool.CountBlocks(), 1u);
    void* mine = pool.New();
    EXPECT_EQ(pool.Release(0), 0u);
    pool.Delete(mine);
}

// Many threads that each held a few elements at once and then ended leave
// the pool at its keep, not at the most they held together.
TEST(MemoryBlockTest, ThreadsThatEndLeaveThePoolAtItsKeep)
{
    static qor::ThreadCachedMemoryBlock& pool = CachedPool(64, 4);
    std::atomic<int> holding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 40; ++t)
        threads.emplace_back([&] {
            void* p = pool.New();
            holding.fetch_add(1);
            // All hold theirs at once, within a bounded wait.
            for (int i = 0; i < 2000 && holding.load() < 40; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pool.Delete(p);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(pool.CountBlocks(), 2u);
    EXPECT_EQ(Taken(pool, 4), 0u);
}

// A thread keeps what it gave back up to the pool's limit and takes a fresh
// block's elements in the order they lie; its own Release hands its cache on.
TEST(MemoryBlockTest, ThreadCachedPoolKeepsUpToItsLimitInOrder)
{
    static qor::ThreadCachedMemoryBlock& pool = *new qor::ThreadCachedMemoryBlock(32, 8, false, 40);
    std::thread([&] {
        std::vector<unsigned char*> els;
        for (int i = 0; i < 32; ++i)
            els.push_back(static_cast<unsigned char*>(pool.New()));
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(els[i], els[0] + 32 * i);
        for (void* p : els)
            pool.Delete(p);
        ASSERT_EQ(pool.CountBlocks(), 4u);
        EXPECT_EQ(Taken(pool, 8), 0u);
        // Another thread's Release finds nothing in the shared list.
        std::thread([&] { EXPECT_EQ(pool.Release(0), 0u); }).join();
        EXPECT_EQ(pool.CountBlocks(), 4u);
        EXPECT_EQ(pool.Release(0), 4u);
        EXPECT_EQ(pool.CountBlocks(), 0u);
    }).join();
}

TEST(MemoryBlockTest, ThreadCachedPoolServesThreadsHandingElementsOn)
{
    static qor::ThreadCachedMemoryBlock& pool = CachedPool(64, 32);
    // Each thread takes elements, writes its mark and hands them to the next
    // thread, which checks the mark and gives them back.
    constexpr int threads = 4;
    constexpr int rounds = 300;
    qor::checked_mutex mutex;
    std::vector<std::vector<void*>> handed(threads);
    std::vector<std::thread> workers;
    std::atomic<bool> intact{true};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                std::vector<void*> mine;
                for (int i = 0; i < 1 + round % 40; ++i) {
                    void* p = pool.New();
                    std::memset(p, t, 64);
                    mine.push_back(p);
                }
                std::vector<void*> received;
                {
                    qor::checked_lock guard(mutex);
                    auto& next = handed[(t + 1) % threads];
                    next.insert(next.end(), mine.begin(), mine.end());
                    received.swap(handed[t]);
                }
                int const from = (t + threads - 1) % threads;
                for (void* p : received) {
                    for (int k = 0; k < 64; ++k)
                        if (static_cast<unsigned char*>(p)[k] != from)
                            intact = false;
                    pool.Delete(p);
                }
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_TRUE(intact);
    for (auto& left : handed)
        for (void* p : left)
            pool.Delete(p);
    EXPECT_EQ(Taken(pool, 32), 0u);
}

TEST(MemoryBlockTest, AThreadUsingManyCachedPoolsIsServedByAll)
{
    // More pools than a thread keeps caches for, in storage that outlives the
    // program's destructors.
    static std::array<qor::ThreadCachedMemoryBlock*, 11> const pools = [] {
        std::array<qor::ThreadCachedMemoryBlock*, 11> made;
        for (auto*& pool : made)
            pool = &CachedPool(16, 4);
        return made;
    }();
    std::thread([&] {
        std::vector<std::pair<qor::ThreadCachedMemoryBlock*, void*>> els;
        for (int round = 0; round < 3; ++round)
            for (auto* pool : pools)
                els.emplace_back(pool, pool->New());
        for (auto* pool : pools)
            EXPECT_EQ(Taken(*pool, 4), 3u);
        for (auto [pool, p] : els)
            pool->Delete(p);
        for (auto* pool : pools)
            EXPECT_EQ(Taken(*pool, 4), 0u);
    }).join();
}

TEST(MemoryBlockDeathTest, ElementTooSmallForTheLinkIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::MemoryBlockBase pool(4, 8, false);
        },
        "elSize<sizeof\\(element\\)");
}

} // namespace
