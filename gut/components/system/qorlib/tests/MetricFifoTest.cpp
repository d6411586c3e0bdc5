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

// A search from any place finds the first match at or behind it, on either
// side of the ring's end: the front stands at slot 10 of 16, the queue
// runs on to slot 7.
TEST(MetricFifoTest, FindingAcrossTheWrap)
{
    qor::metric_fifo<int> fifo;
    EXPECT_EQ(fifo.find_from(0, [](int) { return true; }), 0u);
    for (int i = 0; i < 16; ++i)
        fifo.push_back(i);
    for (int i = 0; i < 10; ++i)
        fifo.pop_front();
    for (int i = 16; i < 24; ++i)
        fifo.push_back(i);
    ASSERT_EQ(fifo.capacity(), 16u);
    ASSERT_EQ(fifo.size(), 14u);
    auto const at = [&](std::size_t from, int wanted) {
        return fifo.find_from(from, [wanted](int value) { return value == wanted; });
    };
    struct Case {
        std::size_t from;
        int wanted;
        std::size_t found;
    };
    for (Case const& c :
         {Case{0, 10, 0}, Case{0, 15, 5}, Case{0, 16, 6}, Case{0, 23, 13}, Case{5, 15, 5}, Case{6, 15, 14},
          Case{7, 20, 10}, Case{0, 9, 14}, Case{0, 24, 14}, Case{14, 23, 14}, Case{20, 10, 14}})
        EXPECT_EQ(at(c.from, c.wanted), c.found) << "from " << c.from << " wanting " << c.wanted;
    // Every element is found where the walk through at() finds it.
    for (std::size_t i = 0; i < fifo.size(); ++i)
        EXPECT_EQ(at(0, fifo.at(i)), i);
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
