// A cuelist playback driven by any sequence of operations: timecode frames
// of any hours, minutes, seconds and frames, go, back, both skips, halt,
// goto and feedback-cue queries, over a list of timecode, manual, link and
// plain cues. Each byte picks an operation; frames and gotos take their
// values from the bytes after it. The running and pointer cues always stay
// cues of the list (or none), and every cue message is stamped exactly 100
// above the one before.

#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/transport/pb_timecode.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include <cstdint>
#include <set>

namespace {

constexpr unsigned int FirstCue = 10;
constexpr unsigned int CueCount = 8;
pb::Timecode::Id const Source(3, VirtualDevice::Id(VirtualDevice::Timecode, 1));

std::uint32_t s_lastSequence = 0;
bool s_sequenceBroken = false;

bool Take(PlayMessage const& message)
{
    std::uint32_t const sequence = message.sequence_number;
    if (message.command >= 1 && message.command <= 3) {
        if (s_lastSequence != 0 && sequence != s_lastSequence + pb::CPositionalPlayback::CueSequenceStep)
            s_sequenceBroken = true;
    }
    s_lastSequence = sequence;
    return true;
}

// The list: timecode cues at 10, 20, 30 and 40 s, a manual cue, a link cue,
// a plain cue and one more at 50 s.
testsupport::CurrentShow& Show()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        auto* list = new Lumadex::Cuelist();
        list->options.flags = pb::CListPlayback::FollowsTimecode;
        list->options.timecodeSource = Lumadex::LogicalNodeId(Source.GetNodeId());
        list->options.timecodeId = Source.GetDeviceId();
        for (unsigned int i = 0; i < CueCount; ++i) {
            unsigned int const id = FirstCue + i;
            auto* cue = i == 5 ? new Lumadex::Cue(Lumadex::CueType_LINK, FirstCue) : new Lumadex::Cue();
            cue->cuelistId = Lumadex::CuelistId(1);
            cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
            if (i == 4) {
                cue->trigger.type = Lumadex::TriggerType_Manual;
            } else if (i != 6) {
                cue->trigger.type = Lumadex::TriggerType_Timecode;
                cue->trigger.data = Lumadex::TriggerUnion((i < 4 ? (i + 1) * 10 : 50) << 8);
            }
            made->Store(Lumadex::CUE_ID_SPACE, id, cue);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
        }
        made->Store(Lumadex::CUELIST_ID_SPACE, 1, list);
        made->Open();
        Lumadex::Cuelist::parray = made->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = made->Array(Lumadex::CUE_ID_SPACE);
        pb::CPlayback::SetPlayMessageTx(&Take);
        return made;
    }();
    return *show;
}

bool InList(unsigned int cue)
{
    return cue == pb::CListPlayback::NoCue || (cue >= FirstCue && cue < FirstCue + CueCount);
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("gos", std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1});
    seeds.Add("frames", std::vector<std::uint8_t>{0, 0, 0, 10, 0, 0, 0, 0, 35, 0, 0, 0, 0, 15, 0, 0, 0, 0, 2, 0});
    seeds.Add("mixed", std::vector<std::uint8_t>{3, 3, 1, 2, 4, 5, 5, 6, 3, 7, 2, 0, 0, 0, 45, 0, 1, 2});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Show();
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_List;
    create.descriptor.item = Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, 1);
    pb::CListPlayback playback(create);
    playback.DoResetNextCueId();
    s_lastSequence = 0;
    s_sequenceBroken = false;
    std::size_t at = 0;
    auto const next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        switch (next() % 8) {
        case 0: {
            int const hours = next(), minutes = next(), seconds = next(), frames = next();
            playback.ProcessTimecode(
                Source, pb::Timecode::Frame(Hardware::Timecode::Frame(hours, minutes, seconds, frames, false), {}, {},
                                            {}, false));
            break;
        }
        case 1:
            playback.Go(pb::CListPlayback::NoTime, false, pb::CListPlayback::NoHandler);
            break;
        case 2:
            playback.InternalBack(pb::CListPlayback::NoTime, nullptr);
            break;
        case 3:
            playback.InternalSkipForward();
            break;
        case 4:
            playback.InternalSkipBack();
            break;
        case 5:
            playback.Halt(nullptr, pb::CListPlayback::NoTime, false, true);
            break;
        case 6:
            playback.Goto(FirstCue + next() % (CueCount + 2), 0);
            break;
        default:
            testsupport::fuzz::Check(InList(playback.FeedbackCueId(next() % (CueCount + 2))), "feedback cue");
            break;
        }
        testsupport::fuzz::Check(InList(playback.CurrentCueId()), "running cue");
        testsupport::fuzz::Check(InList(playback.NextCueId()), "pointer cue");
        testsupport::fuzz::Check(!s_sequenceBroken, "cue sequence");
    }
    return 0;
}
