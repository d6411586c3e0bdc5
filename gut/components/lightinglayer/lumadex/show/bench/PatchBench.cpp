// The patch as a served show rebuilds it when it opens: the fixtures'
// start-up over 196 universes of 13 output boxes and 9,996 patched
// fixtures, and the un-mutex completion of 10,000 fixtures of 50 types of
// 40 parameters; and one patch check among 256 universes of 40 fixtures
// each, with its 99th percentile. Each beside a std::map by box, universe
// and channel that takes the same patches with the same overlap check.

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/PatchBodies.h"
#include "testsupport/lumadex/ShowServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using Lumadex::DmxMap;
using Lumadex::DmxMapUniverse;
using Lumadex::DMXRecord;
using Lumadex::Fixture;
using Lumadex::Parameter;
using Lumadex::TypeBody;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int Footprint = 10;
// 12 boxes of 16 universes and one of 4; 51 fixtures of 10 channels fill a
// universe to channel 509.
constexpr unsigned int BigBoxes = 12;
constexpr unsigned int FixturesPerUniverse = 51;
constexpr unsigned int Universes = BigBoxes * 16 + 4;
constexpr unsigned int Types = 50;
constexpr unsigned int ParametersPerType = 40;
constexpr unsigned int UnmutexFixtures = 10000;
constexpr unsigned int FirstBox = 1;
constexpr unsigned int FirstParameter = 1000;

// A served show with the arrays the fixtures' start-up reads, its schemas
// started by hand, objects added straight to the arrays.
class Show {
public:
    Show()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        m_show.Server().SetInitializeSchema(false);
        m_show.Server().SetPersistOnCommit(false);
        m_show.Open();
        Add(0, 0, new DmxMap);
    }

    void Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::object_reference ref{id};
        m_show.Array(array)->AddObject(ref, Ref(object), throw_on);
    }

    bool Start() { return Fixture::GetSchema()->Initialize(m_show.Server()); }
    Comm::Server& Server() { return m_show.Server(); }

private:
    testsupport::ShowServer m_show{{Lumadex::GetSchema(), Lumadex::LogicalNodeArray::GetSchema(),
                                    Lumadex::Type::GetSchema(), Parameter::GetSchema(), TypeBody::GetSchema(),
                                    Fixture::GetSchema()}};
};

// The address of patched fixture i.
DMXRecord AddressOf(unsigned int i)
{
    unsigned int const universe = i / FixturesPerUniverse;
    unsigned int const channel = (i % FixturesPerUniverse) * Footprint;
    return DMXRecord(FirstBox + universe / 16, universe % 16, channel);
}

// Made and owned by each benchmark, so that benchmarks run in any order
// each on its own current show.
std::unique_ptr<Show> PatchedShow()
{
    auto made = std::make_unique<Show>();
    for (unsigned int box = 0; box < BigBoxes; ++box)
        made->Add(29, FirstBox + box, new Lumadex::OutputBox5200(box + 1));
    made->Add(29, FirstBox + BigBoxes, new Lumadex::OutputBox1300(BigBoxes + 1));
    made->Add(TypeBody::ArrayId, 1, testsupport::PatchBody(Footprint));
    for (unsigned int i = 0; i < Universes * FixturesPerUniverse; ++i) {
        auto* fixture = new Fixture(1, Lumadex::UserNum(i + 1));
        fixture->patchRecords.push_back(new DMXRecord(AddressOf(i)));
        made->Add(Fixture::ArrayId, i, fixture);
    }
    return made;
}

void StartupRebuild_gut(benchmark::State& state)
{
    std::unique_ptr<Show> const owned = PatchedShow();
    Show& show = *owned;
    for (auto _ : state)
        benchmark::DoNotOptimize(show.Start());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * FixturesPerUniverse));
}
BENCHMARK(StartupRebuild_gut)->Name("StartupRebuild/gut")->UseRealTime()->Unit(benchmark::kMillisecond);

// The same patches into a std::map by box, universe and start channel,
// each checked against its neighbours, from the same fixture objects.
using PlainKey = std::tuple<unsigned int, unsigned int, unsigned int>;
using PlainMap = std::map<PlainKey, std::pair<unsigned int, unsigned int>>;

