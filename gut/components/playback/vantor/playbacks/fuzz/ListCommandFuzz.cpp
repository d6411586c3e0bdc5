// Show Control and OSC commands of any code and any cue number, valid or
// not, against two cuelists: one that obeys both, and one that ignores Show
// Control and never announces to it. Each input is a run of five-byte
// commands: the kind and list, the code, and the number's whole part and
// fraction. The running and pointer cues always stay cues of their list (or
// none), the ignoring list sends nothing for a Show Control command, and
// every announcement is a known one that fits its bounds.

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int Obeying = 1;
constexpr unsigned int Ignoring = 2;
constexpr unsigned int FirstCue = 10;
constexpr unsigned int CueCount = 6;
constexpr unsigned int IgnoringCue = 30;

unsigned int s_sent = 0;
bool s_silentAnnounced = false;
bool s_badAnnouncement = false;
unsigned int s_operating = 0;

bool Take(PlayMessage const&)
{
    ++s_sent;
    return true;
}

bool Msc(unsigned char const* data, unsigned long length)
{
    if (s_operating == Ignoring)
        s_silentAnnounced = true;
    switch (length ? data[0] : 0) {
    case pb::MscListGo:
    case pb::MscListStop:
    case pb::MscListResume:
    case pb::MscListTimedGo:
    case pb::MscListGoOff:
    case pb::MscListStandbyPlus:
    case pb::MscListStandbyMinus:
        break;
    default:
        s_badAnnouncement = true;
    }
    if (length > pb::MscAnnouncement::MaxLength)
        s_badAnnouncement = true;
    return true;
}

void Osc(std::uint32_t row, int list, float)
{
    if (row < pb::OscListStandbyPlus || row > pb::OscListRelease || list != static_cast<int>(s_operating))
        s_badAnnouncement = true;
}

// List 1: cues numbered 1, 2, 2 (the second not found by number), 3.5, a
// link back to the first, and 7; list 2, ignoring Show Control: one cue.
testsupport::CurrentShow& Show()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        decimal const numbers[CueCount] = {decimal(1, 0),    decimal(2, 0), decimal(2, 0),
                                           decimal(3, 5000), decimal(4, 0), decimal(7, 0)};
        auto* list = new Lumadex::Cuelist();
        list->number = decimal(Obeying, 0);
        for (unsigned int i = 0; i < CueCount; ++i) {
            auto* cue = i == 4 ? new Lumadex::Cue(Lumadex::CueType_LINK, FirstCue) : new Lumadex::Cue();
            cue->cuelistId = Lumadex::CuelistId(Obeying);
            cue->number = numbers[i];
            made->Store(Lumadex::CUE_ID_SPACE, FirstCue + i, cue);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, FirstCue + i));
        }
        made->Store(Lumadex::CUELIST_ID_SPACE, Obeying, list);
        auto* ignoring = new Lumadex::Cuelist();
        ignoring->number = decimal(Ignoring, 0);
        ignoring->options.flags = pb::ListIgnoresMsc | pb::ListSilentMsc;
        auto* cue = new Lumadex::Cue();
        cue->cuelistId = Lumadex::CuelistId(Ignoring);
        cue->number = decimal(1, 0);
        made->Store(Lumadex::CUE_ID_SPACE, IgnoringCue, cue);
        ignoring->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, IgnoringCue));
        made->Store(Lumadex::CUELIST_ID_SPACE, Ignoring, ignoring);
        made->Open();
        Lumadex::Cuelist::parray = made->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = made->Array(Lumadex::CUE_ID_SPACE);
        pb::CPlayback::SetPlayMessageTx(&Take);
        pb::ShowControlSinks& sinks = pb::ShowControl();
        sinks.midiIs = [] { return true; };
        sinks.midiSendMsc = &Msc;
        sinks.oscIs = [] { return true; };
        sinks.oscSendCue = &Osc;
        return made;
    }();
    return *show;
}

bool InList(unsigned int list, unsigned int cue)
{
    if (cue == pb::CListPlayback::NoCue)
        return true;
    return list == Obeying ? cue >= FirstCue && cue < FirstCue + CueCount : cue == IgnoringCue;
}

pb::PlaybackCreateStruct Create(unsigned int list)
{
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_List;
    create.descriptor.item = Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, list);
    return create;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto const command = [](std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint8_t code, std::uint16_t whole,
                            std::uint16_t fraction) {
        out.insert(out.end(), {kind, code, static_cast<std::uint8_t>(whole), static_cast<std::uint8_t>(whole >> 8),
                               static_cast<std::uint8_t>(fraction), static_cast<std::uint8_t>(fraction >> 8)});
    };
    std::uint16_t const none = decimal::invalid.whole;
    // Show Control go 2, OSC go without a number, OSC standby 3.5, Show
    // Control stop and resume, OSC release.
    std::vector<std::uint8_t> commands;
    command(commands, 0, pb::MscListGo, 2, 0);
    command(commands, 1, pb::OscListGo, none, 0);
    command(commands, 1, pb::OscListStandbyPlus, 3, 5000);
    command(commands, 0, pb::MscListStop, none, 0);
    command(commands, 0, pb::MscListResume, none, 0);
    command(commands, 1, pb::OscListRelease, none, 0);
    seeds.Add("commands", commands);
    // Both lists: timed gos, a number not in the list, a release.
    std::vector<std::uint8_t> lists;
    command(lists, 2, pb::MscListTimedGo, 7, 0);
    command(lists, 3, pb::OscListTimedGo, 1, 0);
    command(lists, 0, pb::MscListGo, 5, 0);
    command(lists, 2, pb::MscListGoOff, none, 0);
    command(lists, 3, pb::OscListGo, none, 0);
    seeds.Add("lists", lists);
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Show();
    pb::CListPlayback obeying(Create(Obeying));
    pb::CListPlayback ignoring(Create(Ignoring));
    obeying.DoResetNextCueId();
    ignoring.DoResetNextCueId();
    s_silentAnnounced = false;
    s_badAnnouncement = false;
    std::size_t at = 0;
    auto const next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        std::uint8_t const kind = next();
        unsigned int const code = next();
        std::uint16_t const whole = static_cast<std::uint16_t>(next() | next() << 8);
        std::uint16_t const fraction = static_cast<std::uint16_t>(next() | next() << 8);
        decimal const cue(whole, fraction);
        s_operating = kind & 2 ? Ignoring : Obeying;
        pb::CListPlayback& playback = s_operating == Obeying ? obeying : ignoring;
        unsigned int const sentBefore = s_sent;
        if (kind & 1) {
            playback.ProcessOscCommand(code, cue);
        } else {
            playback.ProcessMscCommand(code, cue);
            testsupport::fuzz::Check(s_operating == Obeying || s_sent == sentBefore,
                                     "the ignoring list obeys Show Control");
        }
        testsupport::fuzz::Check(InList(s_operating, playback.CurrentCueId()), "running cue");
        testsupport::fuzz::Check(InList(s_operating, playback.NextCueId()), "pointer cue");
        testsupport::fuzz::Check(!s_silentAnnounced, "a silent list announced to Show Control");
        testsupport::fuzz::Check(!s_badAnnouncement, "announcement");
    }
    return 0;
}
