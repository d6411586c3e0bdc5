// The routers' frame: Manager::Refresh over six routers (three Videohubs,
// three MatrixPros) of 32 fixtures each, with every value unchanged and with
// every value changed; beside it a plain loop comparing the same 192 values
// with the last ones kept in an array, and formatting the changed ones.
// The routers stand in a network namespace of the benchmark's own, so that
// their connection attempts reach nothing.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/video/video_engine.h"
#include "playback/merrow/video/video_manager.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Routers = 6;
constexpr unsigned int FixturesEach = 32;
constexpr unsigned int Values = Routers * FixturesEach;
constexpr std::uint16_t Input = 1018;

// Builds the devices, their parameters and the video sources once, and keeps a pointer to each
// parameter so that a benchmark can change values without looking up devices. If the namespace
// cannot be set up, nothing is built and Error() tells why, so it has to be checked before the rig
// is used.
class Rig {
public:
    Rig()
    {
        testsupport::EnsureQtCore();
        m_namespaceError = testsupport::EnterNetNamespace({"10.9.9.0/24"});
        if (!m_namespaceError.empty())
            return;
        for (unsigned int router = 0; router < Routers; ++router) {
            bool const hub = router % 2 == 0;
            QString const address = QString("10.9.9.%1").arg(router + 1);
            for (unsigned int output = 0; output < FixturesEach; ++output) {
                // Blocks of 100 keep the routers' fixtures apart, as each has only 32: output 5 of
                // router 2 is fixture 206.
                std::uint32_t const fixture = router * 100 + output + 1;
                auto* device = new PlayDevice(fixture);
                PlayParam param;
                param.Config().m_funcId = Input;
                param.Config().m_paramIdx = 0;
                param.Config().m_fixtureId = fixture;
                param.m_totalVal = output + 1;
                device->m_params.push_back(std::move(param));
                m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
                QString const id = Lumadex::VideoId::ParseOut(
                    hub ? Lumadex::VideoId::VideohubEthernetStr : Lumadex::VideoId::MatrixProEthernetStr, address,
                    {{"Offset", QString::number(output)}, {"Outports", hub ? "40" : "32"}});
                pb::Video::Manager::Get().AddSource(fixture, id);
                pb::Video::Manager::Get().GetSource(fixture)->Refresh(device->m_params);
                // Points into the device's own vector, so it is taken after the push_back, and
                // that vector must not grow afterwards.
                m_params.push_back(&device->m_params[0]);
            }
        }
        // One frame before any timing, so that the starting values are no longer new when the
        // unchanged case is measured.
        pb::Video::Manager::Get().Refresh();
    }
    // Runs before the members are destroyed, so the manager is cleaned while the Boss and its
    // devices still stand.
    ~Rig() { pb::Video::Manager::Get().Clean(); }

    std::string const& Error() const { return m_namespaceError; }
    std::vector<PlayParam*> const& Params() const { return m_params; }

private:
    std::string m_namespaceError;
    merrowtest::ScopedBoss m_boss;
    std::vector<PlayParam*> m_params;
};

// Built on the first call and never deleted: both refresh benchmarks share one rig, and the values
// one leaves behind are those the next starts from.
Rig& TheRig()
{
    static Rig* const rig = new Rig;
    return *rig;
}

void BM_RefreshUnchanged(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Error().empty()) {
        state.SkipWithError(rig.Error().c_str());
        return;
    }
    for (auto _ : state)
        pb::Video::Manager::Get().Refresh();
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RefreshAllChanged(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.Error().empty()) {
        state.SkipWithError(rig.Error().c_str());
        return;
    }
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        // The remainder keeps values within 1 to 30 however long the run: in round 1, 32 becomes 1
        // + 33 % 30 = 4.
        for (PlayParam* param : rig.Params())
            param->m_totalVal = 1 + (param->m_totalVal + round) % 30;
        pb::Video::Manager::Get().Refresh();
    }
}
BENCHMARK(BM_RefreshAllChanged)->Unit(benchmark::kMicrosecond);

// The reference: the same values in a plain array, compared with the last
// ones, and the changed ones formatted as route lines.
void BM_PlainCompare(benchmark::State& state)
{
    std::array<std::uint32_t, Values> values{};
    std::array<std::uint32_t, Values> last{};
    // The same starting values as the rig's, 1 to 32 for each router, and already equal to the
    // last ones, so without changes no line is formatted.
    for (unsigned int i = 0; i < Values; ++i)
        values[i] = last[i] = i % FixturesEach + 1;
    // Room to spare: a line takes 6 characters, as both numbers have at most two digits, so 192
    // lines need 1152 of the 4608 bytes. snprintf therefore never cuts a line short, and the sum
    // of its results stays the true write position.
    char lines[Values * 24];
    bool const changing = state.range(0) != 0;
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        if (changing)
            for (std::uint32_t& v : values)
                v = 1 + (v + round) % 30;
        std::size_t used = 0;
        for (unsigned int i = 0; i < Values; ++i) {
            if (values[i] == last[i])
                continue;
            // Kept so that the next round compares with this one. For i = 37 the value 6 becomes 8
            // in round 1, and the line reads output 5, input 7, both counted from 0.
            last[i] = values[i];
            used += static_cast<std::size_t>(
                std::snprintf(lines + used, sizeof lines - used, "%2u %2u\n", i % FixturesEach, values[i] - 1));
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(used);
    }
}
// The argument is what state.range(0) returns: 0 times the bare comparison, 1 the run with
// changing values and formatting.
BENCHMARK(BM_PlainCompare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
