// The question MIDI and OSC input ask of every fader move, whether a Z4 wing
// is connected, against taking and releasing a bare mutex, the least a
// guarded answer costs.

#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

void Z4WingPresent(benchmark::State& state)
{
    pb::WingDetector::Get().Update(UsbWingMessage::WingStatusMessage(3, 5, 0, 0, true));
    for (auto _ : state)
        benchmark::DoNotOptimize(pb::WingDetector::Get().Z4WingPresent());
    pb::WingDetector::Get().Update(UsbWingMessage::WingStatusMessage(3, 5, 0, 0, false));
}
BENCHMARK(Z4WingPresent)->Name("Z4WingPresent/gut");

void MutexLockUnlock(benchmark::State& state)
{
    std::mutex lock;
    bool present = true;
    for (auto _ : state) {
        lock.lock();
        benchmark::DoNotOptimize(present);
        lock.unlock();
    }
}
BENCHMARK(MutexLockUnlock)->Name("Z4WingPresent/reference");

} // namespace
