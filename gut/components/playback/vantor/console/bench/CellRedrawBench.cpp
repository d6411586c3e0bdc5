// The control page's full redraw: 110 playback-bar cells (ten bars of eleven
// masters), each a cuelist of twelve named cues on a real cuelist playback,
// drawn inside one write bracket, so the time is the segment lock's hold;
// beside a plain copy of the same cells' bytes under the same locks.

#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/playback/pb_hooks.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Bars = 10;
constexpr unsigned int Masters = 11;
// Two more than the ten cue rows of a cell's cuelist body, so the list is longer than the cell can
// show.
constexpr unsigned int CuesEach = 12;

class RedrawStage {
public:
    // Built on the first call and shared by both benchmarks, so the cost of making the show stays
    // outside the timed loops.
    static RedrawStage& Get()
    {
        static RedrawStage stage;
        return stage;
    }
    std::string const& Error() const { return m_error; }
    std::vector<pb::PageEntry> const& Entries() const { return m_entries; }

private:
    // Order matters: the host starts first, then the show is filled and opened, the static arrays
    // are pointed at it, the store is created, and the playbacks come last because they are looked
    // up in that show. On a failure m_error is set, and both benchmarks skip.
    RedrawStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        // Set before the first FindOrCreate, so that the hook is in place when playbacks are made.
        pb::HookTable().playbackNew = &pb::PlaybackHooks::New;
        m_show.emplace(std::initializer_list<unsigned int>{1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        auto* directory = new Lumadex::CuelistDirectory();
        unsigned int cueId = 1;
        for (unsigned int list = 1; list <= Bars * Masters; ++list) {
            auto* cuelist = new Lumadex::Cuelist();
            cuelist->number = decimal(static_cast<std::uint16_t>(list), 0);
            cuelist->SetName((L"Cuelist of master " + std::to_wstring(list)).c_str());
            cuelist->options.flags |= Lumadex::CuelistOptions::Chase;
            // Cue ids run on across the lists while cue numbers start again at 1: list 1 holds ids
            // 1 to 12, list 2 holds 13 to 24, and list 110 ends at 1,320.
            for (unsigned int i = 0; i < CuesEach; ++i, ++cueId) {
                auto* cue = new Lumadex::Cue();
                cue->cuelistId = Lumadex::CuelistId(list);
                cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
                cue->SetName((L"Cue named " + std::to_wstring(i + 1)).c_str());
                // Runs from 2,000 to 3,100, so the cues of one list have different times.
                cue->timing.totalTimeIn = Lumadex::Time(2000 + i * 100);
                cue->timing.totalTimeOut = Lumadex::Time(3000);
                m_show->Store(Lumadex::CUE_ID_SPACE, cueId, cue);
                cuelist->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, cueId));
            }
            directory->directory.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, list));
            m_show->Store(Lumadex::CUELIST_ID_SPACE, list, cuelist);
        }
        // Stored after the loop, when it lists all 110 cuelists.
        m_show->Store(1, 0, directory);
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = m_show->Array(Lumadex::CUE_ID_SPACE);
        Lumadex::PublicDirectory::parray = m_show->Array(1);
        PlayBackBarMan::Create(true);
        for (unsigned int bar = 0; bar < Bars; ++bar)
            for (unsigned int master = 0; master < Masters; ++master) {
                // Lists are numbered from 1 in cell order. Bar 2 and master 4 give list 2 * 11 + 4
                // + 1 = 27, surface index 3 and master id 3 << 12 | 6 = 0x3006.
                unsigned int const list = bar * Masters + master + 1;
                pb::PageEntry entry;
                entry.playback = pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, list, false);
                if (!entry.playback.IsValid()) {
                    m_error = "a cuelist playback was not made";
                    return;
                }
                entry.surfaceIndex = static_cast<std::int32_t>(bar + 1);
                entry.masterIndex = master;
                entry.masterId = (bar + 1) << 12 | (master + 2);
                m_entries.push_back(entry);
            }
    }

    // Declared first so that the prefix is in force before the host starts and the store is
    // created; it is also the last member to be destroyed.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    std::vector<pb::PageEntry> m_entries;
    std::string m_error;
};

void RedrawGut(benchmark::State& state)
{
    RedrawStage& stage = RedrawStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    for (auto _ : state) {
        // Opened inside the loop, so taking and releasing the locks is part of each measured
        // round.
        pb::PBSWriteBracket const bracket;
        for (pb::PageEntry const& entry : stage.Entries())
            if (pbs_cell* const cell = pb::PBSHack::CellForEntry(entry))
                pb::PBSHack::RedrawPBCell(&entry, -1, *cell, 7);
        // Makes the compiler treat the written cells as read, so that it cannot drop the stores.
        benchmark::ClobberMemory();
    }
}

// The same cells' bytes copied in under the same bracket: the least a
// writer of every cell does.
void RedrawReference(benchmark::State& state)
{
    RedrawStage& stage = RedrawStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // Zeroed cells made before timing starts. Their content does not matter, since a round copies
    // 110 * 8,828 = 971,080 bytes whatever they hold.
    std::vector<pbs_cell> source(Bars * Masters);
    for (auto _ : state) {
        pb::PBSWriteBracket const bracket;
        for (unsigned int i = 0; i < Bars * Masters; ++i)
            std::memcpy(&bracket.Store()->Cell(i), &source[i], sizeof(pbs_cell));
        benchmark::ClobberMemory();
    }
}

} // namespace

// The shared first part of both names lets one filter select the pair.
BENCHMARK(RedrawGut)->Name("CellRedraw110/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RedrawReference)->Name("CellRedraw110/reference")->Unit(benchmark::kMicrosecond);
