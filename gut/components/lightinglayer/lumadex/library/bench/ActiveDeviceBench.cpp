// The engine's question for every device of a visualiser node's map: may
// it be active here? 64 universes of four visualiser ids each, Debug off,
// beside a hand-written check of the same rule over plain vectors.

#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int Universes = 64;
constexpr unsigned int IdsPerUniverse = 4;
// A product that drives sixteen DMX devices: the first sixteen universes pass.
constexpr unsigned int Product = 7;
constexpr unsigned int DmxLimit = 16;

PhysicalDevice::Id Visualizer(unsigned int universe, unsigned int copy)
{
    return PhysicalDevice::Id(PhysicalDevice::DmxVisualizer, static_cast<PhysicalDevice::VendorId>(copy), 0,
                              0x0A000001 + copy, static_cast<PhysicalDevice::Index>(universe));
}

Lumadex::DeviceIdMap const& Map()
{
    static Lumadex::DeviceIdMap const map = [] {
        Lumadex::DeviceIdMap m;
        for (unsigned int u = 0; u < Universes; ++u)
            for (unsigned int c = 0; c < IdsPerUniverse; ++c)
                m.Map(VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(u)), Visualizer(u, c));
        return m;
    }();
    return map;
}

std::vector<PhysicalDevice::Id> AllIds()
{
    std::vector<PhysicalDevice::Id> ids;
    for (unsigned int u = 0; u < Universes; ++u)
        for (unsigned int c = 0; c < IdsPerUniverse; ++c)
            ids.push_back(Visualizer(u, c));
    return ids;
}

void ActiveGut(benchmark::State& state)
{
    Lumadex::PhysicalNode node;
    node.constNodeData.m_productId = Product;
    Lumadex::DeviceIdMap const& map = Map();
    std::vector<PhysicalDevice::Id> const ids = AllIds();
    for (auto _ : state) {
        unsigned int active = 0;
        for (PhysicalDevice::Id const& id : ids)
            active += node.CanDeviceBeActive(map, id) ? 1 : 0;
        benchmark::DoNotOptimize(active);
        if (active != DmxLimit * IdsPerUniverse)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * IdsPerUniverse));
}

struct Entry {
    VirtualDevice::Id virtualId;
    std::vector<PhysicalDevice::Id> ids;
};

void ActiveReference(benchmark::State& state)
{
    std::vector<Entry> entries;
    for (VirtualDevice::Pair const& pair : Map().Entries())
        entries.push_back(Entry{pair.virtualId, {pair.physicalIdList.begin(), pair.physicalIdList.end()}});
    std::vector<PhysicalDevice::Id> const ids = AllIds();
    std::vector<PhysicalDevice::Id> const present;
    for (auto _ : state) {
        unsigned int active = 0;
        for (PhysicalDevice::Id const& id : ids) {
            Entry const* holder = nullptr;
            for (Entry const& e : entries)
                if (std::find(e.ids.begin(), e.ids.end(), id) != e.ids.end()) {
                    holder = &e;
                    break;
                }
            if (!holder || holder->virtualId.GetType() != VirtualDevice::DMX ||
                holder->virtualId.GetIndex() >= DmxLimit)
                continue;
            bool const usb = id.GetType() == PhysicalDevice::DmxUsbInternal ||
                             id.GetType() == PhysicalDevice::DmxUsbExternal ||
                             id.GetType() == PhysicalDevice::TimecodeLtcUsbExternal;
            if (usb && std::find(present.begin(), present.end(), id) == present.end())
                continue;
            ++active;
        }
        benchmark::DoNotOptimize(active);
        if (active != DmxLimit * IdsPerUniverse)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * IdsPerUniverse));
}

} // namespace

BENCHMARK(ActiveGut)->Name("VisualizerActiveDevices/gut");
BENCHMARK(ActiveReference)->Name("VisualizerActiveDevices/reference");
