#include "cloud/cloud_wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CloudWakeTest, OneWaitEndsForTheWakesBeforeAPassAndNoneIsLost)
{
    struct Case {
        char const* name;
        // W: a wake, P: a pass begins, then whether a wait ends at once.
        char const* steps;
        std::vector<bool> waits;
    };
    Case const cases[] = {
        {"a wake ends one wait", "W", {true, false}},
        {"wakes before a pass post once", "WWW", {true, false}},
        {"a pass takes the wakes before it", "WWP", {false}},
        {"a wake after a pass began ends the wait", "WPW", {true, false}},
        {"each pass gets its own wake", "WPWPW", {true, false}},
        {"a pass with nothing to do waits", "P", {false}},
    };
    for (Case const& c : cases) {
        cloud::PassWake wake;
        for (char const* step = c.steps; *step; ++step)
            *step == 'W' ? wake.Wake() : wake.BeginPass();
        for (std::size_t i = 0; i < c.waits.size(); ++i)
            EXPECT_EQ(wake.Wait(0), c.waits[i]) << c.name << ", wait " << i;
    }
}

// Producers queue work and wake while the consumer's passes run: a wait that
// ran out while work was queued before it began is a lost wake.
TEST(CloudWakeTest, WorkQueuedDuringAPassEndsTheNextWait)
{
    constexpr int Producers = 3;
    constexpr int PerProducer = 2000;
    cloud::PassWake wake;
    std::atomic<int> queued{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < PerProducer; ++i) {
                queued.fetch_add(1);
                wake.Wake();
            }
        });
    int taken = 0;
    int lost = 0;
    // A pass ends for each post at most, and each wake posts once at most.
    for (int pass = 0; pass < 2 * Producers * PerProducer + 2 && taken < Producers * PerProducer; ++pass) {
        wake.BeginPass();
        taken = queued.load();
        if (taken < Producers * PerProducer && !wake.Wait(5000) && queued.load() > taken)
            ++lost;
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(queued.load(), Producers * PerProducer);
}

} // namespace
