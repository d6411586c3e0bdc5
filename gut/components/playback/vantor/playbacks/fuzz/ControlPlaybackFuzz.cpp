// What reaches a console's copy of a positional playback from outside: any
// play message from the LAN, the bodies of messages 273 and 279, and the
// replicated stream form of the playback. The first byte chooses which;
// the rest is the input. A play message never moves the fader or cue
// sequence back and a sync is answered once with the intensity; every body
// read whole writes one that reads back to itself, and a 279 applied leaves
// the masters as it says.

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "playback/playback/pb_ids.h"
#include "system/xtti/archive.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/CloudBodyFuzzing.h"
#include "testsupport/playback/control/ControlFuzzing.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"

#include <bit>
#include <memory>
#include <vector>

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::FuzzSender;
using testsupport::playback::KindInput;
using testsupport::playback::PlayBody;

pb::ObjectId const FuzzPlayback(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), 7);

// Take fills both and PlayMessageInput resets them. The count covers messages of all types while
// the vector keeps the fader ones, so requiring 1 of both also catches an extra reply of another
// type.
std::vector<Fader_PlayMessage> s_replies;
int s_sent = 0;

bool Take(PlayMessage const& message)
{
    ++s_sent;
    if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(&message))
        s_replies.push_back(*fader);
    return true;
}

// Applies one decoded message to a fresh playback and compares its state before and after. Bytes
// that do not decode to a message leave nothing to check.
void PlayMessageInput(Bytes const& body)
{
    std::shared_ptr<PlayMessage> const message = testsupport::playback::PipedPlayMessage(body, FuzzSender);
    if (!message)
        return;
    testsupport::HostPlayback playback(nullptr, cloud::NoGroup);
    playback.SetIntensity(0x4321, true, false);
    playback.SendFaderMessage(0x10);
    playback.Release(0, false, 0);
    circ const before = playback.FaderSequence();
    circ const cueBefore = playback.CueSequence();
    std::int32_t const rate = playback.Rate();
    // Cleared after the setup calls, so that whatever they sent is not counted as an answer to the
    // input.
    s_replies.clear();
    s_sent = 0;
    bool const handled = playback.ProcessPlayMsg(*message);
    std::uint32_t const command = message->command;
    bool const own = command == 7 || (command >= 8 && command <= 12) || command == 14 || command == 17 || command == 28;
    // The result must follow from the command alone, not from whether the message was new enough
    // to change anything: a release with an old sequence still returns true, while command 13
    // returns false.
    testsupport::fuzz::Check(handled == own, "the positional playback handles its commands alone");
    // Equality passes, since a message too old to apply leaves the sequence where it was.
    testsupport::fuzz::Check(!(playback.FaderSequence() < before), "the fader sequence never goes back");
    testsupport::fuzz::Check(!(playback.CueSequence() < cueBefore), "the cue sequence never goes back");
    testsupport::fuzz::Check(playback.Rate() == rate, "a play message leaves the masters to message 279");
    if (message->command == 17) {
        testsupport::fuzz::Check(s_sent == 1 && s_replies.size() == 1 && s_replies[0].command == 24 &&
                                     s_replies[0].value == 0x4321 && s_replies[0].sequence_number == before,
                                 "a sync is answered once with the intensity and the sequence");
    } else {
        testsupport::fuzz::Check(s_sent == 0, "only a sync is answered");
    }
}

