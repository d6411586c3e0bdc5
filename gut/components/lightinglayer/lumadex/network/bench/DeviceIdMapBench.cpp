// One sync of the engine's visualiser output over a processor's device-id
// map: the DMX virtual devices, then each one's visualiser ids, each turned
// into the Art-Net address it is sent to. 64 universes of four ids each,
// beside a hand-written vector of the same ids walked the same way.

#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int Universes = 64;
constexpr unsigned int IdsPerUniverse = 4;

// The copy number goes into both the manufacturer id and the node address, so the four ids of one
// universe stay distinct.
PhysicalDevice::VisualizerNetId Visualizer(unsigned int universe, unsigned int copy)
{
    PhysicalDevice::VisualizerNetId id(PhysicalDevice::DmxVisualizer);
    id.SetUniverse(static_cast<unsigned char>(universe));
    id.SetManufacturerId(static_cast<unsigned char>(copy));
    id.SetNodeAddress(0x0A000001 + copy);
    return id;
}

Lumadex::DeviceIdMap const& Map()
{
    // Built on the first call and shared by both benchmarks, which therefore walk the same ids.
    // Callers that fetch it before their timed loop keep the building out of the measurement.
    static Lumadex::DeviceIdMap const map = [] {
        Lumadex::DeviceIdMap m;
        for (unsigned int u = 0; u < Universes; ++u)
            for (unsigned int c = 0; c < IdsPerUniverse; ++c)
                m.Map(VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(u + 1)),
                      Visualizer(u, c));
        return m;
    }();
    return map;
}

// What the output does with each id it finds.
std::uint64_t Fold(std::uint64_t sum, ArtNet::Address const& address)
{
    // Multiplying by 31 makes the sum depend on the order of the ids as well as their values.
    // Unsigned overflow just wraps.
    return sum * 31 + address.GetNodeAddress() + address.GetUniverseAddress().GetPackedAddress();
}

void SyncGut(benchmark::State& state)
{
    Lumadex::DeviceIdMap const& map = Map();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (VirtualDevice::Id const& universe : map.GetVirtualIdList(VirtualDevice::DMX))
            for (PhysicalDevice::Id const& id : map.GetPhysicalIdList(universe, PhysicalDevice::DmxVisualizer))
                sum = Fold(sum, PhysicalDevice::VisualizerNetId(id));
        // Without a use of the sum the compiler could drop the whole walk.
        benchmark::DoNotOptimize(sum);
    }
    // One iteration handles 64 * 4 = 256 ids, so the reported rate is per id and not per sync.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * IdsPerUniverse));
}

// One virtual device with its own copy of the physical ids, of whatever type they are; the
// filtering by type is left to the timed loop.
struct Entry {
    VirtualDevice::Id virtualId;
    std::vector<PhysicalDevice::Id> ids;
};

void SyncReference(benchmark::State& state)
{
    std::vector<Entry> entries;
    // Copied before timing starts, so the loop below measures the walk and not the conversion from
    // the map.
    for (VirtualDevice::Pair const& pair : Map().Entries())
        entries.push_back(Entry{pair.virtualId, {pair.physicalIdList.begin(), pair.physicalIdList.end()}});
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Two passes, as in SyncGut: the DMX devices are collected first and then each is looked
        // up again by id. Merging the passes would be faster but would no longer be the same work.
        std::vector<VirtualDevice::Id> universes;
        for (Entry const& e : entries)
            if (e.virtualId.GetType() == VirtualDevice::DMX)
                universes.push_back(e.virtualId);
        // The search starts from the first entry for each universe, so its cost grows with the
        // square of the number of universes.
        for (VirtualDevice::Id const& universe : universes)
            for (Entry const& e : entries)
                if (e.virtualId == universe) {
                    // The matching ids go into a fresh vector for each universe, so its
                    // allocations are part of the measured time.
                    std::vector<PhysicalDevice::Id> ids;
                    for (PhysicalDevice::Id const& id : e.ids)
                        if (id.GetType() == PhysicalDevice::DmxVisualizer)
                            ids.push_back(id);
                    for (PhysicalDevice::Id const& id : ids)
                        sum = Fold(sum, PhysicalDevice::VisualizerNetId(id));
                    // One entry holds all the ids of a virtual device, so the search ends at the
                    // first match.
                    break;
                }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * IdsPerUniverse));
}

} // namespace

BENCHMARK(SyncGut)->Name("VisualizerSync/gut");
BENCHMARK(SyncReference)->Name("VisualizerSync/reference");
