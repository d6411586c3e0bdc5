// The cuelist playback's two searches in a playback cloud of the bench's
// own: one timecode frame over a show of 200 cuelists, 20 of which follow
// the source with 500 timecode cues each, at a time before every cue so
// that nothing fires, beside a plain loop over the same options and cue
// times; and the feedback cues 0 to 9 after a pointer cue in the middle of
// a 10,000-cue list, beside the same steps through a std::list of ids.

#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/transport/pb_timecode.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Lists = 200;
constexpr unsigned int Following = 20;
constexpr unsigned int CuesEach = 500;
// Lists are numbered from 1: 1 to 20 follow the source, 21 to 200 have no cues, and 201 is the
// long one.
constexpr unsigned int LongList = Lists + 1;
constexpr unsigned int LongCues = 10000;
// The following lists use cue ids 1 to 10000 (20 times 500), so the long list's 100000 to 109999
// cannot meet them.
constexpr unsigned int LongFirstCue = 100000;
pb::Timecode::Id const Source(5, VirtualDevice::Id(VirtualDevice::Timecode, 1));

std::uint32_t CueTime(unsigned int index)
{
    // From 00:00:01:00 on, a second apart.
    unsigned int const seconds = index + 1;
    // One byte each for hours, minutes and seconds, the lowest left zero, so later times are also
    // larger numbers. Index 0 gives 0x00000100, index 59 gives 0x00010000, and index 9999, which
    // is 2 h 46 min 40 s, gives 0x022E2800.
    return (seconds / 3600) << 24 | (seconds / 60 % 60) << 16 | (seconds % 60) << 8;
}

class ListStage : public playbacks_bench::ProgramStage {
public:
    static ListStage& Get() { return playbacks_bench::CurrentStage<ListStage>(); }
    std::string const& Error() const { return m_error; }
    pb::CListPlayback& Long() const { return *m_long; }
    // Valid for lists 1 to 201; the vectors are filled in list order, so list 1 sits at index 0.
    Lumadex::CuelistOptions const& OptionsOf(unsigned int list) const { return m_options[list - 1]; }
    std::uint32_t FirstTimeOf(unsigned int list) const { return m_firstTimes[list - 1]; }
    std::list<std::uint32_t> const& LongIds() const { return m_longIds; }

    // Returns at the first failure with m_error set. m_long may then be invalid, which is why the
    // rows look at Error() before using it.
    ListStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        pb::HookTable().playbackNew = &pb::PlaybackHooks::New;
        m_show.emplace(std::initializer_list<unsigned int>{1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        auto* directory = new Lumadex::CuelistDirectory();
        unsigned int cueId = 1;
        for (unsigned int list = 1; list <= LongList; ++list) {
            auto* cuelist = new Lumadex::Cuelist();
            bool const follows = list <= Following;
            if (follows)
                cuelist->options.flags |= pb::CListPlayback::FollowsTimecode;
            // Set on every list, following or not, so the FollowsTimecode flag alone decides which
            // ones match the source.
            cuelist->options.timecodeSource = Lumadex::LogicalNodeId(Source.GetNodeId());
            cuelist->options.timecodeId = Source.GetDeviceId();
            unsigned int const cues = follows ? CuesEach : list == LongList ? LongCues : 0;
            if (list == LongList)
                cueId = LongFirstCue;
            // i restarts for each list and gives the cue's number and time, while cueId runs on
            // across lists to keep ids unique in the show.
            for (unsigned int i = 0; i < cues; ++i, ++cueId) {
                auto* cue = new Lumadex::Cue();
                cue->cuelistId = Lumadex::CuelistId(list);
                cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
                cue->trigger.type = Lumadex::TriggerType_Timecode;
                cue->trigger.data = Lumadex::TriggerUnion(CueTime(i));
                m_show->Store(Lumadex::CUE_ID_SPACE, cueId, cue);
                cuelist->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, cueId));
                if (list == LongList)
                    m_longIds.push_back(cueId);
            }
            // A copy for FrameReference, which so reads the same options without going through the
            // show.
            m_options.push_back(cuelist->options);
            // The 0 of a list without cues is a filler. FrameReference skips such lists by their
            // flag, since a time of 0 would count as reached.
            m_firstTimes.push_back(cues ? CueTime(0) : 0);
            // The long list stays out of the directory, which thus names lists 1 to 200, the ones
            // FrameReference loops over.
            if (list < LongList)
                directory->directory.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, list));
            m_show->Store(Lumadex::CUELIST_ID_SPACE, list, cuelist);
        }
        // Stored after the loop has filled it and before the show is opened.
        m_show->Store(1, 0, directory);
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = m_show->Array(Lumadex::CUE_ID_SPACE);
        Lumadex::PublicDirectory::parray = m_show->Array(1);
        // The followers' playbacks are made here, ahead of the timed frames.
        for (unsigned int list = 1; list <= Following; ++list) {
            cloud::HObject<pb::CListPlayback> const playback(
                pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, list, false));
            if (!playback.IsValid()) {
                m_error = "a cuelist playback was not made";
                return;
            }
            playback->DoResetNextCueId();
        }
        m_long =
            cloud::HObject<pb::CListPlayback>(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, LongList, false));
        if (!m_long.IsValid()) {
            m_error = "the long list's playback was not made";
            return;
        }
        // Puts the pointer on cue 105000, with 5000 cues before it. FeedbackReference computes the
        // same id, so the two must change together.
        m_long->Goto(LongFirstCue + LongCues / 2, 0);
    }
    // A later stage's show is not this one.
    ~ListStage() override
    {
        // These arrays are static and would otherwise outlive m_show, which is destroyed after
        // this body has run.
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
        Lumadex::PublicDirectory::parray = {};
    }

