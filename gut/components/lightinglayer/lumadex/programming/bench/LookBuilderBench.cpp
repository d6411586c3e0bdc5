// The look builder at the sizes of a large show: adding a million elements
// in key order, beside hinted inserts of the same into a std::map; writing
// a tracked state of 500 sources, beside the same elements as one source;
// and collapsing 5,000 fixtures of 50 types to their types, beside a loop
// that compares each fixture's elements with its type's first fixture in
// plain vectors.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::LookBuilder;

constexpr unsigned int builderFunctions = 10;
constexpr unsigned int stateElements = 100000;
constexpr unsigned int builderFixtures = 5000;
constexpr unsigned int types = 50;

// Ten functions on each fixture, in key order.
std::vector<Lkel> KeyOrdered(std::size_t count, unsigned int valueOf(unsigned int fixture))
{
    std::vector<Lkel> elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const fixture = static_cast<unsigned int>(i / builderFunctions);
        elements.push_back(testsupport::ValueElement(fixture, 1 + i % builderFunctions, 0, valueOf(fixture)));
    }
    return elements;
}

unsigned int Running(unsigned int fixture)
{
    return fixture & 0xFFFF;
}

unsigned int ByType(unsigned int fixture)
{
    return fixture % types;
}

std::size_t AddAll(std::vector<Lkel> const& elements)
{
    LookBuilder builder(true);
    for (Lkel const& element : elements)
        builder.Add(element, 0, LookBuilder::NoCue, false);
    return builder.GetNodes().size();
}

std::size_t InsertAll(std::vector<Lkel> const& elements)
{
    std::map<Lumadex::LkelSortKey, Lkel> map;
    for (Lkel const& element : elements)
        map.emplace_hint(map.end(), element.GetSortKey(), element);
    return map.size();
}

// Once untimed first, so that both time a warm allocator: the pools keep
// their blocks for the process, as the heap keeps its pages.
void AddGut(benchmark::State& state)
{
    std::vector<Lkel> const elements = KeyOrdered(static_cast<std::size_t>(state.range(0)), Running);
    AddAll(elements);
    for (auto _ : state)
        benchmark::DoNotOptimize(AddAll(elements));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void AddReference(benchmark::State& state)
{
    std::vector<Lkel> const elements = KeyOrdered(static_cast<std::size_t>(state.range(0)), Running);
    InsertAll(elements);
    for (auto _ : state)
        benchmark::DoNotOptimize(InsertAll(elements));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same elements, spread over that many sources.
void BuildState(benchmark::State& state, unsigned int sources)
{
    std::vector<Lkel> const elements = KeyOrdered(stateElements, Running);
    LookBuilder builder(true);
    for (std::size_t i = 0; i < elements.size(); ++i)
        builder.Add(elements[i], static_cast<unsigned int>(i % sources), static_cast<unsigned int>(i % sources), false);
    for (auto _ : state) {
        Lumadex::CueState cueState;
        builder.Build(cueState);
        benchmark::DoNotOptimize(cueState.entries.size());
    }
}

void StateGut(benchmark::State& state)
{
    BuildState(state, 500);
}

void StateReference(benchmark::State& state)
{
    BuildState(state, 1);
}

// A show of 5,000 fixtures, fixture i of type i % 50.
class Patched {
public:
    Patched() : m_show({Lumadex::Fixture::ArrayId})
    {
        for (unsigned int id = 0; id < builderFixtures; ++id)
            m_show.Store(Lumadex::Fixture::ArrayId, id, new Lumadex::Fixture(id % types, Lumadex::UserNum(id + 1)));
        m_show.Open();
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
    }
    ~Patched() { Lumadex::Fixture::parray = Comm::ArrayRef(); }

private:
    testsupport::CurrentShow m_show;
};

void CollapseGut(benchmark::State& state)
{
    Patched const show;
    std::vector<Lkel> const elements = KeyOrdered(builderFixtures * builderFunctions, ByType);
    for (auto _ : state) {
        state.PauseTiming();
        auto* builder = new LookBuilder(true);
        for (Lkel const& element : elements)
            builder->Add(element, 0, LookBuilder::NoCue, false);
        Lumadex::GreedyBehaviour behaviour;
        behaviour.behaviour = Lumadex::GreedyBehaviour::PerType;
        state.ResumeTiming();
        benchmark::DoNotOptimize(builder->ConvertToGreedyTypes(behaviour));
        state.PauseTiming();
        delete builder;
        state.ResumeTiming();
    }
}

// Each fixture's elements beside its type, compared with the type's first
// fixture's elements and, when all agree, kept once per type.
void CollapseReference(benchmark::State& state)
{
    Patched const show;
    std::vector<Lkel> const elements = KeyOrdered(builderFixtures * builderFunctions, ByType);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<Lkel>> perFixture(builderFixtures);
        for (std::size_t i = 0; i < elements.size(); ++i)
            perFixture[i / builderFunctions].push_back(elements[i]);
        state.ResumeTiming();
        std::vector<int> first(1024, -1);
        std::vector<bool> differ(1024, false);
        for (unsigned int f = 0; f < builderFixtures; ++f) {
            Comm::ConstObjectRef<Lumadex::Fixture> const fixture(Lumadex::Fixture::parray->GetObject(f, throw_off));
            unsigned int const type = fixture->typeId.id;
            if (first[type] < 0) {
                first[type] = static_cast<int>(f);
                continue;
            }
            std::vector<Lkel> const& model = perFixture[static_cast<unsigned int>(first[type])];
            for (std::size_t e = 0; e < perFixture[f].size() && !differ[type]; ++e)
                differ[type] = e >= model.size() || !perFixture[f][e].IsSameData(model[e]);
        }
        std::vector<std::vector<Lkel>> collapsed;
        for (unsigned int type = 0; type < 1024; ++type)
            if (first[type] >= 0 && !differ[type]) {
                collapsed.push_back(perFixture[static_cast<unsigned int>(first[type])]);
                for (Lkel& element : collapsed.back())
                    element.Header().SetFgtId(Lumadex::LkelBasicData::TypeTarget | type);
            }
        benchmark::DoNotOptimize(collapsed.size());
    }
}

} // namespace

BENCHMARK(AddGut)->Name("KeyOrderedAdds/gut")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddReference)->Name("KeyOrderedAdds/reference")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(StateGut)->Name("StateOf500Sources/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(StateReference)->Name("StateOf500Sources/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(CollapseGut)->Name("PerTypeCollapse/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(CollapseReference)->Name("PerTypeCollapse/reference")->Unit(benchmark::kMillisecond);
