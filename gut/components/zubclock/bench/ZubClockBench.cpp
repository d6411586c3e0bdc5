// The network time beside a plain read of the monotonic clock, the cost every
// reader on the playback path pays.

#include "zubclock/zubclock_clock.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// Nothing is sent or heard: only the read is timed.
class SilentTransport : public ZubClock::Transport {
public:
    void SendToGroup(std::uint8_t const*, std::size_t) override {}
    void SendTo(Gut::Guid const&, std::uint8_t const*, std::size_t) override {}
    void SetReceiver(Receiver) override {}
};

void GetTimeGut(benchmark::State& state)
{
    SilentTransport transport;
    ZubNet::TimerManager timers;
    ZubClock::Clock clock(transport, Gut::Guid(3, 1, Gut::DeviceId()), nullptr, &Os::GetMillisecs,
                          &ZubClock::Clock::PseudoBlockPause, timers);
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.GetTime());
}

void GetTimeReference(benchmark::State& state)
{
    for (auto _ : state) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000));
    }
}

} // namespace

BENCHMARK(GetTimeGut)->Name("GetTime/gut");
BENCHMARK(GetTimeReference)->Name("GetTime/reference");