private:
    // Declared first so that it is destroyed last, after the long list's handle and the show.
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    cloud::HObject<pb::CListPlayback> m_long;
    std::vector<Lumadex::CuelistOptions> m_options;
    std::vector<std::uint32_t> m_firstTimes;
    std::list<std::uint32_t> m_longIds;
    std::string m_error;
};

// Time zero, one second before the earliest cue.
pb::Timecode::Frame const Early(Hardware::Timecode::Frame(0, 0, 0, 0, false), {}, {}, {}, false);

void FrameGut(benchmark::State& state)
{
    ListStage& stage = ListStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pb::CListPlayback::HandleTimecode(Source, Early));
}

void FrameReference(benchmark::State& state)
{
    ListStage& stage = ListStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // The same time as Early in CueTime's packed form. The smallest cue time is 0x100, so fired
    // stays 0.
    std::uint32_t const now = 0;
    for (auto _ : state) {
        unsigned int fired = 0;
        for (unsigned int list = 1; list <= Lists; ++list) {
            Lumadex::CuelistOptions const& options = stage.OptionsOf(list);
            // Lists 21 to 200 fail on the flag, the first test; the 20 followers pass all three.
            if ((options.flags & pb::CListPlayback::FollowsTimecode) == 0 ||
                static_cast<std::uint32_t>(options.timecodeSource) != Source.GetNodeId() ||
                !(options.timecodeId == Source.GetDeviceId()))
                continue;
            // The first time is enough: a list's times only rise, so when the first is not
            // reached, no later one is.
            if (now >= stage.FirstTimeOf(list))
                ++fired;
        }
        benchmark::DoNotOptimize(fired);
    }
}

void FeedbackGut(benchmark::State& state)
{
    ListStage& stage = ListStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    for (auto _ : state)
        for (unsigned int steps = 0; steps < 10; ++steps)
            benchmark::DoNotOptimize(stage.Long().FeedbackCueId(steps));
    // An iteration makes ten lookups, so the item rate is per lookup while the reported time is
    // for all ten.
    state.SetItemsProcessed(state.iterations() * 10);
}

void FeedbackReference(benchmark::State& state)
{
    ListStage& stage = ListStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    std::list<std::uint32_t> const& ids = stage.LongIds();
    std::uint32_t const pointer = LongFirstCue + LongCues / 2;
    for (auto _ : state) {
        for (unsigned int steps = 0; steps < 10; ++steps) {
            // Searched from the front again for each step count, passing 5000 nodes before the
            // pointer cue is found.
            auto it = std::find(ids.begin(), ids.end(), pointer);
            // Stops at the end of the list, where 0 is given instead of an id. Here nine steps
            // reach only cue 105009, so the end is not met.
            for (unsigned int i = 0; i < steps && it != ids.end(); ++i)
                ++it;
            benchmark::DoNotOptimize(it == ids.end() ? 0u : *it);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10);
}

} // namespace

// Registered before main, but the stage is not built until a row's function first asks for it, so
// a run that filters these rows out does not pay for the show.
BENCHMARK(FrameGut)->Name("TimecodeFrame200Lists/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameReference)->Name("TimecodeFrame200Lists/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(FeedbackGut)->Name("FeedbackCueId0to9/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(FeedbackReference)->Name("FeedbackCueId0to9/reference")->Unit(benchmark::kMicrosecond);
