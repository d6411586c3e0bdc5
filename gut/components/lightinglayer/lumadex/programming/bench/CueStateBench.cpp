// The cue-state cache on a show of 1,000 fixtures of 20 parameters: a
// cached hit, beside a lookup in a std::map under a std::mutex; a go whose
// predecessor's 20,000-element state is cached, beside the same two merges
// straight into a look builder; cue 1,000 of a list of 1,000 cues of 50
// elements from cold, beside the same merges of the bodies' looks read
// before; and dropping the states of a 2,000-cue list from its first cue:
// held elsewhere, beside resetting as many shared pointers held elsewhere
// found in a std::map under a std::mutex; freed, beside the same drop of
// states held elsewhere (the bound is 2 ms).

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cue_state_bench {

using namespace Lumadex;

constexpr unsigned int fixtures = 1000;
constexpr unsigned int parameters = 20;
constexpr unsigned int type = 5;
constexpr unsigned int list = 1;

// The look of a cue: `count` elements from fixture `first` on, each of the
// 20 functions of a fixture in turn, of value `value`.
Pack<Lkel> LookOf(unsigned int count, unsigned int first, unsigned int value)
{
    std::vector<Lkel> elements;
    for (unsigned int i = 0; i < count; ++i)
        elements.push_back(
            testsupport::ValueElement(1 + (first + i / parameters) % fixtures, 1 + i % parameters, 0, value));
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, elements);
    return pack;
}

// A show of 1,000 fixtures sharing one type of 20 functions, with cuelist
// 1 of `cues` look cues whose bodies `look` gives; the cache follows it.
class Show {
public:
    Show(unsigned int cues, Pack<Lkel> (*look)(unsigned int cue))
        : m_show({Function::ArrayId, Parameter::ArrayId, TypeBody::ArrayId, Fixture::ArrayId, 1, CUELIST_ID_SPACE,
                  CUE_ID_SPACE, CueBody::ArrayId})
    {
        auto* body = new TypeBody;
        for (unsigned int f = 1; f <= parameters; ++f) {
            m_show.Store(Function::ArrayId, f, new Function(L"function", Kind::Intensity, 0, 1));
            auto* parameter = new Parameter;
            parameter->funcId = f;
            parameter->mutexParams.resize(parameters, false);
            m_show.Store(Parameter::ArrayId, type * 100 + f, parameter);
            body->ownedParamIds.push_back(type * 100 + f);
        }
        m_show.Store(TypeBody::ArrayId, type, body);
        for (unsigned int id = 1; id <= fixtures; ++id) {
            auto* fixture = new Fixture(type, UserNum(id));
            for (unsigned int f = 1; f <= parameters; ++f) {
                SharedParamId shared;
                shared.paramId = type * 100 + f;
                shared.funcId = f;
                shared.isOwner = true;
                fixture->sharedParamIds.push_back(shared);
            }
            m_show.Store(Fixture::ArrayId, id, fixture);
        }
        auto* cuelist = new Cuelist;
        for (unsigned int id = 1; id <= cues; ++id) {
            auto* cue = new Cue;
            cue->number = decimal(static_cast<std::uint16_t>(id), 0);
            cue->cuelistId = list;
            m_show.Store(CUE_ID_SPACE, id, cue);
            auto* cueBody = new CueBody;
            cueBody->look.progPack = look(id);
            m_show.Store(CueBody::ArrayId, id, cueBody);
            cuelist->cues.m_list.push_back(ShowItemId(CUE_ID_SPACE, id));
        }
        m_show.Store(CUELIST_ID_SPACE, list, cuelist);
        m_show.Open();
        Function::parray = m_show.Array(Function::ArrayId);
        Parameter::parray = m_show.Array(Parameter::ArrayId);
        TypeBody::parray = m_show.Array(TypeBody::ArrayId);
        Fixture::parray = m_show.Array(Fixture::ArrayId);
        Cue::parray = m_show.Array(CUE_ID_SPACE);
        CueBody::parray = m_show.Array(CueBody::ArrayId);
        Cuelist::parray = m_show.Array(CUELIST_ID_SPACE);
        CueState::Initialise();
    }
    ~Show()
    {
        CueState::Cleanup();
        for (auto* array : {&Function::parray, &Parameter::parray, &TypeBody::parray, &Fixture::parray, &Cue::parray,
                            &CueBody::parray, &Cuelist::parray})
            *array = Comm::ArrayRef();
    }
    Show(Show const&) = delete;
    Show& operator=(Show const&) = delete;

