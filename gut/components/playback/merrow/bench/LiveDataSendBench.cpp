// The engine's live-data send of 1,250 fixtures of 8 parameters (10,000
// parameters), every one of them changed since the last send: each device's
// records brought up to date from its parameters (deltas only) and the live
// writer's datagrams made, beside a hand-written send that compares each
// parameter's value and total with what it last sent and packs the changed
// ones (device, parameter, value, total) into datagrams of 1,472 bytes.
// Two further rows time the send's halves apart: the devices' pass and the
// writer.

#include "playback/merrow/device.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "playback/playback/feedback/FBCompressor.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int Fixtures = 1250;
constexpr unsigned int ParamsEach = 8;
constexpr std::uint32_t Now = 100000;

std::uint32_t Level(std::uint32_t round, unsigned int fixture, unsigned int param)
{
    return (round * 977 + fixture * 7 + param * 13) & 0xFFFF;
}

class Rig {
public:
    Rig()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::DegreesUnit;
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        show.AddType(60, {{1, {WholeFeature(PercentUnit)}},
                          {172, {WholeFeature(PercentUnit)}},
                          {173, {WholeFeature(PercentUnit)}},
                          {174, {WholeFeature(PercentUnit)}},
                          {2, {WholeFeature(DegreesUnit)}},
                          {3, {WholeFeature(DegreesUnit)}},
                          {9, {WholeFeature(PercentUnit)}},
                          {10, {WholeFeature(PercentUnit)}}});
        for (unsigned int f = 1; f <= Fixtures; ++f)
            show.AddFixture(f, 60);
        show.Open();
        for (unsigned int f = 1; f <= Fixtures; ++f)
            devices.push_back(show.Device(f));
        // The first send of each device is its full one; the rest are deltas.
        Change();
        Send();
    }

    // What a frame leaves: every parameter's base and total moved on.
    void Change()
    {
        ++round;
        for (auto& device : devices)
            for (unsigned int p = 0; p < ParamsEach; ++p) {
                PlayParam& param = device->m_params[p];
                param.m_baseLevel = param.m_totalVal = param.m_heldLtpLevel = Level(round, device->m_fixture, p);
                param.m_statusFlags |= PlayParam::StatusChanged | PlayParam::StatusChangedFeedback;
            }
    }
    void Send()
    {
        UpdateRecords();
        Write();
    }
    // The send's two halves: the devices' pass over their parameters, then
    // the writer's datagrams from the records it left.
    void UpdateRecords()
    {
        writer.Reset();
        for (auto& device : devices)
            if (device->ProcessLiveFeedback(Os::TimeMs(Now), 1))
                writer.AddDevice(Lumadex::TypeId(), device->m_feedback);
    }
    void Write()
    {
        int numParams = 0, paramSize = 0, totalSize = 0, numPackets = 0;
        writer.Emit(sink, numParams, paramSize, totalSize, numPackets);
        params = numParams;
        packets = numPackets;
    }

    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    std::vector<std::unique_ptr<PlayDevice>> devices;
    pb::fb::LivePacketStreamWriter writer;
    testsupport::DatagramSink sink;
    std::uint32_t round = 0;
    int params = 0;
    int packets = 0;
};

// Kept to the process's end: destroyed at exit, after statics of the
// engine that its show stops went before it, the program would abort.
Rig& TheRig()
{
    static Rig* const rig = new Rig;
    return *rig;
}

void LiveSendGut(benchmark::State& state)
{
    Rig& rig = TheRig();
    rig.sink.Keep(false);
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Change();
        state.ResumeTiming();
        testsupport::AllocationCounter counter;
        rig.Send();
        allocations += counter.Count();
        benchmark::DoNotOptimize(rig.sink.Commits());
    }
    state.counters["params"] = rig.params;
    state.counters["datagrams"] = rig.packets;
    state.counters["allocs/send"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

// Where a send's time goes: one half of it timed, the other run untimed
// before or after it, so that each send starts from the last one's records.
template <class Before, class Timed, class After>
void LiveSendPart(benchmark::State& state, Before before, Timed timed, After after)
{
    Rig& rig = TheRig();
    rig.sink.Keep(false);
    for (auto _ : state) {
        state.PauseTiming();
        rig.Change();
        before(rig);
        state.ResumeTiming();
        timed(rig);
        state.PauseTiming();
        after(rig);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.sink.Commits());
    }
    state.counters["params"] = rig.params;
}

void LiveSendDevices(benchmark::State& state)
{
    LiveSendPart(
        state, [](Rig&) {}, [](Rig& rig) { rig.UpdateRecords(); }, [](Rig& rig) { rig.Write(); });
}

void LiveSendWriter(benchmark::State& state)
{
    LiveSendPart(
        state, [](Rig& rig) { rig.UpdateRecords(); }, [](Rig& rig) { rig.Write(); }, [](Rig&) {});
}

// The same job by hand: the last sent value and total of each parameter,
// the changed ones packed as 2-byte device, 1-byte parameter and two 2-byte
// levels after a 16-byte header, a datagram handed on when full.
void LiveSendReference(benchmark::State& state)
{
    std::size_t const n = std::size_t{Fixtures} * ParamsEach;
    std::vector<std::uint16_t> value(n), total(n), sentValue(n, 0xFFFF), sentTotal(n, 0xFFFF);
    std::uint8_t datagram[1472];
    std::size_t commits = 0;
    std::uint32_t round = 1;
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (unsigned int f = 0; f < Fixtures; ++f)
            for (unsigned int p = 0; p < ParamsEach; ++p)
                value[f * ParamsEach + p] = total[f * ParamsEach + p] =
                    static_cast<std::uint16_t>(Level(round, f + 1, p));
        state.ResumeTiming();
        std::size_t size = 16;
        changed = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (value[i] == sentValue[i] && total[i] == sentTotal[i])
                continue;
            if (size + 7 > sizeof datagram) {
                ++commits;
                benchmark::DoNotOptimize(datagram);
                size = 16;
            }
            auto const device = static_cast<std::uint16_t>(i / ParamsEach + 1);
            std::uint8_t record[7] = {std::uint8_t(device >> 8),   std::uint8_t(device),   std::uint8_t(i % ParamsEach),
                                      std::uint8_t(value[i] >> 8), std::uint8_t(value[i]), std::uint8_t(total[i] >> 8),
                                      std::uint8_t(total[i])};
            std::memcpy(datagram + size, record, sizeof record);
            size += sizeof record;
            sentValue[i] = value[i];
            sentTotal[i] = total[i];
            ++changed;
        }
        ++commits;
        benchmark::DoNotOptimize(datagram);
        benchmark::ClobberMemory();
    }
    state.counters["params"] = changed;
    benchmark::DoNotOptimize(commits);
}

BENCHMARK(LiveSendGut)->Name("LiveSend/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveSendReference)->Name("LiveSend/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveSendDevices)->Name("LiveSendParts/devices")->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveSendWriter)->Name("LiveSendParts/writer")->Unit(benchmark::kMicrosecond);

} // namespace