bool PlainAdd(PlainMap& map, DMXRecord const& record, unsigned int fixId, unsigned int footprint)
{
    PlainKey const key{record.obId, record.dmxUniverseId, record.dmxChannelId};
    auto const after = map.lower_bound(key);
    if (after != map.end() && std::get<0>(after->first) == record.obId &&
        std::get<1>(after->first) == record.dmxUniverseId &&
        std::get<2>(after->first) < record.dmxChannelId + footprint)
        return false;
    if (after != map.begin()) {
        auto const before = std::prev(after);
        if (std::get<0>(before->first) == record.obId && std::get<1>(before->first) == record.dmxUniverseId &&
            std::get<2>(before->first) + before->second.second > record.dmxChannelId)
            return false;
    }
    map.emplace_hint(after, key, std::make_pair(fixId, footprint));
    return true;
}

void StartupRebuild_reference(benchmark::State& state)
{
    std::unique_ptr<Show> const owned = PatchedShow();
    Show& show = *owned;
    Comm::ArrayRef const fixtures = show.Server().GetArray(Fixture::ArrayId);
    for (auto _ : state) {
        PlainMap map;
        Comm::ObjectMap all;
        fixtures->GetCache(all);
        for (auto const& [id, ref] : all)
            if (auto const* fixture = dynamic_cast<Fixture const*>(ref.get()))
                for (Lumadex::PatchRecord const& record : fixture->patchRecords)
                    if (auto const* dmx = dynamic_cast<DMXRecord const*>(&record))
                        PlainAdd(map, *dmx, id, Footprint);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Universes * FixturesPerUniverse));
}
BENCHMARK(StartupRebuild_reference)->Name("StartupRebuild/reference")->UseRealTime()->Unit(benchmark::kMillisecond);

// 16 boxes of 16 universes, 40 fixtures of 10 channels in each but for one
// free slot in the middle, where each check patches and the next removes.
struct Checks {
    Checks()
    {
        for (unsigned int box = 0; box < 16; ++box)
            for (unsigned int universe = 0; universe < 16; ++universe) {
                auto* held = new DmxMapUniverse(FirstBox + box, universe);
                map.universes.push_back(held);
                for (unsigned int slot = 0; slot < 41; ++slot) {
                    if (slot == Free)
                        continue;
                    held->fixtures.push_back(new Lumadex::DmxMapFixture(slot, slot * Footprint, Footprint,
                                                                        Lumadex::DmxPatchPointId::Fixture));
                    PlainAdd(plain, DMXRecord(FirstBox + box, universe, slot * Footprint), slot, Footprint);
                }
            }
        show.Add(TypeBody::ArrayId, 1, testsupport::PatchBody(Footprint));
    }

    DMXRecord Record(unsigned int i) const
    {
        return DMXRecord(FirstBox + (i * 7) % 16, (i * 11) % 16, Free * Footprint);
    }

    static constexpr unsigned int Free = 20;
    Show show;
    DmxMap map;
    PlainMap plain;
};

// Each check timed on its own, so that its 99th percentile shows.
template <class Check, class Undo>
void TimeChecks(benchmark::State& state, Check check, Undo undo)
{
    std::vector<double> times;
    times.reserve(1 << 20);
    unsigned int i = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(check(i));
        auto const end = std::chrono::steady_clock::now();
        undo(i++);
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["p99_us"] = times.empty() ? 0.0 : times[times.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations());
}

void CheckAdd_gut(benchmark::State& state)
{
    Checks checks;
    Comm::EditSession session(checks.show.Server());
    unsigned int next = 0;
    TimeChecks(
        state, [&](unsigned int i) { return checks.map.CheckAdd(session, checks.Record(i), 99, 1, next); },
        [&](unsigned int i) { checks.map.Remove(checks.Record(i)); });
}
BENCHMARK(CheckAdd_gut)->Name("CheckAdd/gut");

void CheckAdd_reference(benchmark::State& state)
{
    Checks checks;
    TimeChecks(
        state, [&](unsigned int i) { return PlainAdd(checks.plain, checks.Record(i), 99, Footprint); },
        [&](unsigned int i) {
            DMXRecord const record = checks.Record(i);
            checks.plain.erase(PlainKey{record.obId, record.dmxUniverseId, record.dmxChannelId});
        });
}
BENCHMARK(CheckAdd_reference)->Name("CheckAdd/reference");

