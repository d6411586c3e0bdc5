// A group's closest value over 1,000 fixtures beside the same fixture calls
// on fixtures already fetched, and a current entry of the resolved group
// cache beside a std::map look-up under an uncontended std::mutex.

#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "testsupport/lumadex/FeatureShow.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace Lumadex;

constexpr unsigned int dimmer = 20;
constexpr unsigned int groupFixtures = 1000;
constexpr unsigned int group = 1;

// A show whose group 1 holds 1,000 fixtures of one type, two ranges each.
class GroupShow {
public:
    // The selection pack is finished before the body is built from it, and the body is stored
    // before the show opens. GroupBody::parray is taken from the opened show, and the group is
    // resolved last, so the timed calls start with an entry already there.
    GroupShow()
    {
        m_show.AddFunction(dimmer, {0});
        m_show.AddParameter(1, dimmer, {testsupport::Feature(0, {{0, 40}, {60, 100}})});
        Selection selection;
        PackBuilder<SelEl> builder;
        for (unsigned int id = 0; id < groupFixtures; ++id) {
            m_show.AddFixture(id, 1, {{1, dimmer}});
            builder.Append(SelEl(id, id));
        }
        builder.Finish(selection.selPack);
        m_show.Store(GroupBody::ArrayId, group, new GroupBody(selection));
        m_show.Open();
        GroupBody::parray = m_show.Show().Array(GroupBody::ArrayId);
        ResGroupBodyArray::ResolveAll(group);
    }
    // The destructor body runs before m_show is destroyed, so the cache is emptied and the static
    // array reference dropped while the show still exists.
    ~GroupShow()
    {
        ResGroupBodyArray::Cleanup();
        GroupBody::parray = Comm::ArrayRef();
    }

private:
    testsupport::FeatureShow m_show{GroupBody::ArrayId};
};

void ClosestGut(benchmark::State& state)
{
    // Fixture i is selected as element i, and the asked value 50 lies in the gap between the
    // ranges 0 to 40 and 60 to 100.
    GroupShow const show;
    Group const asked;
    for (auto _ : state) {
        unitval result = 0;
        bool atMin = true;
        bool atMax = true;
        bool wrapped = false;
        benchmark::DoNotOptimize(asked.CalculateValueInRange(dimmer, 0, 50, result, atMin, atMax, wrapped, group));
        benchmark::DoNotOptimize(result);
    }
    // One call covers the whole group, so it counts as 1,000 items and compares with the reference
    // per fixture.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groupFixtures));
}

// The fixtures fetched once: what is left is the fixture calls themselves.
void ClosestReference(benchmark::State& state)
{
    GroupShow const show;
    // Declared after the show, so these references are released before the show is torn down.
    std::vector<Comm::ConstObjectRef<Fixture>> fetched;
    for (unsigned int id = 0; id < groupFixtures; ++id)
        fetched.emplace_back(Fixture::parray->GetObject(id, throw_on));
    for (auto _ : state) {
        unitval best = 0xFFFF;
        unitval bestDistance = 0xFFFF;
        bool wrapped = false;
        for (Comm::ConstObjectRef<Fixture> const& fixture : fetched) {
            unitval result = 0;
            bool atMin = true;
            bool atMax = true;
            fixture->CalculateValueInRange(dimmer, 0, 50, result, atMin, atMax, wrapped);
            // Subtracts the smaller from the larger, which holds for an unsigned type too: 40 and
            // 60 both give 10. The strict comparison below keeps the first of equally near
            // fixtures.
            unitval const distance = result > 50 ? result - 50 : 50 - result;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = result;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groupFixtures));
}

void CurrentEntryGut(benchmark::State& state)
{
    // The constructor has already resolved the group once, so the loop repeats that call on an
    // existing entry.
    GroupShow const show;
    for (auto _ : state)
        benchmark::DoNotOptimize(ResGroupBodyArray::ResolveAll(group));
}

void CurrentEntryReference(benchmark::State& state)
{
    // As many entries as the cache holds.
    std::map<unsigned int, bool> entries{{group, true}};
    std::mutex lock;
    for (auto _ : state) {
        // Taken and released in each pass, so the locking is part of the measured time.
        std::lock_guard const hold(lock);
        auto const found = entries.find(group);
        benchmark::DoNotOptimize(found != entries.end() && found->second);
    }
}

} // namespace

BENCHMARK(ClosestGut)->Name("GroupClosestValue/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(ClosestReference)->Name("GroupClosestValue/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(CurrentEntryGut)->Name("CurrentGroupEntry/gut");
BENCHMARK(CurrentEntryReference)->Name("CurrentGroupEntry/reference");
