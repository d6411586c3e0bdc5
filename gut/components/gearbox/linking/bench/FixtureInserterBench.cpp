// A media server's links rebuilt from the show's patch: ReloadShowFixtureMapping
// over 10,000 fixtures, of which 16 (a server's global and 15 layers) are
// patched to the server, beside a plain loop over the same fixtures' records
// that tests the same address and makes the same tree writes.

#include "gearbox/linking/fixture_inserter.h"
#include "gearbox/linking/tests/InserterShow.h"

#include "gearbox/model/schema.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/xtti/xtti.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int FixtureCount = 10000;
constexpr unsigned int FirstLinked = 5001, LinkedCount = 16;
constexpr unsigned int ServerIp = 10u << 24 | 9u << 16 | 9u << 8 | 9u;

// Fixtures 1 to 10,000, each with a DMX record and a CITP record of an
// address of its own, but for the server's 16, which carry the server's.
std::vector<linkingtest::ShowFixture> Fixtures()
{
    std::vector<linkingtest::ShowFixture> fixtures;
    for (unsigned int id = 1; id <= FixtureCount; ++id) {
        bool const linked = id >= FirstLinked && id < FirstLinked + LinkedCount;
        unsigned int const type = linked ? (id == FirstLinked ? 1 : 2) : 3;
        unsigned int const ip = linked ? ServerIp : (10u << 24 | (id / 250) << 8 | (id % 250 + 1));
        fixtures.push_back({id, type, {linkingtest::Dmx(id % 4), linkingtest::Citp(ip, 0)}});
    }
    return fixtures;
}

// The show and the server, made once for both runs.
struct Bench {
    Bench()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        lan = std::make_unique<linkingtest::ServerLan>();
        show = std::make_unique<linkingtest::InserterShow>(
            std::vector<linkingtest::ShowType>{{1, linkingtest::TalVane, L"Pylo HD Global"},
                                               {2, linkingtest::TalVane, L"Pylo HD Layer"},
                                               {3, 0, L"Generic Dimmer"}},
            Fixtures());
        server = &lan->AddServer({{"//Product/TcpIpAddress", "10.9.9.9"}});
    }

    std::unique_ptr<linkingtest::ServerLan> lan;
    std::unique_ptr<linkingtest::InserterShow> show;
    GearBox::Fixture* server = nullptr;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

std::size_t Count(std::vector<linkingtest::Received> const& heard, std::int32_t id)
{
    std::size_t n = 0;
    for (linkingtest::Received const& received : heard)
        n += received.id == id;
    return n;
}

void Reload_gut(benchmark::State& state)
{
    Bench& bench = Shared();
    GearBox::FixtureInserter const inserter;
    inserter.RemoveTypes(bench.server->GetRootNode());
    bench.lan->Heard();
    // The first call links the 16 fixtures; each later one rewrites their
    // branches.
    bool const linked = inserter.ReloadShowFixtureMapping(bench.server->guid);
    std::vector<linkingtest::Received> const first = bench.lan->Heard();
    for (auto _ : state)
        benchmark::DoNotOptimize(inserter.ReloadShowFixtureMapping(bench.server->guid));
    std::vector<linkingtest::Received> const later = bench.lan->Heard();
    state.counters["linked"] = linked;
    state.counters["first_lists"] = double(Count(first, 257));
    state.counters["first_leaves"] = double(Count(first, 256));
    state.counters["lists_per_call"] = double(Count(later, 257)) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * FixtureCount);
}
BENCHMARK(Reload_gut)->Name("ReloadShowFixtureMapping/gut")->Unit(benchmark::kMillisecond);

// Each fixture's records read in place, the CITP ones' addresses compared
// with the server's, and for a match the same seven leaves as one list and
// the leaf check.
void Reload_reference(benchmark::State& state)
{
    Bench& bench = Shared();
    GearBox::Fixture& server = *bench.server;
    std::size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        Comm::ConstIterator<Lumadex::Fixture> fixture(Lumadex::Fixture::parray);
        Comm::ObjectIsType<Lumadex::Fixture> const ofFixtures;
        while (fixture.next(ofFixtures, throw_off)) {
            for (Lumadex::PatchRecord const& record : fixture->patchRecords) {
                auto const* citp = dynamic_cast<Lumadex::CitpRecord const*>(&record);
                if (!citp || citp->m_address.ipAddress.ip != ServerIp)
                    continue;
                ++matched;
                unsigned int const type = fixture->typeId;
                Comm::ConstObjectRef<Lumadex::Type> const shown(Lumadex::Type::parray->GetObject(type, throw_off));
                GearBox::Schema::Product::TypeId const keys(type);
                server.AddNode(keys.GetTypeId(), type);
                server.AddNode(keys.Manufacturer(), qor::cstring("Tal Vane"));
                server.AddNode(keys.ManufacturerId(), unsigned(shown->manuUid));
                server.AddNode(keys.Name(), shown->name);
                server.AddNode(keys.ProductId(), unsigned(shown->prodUid));
                server.AddNode(keys.ConfigId(), unsigned(shown->configUid));
                server.AddNode(keys.RevisionId(), unsigned(shown->revisionUid));
                server.CommitNodes();
                qor::cstring const leaf = keys.FixtureId(fixture.GetId());
                if (!server.GetRootNode()->Find(leaf))
                    server.SetNodeValue(leaf, unsigned(fixture.GetId()));
            }
        }
        benchmark::DoNotOptimize(matched);
    }
    bench.lan->Heard();
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(state.iterations() * FixtureCount);
}
BENCHMARK(Reload_reference)->Name("ReloadShowFixtureMapping/reference")->Unit(benchmark::kMillisecond);

} // namespace
