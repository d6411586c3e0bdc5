#pragma once

#include <atomic>
#include <chrono>

namespace testsupport {

// Where the receiving side of a latency benchmark stamps each arrival, and
// the sending side waits for the next one without spinning.
struct Arrival {
    using Clock = std::chrono::steady_clock;

    std::atomic<Clock::rep> at{0};
    std::atomic<int> count{0};

    void Stamp()
    {
        at.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
        count.notify_one();
    }
    // Waits until an arrival after the count `before` was stamped.
    void AwaitAfter(int before)
    {
        for (int seen = count.load(std::memory_order_acquire); seen == before;
             seen = count.load(std::memory_order_acquire))
            count.wait(seen, std::memory_order_acquire);
    }
    // Seconds from `sent` to the last arrival.
    double SecondsSince(Clock::rep sent) const
    {
        return std::chrono::duration<double>(Clock::duration(at.load(std::memory_order_relaxed) - sent)).count();
    }
};

} // namespace testsupport
