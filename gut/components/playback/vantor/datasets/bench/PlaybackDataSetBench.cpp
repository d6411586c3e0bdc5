// The playback table of 2,000 control playbacks, each with a scripted
// feedback of one running fade, in a playback cloud of the bench's own: a
// full read of its 15 columns beside a plain loop that reads the same fields
// from the same playbacks; and one change report of two columns of a row to
// a grid's listener beside a hand-written map lookup that hands the same
// merged range to the same listener.

#include "playback/vantor/datasets/pb_playback_data_set.h"

#include "playback/playback/pb_rate_values.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The benchmark names at the end spell out 2000 as text, so they have to be changed together with
// this number.
constexpr unsigned int Playbacks = 2000;

// Counts what it is told; a grid would mark the cells for redrawing.
class CountingListener : public DataListener {
public:
    void onCellsChanged(CellRanges const& ranges) override { cells += ranges.size(); }
    void onExtraChanged(ExtraInfo const*) override {}
    void onAllChanged() override {}
    void onDeleted() override {}
    std::size_t cells = 0;
};

// One stage serves the four benchmarks, so they measure the same playbacks and share one listener,
// whose count runs on from one benchmark to the next. It is built on the first Get, which each
// benchmark calls before its timed loop.
class TableStage {
public:
    static TableStage& Get()
    {
        static TableStage stage;
        return stage;
    }
    // Has to be checked before the other getters are used: after a failure the table may be null
    // and the list of playbacks short.
    std::string const& Error() const { return m_error; }
    pb::PlaybackDataSet& Table() { return *m_table; }
    std::vector<cloud::HObject<testsupport::HostPlayback>> const& All() const { return m_playbacks; }
    CountingListener& Listener() { return m_listener; }

private:
    // Stops at the first failure and leaves its reason in m_error. The listener joins last, so
    // filling the table does not call it.
    TableStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        m_table = new pb::PlaybackDataSet();
        for (unsigned int i = 0; i < Playbacks; ++i) {
            cloud::HObject<testsupport::HostPlayback> const playback = m_host.NewPlayback(100 + i);
            if (!playback.IsValid()) {
                m_error = "the playbacks were not made";
                return;
            }
            pb::fb::ActiveFades fades;
            // The fade's id equals the playback's cue, which is how the table finds it, because
            // kind 1 is not one of the kinds it accepts for any cue. 1000 of 4000 gives 25
            // percent.
            fades.push_back(pb::fb::ActiveFadeData{static_cast<std::uint16_t>(i), 1, 1000, 4000});
            playback->Script(0x4001, static_cast<std::uint16_t>(i), fades);
            playback->RefreshFeedback();
            m_table->AddPlayback(playback);
            // Kept in the order in which they enter the table, so a position in this list is also
            // the row number; the change reports rely on that.
            m_playbacks.push_back(playback);
        }
        m_table->notifier.AddListener(&m_listener);
    }

    // Declared first and so destroyed last: the host outlives the table and the playback handles.
    testsupport::ControlPlaybackHost m_host;
    qor::counted_ref<pb::PlaybackDataSet> m_table;
    std::vector<cloud::HObject<testsupport::HostPlayback>> m_playbacks;
    CountingListener m_listener;
    std::string m_error;
};

void FullReadGut(benchmark::State& state)
{
    TableStage& stage = TableStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    pb::PlaybackDataSet& table = stage.Table();
    // One variant for the whole run, so that text and rate cells can write over the value it
    // already holds.
    variant value;
    for (auto _ : state) {
        // Within the bracket the table keeps one row's copy, values and status for the next cells.
        // This pays off only because the inner loop runs over columns; going down the rows first
        // would take the row anew for each cell.
        table.GetBulkBegin();
        unsigned const rows = table.GetNumRows();
        for (unsigned row = 0; row < rows; ++row)
            for (unsigned column = 0; column < pb::PlaybackDataSet::NumColumns; ++column) {
                table.GetCellValue(row, column, value, 0);
                benchmark::DoNotOptimize(value);
            }
        table.GetBulkEnd();
    }
    state.counters["cells"] = static_cast<double>(Playbacks * pb::PlaybackDataSet::NumColumns);
}

