// Group locks between three real nodes, each a node driver process in a
// namespace of its own on one bridge.

#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

// Checks that a group lock excludes the other nodes and outlives a killed holder only for a
// bounded time. The fixture builds the LAN, starts the drivers on it and joins them to the cloud
// before a test body runs. Each test then gives every node it drives a thread of its own, which
// sends text commands through the shared drivers and reads fields of the answers. Results meet in
// locals of the test, read after the joins.
constexpr unsigned int Nodes = 3;
constexpr char const* LockPort = "6610";

// Three nodes in cloud 0 that count each other as members.
class CloudLockLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here returns before the drivers exist, so the pointer stays null and the test
        // body doesn't run.
        if (!lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << lan.Error();
        drivers = std::make_unique<NodeDrivers>(lan, GUT_NODE_DRIVER);
        ASSERT_EQ(testsupport::JoinCloudNodes(*drivers, Nodes, LockPort), "");
    }
    void TearDown() override { drivers.reset(); }

    LanTopology lan{Nodes};
    std::unique_ptr<NodeDrivers> drivers;
};

TEST_F(CloudLockLan, ThreeNodesCountToThreeHundredWithoutOverlap)
{
    // Not atomic: an overlap can lose an increment, which the final count shows.
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < Nodes; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 100; ++k) {
                if (drivers->Ask(i, "lock 7").Field("locked") != "1") {
                    failures.fetch_add(1);
                    return;
                }
                // fetch_add gives the value before it, so a lone holder sees 0 and a second one 1.
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                int const seen = counter;
                // Widens the gap between read and write: two holders that both saw 41 would both
                // store 42.
                std::this_thread::sleep_for(200us);
                counter = seen + 1;
                // Must precede the unlock, or the next holder could still find 1 and count a false
                // overlap.
                inside.fetch_sub(1);
                if (!drivers->Ask(i, "unlock 7").Ok()) {
                    failures.fetch_add(1);
                    return;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, 300);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(CloudLockLan, AKilledHolderFreesTheLockWithinItsExpiry)
{
    ASSERT_EQ(drivers->Ask(1, "lock 7").Field("locked"), "1");
    EXPECT_EQ(drivers->Ask(2, "lock 7 0").Field("locked"), "0");
    auto const killed = std::chrono::steady_clock::now();
    drivers->Kill(1);
    // Both survivors wait; each lets go once it has the lock.
    std::atomic<long> firstMs{-1};
    std::atomic<int> got{0};
    std::vector<std::thread> waiters;
    for (unsigned int i : {0u, 2u})
        waiters.emplace_back([&, i] {
            if (drivers->Ask(i, "lock 7", 10000ms).Field("locked") != "1")
                return;
            long expected = -1;
            // Succeeds only while the value is -1, so the second waiter can't overwrite the first
            // one's time.
            firstMs.compare_exchange_strong(expected,
                                            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - killed)
                                                                  .count()));
            got.fetch_add(1);
            drivers->Ask(i, "unlock 7");
        });
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(got.load(), 2);
    ::testing::Test::RecordProperty("freed_ms", std::to_string(firstMs.load()));
    EXPECT_GE(firstMs.load(), 2500);
    EXPECT_LE(firstMs.load(), 4000);
}

} // namespace
