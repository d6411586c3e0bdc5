// Report-to-callback latency: the device simulator writes one report into a
// device's terminal, and the time runs from just before the write to the
// moment the report is in the reader's hands: the manager's reader callback
// for ours, the return of a plain blocking read(2) of the same terminal on a
// thread of its own for the reference.

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/Arrival.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::Arrival;

void OnRead(Hardware::WidgetMapData const&, void* context, void*, unsigned long)
{
    static_cast<Arrival*>(context)->Stamp();
}

// Sends reports one after another and records each one's latency.
void Measure(benchmark::State& state, testsupport::SimulatedNode& device, Arrival& arrival)
{
    std::vector<std::uint8_t> const report(32, 0x5A);
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        int const before = arrival.count.load(std::memory_order_acquire);
        Clock::rep const sent = Clock::now().time_since_epoch().count();
        if (!device.Report(report)) {
            state.SkipWithError("report not read");
            return;
        }
        arrival.AwaitAfter(before);
        double const seconds = arrival.SecondsSince(sent);
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    testsupport::ReportLatencies(state, std::move(samples));
}

void BM_ReportLatencyGut(benchmark::State& state)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0);
    std::set<Hardware::WidgetMapData> const nodes =
        Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD);
    if (nodes.empty()) {
        state.SkipWithError("node not open");
        return;
    }
    Arrival arrival;
    Hardware::WidgetManager::RegisterReaderCallback(*nodes.begin(), &OnRead, &arrival);
    device.WaitUntilRead();
    Measure(state, device, arrival);
    Hardware::WidgetManager::RemoveReaderCallback(*nodes.begin(), &OnRead, &arrival);
}
BENCHMARK(BM_ReportLatencyGut)->Name("ReportLatency/gut")->UseManualTime()->Iterations(5000);

void BM_ReportLatencyReference(benchmark::State& state)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0);
    int const handle = ::open(device.Path().c_str(), Hardware::PanelOpenFlags);
    if (handle < 0) {
        state.SkipWithError("cannot open the node");
        return;
    }
    Arrival arrival;
    std::thread reader([&] {
        unsigned char buffer[Hardware::PanelReadSize];
        while (::read(handle, buffer, sizeof buffer) > 0)
            arrival.Stamp();
    });
    device.WaitUntilRead();
    Measure(state, device, arrival);
    // Hanging up ends the reader's read.
    device.HangUp();
    reader.join();
    ::close(handle);
}
BENCHMARK(BM_ReportLatencyReference)->Name("ReportLatency/reference")->UseManualTime()->Iterations(5000);

} // namespace
