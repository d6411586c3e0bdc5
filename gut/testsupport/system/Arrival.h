#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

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

// A latency's distribution as a benchmark's counters, in microseconds: the
// median, the 90th and 99th percentiles and the worst. A wake-up between
// two threads moves with the machine's load, so the spread is the figure,
// not a ratio of two means.
template <class State>
void ReportLatencies(State& state, std::vector<double> seconds)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    auto const at = [&](double p) {
        return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(p * seconds.size()))] * 1e6;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = seconds.back() * 1e6;
}

} // namespace testsupport
