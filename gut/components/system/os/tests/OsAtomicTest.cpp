#include "system/os/osatomic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

TEST(OsAtomicTest, ResultsOfTheFamily)
{
    std::uint32_t counter = 0;
    EXPECT_EQ(Os::AtomicDec(counter), 4294967295u);
    EXPECT_EQ(Os::AtomicInc(counter), 0u);

    std::int32_t count = 2147483647;
    EXPECT_EQ(Os::AtomicInc(count), -2147483647 - 1);
    EXPECT_EQ(Os::AtomicPlusGet(count, -1), 2147483647);

    std::uint32_t mask = 15;
    EXPECT_EQ(Os::AtomicMaskClear(mask, 5u), 10u);
    EXPECT_EQ(mask, 10u);
    EXPECT_EQ(Os::AtomicMaskSet(mask, 0x100u), 0x10Au);

    std::uint64_t volatile wide = 0x123456789ABCDEF0ull;
    EXPECT_EQ(Os::AtomicExchange(wide, 0xFEDCBA9876543210ull), 0x123456789ABCDEF0ull);
    EXPECT_EQ(wide, 0xFEDCBA9876543210ull);
    std::int32_t volatile small = -5;
    EXPECT_EQ(Os::AtomicExchange(small, 7), -5);
    EXPECT_EQ(small, 7);
}

TEST(OsAtomicTest, ConcurrentCountsAreExact)
{
    std::uint32_t counter = 0;
    long balance = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                Os::AtomicInc(counter);
                Os::AtomicInc(balance);
                Os::AtomicDec(balance);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 160000u);
    EXPECT_EQ(balance, 0);
}
