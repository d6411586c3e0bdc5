// A go-scene echo from another console applied on this console's copy of
// the scene, as its play pipe takes the datagram's body: the decode, the
// lookup of the playback and its sequence test, go notice and walk of the
// playbacks that release on another go; beside a hand-written decode of
// the same bytes into a plain struct.

#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "playback/playback/pb_hooks.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "system/xtti/archive.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scene_echo_bench {

using Bytes = std::vector<std::uint8_t>;

// Another console of the show network.
Gut::Guid const Sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 5, 5, 5}));

// Holds the started host and the scene playback that both benchmarks use. Failure is kept as text,
// not thrown: if the host does not start, the constructor returns before m_scene is set, so
// Error() must be empty before Scene() dereferences the handle.
class EchoStage : public playbacks_bench::ProgramStage {
public:
    static EchoStage& Get() { return playbacks_bench::CurrentStage<EchoStage>(); }
    std::string const& Error() const { return m_error; }
    pb::CScenePlayback& Scene() { return *m_scene; }

    EchoStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        pb::HookTable().playbackNew = &pb::PlaybackHooks::New;
        m_scene = cloud::HObject<pb::CScenePlayback>(pb::Playback::FindOrCreate(Lumadex::Scene::ArrayId, 7, false));
        if (!m_scene.IsValid())
            m_error = "the scene playback was not made";
    }

private:
    // Declared before m_scene so that it is built first and destroyed last; the scene handle is
    // then released while the host still exists.
    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<pb::CScenePlayback> m_scene;
    std::string m_error;
};

// The body as the LAN carries it, and the offsets of the fields a go-scene
// message carries, found by changing each.
struct EchoTemplate {
    Bytes bytes;
    std::size_t command = 0;
    std::size_t sequence = 0;
    std::size_t fade = 0;
    std::size_t data = 0;
    std::size_t flags = 0;
};

Bytes BodyOf(PlayMessage const& message)
{
    testsupport::ByteStream out;
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// Serialises one go-scene message, then finds where its fields lie by setting one field at a time
// to all ones and comparing the two bodies. No offset is written down here, so a change of the
// serialised layout is followed without an edit.
EchoTemplate MakeTemplate(pb::ObjectId const& scene)
{
    Timed_PlayMessage message(scene);
    message.command = pb::CScenePlayback::GoScene;
    message.fade = 0;
    message.data = 0;
    message.flags = pb::CScenePlayback::GoFlags;
    message.protocolType = 1;
    message.sequence_number = circ(0);
    EchoTemplate made;
    made.bytes = BodyOf(message);
    auto const offset = [&](auto change) {
        Timed_PlayMessage changed = message;
        change(changed);
        return testsupport::FirstDifference(made.bytes, BodyOf(changed));
    };
    made.command = offset([](Timed_PlayMessage& m) { m.command = 0xFFFFFFFF; });
    // All four bytes go from 00 to FF, so the first difference is the field's start. Going from 0
    // to 1 instead would change the last byte alone and give an offset three too high, as the
    // field is big-endian.
    made.sequence = offset([](Timed_PlayMessage& m) { m.sequence_number = circ(0xFFFFFFFF); });
    made.fade = offset([](Timed_PlayMessage& m) { m.fade = 0xFFFFFFFF; });
    made.data = offset([](Timed_PlayMessage& m) { m.data = 0xFFFFFFFF; });
    made.flags = offset([](Timed_PlayMessage& m) { m.flags = 0xFFFFFFFF; });
    return made;
}

void ScenePlaybackEchoGut(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    pb::CScenePlayback& scene = stage.Scene();
    EchoTemplate const echo = MakeTemplate(scene.guid);
    Bytes body = echo.bytes;
    // Starts from what the scene holds now, because the library may call this function several
    // times to settle the iteration count, and an earlier call may have advanced the sequence.
    std::uint32_t sequence = scene.CueSequence();
    std::uint64_t const before = pb::PlayPipe::Self().Delivered();
    for (auto _ : state) {
        // An echo must be newer than the one before or the sequence test turns it down: from 500
        // the passes send 600, 700 and so on.
        sequence += 100;
        testsupport::PutBigEndian32(body.data() + echo.sequence, sequence);
        testsupport::MessageStream stream(body);
        pb::PlayPipe::Self().HandleMessage(stream, Sender);
    }
    // The sequence shows that the last echo reached the scene; the delivered count, a difference
    // from before the loop, shows one delivery per pass.
    if (static_cast<std::uint32_t>(scene.CueSequence()) != sequence ||
        pb::PlayPipe::Self().Delivered() - before != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("an echo was not applied");
}

// The fields of a go-scene message, read by hand.
struct PlainGoScene {
    // The order matters: the reference decode fills the struct by position.
    std::uint32_t command;
    std::uint32_t sequence;
    std::uint32_t fade;
    std::uint32_t data;
    std::uint32_t flags;
};

// Needs four readable bytes. The shifted bytes are widened first, since a uint8_t would promote to
// signed int, where 0x80 << 24 does not fit. Bytes 00 00 01 2C give 256 + 44 = 300.
std::uint32_t BigEndian32(std::uint8_t const* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

void ScenePlaybackEchoReference(benchmark::State& state)
{
    EchoStage& stage = EchoStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    EchoTemplate const echo = MakeTemplate(stage.Scene().guid);
    Bytes body = echo.bytes;
    std::uint32_t sequence = 0;
    PlainGoScene decoded{};
    for (auto _ : state) {
        sequence += 100;
        testsupport::PutBigEndian32(body.data() + echo.sequence, sequence);
        // The same copy of the body the pipe's stream makes.
        Bytes const taken(body);
        decoded = {BigEndian32(taken.data() + echo.command), BigEndian32(taken.data() + echo.sequence),
                   BigEndian32(taken.data() + echo.fade), BigEndian32(taken.data() + echo.data),
                   BigEndian32(taken.data() + echo.flags)};
        // Keeps the compiler from dropping a decode whose result the loop does not use.
        benchmark::DoNotOptimize(decoded);
    }
    // The struct outlives the loop so that the last pass can be compared with the values written
    // into the body.
    if (decoded.sequence != sequence || decoded.command != pb::CScenePlayback::GoScene)
        state.SkipWithError("the hand-written decode does not read the play message's fields");
}

} // namespace scene_echo_bench

BENCHMARK(scene_echo_bench::ScenePlaybackEchoGut)->Name("SceneEcho/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(scene_echo_bench::ScenePlaybackEchoReference)->Name("SceneEcho/reference")->Unit(benchmark::kMicrosecond);
