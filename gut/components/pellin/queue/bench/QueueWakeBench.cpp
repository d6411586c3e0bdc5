// Push-to-Pop wake-up: a thread blocked in Pop, and the time from just
// before a Push on another thread to the moment the popping thread holds
// the message; the reference is a bare queue of a std::mutex and a
// std::condition_variable doing the same. Beside it, how often an idle
// queue wakes in a second (each cycle of Pop reads the clock twice). Each
// wake-up reports its distribution.

#include "pellin/queue/GutPegMessageQueue.h"
#include "testsupport/system/Arrival.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Arrival;

class BareQueue {
public:
    void Push(PegMessage const& msg)
    {
        {
            std::lock_guard lock(m_lock);
            m_messages.push_back(msg);
        }
        m_ready.notify_one();
    }
    PegMessage Pop()
    {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [&] { return !m_messages.empty(); });
        PegMessage msg = m_messages.front();
        m_messages.pop_front();
        return msg;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<PegMessage> m_messages;
};

constexpr std::uint16_t Stop = 1;
constexpr std::uint16_t Ping = 2;

template <class Queue, class Pop>
void Measure(benchmark::State& state, Queue& queue, Pop pop)
{
    Arrival arrival;
    std::thread consumer([&] {
        for (;;) {
            PegMessage const msg = pop();
            if (msg.wType == Stop)
                return;
            arrival.Stamp();
        }
    });
    PegMessage ping;
    ping.wType = Ping;
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        int const before = arrival.count.load(std::memory_order_acquire);
        Clock::rep const sent = Clock::now().time_since_epoch().count();
        queue.Push(ping);
        arrival.AwaitAfter(before);
        double const seconds = arrival.SecondsSince(sent);
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    testsupport::ReportLatencies(state, std::move(samples));
    PegMessage stop;
    stop.wType = Stop;
    queue.Push(stop);
    consumer.join();
}

void BM_QueueWakeGut(benchmark::State& state)
{
    GutPegMessageQueue queue;
    Measure(state, queue, [&] {
        PegMessage msg;
        queue.Pop(&msg);
        return msg;
    });
}

void BM_QueueWakeReference(benchmark::State& state)
{
    BareQueue queue;
    Measure(state, queue, [&] { return queue.Pop(); });
}

// The monotonic clock, counting its reads.
class CountingClock final : public Os::MillisecondSource {
public:
    Os::ClockMs Now() const override
    {
        reads.fetch_add(1, std::memory_order_relaxed);
        return Os::MonotonicClock().Now();
    }
    mutable std::atomic<std::uint64_t> reads{0};
};

void BM_IdleQueueWakeups(benchmark::State& state)
{
    CountingClock clock;
    GutPegMessageQueue queue(clock);
    double wakeups = 0;
    for (auto _ : state) {
        std::uint64_t const before = clock.reads.load();
        PegMessage msg;
        queue.Pop(&msg, 1000);
        // Two reads a cycle, one more for the deadline.
        wakeups = static_cast<double>(clock.reads.load() - before - 1) / 2;
    }
    state.counters["wakeups_per_s"] = wakeups;
}

} // namespace

BENCHMARK(BM_QueueWakeGut)->Name("QueueWake/gut")->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueWakeReference)
    ->Name("QueueWake/reference")
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleQueueWakeups)->Name("IdleQueueWakeups")->Iterations(3)->Unit(benchmark::kMillisecond);
