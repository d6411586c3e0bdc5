// A cuelist copy's side of another console's go, in a playback cloud of the
// bench's own: the go's bytes as the LAN hands them to the play pipe,
// decoded and applied to the copy (taken, its cues moved, its go
// announced), beside a hand-written decode of the same bytes into a plain
// struct; and a chase's tap sync at 4 Hz with the rate written back to the
// show, beside the same write of a cuelist done by hand.

#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/pb_hooks.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/xtti/archive.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The cue ids grow from these numbers: list times 10 plus 0 or 1, so the list holds cues 10 and 11
// and the chase cues 20 and 21.
constexpr unsigned int ListId = 1;
constexpr unsigned int ChaseId = 2;
Gut::Guid const Sender(1, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 9}));

class EchoStage : public playbacks_bench::ProgramStage {
public:
    static EchoStage& Get() { return playbacks_bench::CurrentStage<EchoStage>(); }
    std::string const& Error() const { return m_error; }
    pb::CListPlayback& List() const { return *m_list; }
    pb::CListPlayback& Chase() const { return *m_chase; }
    testsupport::ControlPlaybackHost& Host() { return m_host; }
    Comm::ArrayRef Lists() const { return m_show->Array(Lumadex::CUELIST_ID_SPACE); }
    // A go of cue 10 or 11 of the list as it arrives, its sequence number
    // the last four bytes.
    std::vector<std::uint8_t> const& Body(unsigned int which) const { return m_bodies[which]; }

    // Public because CurrentStage makes the stage with make_unique. It stops at the first failure
    // with m_error set, which can leave the show, the handles and the bodies empty, so a row asks
    // Error() before it touches them.
    EchoStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        pb::HookTable().playbackNew = &pb::PlaybackHooks::New;
        m_show.emplace(std::initializer_list<unsigned int>{Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        for (unsigned int list : {ListId, ChaseId}) {
            auto* cuelist = new Lumadex::Cuelist();
            if (list == ChaseId)
                cuelist->options.flags = pb::CListPlayback::Chase;
            for (unsigned int i = 0; i < 2; ++i) {
                unsigned int const id = list * 10 + i;
                auto* cue = new Lumadex::Cue();
                cue->cuelistId = Lumadex::CuelistId(list);
                cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
                m_show->Store(Lumadex::CUE_ID_SPACE, id, cue);
                cuelist->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
            }
            m_show->Store(Lumadex::CUELIST_ID_SPACE, list, cuelist);
        }
        // The show is opened once both lists and their cues are stored, and the static arrays are
        // set from it before the playbacks are asked for.
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = m_show->Array(Lumadex::CUE_ID_SPACE);
        m_list =
            cloud::HObject<pb::CListPlayback>(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, ListId, false));
        m_chase =
            cloud::HObject<pb::CListPlayback>(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, ChaseId, false));
        if (!m_list.IsValid() || !m_chase.IsValid()) {
            m_error = "the lists' playbacks were not made";
            return;
        }
        m_list->Initialize(false);
        m_chase->Initialize(false);
        for (unsigned int i = 0; i < 2; ++i) {
            // Each go names the other cue as the previous one: i = 0 gives cue 10 after 11 and i =
            // 1 cue 11 after 10, so the two can be applied in turn without end. The sequence is
            // left for SetSequence to write.
            GoCue_PlayMessage go(m_list->guid);
            go.command = pb::CListPlayback::GoCue;
            go.prevCueId = 10 + (i ^ 1);
            go.cueId = 10 + i;
            go.fade = 2000;
            testsupport::ByteStream out;
            xtti::save_object(out, &go, go.GetTypeCode_private(), PlayMessage::TypeCode);
            m_bodies[i] = out.Bytes();
        }
        // TapGut moves this clock by hand, so its taps can lie 250 ms apart without a wait.
        pb::CListPlayback::SetTapClock(m_host.Clock().Monotonic());
    }
    // A later stage's lists are not these, nor is the host's clock theirs.
    ~EchoStage() override
    {
        // The constructor's clock belongs to m_host. This body runs before the members are
        // destroyed, so the static is turned to another clock while that one still exists.
        pb::CListPlayback::SetTapClock(Os::MonotonicClock());
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
    }

private:
    // Members are destroyed from the last to the first: the playback handles go before the show,
    // and the show before the host.
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    cloud::HObject<pb::CListPlayback> m_list;
    cloud::HObject<pb::CListPlayback> m_chase;
    std::vector<std::uint8_t> m_bodies[2];
    std::string m_error;
};

void SetSequence(std::vector<std::uint8_t>& body, std::uint32_t sequence)
{
    // The body must hold at least four bytes, or this unsigned subtraction wraps.
    std::size_t const at = body.size() - 4;
    // Highest byte first, with shifts of 24, 16, 8 and 0: sequence 300 is written as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        body[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence >> (24 - 8 * i));
}

