// The show maintenance operations, each on a show of its own kind with
// 100,000 objects (the look check on 20,000 bodies with their heads, the
// index check on 10,000), run in a fresh edit session that is then dropped,
// beside one plain read of every object of the same show through such a
// session: the least any operation over the whole show costs. Each reports,
// on the wall clock, its allocations and the most heap it held at once (of
// the calling thread), which the resident high-water mark does not show.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/show/lumadex_check_head_body_integrity.h"
#include "lightinglayer/lumadex/show/lumadex_check_look_integrity.h"
#include "lightinglayer/lumadex/show/lumadex_dump_graph.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "lightinglayer/lumadex/show/lumadex_garbage_collect.h"
#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"
#include "lightinglayer/lumadex/show/lumadex_remove_unused_media.h"
#include "lightinglayer/lumadex/show/lumadex_remove_unused_types.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The show benchmarks count allocations with this program's operator new.
GUT_TESTSUPPORT_COUNTING_NEW

namespace {

using testsupport::MaintenanceShow;

constexpr unsigned int MaintainedObjects = 100000;
constexpr unsigned int CheckedLookBodies = 20000;

void CloseMaintenanceRegistry()
{
    if (!xtti::is_initialised())
        xtti::initialise();
}

// Half cues, half their bodies; every tenth cue in the attic.
void MaintainedCollectionShow(MaintenanceShow& show)
{
    show.Store(0, Lumadex::ClockTriggerRecord::ObjectId, new Lumadex::ClockTriggerRecord);
    for (unsigned int id = 1; id <= MaintainedObjects / 2; ++id) {
        auto* cue = new Lumadex::Cue;
        if (id % 10 == 0)
            cue->Attic();
        show.Store(3, id, cue);
        show.Store(23, id, new Lumadex::CueBody);
    }
}

// 100 types of 9 parameters each, their bodies; 90,000 fixtures of which
// every tenth names a type that is gone; 9,700 parameters nobody owns.
void MaintainedTypesShow(MaintenanceShow& show)
{
    constexpr unsigned int types = 100, perType = 9, fixtures = 90000;
    for (unsigned int t = 1; t <= types; ++t) {
        show.Store(12, t, new Lumadex::Type);
        auto* body = show.Store(36, t, new Lumadex::TypeBody);
        for (unsigned int p = 0; p < perType; ++p)
            body->ownedParamIds.push_back(t * 100 + p);
    }
    for (unsigned int id = 1; id <= fixtures; ++id)
        show.Store(13, id, new Lumadex::Fixture(id % 10 == 0 ? types + 1 : 1 + id % types, Lumadex::UserNum(id)));
    for (unsigned int p = 100; p < 100 + MaintainedObjects - fixtures - 2 * types; ++p)
        show.Store(15, p, new Lumadex::Parameter);
}

// 20,000 cues and their bodies, each look naming one of 1,000 palettes and
// one of 100 groups.
void MaintainedLookShow(MaintenanceShow& show)
{
    for (unsigned int p = 1; p <= 1000; ++p)
        show.Store(4, p, new Lumadex::Palette);
    for (unsigned int g = 1; g <= 100; ++g)
        show.Store(6, g, new Lumadex::Group);
    for (unsigned int id = 1; id <= CheckedLookBodies; ++id) {
        show.Store(3, id, new Lumadex::Cue);
        auto* body = show.Store(23, id, new Lumadex::CueBody);
        testsupport::BuildPack(
            body->look.progPack,
            {testsupport::WithPalettes(testsupport::ValueElement((1u << 26) | (1 + id % 100), 1, 0, 10),
                                       Lumadex::LkelBasicData::NoPalette, 1 + id % 1000,
                                       Lumadex::LkelBasicData::NoPalette)});
    }
}

// 50,000 file entries, 500 folders of 99 files each, and a content per
// file; no package and no asset folder, so that everything goes.
void MaintainedMediaShow(MaintenanceShow& show)
{
    unsigned int id = 1;
    for (unsigned int folder = 0; folder < 500; ++folder) {
        auto* parent = show.Store(46, id++, new Lumadex::FileEntry);
        for (unsigned int f = 0; f < 99; ++f, ++id) {
            auto* file = show.Store(46, id, new Lumadex::FileEntry);
            file->m_contentId = 100000 + id;
            show.Store(45, 100000 + id, new Lumadex::FileContent);
            parent->m_childIds.insert(id);
        }
    }
}

// 100 cuelists of 999 cues each.
void MaintainedDumpShow(MaintenanceShow& show)
{
    unsigned int cue = 1;
    for (unsigned int list = 1; list <= 100; ++list) {
        auto* cuelist = show.Store(2, list, new testsupport::TestCuelist(decimal(static_cast<std::uint16_t>(list), 0)));
        for (unsigned int c = 0; c < 999; ++c, ++cue) {
            auto* item = new Lumadex::Cue;
            item->cuelistId = Lumadex::CuelistId(list);
            show.Store(3, cue, item);
            cuelist->cues.m_list.push_back(Lumadex::ShowItemId(3, cue));
        }
    }
}

// 50,000 cues of which 5,000 lack their body, 45,000 bodies and 5,000 bodies
// without a cue; the cues' plot index.
void MaintainedHeadBodyShow(MaintenanceShow& show)
{
    show.Store(3, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
    for (unsigned int id = 1; id <= MaintainedObjects / 2; ++id) {
        show.Store(3, id, new Lumadex::Cue);
        if (id % 10 != 0)
            show.Store(23, id, new Lumadex::CueBody);
        else
            show.Store(23, MaintainedObjects / 2 + id, new Lumadex::CueBody);
    }
}

// 10,000 cues whose bodies map one of 100 plots each, none of it indexed.
void MaintainedIndexShow(MaintenanceShow& show)
{
    show.Store(3, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
    for (unsigned int plot = 1; plot <= 100; ++plot)
        show.Store(49, plot, new Lumadex::Plot);
    for (unsigned int id = 1; id <= 10000; ++id) {
        show.Store(3, id, new Lumadex::Cue);
        auto* body = show.Store(23, id, new Lumadex::CueBody);
        testsupport::BuildPack(body->look.progPack, {testsupport::PlotElement(1, 2, 1 + id % 100)});
    }
}

// One read of every object the session sees, array by array.
std::size_t ReadEveryMaintainedObject(MaintenanceShow const& show, std::vector<unsigned int> const& arrays)
{
    std::size_t read = 0;
    Comm::ObjectNotEmpty const any;
    for (unsigned int array : arrays) {
        Comm::EditIterator<Comm::Object> it(show.Array(array));
        while (it.next(any, throw_off))
            read += it.get() != nullptr;
    }
    return read;
}

// The operation, or the plain read, on a fresh session each iteration.
void RunMaintenance(benchmark::State& state, std::vector<unsigned int> const& arrays,
                    std::function<void(MaintenanceShow&)> const& build, std::function<void()> const& operation)
{
    CloseMaintenanceRegistry();
    MaintenanceShow show(arrays);
    build(show);
    show.Open();
    testsupport::TempDir reports;
    std::wstring const wide(reports.Path().begin(), reports.Path().end());
    GutApplication::Get()->SetReportsDirectory(wide.c_str());
    std::size_t peak = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        auto const session = show.Session();
        testsupport::AllocationCounter const counter;
        if (operation)
            operation();
        else
            benchmark::DoNotOptimize(ReadEveryMaintainedObject(show, arrays));
        peak = std::max(peak, counter.PeakBytes());
        allocations += counter.Count();
    }
    if (!testsupport::AllocationCounter::IsInstalled())
        state.SkipWithError("the program counts no allocations");
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024;
}

struct MaintenanceCase {
    char const* name;
    std::vector<unsigned int> arrays;
    void (*build)(MaintenanceShow&);
    std::function<void()> operation;
};

std::vector<MaintenanceCase> const& MaintenanceCases()
{
    static std::vector<MaintenanceCase> const cases = {
        {"GarbageCollect", {0, 3, 23}, MaintainedCollectionShow, [] { Lumadex::GarbageCollect(Task::NullProgress); }},
        {"RemoveUnusedTypes",
         {12, 13, 15, 36, 40},
         MaintainedTypesShow,
         [] { Lumadex::RemoveUnusedTypes(Task::NullProgress); }},
        {"CheckLookIntegrity",
         {3, 4, 6, 23},
         MaintainedLookShow,
         [] { Lumadex::CheckLookIntegrity(Task::NullProgress); }},
        {"RemoveUnusedMedia",
         {0, 12, 45, 46, 47},
         MaintainedMediaShow,
         [] { Lumadex::RemoveUnusedMedia().Execute(Task::NullProgress); }},
        {"CheckHeadBodyIntegrity",
         {3, 4, 5, 13, 23, 24, 25, 49},
         MaintainedHeadBodyShow,
         [] { Lumadex::CheckHeadBodyIntegrity(Task::NullProgress); }},
        // With the cue walk's pause of 200 ms.
        {"PlotIndexChecker",
         {3, 4, 5, 13, 23, 24, 25, 49},
         MaintainedIndexShow,
         [] {
             Lumadex::PlotIndexChecker().Check(Comm::EditSession::GetSelected(*Lumadex::Database::Get()),
                                               Task::NullProgress);
         }},
        {"DumpGraph", {1, 2, 3}, MaintainedDumpShow, [] { Lumadex::DumpGraph(Task::NullProgress); }},
    };
    return cases;
}

[[maybe_unused]] bool const maintenanceRegistered = [] {
    for (MaintenanceCase const& c : MaintenanceCases()) {
        benchmark::RegisterBenchmark(
            (std::string(c.name) + "/gut").c_str(),
            [&c](benchmark::State& state) { RunMaintenance(state, c.arrays, c.build, c.operation); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(
            (std::string(c.name) + "/reference").c_str(),
            [&c](benchmark::State& state) { RunMaintenance(state, c.arrays, c.build, nullptr); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    return true;
}();

} // namespace
