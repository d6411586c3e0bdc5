#include "qorlib/memory_block.h"

#include "testsupport/FatalErrorCapture.h"

#include <gtest/gtest.h>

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
