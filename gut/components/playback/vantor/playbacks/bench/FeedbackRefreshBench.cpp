// The control playbacks' feedback refresh over 2,000 playbacks whose
// feedback has not changed, through StaticRefreshFeedback in a playback
// cloud of the bench's own, beside a plain loop that copies the same
// elements from the collector; and one play message handed to a playback,
// beside the same fader-sequence test under a std::mutex.

#include "playback/vantor/playbacks/pb_cplayback.h"

#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Playbacks = 2000;

// Set-up stops at the first failure with m_error set, and the list may then be empty or short.
// Benchmarks must test Error() before they use All(); PlayMsgGut's front() depends on it.
class RefreshStage : public playbacks_bench::ProgramStage {
public:
    static RefreshStage& Get() { return playbacks_bench::CurrentStage<RefreshStage>(); }
    std::string const& Error() const { return m_error; }
    std::vector<cloud::HObject<testsupport::HostPlayback>> const& All() const { return m_playbacks; }

    RefreshStage()
    {
        // An empty string means that the host started.
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        for (unsigned int i = 0; i < Playbacks; ++i) {
            cloud::HObject<testsupport::HostPlayback> const playback = m_host.NewPlayback(100 + i);
            if (!playback.IsValid()) {
                m_error = "a playback was not made";
                return;
            }
            m_playbacks.push_back(playback);
        }
        // Past the change and its two follow-ups.
        for (int i = 0; i < 4; ++i)
            pb::FPlayback::StaticRefreshFeedback();
        // The host's record of each refresh is the tests' probe, not the
        // refresh's work.
        for (auto const& playback : m_playbacks) {
            playback->recording = false;
            playback->ClearRefreshes();
        }
    }

private:
    // Declared before the handles, so that they are released before the host is destroyed.
    testsupport::ControlPlaybackHost m_host;
    std::string m_error;
    std::vector<cloud::HObject<testsupport::HostPlayback>> m_playbacks;
};

void RefreshGut(benchmark::State& state)
{
    RefreshStage& stage = RefreshStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    for (auto _ : state)
        pb::FPlayback::StaticRefreshFeedback();
    state.SetItemsProcessed(state.iterations() * Playbacks);
}

void RefreshReference(benchmark::State& state)
{
    RefreshStage& stage = RefreshStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // The ids are gathered before timing, so the loop goes through no playback handle.
    std::vector<cloud::Guid> ids;
    for (auto const& playback : stage.All())
        ids.push_back(playback->guid);
    // The cache outlives the passes. Once an element is kept, a later pass that fetches it
    // unchanged only compares it and copies nothing into the cache.
    std::vector<PlaybackDataElement> cache(ids.size());
    for (auto _ : state) {
        PlaybackDataElement element;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A playback without data is passed over and its cache entry stays as it was.
            if (!PlaybackDataCollator::Get().GetPlaybackData(ids[i], element))
                continue;
            // What the refresh compares before it keeps an element.
            pb::fb::PlaybackData const& next = element.data;
            pb::fb::PlaybackData const& kept = cache[i].data;
            // Fades are not compared: a change in them alone is kept only if the element's updated
            // stamp is newer. The test is strict, so with equal fields a stamp of 5 against a kept
            // 5 copies nothing, and 6 against 5 copies the element.
            if (next.flags != kept.flags || next.cue != kept.cue || next.markCue != kept.markCue ||
                next.feedbackCue != kept.feedbackCue || element.updated > cache[i].updated)
                cache[i] = element;
        }
        benchmark::DoNotOptimize(cache.data());
    }
    // A pass counts as 2,000 items, which gives a rate per playback comparable with RefreshGut's.
    state.SetItemsProcessed(state.iterations() * Playbacks);
}

void PlayMsgGut(benchmark::State& state)
{
    RefreshStage& stage = RefreshStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    testsupport::HostPlayback& playback = *stage.All().front();
    // Built once outside the loop, so that a pass costs only the new sequence number and the call.
    Fader_PlayMessage move(playback.guid);
    move.command = 14;
    std::uint32_t sequence = 1;
    for (auto _ : state) {
        move.sequence_number = circ(sequence++);
        benchmark::DoNotOptimize(playback.ProcessPlayMsg(move));
    }
}

// Needs no stage: the mutex and the kept number are local to one thread, so the lock is never
// contended and its bare cost is measured.
void PlayMsgReference(benchmark::State& state)
{
    std::mutex lock;
    circ current;
    std::uint32_t sequence = 1;
    for (auto _ : state) {
        circ const fresh(sequence++);
        // Held to the end of the pass, so the comparison and the store both happen under the lock.
        std::lock_guard<std::mutex> hold(lock);
        // Each pass offers a number one above the previous pass's, such as 8 after 7, so the store
        // is part of the measured work.
        if (fresh > current)
            current = fresh;
        benchmark::DoNotOptimize(current);
    }
}

} // namespace

// The units follow the work in one pass: a refresh goes over 2,000 playbacks, a play message
// concerns one.
BENCHMARK(RefreshGut)->Name("RefreshFeedback2000/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshReference)->Name("RefreshFeedback2000/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(PlayMsgGut)->Name("ProcessPlayMsg/gut")->Unit(benchmark::kNanosecond);
BENCHMARK(PlayMsgReference)->Name("ProcessPlayMsg/reference")->Unit(benchmark::kNanosecond);
