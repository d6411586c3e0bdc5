// Key event to posted message: the time runs from just before a key press is
// handed to the key mapper to the moment its functional message is posted,
// on the mapper's own thread, through the console's registered table. The
// reference hands the same event to a thread of its own through a mutex and
// a condition variable and calls the posting through a std::function there:
// the least a hand-off to another thread costs.

#include "system/keyinput/keyhandlers.h"
#include "system/keyinput/keymapper.h"
#include "testsupport/system/KeyMapperSandbox.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Where the posting side stamps each message.
std::atomic<Clock::rep> posted{0};

void Stamp()
{
    posted.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

// An application whose posts only stamp the time.
class StampingApplication : public testsupport::TestApplication {
public:
    StampingApplication() : TestApplication(L"keybench", 0, nullptr, ConsoleTest) {}
    bool Post(Gut::Message const&, SystemObjectID) override
    {
        Stamp();
        return true;
    }
    using TestApplication::Post;
};

// Runs one timed press (and an untimed release) per iteration.
template <class Press, class Release>
void Measure(benchmark::State& state, Press press, Release release)
{
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        Clock::rep const sent = Clock::now().time_since_epoch().count();
        press();
        double const seconds =
            std::chrono::duration<double>(Clock::duration(posted.load(std::memory_order_relaxed) - sent)).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        release();
    }
    std::sort(samples.begin(), samples.end());
    auto const percentile = [&](double p) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))] * 1e6;
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}

void BM_KeyToPost_gut(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    StampingApplication application;
    testsupport::ScopedKeySegment segment;
    KeyMapper mapper(segment.Name());
    KeyHandlers::RegisterKeyHandlers(mapper);
    Measure(
        state, [&] { mapper.MapKey(PHYS_FP_MAINGO, 3, KeyPress); },
        [&] { mapper.MapKey(PHYS_FP_MAINGO, 3, KeyRelease); });
}
BENCHMARK(BM_KeyToPost_gut)->Name("KeyToPost/gut")->UseManualTime()->Iterations(20000);

// A worker that runs one request at a time for the caller, who waits.
class HandOff {
public:
    HandOff()
        : m_worker([this] {
              std::unique_lock<std::mutex> lock(m_lock);
              for (;;) {
                  m_wake.wait(lock, [&] { return m_request || m_stop; });
                  if (m_stop)
                      return;
                  m_call();
                  m_request = false;
                  m_done.notify_one();
              }
          })
    {}
    ~HandOff()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }

    void Run(std::function<void()> const& call)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_call = call;
        m_request = true;
        m_wake.notify_one();
        m_done.wait(lock, [&] { return !m_request; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_call;
    bool m_request = false;
    bool m_stop = false;
    std::thread m_worker;
};

void BM_KeyToPost_reference(benchmark::State& state)
{
    HandOff handOff;
    std::function<void()> const press = [] { Stamp(); };
    std::function<void()> const release = [] {};
    Measure(
        state, [&] { handOff.Run(press); }, [&] { handOff.Run(release); });
}
BENCHMARK(BM_KeyToPost_reference)->Name("KeyToPost/reference")->UseManualTime()->Iterations(20000);

} // namespace
