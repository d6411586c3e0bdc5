#include "system/qorlib/metric_fifo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<int> Drain(qor::metric_fifo<int>& fifo)
{
    std::vector<int> out;
    while (!fifo.empty())
        out.push_back(fifo.pop_front());
    return out;
}

// A ring that grows while its front stands mid-way keeps the queue's order.
TEST(MetricFifoTest, GrowingAcrossTheWrapKeepsTheOrder)
{
    qor::metric_fifo<int> fifo;
    for (int i = 0; i < 16; ++i)
        fifo.push_back(i);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fifo.pop_front(), i);
    for (int i = 16; i < 40; ++i)
        fifo.push_back(i);
    EXPECT_EQ(fifo.capacity(), 32u);
    std::vector<int> walked(fifo.begin(), fifo.end());
    std::vector<int> expected;
    for (int i = 10; i < 40; ++i)
        expected.push_back(i);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(fifo.back(), 39);
    EXPECT_EQ(Drain(fifo), expected);
}

// A removed element leaves nothing behind in its slot: a shared object is
// released as it leaves the queue, not when its slot is used again.
TEST(MetricFifoTest, RemovingReleasesTheElement)
{
    qor::metric_fifo<std::shared_ptr<int>> fifo;
    auto const shared = std::make_shared<int>(7);
    fifo.push_back(shared);
    fifo.push_back(shared);
    EXPECT_EQ(shared.use_count(), 3);
    fifo.pop_front();
    EXPECT_EQ(shared.use_count(), 2);
    fifo.clear();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_TRUE(fifo.empty());
    EXPECT_EQ(fifo.capacity(), 16u);
}

} // namespace