// The same fields, read straight from the playbacks into plain values:
// what a grid that knew the classes would do.
void FullReadReference(benchmark::State& state)
{
    TableStage& stage = TableStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    struct Plain {
        Lumadex::ShowItemId item;
        Lumadex::PlayBackType type;
        std::uint32_t cue;
        std::uint32_t percent;
        std::uint32_t faderPos;
        std::uint32_t led;
        int style;
        bool held;
        pb::RateValues rates[4];
        pb::cell_status status;
    } plain{};
    PlaybackDataElement element;
    for (auto _ : state) {
        for (cloud::HObject<testsupport::HostPlayback> const& playback : stage.All()) {
            plain.item = playback->Descriptor().item;
            plain.type = playback->Descriptor().type;
            playback->Feedback(element);
            plain.cue = element.data.cue;
            playback->Feedback(element);
            // The first fade is enough here because each playback is scripted with exactly one.
            // Its total of 4000 also keeps the division defined.
            plain.percent =
                element.fades.empty() ? 0 : element.fades.front().elapsed * 100 / element.fades.front().total;
            plain.faderPos = playback->FaderPos();
            plain.led = playback->LedState();
            plain.style = static_cast<int>(playback->FaderStyle());
            plain.held = playback->Held();
            plain.rates[0].base = static_cast<std::int32_t>(playback->Intensity());
            plain.rates[1] = {playback->Rate(), playback->RateMod(), playback->RateScale(), false, 0};
            plain.rates[2] = {playback->FxRate(), playback->FxRateMod(), playback->FxRateScale(), false, 0};
            plain.rates[3] = {playback->FxSize(), playback->FxSizeMod(), playback->FxSizeScale(), false, 0};
            playback->GetStatus(plain.status);
            // Makes the compiler treat the struct as used, so that it cannot drop the reads above.
            benchmark::DoNotOptimize(plain);
        }
    }
    state.counters["cells"] = static_cast<double>(Playbacks * pb::PlaybackDataSet::NumColumns);
}

void ChangeReportGut(benchmark::State& state)
{
    TableStage& stage = TableStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // Row 1000, in the middle of the table. The handle is made outside the loop so that its
    // conversion is not timed.
    pb::HPlayback const playback = stage.All()[Playbacks / 2];
    // 0x0C00 is 0x0400 and 0x0800 together, the flags of the Rate and Effect Rate columns, 10 and
    // 11.
    for (auto _ : state)
        stage.Table().NotifyChangedFlags(playback, 0x0C00);
    benchmark::DoNotOptimize(stage.Listener().cells);
}

void ChangeReportReference(benchmark::State& state)
{
    TableStage& stage = TableStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // Filled before the timed loop, so that just the lookup, the building of the range and the
    // call to the listener are measured.
    std::map<cloud::Guid, std::int32_t> rows;
    for (std::size_t i = 0; i < stage.All().size(); ++i)
        rows.emplace(stage.All()[i]->guid, static_cast<std::int32_t>(i));
    cloud::Guid const id = stage.All()[Playbacks / 2]->guid;
    CountingListener& listener = stage.Listener();
    for (auto _ : state) {
        auto const row = static_cast<std::uint32_t>(rows.find(id)->second);
        CellRanges ranges;
        // Rows and columns are given as first and last, both included: one range over columns 10
        // and 11, the same cells as 0x0C00 in the table's report.
        ranges.push_back(CellRange(row, 10, row, 11));
        listener.onCellsChanged(ranges);
    }
    benchmark::DoNotOptimize(listener.cells);
}

} // namespace

// The pairs share a name up to the slash, so the table's figure and its reference stand side by
// side. Full reads are shown in milliseconds and single reports in microseconds.
BENCHMARK(FullReadGut)->Name("FullRead2000x15/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(FullReadReference)->Name("FullRead2000x15/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ChangeReportGut)->Name("ChangeReport/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChangeReportReference)->Name("ChangeReport/reference")->Unit(benchmark::kMicrosecond);