    Pack<Lkel> const& Body(unsigned int cue) const
    {
        return Comm::ConstObjectRef<CueBody>(CueBody::parray->GetObject(cue, throw_on))->look.progPack;
    }

private:
    testsupport::CurrentShow m_show;
};

// The call's wall time as the iteration's: the set-up between calls is
// far longer than the call, which paused timing does not leave out exactly.
template <class Call>
void Timed(benchmark::State& state, Call const& call)
{
    auto const start = std::chrono::steady_clock::now();
    call();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The merged elements as a new state, as a build makes it.
void Finish(LookBuilder& builder)
{
    CueStateRef const built(new CueState);
    builder.FixupTiming();
    builder.Build(*built);
    benchmark::DoNotOptimize(built.get());
}

// Every fixture in every cue, set to the cue's number.
Pack<Lkel> Full(unsigned int cue)
{
    return LookOf(fixtures * parameters, 0, cue);
}

// 50 elements on fixtures of their own, the next cue's beside them.
Pack<Lkel> Fifty(unsigned int cue)
{
    return LookOf(50, (cue - 1) * 50 / parameters, cue);
}

// One element on fixture cue % 20, so that states stay small.
Pack<Lkel> One(unsigned int cue)
{
    return LookOf(1, cue % parameters, cue);
}

void HitGut(benchmark::State& state)
{
    Show const show(2, Full);
    CueState::GetState(2, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(CueState::GetState(2, true).get());
}

void HitReference(benchmark::State& state)
{
    std::mutex lock;
    std::map<unsigned int, std::shared_ptr<CueState>> map;
    for (unsigned int id = 1; id <= 2; ++id)
        map[id] = std::make_shared<CueState>();
    for (auto _ : state) {
        std::shared_ptr<CueState> found;
        {
            std::lock_guard<std::mutex> const hold(lock);
            auto const at = map.find(2);
            if (at != map.end())
                found = at->second;
        }
        benchmark::DoNotOptimize(found.get());
    }
}

// Cue 2 dropped by its body's change before each go; cue 1 stays cached.
void GoGut(benchmark::State& state)
{
    Show const show(2, Full);
    CueState::GetState(1, true);
    Comm::ObjectMap const changed{{2, Comm::ObjectRef<Comm::Object>(CueBody::parray->GetObject(2, throw_on))}};
    for (auto _ : state) {
        CueState::SetStateChanged(changed);
        Timed(state, [] { benchmark::DoNotOptimize(CueState::GetState(2, true).get()); });
    }
}

void GoReference(benchmark::State& state)
{
    Show const show(2, Full);
    CueStateRef const first = CueState::GetState(1, true);
    Pack<Lkel> const& own = show.Body(2);
    for (auto _ : state) {
        Timed(state, [&] {
            LookBuilder builder(true);
            unsigned int counter = 0;
            builder.Merge(*first, counter);
            builder.MergeAdjustingTime(own, counter, 2);
            Finish(builder);
        });
    }
}

constexpr unsigned int longList = 1000;

void ColdGut(benchmark::State& state)
{
    Show const show(longList, Fifty);
    for (auto _ : state) {
        CueState::CleanList(CueId(1));
        Timed(state, [] { benchmark::DoNotOptimize(CueState::GetState(longList, true).get()); });
    }
}

void ColdReference(benchmark::State& state)
{
    Show const show(longList, Fifty);
    std::vector<Pack<Lkel> const*> bodies;
    for (unsigned int cue = 1; cue <= longList; ++cue)
        bodies.push_back(&show.Body(cue));
    for (auto _ : state) {
        Timed(state, [&] {
            LookBuilder builder(true);
            unsigned int counter = 0;
            for (unsigned int cue = 1; cue < longList; ++cue)
                builder.MergeLeaveTime(*bodies[cue - 1], counter++, cue);
            builder.MergeAdjustingTime(*bodies[longList - 1], counter, longList);
            Finish(builder);
        });
    }
}

constexpr unsigned int dropList = 2000;
constexpr unsigned int dropIterations = 20;

// Held elsewhere, as by the engine, the states are not freed by the drop.
void Drop(benchmark::State& state, bool held)
{
    Show const show(dropList, One);
    Comm::ObjectMap const changed{{1, Comm::ObjectRef<Comm::Object>(CueBody::parray->GetObject(1, throw_on))}};
    for (auto _ : state) {
        std::vector<CueStateRef> states;
        for (unsigned int cue = 1; cue <= dropList; ++cue)
            states.push_back(CueState::GetState(cue, true));
        if (!held)
            states.clear();
        Timed(state, [&] { CueState::SetStateChanged(changed); });
    }
}

void DropGut(benchmark::State& state)
{
    Drop(state, false);
}

void DropHeldGut(benchmark::State& state)
{
    Drop(state, true);
}

// The states are held elsewhere too, so that the reference frees nothing,
// as the cache's drop need not.
void DropReference(benchmark::State& state)
{
    std::mutex lock;
    std::map<unsigned int, std::shared_ptr<CueState>> map;
    std::vector<unsigned int> order;
    for (unsigned int cue = 1; cue <= dropList; ++cue)
        order.push_back(cue);
    std::vector<std::shared_ptr<CueState>> held;
    for (std::size_t n = 0; n < order.size(); ++n)
        held.push_back(std::make_shared<CueState>());
    for (auto _ : state) {
        for (unsigned int cue : order)
            map[cue] = held[cue - 1];
        Timed(state, [&] {
            std::lock_guard<std::mutex> const hold(lock);
            for (unsigned int cue : order) {
                auto const at = map.find(cue);
                if (at != map.end())
                    at->second.reset();
            }
        });
    }
}

} // namespace cue_state_bench

BENCHMARK(cue_state_bench::HitGut)->Name("CachedHit/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(cue_state_bench::HitReference)->Name("CachedHit/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(cue_state_bench::GoGut)->Name("GoOnCachedPredecessor/gut")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cue_state_bench::GoReference)
    ->Name("GoOnCachedPredecessor/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cue_state_bench::ColdGut)->Name("Cue1000FromCold/gut")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cue_state_bench::ColdReference)
    ->Name("Cue1000FromCold/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Each drop's states take about a tenth of a second to build: a fixed count
// keeps a repetition short.
BENCHMARK(cue_state_bench::DropGut)
    ->Name("Drop2000CueList/gut")
    ->UseManualTime()
    ->Iterations(cue_state_bench::dropIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cue_state_bench::DropHeldGut)
    ->Name("Drop2000HeldStates/gut")
    ->UseManualTime()
    ->Iterations(cue_state_bench::dropIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cue_state_bench::DropReference)
    ->Name("Drop2000HeldStates/reference")
    ->UseManualTime()
    ->Iterations(cue_state_bench::dropIterations)
    ->Unit(benchmark::kMillisecond);
// The drop that frees its states against the same drop of states held
// elsewhere: the freeing is off the caller's path.
BENCHMARK(cue_state_bench::DropHeldGut)
    ->Name("Drop2000CueList/reference")
    ->UseManualTime()
    ->Iterations(cue_state_bench::dropIterations)
    ->Unit(benchmark::kMillisecond);