void EchoGut(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    pb::PlayPipe pipe;
    // Copies, since SetSequence writes into them and the stage's own bodies serve both rows.
    std::vector<std::uint8_t> bodies[2] = {stage.Body(0), stage.Body(1)};
    // The library may call this function several times on one stage, so counting goes on from the
    // copy's own sequence instead of starting again at numbers it has already passed.
    std::uint32_t sequence = stage.List().CueSequence();
    for (auto _ : state) {
        sequence += pb::CPositionalPlayback::CueSequenceStep;
        // If the step is 100, sequence 100 picks body 1 and 200 body 0, so successive goes move
        // the copy between cues 11 and 10.
        std::vector<std::uint8_t>& body = bodies[(sequence / 100) % 2];
        SetSequence(body, sequence);
        testsupport::MessageStream stream(body);
        benchmark::DoNotOptimize(pipe.HandleMessage(stream, Sender));
    }
    // Checked once, outside the timed loop: the copy must hold the last sequence sent, or the row
    // reports an error instead of a time.
    if (static_cast<std::uint32_t>(stage.List().CueSequence()) != sequence)
        state.SkipWithError("an echo was not taken");
}

// The go's fields as a plain struct, read big-endian after the kind's word.
struct PlainGo {
    std::uint32_t previous, cue, fade, flags;
    // Kept as raw bytes. The kind's word, four words, these ten bytes and three words make 4 + 16
    // + 10 + 12 = 42, the length the decode asks for.
    std::uint8_t playback[10];
    std::uint32_t command, time, sequence;
};

std::uint32_t Word(std::uint8_t const* at)
{
    // Widened before the shift, because a byte is promoted to int and 0x80 or more shifted by 24
    // does not fit one. Bytes 00 00 07 D0 give 2000.
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

void EchoReference(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    std::vector<std::uint8_t> bodies[2] = {stage.Body(0), stage.Body(1)};
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        sequence += pb::CPositionalPlayback::CueSequenceStep;
        std::vector<std::uint8_t>& body = bodies[(sequence / 100) % 2];
        SetSequence(body, sequence);
        // The decode does not read it; it is built so that this row bears the cost of a stream as
        // EchoGut does.
        testsupport::MessageStream stream(body);
        std::uint8_t const* const bytes = body.data();
        PlainGo go{};
        // The last read below ends at byte 41, so 42 bytes cover them all. With a shorter body or
        // another first word, go keeps its zeros.
        if (body.size() >= 42 && Word(bytes) == 0xD73101F5) {
            go.previous = Word(bytes + 4);
            go.cue = Word(bytes + 8);
            go.fade = Word(bytes + 12);
            go.flags = Word(bytes + 16);
            std::memcpy(go.playback, bytes + 20, sizeof go.playback);
            go.command = Word(bytes + 30);
            go.time = Word(bytes + 34);
            go.sequence = Word(bytes + 38);
        }
        benchmark::DoNotOptimize(go);
        benchmark::DoNotOptimize(stream);
    }
}

// Taps 250 and 251 ms apart, so that each moves the rate and writes it back.
void TapGut(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    pb::TapSyncButtonControlData tap(false, false, pb::CListPlayback::NoHandler, Os::TimeMs(0));
    Lumadex::PlayBackTask const task;
    Lumadex::ControlMapping const mapping;
    // An untimed first tap, so that the first timed one already has a tap before it.
    stage.Chase().HandleTapSync(mapping, task, tap);
    // 250 ^ 1 is 251 and 251 ^ 1 is 250, so the step flips between the two.
    Os::ClockMs step = 250;
    for (auto _ : state) {
        stage.Host().Clock().Advance(step);
        step ^= 1;
        benchmark::DoNotOptimize(stage.Chase().HandleTapSync(mapping, task, tap));
    }
    if (stage.Chase().List()->options.chaseRate != static_cast<std::uint32_t>(stage.Chase().Rate()))
        state.SkipWithError("the rate was not written back");
}

void TapReference(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    Comm::ArrayRef const lists = stage.Lists();
    // Flipping the lowest bit gives 0x20001, then 0x20000 again, so each pass writes a value
    // unlike the one before.
    std::uint32_t rate = 0x20000;
    for (auto _ : state) {
        rate ^= 1;
        Comm::ObjectRef<Lumadex::Cuelist> list(lists->GetObject(ChaseId, throw_off).GetObject());
        list->options.chaseRate = rate;
        benchmark::DoNotOptimize(lists->UpdateObject(ChaseId, Comm::ObjectRef<Comm::Object>(list.get()), throw_off));
    }
}

} // namespace

BENCHMARK(EchoGut)->Name("GoEchoOnACopy/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(EchoReference)->Name("GoEchoOnACopy/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(TapGut)->Name("TapSyncWriteBack/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(TapReference)->Name("TapSyncWriteBack/reference")->Unit(benchmark::kMicrosecond);
