// A cuelist copy fed any play message, as the play pipe hands them over,
// between this console's own gos, crossfade steps and the other copies'
// rate messages. Each record of the input is one of them; a play message
// takes its command, sequence number, cues, flags and fade from the bytes
// after it, and travels as any kind. The cue sequence never goes back, the
// 0 of an unstamped command is never taken, and the wheel keeps the
// crossfade in its range.

#include "playback/vantor/playbacks/pb_list_playback.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include <cstdint>
#include <memory>

namespace {

constexpr unsigned int FirstCue = 10;
constexpr unsigned int CueCount = 4;

bool Drop(PlayMessage const&)
{
    return true;
}

// A chase of four cues.
void Show()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        auto* list = new Lumadex::Cuelist();
        list->options.flags = pb::CListPlayback::Chase;
        for (unsigned int i = 0; i < CueCount; ++i) {
            auto* cue = new Lumadex::Cue();
            cue->cuelistId = Lumadex::CuelistId(1);
            cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
            made->Store(Lumadex::CUE_ID_SPACE, FirstCue + i, cue);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, FirstCue + i));
        }
        made->Store(Lumadex::CUELIST_ID_SPACE, 1, list);
        made->Open();
        Lumadex::Cuelist::parray = made->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = made->Array(Lumadex::CUE_ID_SPACE);
        pb::CPlayback::SetPlayMessageTx(&Drop);
        return made;
    }();
    (void)show;
}

// A cue of the list, none, or one that is nowhere.
std::uint32_t CueOf(std::uint8_t byte)
{
    switch (byte % 6) {
    case 4:
        return pb::CListPlayback::NoCue;
    case 5:
        return 0x1234;
    default:
        return FirstCue + byte % 6;
    }
}

std::unique_ptr<PlayMessage> MessageOf(cloud::Guid const& playback, std::uint8_t kind)
{
    switch (kind % 6) {
    case 0:
        return std::make_unique<GoCue_PlayMessage>(playback);
    case 1:
        return std::make_unique<Timed_PlayMessage>(playback);
    case 2:
        return std::make_unique<Rate_PlayMessage>(playback);
    case 3:
        return std::make_unique<Manual_PlayMessage>(playback);
    case 4:
        return std::make_unique<SyncResponse_PlayMessage>(playback);
    default:
        return std::make_unique<PlayMessage>(playback);
    }
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // A go echo of cue 10 at 0x64, the same again, a standby and a release.
    seeds.Add("echoes",
              std::vector<std::uint8_t>{0, 0, 2, 0, 0, 0, 0x64, 0, 4, 0x22, 0, 0, 0, 2, 0, 0, 0, 0x64, 0, 4, 0x22, 0,
                                        0, 1, 1, 0, 0, 0, 0xC8, 1, 0, 0x22, 0, 0, 1, 7, 0, 0, 1, 0x2C, 0, 0, 0,    0});
    seeds.Add("wrap", std::vector<std::uint8_t>{0, 0, 2, 0xFF, 0xFF, 0xFF, 0xF0, 2,  4, 0x22, 0, 0, 0, 2, 0, 0, 0,
                                                5, 3, 4, 0x22, 0,    0,    5,    16, 0, 0,    0, 0, 0, 0, 0, 0});
    seeds.Add("local", std::vector<std::uint8_t>{1, 2, 0xFD, 3, 0x10, 1, 4, 0x7F, 2, 0x80, 5, 0x44});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Show();
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_List;
    create.descriptor.item = Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, 1);
    pb::CListPlayback playback(create);
    playback.DoResetNextCueId();
    std::size_t at = 0;
    auto const next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto const word = [&] {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | next();
        return value;
    };
    bool wheel = true;
    while (at < size) {
        std::uint8_t const record = next() % 6;
        circ const before = playback.CueSequence();
        std::uint32_t sent = static_cast<std::uint32_t>(before);
        bool unstamped = false;
        switch (record) {
        case 0: {
            std::unique_ptr<PlayMessage> message = MessageOf(playback.guid, next());
            message->command = next() % 32;
            message->sequence_number = circ(word());
            std::uint8_t const cue = next();
            std::uint8_t const previous = next();
            std::uint8_t const flags = next();
            std::uint8_t const fade = next();
            if (auto* const go = dynamic_cast<GoCue_PlayMessage*>(message.get())) {
                go->cueId = CueOf(cue);
                go->prevCueId = CueOf(previous);
                go->flags = flags;
                go->fade = fade;
            }
            sent = message->sequence_number;
            unstamped = message->command == pb::CListPlayback::Resume ||
                        message->command == pb::CListPlayback::ChaseXFadeCommand;
            playback.ProcessPlayMsg(*message);
            break;
        }
        case 1:
            playback.Go(pb::CListPlayback::NoTime, next() % 2 == 0, pb::CListPlayback::NoHandler);
            sent = playback.CueSequence();
            break;
        case 2: {
            pb::DeltaControlData step(Lumadex::PlayBackControl_WHEEL1, static_cast<std::int8_t>(next()));
            playback.HandleChaseXFadeDelta(step);
            break;
        }
        case 3:
            playback.HandleMessage(cloud::HMessage<cloud::Message>(
                std::make_shared<pb::PlaybackRateMsg>(next() % 5, static_cast<std::int32_t>(word()), 0, 1.0f)));
            wheel = false;
            break;
        case 4:
            playback.SetChaseXFade(word() % (pb::CListPlayback::MaxChaseXFade + 1), false, true);
            break;
        default:
            playback.Release(pb::CListPlayback::NoTime, next() % 2 == 0, 0);
            sent = playback.CueSequence();
            break;
        }
        circ const after = playback.CueSequence();
        testsupport::fuzz::Check(after == before || (static_cast<std::uint32_t>(after) == sent && after > before),
                                 "the cue sequence moves only to a newer number");
        testsupport::fuzz::Check(!unstamped || sent != 0 || after == before, "an unstamped 0 is taken");
        // A replicated value may lie anywhere; the wheel stays within its range.
        testsupport::fuzz::Check(!wheel || playback.ChaseXFade() <= pb::CListPlayback::MaxChaseXFade,
                                 "chase crossfade");
    }
    return 0;
}
