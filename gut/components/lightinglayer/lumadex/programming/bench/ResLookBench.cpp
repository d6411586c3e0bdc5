// Look resolution on the mini show grown to 2,000 fixtures: ten group
// elements over a group of all of them, directly and through embedding
// references, beside adding the same 20,000 elements straight into a look
// builder; the resolution of 1,000 palettes of 2,000 elements at start-up
// beside building their looks; a palette look-up that falls back to the
// fixture's type through the fixture memo beside the same pack look-ups
// under a plain mutex.

#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "testsupport/lumadex/FixtureSelection.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <vector>

// Runs four pairs of benchmarks on look resolution, each setting the library's way beside a
// hand-written one. A ResolveShow grows the mini show, points the static body arrays at it and
// resolves the group and the global palette, and its destructor undoes this. Because that state is
// static, two such shows must not be alive at once, and each benchmark makes its show before
// touching the resolved arrays. Resolve and AddStraight carry the timed loops for both the plain
// and the embedding pair.
GUT_TESTSUPPORT_COUNTING_NEW

// Named, so that its helpers stay its own where the benchmarks are compiled
// together.
namespace res_look_bench {
namespace {

using namespace Lumadex;
using Basic = LkelBasicData;
using testsupport::MiniShow;

constexpr unsigned int fixtures = 2000;
constexpr unsigned int functions = 10;
constexpr unsigned int group = 1;
constexpr unsigned int globals = 7;
// The flag bit marks the id as a group or type, so one element with this target addresses the
// whole group instead of fixture 1.
constexpr std::uint32_t groupTarget = FgtId::GroupOrTypeBit | group;
constexpr unsigned int startUpPalettes = 1000;

// The mini show's fixtures 11 to 2,000 are moving heads like 8 to 10.
void GrowShow(testsupport::CurrentShow& show, bool startUp)
{
    unsigned int const type = MiniShow::MovingHead;
    Lumadex::Selection all;
    PackBuilder<SelEl> members;
    // Every id joins the group, but the first ten fixtures already belong to the mini show, so
    // only 11 to 2,000 are created here.
    for (unsigned int id = 1; id <= fixtures; ++id) {
        members.Append(SelEl(id, id));
        if (id <= 10)
            continue;
        auto* fixture = new Fixture(type, UserNum(id));
        for (unsigned int funcId : {1u, 2u, 3u, 9u, 10u, 15u, 16u}) {
            SharedParamId shared;
            shared.paramId = MiniShow::ParamId(type, funcId);
            shared.funcId = funcId;
            shared.isOwner = true;
            fixture->sharedParamIds.push_back(shared);
        }
        show.Store(Fixture::ArrayId, id, fixture);
    }
    members.Finish(all.selPack);
    show.Store(GroupBody::ArrayId, group, new GroupBody(all));
    std::vector<Lkel> values;
    // This palette holds global elements only, one for each function from 1 to 10. Embedding
    // elements for any of those functions therefore find a value in it, and a look-up for a single
    // fixture has to fall back to the global target.
    for (unsigned int funcId = 1; funcId <= functions; ++funcId)
        values.push_back(testsupport::ValueElement(Basic::GlobalTarget, funcId, 0, funcId));
    auto* body = new PaletteBody;
    testsupport::BuildPack(body->look.progPack, values);
    show.Store(PaletteBody::ArrayId, globals, body);
    // The start-up palettes add 1,000 times 2,000, or two million, elements, a set-up cost that
    // the other benchmarks avoid.
    if (!startUp)
        return;
    std::vector<Lkel> perFixture;
    for (unsigned int id = 1; id <= fixtures; ++id)
        perFixture.push_back(testsupport::ValueElement(id, MiniShow::Intensity, 0, id));
    // Ids 100 to 1,099 stay clear of the global palette at 7, which would otherwise be
    // overwritten.
    for (unsigned int id = 100; id < 100 + startUpPalettes; ++id) {
        auto* palette = new PaletteBody;
        testsupport::BuildPack(palette->look.progPack, perFixture);
        show.Store(PaletteBody::ArrayId, id, palette);
    }
}

class ResolveShow {
public:
    explicit ResolveShow(bool startUp = false)
        : m_show({GroupBody::ArrayId, PaletteBody::ArrayId},
                 [startUp](testsupport::CurrentShow& show) { GrowShow(show, startUp); })
    {
        // ResolveAll is told ids and not where the bodies are, so the static arrays must refer to
        // this show before the calls below.
        GroupBody::parray = m_show.Show().Array(GroupBody::ArrayId);
        PaletteBody::parray = m_show.Show().Array(PaletteBody::ArrayId);
        ResGroupBodyArray::ResolveAll(group);
        ResPaletteBodyArray::ResolveAll(globals, {});
    }
    // The destructor body runs before m_show is destroyed, so the resolved data and the static
    // array references are dropped while the show they came from still exists.
    ~ResolveShow()
    {
        ResPaletteBodyArray::Cleanup();
        ResGroupBodyArray::Cleanup();
        GroupBody::parray = Comm::ArrayRef();
        PaletteBody::parray = Comm::ArrayRef();
    }

private:
    MiniShow m_show;
};

// Makes one element for each function, all aimed at the group, so ten elements stand for 20,000
// after resolution. With embedding, an element names the global palette in the middle of its three
// palette slots instead of carrying its own value.
Pack<Lkel> GroupLook(bool embedding)
{
    std::vector<Lkel> elements;
    for (unsigned int funcId = 1; funcId <= functions; ++funcId)
        elements.push_back(embedding ? testsupport::WithPalettes(
                                           testsupport::SettingElement(Basic::EMBEDDING_REF, groupTarget, funcId),
                                           Basic::NoPalette, globals, Basic::NoPalette)
                                     : testsupport::ValueElement(groupTarget, funcId, 0, funcId));
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, elements);
    return pack;
}

void Resolve(benchmark::State& state, bool embedding)
{
    ResolveShow const show;
    Pack<Lkel> const look = GroupLook(embedding);
    ResLook resolved;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolved.ResolveAll(look, true, {}, Disabled, {}));
        benchmark::DoNotOptimize(resolved.pack.size());
    }
    // Items are resolved elements, 2,000 times 10 a pass, not the ten that go in; AddStraight
    // counts the same way.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixtures * functions));
}

