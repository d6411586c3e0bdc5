// The engine's devices built from a show of 10,000 dimmers of two
// parameters, patched two channels each over 40 universes of this node:
// every device made, configured from its fixture and type, patched into its
// universe through the DMX protocol and scheduled. Beside it a plain loop
// over the same fixture array that builds a map of plain structs, one per
// fixture, with its parameter ids and its channels written into plain
// universe arrays.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/xtti/xtti.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int Fixtures = 10000;
constexpr unsigned int Type = 70;
constexpr std::uint32_t Node = 4;
constexpr unsigned int ChannelsEach = 2;
constexpr unsigned int PerUniverse = 512 / ChannelsEach;
constexpr unsigned int Universes = (Fixtures + PerUniverse - 1) / PerUniverse;

Lumadex::DmxDriver Driver(unsigned int outVal)
{
    Lumadex::DmxGenerator generator;
    generator.dmxRange = 255;
    Lumadex::DmxDriver driver;
    driver.dmxDriverType = pb::Dmx::Protocol::SingleDriver;
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{outVal});
    driver.dmxGenerators.push_back(generator);
    return driver;
}

// The show and this node's universes, set up once.
class Rig {
public:
    Rig()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        Lumadex::DmxDrivers& drivers = show.AddType(Type, {{1, {WholeFeature(PercentUnit)}, {}, true, 0},
                                                           {172, {WholeFeature(PercentUnit)}, {}, true, 1}})
                                           .drivers.dmxDrivers;
        for (unsigned int channel = 0; channel < ChannelsEach; ++channel) {
            Lumadex::DmxOutRec rec;
            rec.dmxChannelOffsets.push_back(channel);
            drivers.dmxOutRecs.push_back(rec);
            drivers.dmxDriverVec.push_back(Driver(channel));
        }
        for (unsigned int f = 0; f < Fixtures; ++f)
            show.AddFixture(f + 1, Type)
                .patchRecords.push_back(
                    new Lumadex::DMXRecord(Node, 1 + f / PerUniverse, (f % PerUniverse) * ChannelsEach));
        show.Open();
        for (unsigned int u = 1; u <= Universes; ++u)
            boss.GetEngines().Insert(Node, std::make_unique<pb::Dmx::VirtualEngine>(
                                               Node, VirtualDevice::Id(VirtualDevice::DMX, std::uint16_t(u))));
    }
    ~Rig() { Drop(); }
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    // The devices unpatched and gone, as a fresh engine has them.
    void Drop()
    {
        boss.m_schedule.clear();
        for (auto const& [key, device] : boss.m_devices) {
            device->Unpatch();
            delete device;
        }
        boss.m_devices.clear();
        boss.m_typeBodyFixtures.clear();
        boss.m_parameterFixtures.clear();
    }

    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
};

void BM_BuildSchedule(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Drop();
        state.ResumeTiming();
        rig.boss.BuildSchedule();
    }
    if (rig.boss.m_schedule.size() != Fixtures)
        state.SkipWithError("not every fixture was scheduled");
}
BENCHMARK(BM_BuildSchedule)->Unit(benchmark::kMillisecond);

// The devices there: each configured and patched again.
void BM_RebuildSchedule(benchmark::State& state)
{
    Rig rig;
    rig.boss.BuildSchedule();
    for (auto _ : state)
        rig.boss.BuildSchedule();
    if (rig.boss.m_schedule.size() != Fixtures)
        state.SkipWithError("not every fixture was scheduled");
}
BENCHMARK(BM_RebuildSchedule)->Unit(benchmark::kMillisecond);

struct PlainDevice {
    std::uint32_t fixture;
    std::uint32_t type;
    std::vector<std::uint32_t> params;
};

void BM_PlainBuild(benchmark::State& state)
{
    Rig rig;
    std::map<PlayDeviceKey, PlainDevice*, PlayDeviceKey> devices;
    std::vector<std::array<std::int32_t, 512>> owners(Universes + 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto const& [key, device] : devices)
            delete device;
        devices.clear();
        state.ResumeTiming();
        Comm::ConstIterator<Lumadex::Fixture> it(Lumadex::Fixture::parray);
        while (it.next(Comm::ObjectIsType<Lumadex::Fixture>(), throw_off)) {
            Comm::ConstObjectRef<Lumadex::Fixture> const fixture(
                Lumadex::Fixture::parray->GetObject(it.GetId(), throw_off));
            auto* device = new PlainDevice{it.GetId(), fixture->typeId, {}};
            for (Lumadex::SharedParamId const& param : fixture->sharedParamIds)
                device->params.push_back(param.paramId.id);
            for (Lumadex::PatchRecord const& record : fixture->patchRecords)
                if (auto const* dmx = dynamic_cast<Lumadex::DMXRecord const*>(&record))
                    for (unsigned int c = 0; c < ChannelsEach; ++c)
                        owners[dmx->dmxUniverseId][dmx->dmxChannelId + c] = std::int32_t(it.GetId());
            devices.emplace(PlayDeviceKey{PlayDeviceKey::Ordinary, it.GetId()}, device);
        }
        benchmark::DoNotOptimize(owners.data());
    }
    if (devices.size() != Fixtures)
        state.SkipWithError("not every fixture was built");
    for (auto const& [key, device] : devices)
        delete device;
}
BENCHMARK(BM_PlainBuild)->Unit(benchmark::kMillisecond);

} // namespace