// Round-trips the body first, then reads it again into a message of its own, to apply to a
// playback and compare.
void RateInput(Bytes const& body)
{
    testsupport::playback::CheckRoundTrip([] { return new pb::PlaybackRateMsg(); }, body,
                                          [](cloud::Serializable const&) {});
    auto rate = std::make_shared<pb::PlaybackRateMsg>();
    testsupport::ByteStream stream(body);
    // A failed read can show as an exception or as a bad stream; both mean malformed input, which
    // is dropped and not reported.
    try {
        rate->Read(stream);
    } catch (...) {
        return;
    }
    if (!stream.igood())
        return;
    testsupport::HostPlayback playback(nullptr, cloud::NoGroup);
    bool const applied = playback.HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(rate)));
    testsupport::fuzz::Check(applied == (rate->kind <= 2), "kinds 0 to 2 are the positional playback's");
    if (!applied)
        return;
    // The arrays are in the order of the kinds, 0 rate, 1 effect rate, 2 effect size, so the kind
    // serves as the index. The return above keeps a refused kind such as 3 from reading past the
    // end.
    std::int32_t const values[] = {playback.Rate(), playback.FxRate(), playback.FxSize()};
    std::int32_t const modifiers[] = {playback.RateMod(), playback.FxRateMod(), playback.FxSizeMod()};
    float const scales[] = {playback.RateScale(), playback.FxRateScale(), playback.FxSizeScale()};
    testsupport::fuzz::Check(values[rate->kind] == rate->value && modifiers[rate->kind] == rate->modifier,
                             "the master is what the message says");
    // Compared as bits because any float may arrive: a NaN is unequal to itself and -0.0 equals
    // 0.0, so == could fail a right copy or pass a wrong one.
    testsupport::fuzz::Check(std::bit_cast<std::uint32_t>(scales[rate->kind]) ==
                                 std::bit_cast<std::uint32_t>(rate->scale),
                             "and its scale, bit for bit");
    // A wheel step on whatever arrived stays within 0 to 2000 %.
    pb::DeltaControlData step(Lumadex::PlayBackControl_WHEEL1, 163);
    // An arriving rate is stored as it came, even below 0 or above MaxRate, as the value check
    // demands; the limits are expected once the wheel moves.
    playback.HandleRateDelta(step);
    testsupport::fuzz::Check(playback.Rate() >= 0 && playback.Rate() <= pb::CPositionalPlayback::MaxRate,
                             "a wheel step ends within the clamps");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    // The kind byte must exist before it is read; a single byte is enough and gives an empty body.
    if (size == 0)
        return 0;
    Bytes const body(data + 1, data + size);
    // The remainder gives every byte value a case: 6 gives 2, a rate message. The first argument
    // of KindInput in the seeds follows these case numbers.
    switch (data[0] % 4) {
    case 0:
        PlayMessageInput(body);
        break;
    case 1:
        testsupport::playback::CheckRoundTrip([] { return new pb::CPlaybackSetLatestIdMsg(); }, body,
                                              [](cloud::Serializable const&) {});
        break;
    case 2:
        RateInput(body);
        break;
    default:
        testsupport::playback::CheckPlaybackStream<testsupport::HostPlayback>(body);
        break;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    Fader_PlayMessage move(FuzzPlayback);
    move.command = 14;
    // Two steps before a 32-bit sequence wraps to 0, which starts the fuzzer beside that edge.
    move.sequence_number = circ(0xFFFFFFFE);
    seeds.Add("fader-move", KindInput(0, PlayBody(move)));
    PlayMessage sync(FuzzPlayback);
    sync.command = 17;
    seeds.Add("sync", KindInput(0, PlayBody(sync)));
    Timed_PlayMessage assert6(FuzzPlayback);
    // Not among the commands the positional playback handles, so this seed takes the path where
    // ProcessPlayMsg must return false and send nothing.
    assert6.command = 6;
    seeds.Add("assert", KindInput(0, PlayBody(assert6)));
    seeds.Add("latest-id", KindInput(1, testsupport::playback::WrittenBody(pb::CPlaybackSetLatestIdMsg(FuzzPlayback))));
    seeds.Add("rate", KindInput(2, testsupport::playback::WrittenBody(pb::PlaybackRateMsg(3, -0x8000, 0x100, 0.5f))));
    Rate_PlayMessage rate(FuzzPlayback);
    rate.command = 8;
    rate.sequence_number = circ(0xFFFFFFF0);
    seeds.Add("rate-play", KindInput(0, PlayBody(rate)));
    Manual_PlayMessage manual(FuzzPlayback);
    manual.command = 9;
    manual.invertDeltas = true;
    manual.sequence_number = circ(3);
    seeds.Add("go-manual", KindInput(0, PlayBody(manual)));
    Timed_PlayMessage release(FuzzPlayback);
    release.command = 7;
    release.sequence_number = circ(200);
    seeds.Add("release", KindInput(0, PlayBody(release)));
    seeds.Add("effect-size",
              KindInput(2, testsupport::playback::WrittenBody(pb::PlaybackRateMsg(2, 0x7FFFFFFF, -1, 1e30f))));
    // Driven through several calls before it is written, so that the stream seed carries more than
    // the state of a new playback.
    testsupport::HostPlayback playback(nullptr, cloud::NoGroup);
    playback.HandlePMFader(move);
    playback.SetRate(0x12345, true, false, false, false);
    playback.SetFxSizeMod(-0x100, true, false);
    playback.SetRateScale(0.5f, true, false);
    playback.GoManual(true, false, true);
    seeds.Add("playback", KindInput(3, testsupport::playback::WrittenBody(playback)));
}
