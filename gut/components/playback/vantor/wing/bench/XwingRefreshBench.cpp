// One refresh tick of four extension wings showing the nine playback bars
// (3, 2, 2 and 2 sections, 90 cells of cuelists with every text filled),
// beside a plain copy of the same cells under the store's lock: at rest (no
// flag set, the common tick) and with every cell asking for a redraw (every
// field taken). The time of a tick over four bounds each wing's hold of the
// store's lock.

#include "playback/vantor/wing/wing_messages.h"

#include "playback/vantor/cells/playbackbar_structs.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedMessageMapper.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/wing/FakeWings.h"

#include <benchmark/benchmark.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Wings = 4;
// The sections add up to Bars, one bar for each section.
constexpr unsigned int SectionsOf[Wings] = {3, 2, 2, 2};
constexpr unsigned int Bars = 9, CellsPerBar = 10;

void Fill(pbs_text& text, std::wstring const& value)
{
    // Clearing all 64 characters and copying at most 63 keeps the text terminated and leaves
    // nothing of a longer earlier value behind.
    std::wmemset(text.text, 0, 64);
    std::wcsncpy(text.text, value.c_str(), 63);
    text.changed = 1;
}

class RefreshStage {
public:
    static RefreshStage& Get()
    {
        // Built by whichever benchmark runs first and shared by the rest. Each calls this before
        // its timed loop, so the set-up is not measured.
        static RefreshStage stage;
        return stage;
    }

    // Hands the wings their own timer's message directly, so a tick runs when asked for and
    // without an event loop.
    void Tick() { m_wings->FilterMessage(Gut::Message(Gut::MID_TIMER_EVENT, m_wings->GetTimerId(), 0)); }
    static pbs_cell& Cell(unsigned int bar, unsigned int master)
    {
        // Bars lie 11 cells apart in the store although only 10 of each are filled here: bar 2,
        // master 3 is cell 25. The id table messages below use the same step.
        return PlayBackBarMan::Get()->Cell(bar * 11 + master);
    }

private:
    RefreshStage()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        testsupport::EnsureQtCore();
        // The store has to exist before the wings are started on it and before Cell is used.
        PlayBackBarMan::Create(true);
        m_wings = std::make_unique<pb::WingMessages>(m_mapper);
        m_wings->init();
        m_wings->Start();
        unsigned int bar = 0;
        for (unsigned int w = 0; w < Wings; ++w) {
            Hardware::WidgetKey const key = testsupport::Key(2, 17 + w);
            m_mapper.Plug(key, std::make_shared<testsupport::FakeExpansionWing>(17 + w));
            // The bar number runs on across the wings, which show bars 0 to 2, 3 and 4, 5 and 6,
            // and 7 and 8. The section goes in the upper 16 bits and the bar in the lower.
            for (unsigned int s = 0; s < SectionsOf[w]; ++s, ++bar)
                m_wings->FilterMessage(Gut::Message(Gut::MID_SET_WING_PLAYBACK_INDEX, key, s << 16 | bar));
        }
        for (unsigned int b = 0; b < Bars; ++b) {
            m_wings->FilterMessage(
                Gut::Message(Gut::MID_SET_PLAYBACK_BAR_ID_TABLE, 0x1002 + 0x1000 * b, b << 16 | b * 11));
            for (unsigned int i = 0; i < CellsPerBar; ++i) {
                pbs_cell& cell = Cell(b, i);
                cell.kind = PbsCuelist;
                cell.changed = 1;
                std::wstring const n = std::to_wstring(b * 100 + i);
                Fill(cell.number, n);
                Fill(cell.name, L"Cuelist of bar " + n);
                for (unsigned int j = 0; j < 4; ++j) {
                    Fill(cell.body.cuelist.cueNumber[j], std::to_wstring(j + 1));
                    Fill(cell.body.cuelist.cueName[j], L"Cue named " + std::to_wstring(j + 1));
                }
                Fill(cell.body.cuelist.chaseRate, L"120 bpm");
            }
        }
        // Every field was just marked as changed, so this tick deals with the first full redraw
        // before any timing starts.
        Tick();
        m_mapper.Take();
    }

    testsupport::TestApplication m_app{L"console", 0, nullptr, Launcher};
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ScopedMessageMapper const m_messageMapper;
    testsupport::FakeWingMapper m_mapper;
    // Declared last and so destroyed first, while the mapper it was built with still exists.
    std::unique_ptr<pb::WingMessages> m_wings;
};

// What a reader does at the least: the same cells copied under the lock.
void CopyCells(std::vector<pbs_cell>& copy)
{
    PlayBackBarMan::Lock();
    // The lock is held once over all 90 cells. The copy is packed 10 to a bar and must already
    // have room for them.
    for (unsigned int b = 0; b < Bars; ++b)
        for (unsigned int i = 0; i < CellsPerBar; ++i)
            copy[b * CellsPerBar + i] = RefreshStage::Cell(b, i);
    PlayBackBarMan::Unlock();
    // Keeps the compiler from dropping a copy that nobody reads.
    benchmark::DoNotOptimize(copy.data());
}

void RedrawAll()
{
    // Marks only the cells; the flags of their texts stay as they are.
    for (unsigned int b = 0; b < Bars; ++b)
        for (unsigned int i = 0; i < CellsPerBar; ++i)
            RefreshStage::Cell(b, i).changed = 1;
}

void RestGut(benchmark::State& state)
{
    RefreshStage& stage = RefreshStage::Get();
    for (auto _ : state)
        stage.Tick();
}

void RestReference(benchmark::State& state)
{
    // Called only to have the store filled. The vector is allocated outside the loop, so the
    // figure is for copying alone.
    RefreshStage::Get();
    std::vector<pbs_cell> copy(Bars * CellsPerBar);
    for (auto _ : state)
        CopyCells(copy);
}

void RedrawGut(benchmark::State& state)
{
    RefreshStage& stage = RefreshStage::Get();
    for (auto _ : state) {
        // Repeated for each pass so that every tick meets marked cells. The marking is timed here
        // and in the reference alike, which keeps the two comparable.
        RedrawAll();
        stage.Tick();
    }
}

void RedrawReference(benchmark::State& state)
{
    RefreshStage::Get();
    std::vector<pbs_cell> copy(Bars * CellsPerBar);
    for (auto _ : state) {
        RedrawAll();
        CopyCells(copy);
    }
}

} // namespace

BENCHMARK(RestGut)->Name("XwingRefreshAtRest/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RestReference)->Name("XwingRefreshAtRest/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(RedrawGut)->Name("XwingRefreshRedraw/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RedrawReference)->Name("XwingRefreshRedraw/reference")->Unit(benchmark::kMicrosecond);
