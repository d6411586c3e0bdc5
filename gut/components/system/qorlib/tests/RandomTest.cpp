/*
 * Checks that successive draws from qor::random() follow one fixed recurrence, that drawing leaves
 * the C library's generator undisturbed, and that threads drawing at once do not receive the same
 * step twice.
 */
#include "system/qorlib/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(RandomTest, FollowsTheLinearCongruentialSequence)
{
    uint32_t previous = qor::random();
    for (int i = 0; i < 1000; ++i) {
        uint32_t const next = qor::random();
        // A state of 1 reseeds from the clock; every other step is fixed.
        if (previous != 1) {
            // The product wraps modulo 2^32 in uint32_t; a previous value of 2, for example, must
            // be followed by 138139.
            EXPECT_EQ(next, previous * 69069u + 1u) << "step " << i;
        }
        previous = next;
    }
}

TEST(RandomTest, LeavesTheCLibraryGeneratorAlone)
{
    ::srandom(12345);
    long const first = ::random();
    long const second = ::random();

    ::srandom(12345);
    // Drawn between the reseed and the comparison: if both generators shared state, this call
    // would use up the value expected as first.
    qor::random();
    EXPECT_EQ(::random(), first);
    qor::random();
    EXPECT_EQ(::random(), second);
}

TEST(RandomTest, ConcurrentCallersEachTakeAStep)
{
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    // Sized before the workers start, and each thread appends to its own inner vector, so
    // recording needs no lock.
    std::vector<std::vector<uint32_t>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&drawn, t] {
            for (int i = 0; i < per_thread; ++i)
                drawn[t].push_back(qor::random());
        });
    for (std::thread& w : workers)
        w.join();
    std::set<uint32_t> all;
    for (auto const& d : drawn)
        all.insert(d.begin(), d.end());
    // The generator's period is 2^32, so distinct steps give distinct numbers.
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * per_thread));
}

} // namespace
