// The search for the media servers patched in a show's DMX map: FindAll over
// 10,000 fixtures in 196 universes, beside a plain loop over the same map's
// entries that looks each fixture up in the same array and groups runs of
// one type id.

#include "gearbox/linking/composite_fixture_selector.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int FixtureCount = 10000;
constexpr unsigned int UniverseCount = 196;
constexpr unsigned int BoxCount = 4;

// Of eight fixtures one after another: a media server's global fixture and
// four layers, a dimmer of no model, and two fixtures of another model.
constexpr wchar_t const* typeNames[] = {L"Pylo HD Global", L"Pylo HD Layer", L"Generic Dimmer", L"Hippotizer v4 layer",
                                        L"Hippotizer v4 mix"};
constexpr unsigned int patchedTypes[] = {1, 2, 2, 2, 2, 3, 4, 5};
constexpr unsigned int PatternLength = sizeof(patchedTypes) / sizeof(patchedTypes[0]);
constexpr unsigned int TypeCount = sizeof(typeNames) / sizeof(typeNames[0]);

// The show, current while it lives: types 1 to 5, fixtures 1 to 10,000
// patched in that pattern of eight, spread over the universes of four boxes
// in order.
class PatchedBenchShow {
public:
    PatchedBenchShow()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        for (unsigned int type = 0; type < TypeCount; ++type) {
            auto* made = new Lumadex::Type;
            made->name = typeNames[type];
            m_show.Store(Lumadex::Type::ArrayId, type + 1, made);
        }
        auto* map = new Lumadex::DmxMap;
        unsigned int fixture = 1;
        for (unsigned int universe = 0; universe < UniverseCount; ++universe) {
            auto* made = new Lumadex::DmxMapUniverse(universe % BoxCount, universe / BoxCount);
            unsigned int const entries =
                FixtureCount / UniverseCount + (universe < FixtureCount % UniverseCount ? 1 : 0);
            for (unsigned int i = 0; i < entries; ++i, ++fixture) {
                made->fixtures.push_back(new Lumadex::DmxMapFixture(fixture, 1 + i * 10, 10, {}));
                m_show.Store(
                    Lumadex::Fixture::ArrayId, fixture,
                    new Lumadex::Fixture(patchedTypes[(fixture - 1) % PatternLength], Lumadex::UserNum(fixture)));
            }
            map->universes.push_back(made);
        }
        m_show.Store(0, 0, map);
        m_show.Open();
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
    }
    ~PatchedBenchShow()
    {
        Lumadex::Type::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
    }

    Comm::ArrayRef PublicObjects() const { return m_show.Array(0); }

private:
    testsupport::CurrentShow m_show{{0, Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId}};
};

void FindAll_gut(benchmark::State& state)
{
    PatchedBenchShow const show;
    GearBox::CompositeFixtureSelector const selector;
    std::size_t found = 0;
    for (auto _ : state) {
        GearBox::CompositeFixturePtrList const composites = selector.FindAll();
        found = composites.size();
        benchmark::DoNotOptimize(composites.data());
    }
    state.counters["composites"] = double(found);
    state.SetItemsProcessed(state.iterations() * FixtureCount);
}
BENCHMARK(FindAll_gut)->Name("FindAll/gut")->Unit(benchmark::kMillisecond);

// Each entry's fixture from the same array, its type id compared with the
// last one's: a run of one type id is a group.
void FindAll_reference(benchmark::State& state)
{
    PatchedBenchShow const show;
    std::size_t found = 0;
    for (auto _ : state) {
        Comm::ConstObjectRef<Lumadex::DmxMap> const map(show.PublicObjects()->GetObject(0, throw_off));
        Comm::ArrayRef const fixtures = Lumadex::Fixture::parray;
        std::vector<std::vector<std::uint32_t>> groups;
        for (Lumadex::DmxMapUniverse const& universe : map->GetUniverses()) {
            std::uint32_t last = 0xFFFFFFFF;
            for (Lumadex::DmxMapFixture const& entry : universe.fixtures) {
                Comm::ConstObjectRef<Lumadex::Fixture> const fixture(fixtures->GetObject(entry.fixId, throw_off));
                if (!fixture)
                    continue;
                std::uint32_t const type = fixture->typeId;
                if (type != last)
                    groups.emplace_back();
                groups.back().push_back(entry.fixId);
                last = type;
            }
        }
        found = groups.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = double(found);
    state.SetItemsProcessed(state.iterations() * FixtureCount);
}
BENCHMARK(FindAll_reference)->Name("FindAll/reference")->Unit(benchmark::kMillisecond);

} // namespace