// The elements resolution ends with, made by hand and added straight.
void AddStraight(benchmark::State& state, bool embedded)
{
    ResolveShow const show;
    Pack<Lkel> resolved;
    for (auto _ : state) {
        // The builder is new in each pass, so its construction and destruction are timed, while
        // the output pack is reused.
        LookBuilder builder(false);
        for (unsigned int funcId = 1; funcId <= functions; ++funcId) {
            // Target 0 is only a placeholder: the inner loop sets the real fixture id before each
            // Add.
            Lkel element = testsupport::ValueElement(0, funcId, 0, funcId);
            if (embedded) {
                // The element keeps its value but is retyped as embedded and names palette 7, the
                // palette that GroupLook refers to.
                element.Header().SetLkelType(Basic::EMBEDDED_VALUE);
                element.Header().SetSettingPaletteId(globals);
            }
            for (unsigned int id = 1; id <= fixtures; ++id) {
                element.Header().SetFgtId(id);
                builder.Add(element, 0, LookBuilder::NoCue, false);
            }
        }
        builder.Build(resolved, nullptr);
        benchmark::DoNotOptimize(resolved.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixtures * functions));
}

void GroupsGut(benchmark::State& state)
{
    Resolve(state, false);
}

void GroupsReference(benchmark::State& state)
{
    AddStraight(state, false);
}

void EmbeddingGut(benchmark::State& state)
{
    Resolve(state, true);
}

void EmbeddingReference(benchmark::State& state)
{
    AddStraight(state, true);
}

