// The merged feedback of a batch of 100 cuelists, each with three running
// fades, through the batch's FixupFeedback in a playback cloud of the
// bench's own, beside a plain loop that merges the same elements' flags,
// cues and fades, fetched beforehand.

#include "playback/vantor/playbacks/pb_batch_playback.h"

#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/QtCore.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// One number sets the batch's item list, the stage's member check and the item rate. Times
// FadesEach it gives the 300 fades that a whole merge must hold.
constexpr unsigned int Members = 100;
constexpr unsigned int FadesEach = 3;

// The constructor returns early on a failure and leaves its reason in m_error. Batch() and All()
// are of use only while Error() is empty, as the batch handle may be invalid and the member list
// empty otherwise, so both benchmarks test it first.
class BatchStage : public playbacks_bench::ProgramStage {
public:
    static BatchStage& Get() { return playbacks_bench::CurrentStage<BatchStage>(); }
    std::string const& Error() const { return m_error; }
    pb::BatchPlayback const& Batch() const { return *m_batch; }
    std::vector<cloud::HObject<testsupport::HostPlayback>> const& All() const { return m_members; }

    BatchStage()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        testsupport::EnsureQtCore();
        auto* const batch = new Lumadex::Batch();
        for (unsigned int i = 0; i < Members; ++i)
            batch->m_showItemIds.push_back(Lumadex::ShowItemId(2, 100 + i));
        m_show.Store(Lumadex::Batch::ArrayId, 1, batch);
        if (!m_host.Error().empty() || !m_host.Start()) {
            m_error = "no console in a playback cloud: " + m_host.Error();
            return;
        }
        m_show.Open();
        // This must be in place before FindOrCreate below asks for the batch. The batch gets the
        // real class, whose merge is measured, and any other type becomes a HostPlayback, which
        // the loop below can script.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            if (create.descriptor.type == Lumadex::PlayBackType_Batch)
                return new pb::BatchPlayback(create);
            return new testsupport::HostPlayback(create);
        };
        m_batch = cloud::HObject<pb::BatchPlayback>(pb::Playback::FindOrCreate(Lumadex::Batch::ArrayId, 1, false));
        if (!m_batch.IsValid() || m_batch->MemberPlaybacks().size() != Members) {
            m_error = "the batch or its members were not made";
            return;
        }
        // Ids run on across the members instead of starting again: the first has fades 1, 2 and 3,
        // the second 4, 5 and 6, the last 298 to 300. Elapsed times are 0, 100 and 200 of 2000, so
        // no fade is at its end.
        std::uint16_t id = 1;
        for (pb::HPlayback const& handle : m_batch->MemberPlaybacks()) {
            cloud::HObject<testsupport::HostPlayback> const member(handle);
            pb::fb::ActiveFades fades;
            for (unsigned int k = 0; k < FadesEach; ++k) {
                fades.push_back(pb::fb::ActiveFadeData{});
                fades.back().id = id++;
                fades.back().elapsed = 100 * k;
                fades.back().total = 2000;
            }
            // By now id is one past the member's own fades. The first member passes 0x4000 | 1 <<
            // 4, which is 0x4010, and 4 as the second argument. As id grows by 3 a member, the low
            // bit cycles through 4, 7, 10 and 1, so the merge has differing flags to combine.
            member->Script(0x4000 | (1u << (id % 12)), static_cast<std::uint16_t>(id), fades);
            m_members.push_back(member);
        }
    }

private:
    // Members are destroyed in reverse order: the playback handles go first, then the host, and
    // the show last.
    testsupport::CurrentShow m_show{{2, Lumadex::Batch::ArrayId}};
    testsupport::ControlPlaybackHost m_host;
    std::string m_error;
    cloud::HObject<pb::BatchPlayback> m_batch;
    std::vector<cloud::HObject<testsupport::HostPlayback>> m_members;
};

void MergeGut(benchmark::State& state)
{
    BatchStage& stage = BatchStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    PlaybackDataElement element(stage.Batch().guid);
    for (auto _ : state) {
        // The element is reused, so the last pass's flags and fades are dropped first; the count
        // after the loop is then that of one pass.
        element.data.flags = 0;
        element.fades.clear();
        int mask = 0;
        stage.Batch().FixupFeedback(element, mask);
        benchmark::DoNotOptimize(element.fades.data());
    }
    // Checked outside the timed loop, on what the last pass left.
    if (element.fades.size() != Members * FadesEach)
        state.SkipWithError("the merge missed fades");
    // One pass counts as 100 items, so the rate is per member and not per batch.
    state.SetItemsProcessed(state.iterations() * Members);
}

void MergeReference(benchmark::State& state)
{
    BatchStage& stage = BatchStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // Each member's FixupFeedback runs once here, untimed, so the loop below measures the
    // combining alone.
    std::vector<PlaybackDataElement> elements;
    for (auto const& member : stage.All()) {
        PlaybackDataElement own;
        int mask = 0;
        member->FixupFeedback(own, mask);
        elements.push_back(own);
    }
    PlaybackDataElement element;
    for (auto _ : state) {
        element.data.flags = 0;
        element.fades.clear();
        for (PlaybackDataElement const& own : elements) {
            element.data.flags |= own.data.flags;
            // Flags accumulate over the members, while the cue is overwritten, so the last
            // member's stays.
            element.data.cue = own.data.cue;
            element.fades.Merge(own.fades);
        }
        benchmark::DoNotOptimize(element.fades.data());
    }
    state.SetItemsProcessed(state.iterations() * Members);
}

} // namespace

BENCHMARK(MergeGut)->Name("BatchFeedback100/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(MergeReference)->Name("BatchFeedback100/reference")->Unit(benchmark::kMicrosecond);