// 50 types of 40 parameters, each parameter excluding its two neighbours;
// 200 fixtures of each type, unpatched.
struct Exclusions {
    Exclusions()
    {
        for (unsigned int type = 0; type < Types; ++type) {
            std::vector<unsigned int> ids;
            for (unsigned int p = 0; p < ParametersPerType; ++p)
                ids.push_back(FirstParameter + type * ParametersPerType + p);
            auto* body = testsupport::PatchBody(Footprint);
            for (unsigned int id : ids)
                body->ownedParamIds.push_back(id);
            show.Add(TypeBody::ArrayId, type, body);
            parameters.insert(parameters.end(), ids.begin(), ids.end());
        }
        Reset();
        for (unsigned int i = 0; i < UnmutexFixtures; ++i) {
            unsigned int const type = i % Types;
            auto* fixture = new Fixture(type, Lumadex::UserNum(i + 1));
            for (unsigned int p = 0; p < ParametersPerType; ++p) {
                Lumadex::SharedParamId shared;
                shared.paramId = FirstParameter + type * ParametersPerType + p;
                fixture->sharedParamIds.push_back(shared);
            }
            show.Add(Fixture::ArrayId, i, fixture);
        }
    }

    static qor::bitvec Neighbours(unsigned int p)
    {
        qor::bitvec set(ParametersPerType, false);
        set.set((p + 1) % ParametersPerType);
        set.set((p + ParametersPerType - 1) % ParametersPerType);
        return set;
    }

    // Every parameter as stored, its un-mutex set empty again, in one
    // commit, so that little of its writing spills into the timed start.
    void Reset()
    {
        Comm::ArrayRef const array = show.Server().GetArray(Parameter::ArrayId);
        Comm::EditSession session(show.Server());
        for (unsigned int id : parameters) {
            qor::bitvec const mutex = Neighbours((id - FirstParameter) % ParametersPerType);
            Comm::ConstObjectRef<Parameter> const stored(array->GetObject(id, throw_off));
            if (stored) {
                // A copy of the stored object keeps its sequence number.
                auto* parameter = static_cast<Parameter*>(stored->Clone());
                parameter->mutexParams = mutex;
                parameter->unmutexParams = qor::bitvec();
                session.UpdateObject(Parameter::ArrayId, id, Ref(parameter), throw_on);
            } else {
                auto* parameter = new Parameter;
                parameter->mutexParams = mutex;
                Comm::object_reference ref{id};
                array->AddObject(ref, Ref(parameter), throw_on);
            }
        }
        if (session.HasOutstandingEdits())
            if (!session.Commit(throw_on, Task::NullProgress))
                throw std::runtime_error("the bench's setup commit failed");
    }

    Show show;
    std::vector<unsigned int> parameters;
};

void UnmutexCompletion_gut(benchmark::State& state)
{
    // Its own show, whatever ran before.
    Exclusions exclusions;
    for (auto _ : state) {
        state.PauseTiming();
        exclusions.Reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(exclusions.show.Start());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * UnmutexFixtures));
}
BENCHMARK(UnmutexCompletion_gut)
    ->Name("UnmutexCompletion/gut")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The same sets worked out on plain bit sets, once per parameter: each
// type's parameters in turn, into a table by parameter.
void UnmutexCompletion_reference(benchmark::State& state)
{
    std::vector<qor::bitvec> done(Types * ParametersPerType);
    for (auto _ : state) {
        for (unsigned int type = 0; type < Types; ++type)
            for (unsigned int k = 0; k < ParametersPerType; ++k) {
                qor::bitvec const mutex = Exclusions::Neighbours(k);
                qor::bitvec unmutex(mutex.size(), false);
                for (unsigned int i = 0; i < mutex.size(); ++i)
                    if (mutex.test(i))
                        unmutex |= Exclusions::Neighbours(i);
                unmutex -= mutex;
                unmutex.reset(k);
                done[type * ParametersPerType + k] = unmutex;
            }
        benchmark::DoNotOptimize(done.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * UnmutexFixtures));
}
BENCHMARK(UnmutexCompletion_reference)
    ->Name("UnmutexCompletion/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