void StartUpGut(benchmark::State& state)
{
    // The constructor resolves only the global palette among the palettes; the start-up palettes
    // are left to the timed call.
    ResolveShow const show(true);
    for (auto _ : state) {
        ResPaletteBodyArray::Initialise(true);
        benchmark::DoNotOptimize(ResPaletteBodyArray::array.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * startUpPalettes * fixtures));
}

// Each body's look built anew from its elements into a map of packs.
void StartUpReference(benchmark::State& state)
{
    ResolveShow const show(true);
    Comm::ObjectMap bodies;
    // The bodies are collected once before timing, so the loop measures building looks and not
    // fetching objects.
    PaletteBody::parray->GetCache(bodies);
    for (auto _ : state) {
        // The map lives inside the pass, so freeing all the packs is part of the measured time.
        std::map<unsigned int, Pack<Lkel>> built;
        for (auto const& [id, ref] : bodies) {
            Comm::ConstObjectRef<PaletteBody> const body(ref);
            LookBuilder builder(false);
            for (Lkel const& element : body->look.progPack)
                builder.Add(element, 0, LookBuilder::NoCue, false);
            // Indexing creates an empty pack under the id, and Build fills it in place.
            builder.Build(built[id], nullptr);
        }
        benchmark::DoNotOptimize(built.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * startUpPalettes * fixtures));
}

// Fixture 8 has no element of its own and its type none: the memo gives
// the type, the global element answers.
void MemoFindGut(benchmark::State& state)
{
    ResolveShow const show;
    ResPaletteBody const& palette = ResPaletteBodyArray::array.at(globals);
    LkelSortKey const key{8, MiniShow::Intensity, 0};
    // This first look-up runs before the counter exists, so any work done only the first time is
    // left out of the allocation figure and the timing.
    palette.find(key);
    testsupport::AllocationCounter const counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(palette.find(key));
    // The lower bound of 1 rules out division by zero. The template argument is spelled out
    // because the two operands differ in type and could not be deduced.
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void MemoFindReference(benchmark::State& state)
{
    ResolveShow const show;
    Pack<Lkel> const& pack = ResPaletteBodyArray::array.at(globals).GetPack();
    std::mutex lock;
    // The type is a constant here, so this side never has to find it from the fixture.
    std::uint32_t const type = MiniShow::MovingHead;
    LkelSortKey const key{8, MiniShow::Intensity, 0};
    testsupport::AllocationCounter const counter;
    for (auto _ : state) {
        std::lock_guard const hold(lock);
        auto found = pack.find(key);
        // The search goes from fixture 8 to its type and then to the global target. Only the last
        // has an element, so a pass makes three pack searches under the lock.
        if (found == pack.end())
            found = pack.find(LkelSortKey{Basic::TypeTarget | type, key.funcId, key.order});
        if (found == pack.end())
            found = pack.find(LkelSortKey{Basic::GlobalTarget, key.funcId, key.order});
        benchmark::DoNotOptimize(found);
    }
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

} // namespace
} // namespace res_look_bench

BENCHMARK(res_look_bench::GroupsGut)->Name("ResolveGroupElements/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(res_look_bench::GroupsReference)->Name("ResolveGroupElements/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(res_look_bench::EmbeddingGut)->Name("ResolveEmbeddingRefs/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(res_look_bench::EmbeddingReference)->Name("ResolveEmbeddingRefs/reference")->Unit(benchmark::kMillisecond);
// The count is fixed at three because a single pass handles two million elements; otherwise the
// library would choose the count from the running time.
BENCHMARK(res_look_bench::StartUpGut)->Name("InitialiseResolveAll/gut")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(res_look_bench::StartUpReference)
    ->Name("InitialiseResolveAll/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// A single look-up is short, so this pair keeps the library's default unit of nanoseconds.
BENCHMARK(res_look_bench::MemoFindGut)->Name("PaletteFindMemo/gut");
BENCHMARK(res_look_bench::MemoFindReference)->Name("PaletteFindMemo/reference");
