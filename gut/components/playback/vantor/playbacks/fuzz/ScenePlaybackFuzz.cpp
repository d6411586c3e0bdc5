// What reaches a console's copy of a scene playback from outside: its
// replicated stream form, and any play message from the LAN. The first byte
// chooses which; the rest is the input. Every stream read whole writes one
// that reads back to itself; a play message never moves the cue sequence
// back, a go-scene message is taken only when newer, and only a sync is
// answered with a sync response.

#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlFuzzing.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"

#include <memory>

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::FuzzSender;
using testsupport::playback::KindInput;
using testsupport::playback::PlayBody;

pb::ObjectId const FuzzScene(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 7}), 9);
constexpr unsigned int SceneId = 7;

int s_syncResponses = 0;

bool Take(PlayMessage const& message)
{
    if (message.command == pb::CScenePlayback::SyncResponse)
        ++s_syncResponses;
    return true;
}

// Scene 7, numbered 12.5, which releases on another go.
void EnsureShow()
{
    [[maybe_unused]] static testsupport::CurrentShow* const show = [] {
        auto* const made = new testsupport::CurrentShow({0, Lumadex::Scene::ArrayId});
        auto* const scene = new Lumadex::Scene();
        scene->number = decimal(12, 5000);
        scene->options.flags = pb::CScenePlayback::ReleaseOnOtherGo | pb::CScenePlayback::GoReleasesActive;
        made->Store(Lumadex::Scene::ArrayId, SceneId, scene);
        made->Open();
        Lumadex::Scene::parray = made->Array(Lumadex::Scene::ArrayId);
        return made;
    }();
}

pb::PlaybackCreateStruct SceneCreate()
{
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_Scene;
    create.descriptor.item = Lumadex::ShowItemId(Lumadex::Scene::ArrayId, SceneId);
    return create;
}

void ScenePlayMessageInput(Bytes const& body)
{
    std::shared_ptr<PlayMessage> const message = testsupport::playback::PipedPlayMessage(body, FuzzSender);
    if (!message)
        return;
    pb::CScenePlayback scene(SceneCreate());
    scene.Go(0, false, pb::CScenePlayback::NoTime);
    circ const before = scene.CueSequence();
    s_syncResponses = 0;
    scene.ProcessPlayMsg(*message);
    testsupport::fuzz::Check(!(scene.CueSequence() < before), "the cue sequence never goes back");
    if (message->command == pb::CScenePlayback::GoScene)
        testsupport::fuzz::Check(
            !(scene.CueSequence() == before) ==
                (dynamic_cast<Timed_PlayMessage const*>(message.get()) && message->sequence_number > before),
            "only a newer go-scene message is taken");
    testsupport::fuzz::Check(s_syncResponses == (message->command == 17 ? 1 : 0), "only a sync is answered");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    EnsureShow();
    if (size == 0)
        return 0;
    Bytes const body(data + 1, data + size);
    if (data[0] % 2 == 0)
        testsupport::playback::CheckPlaybackStream<pb::CScenePlayback>(body);
    else
        ScenePlayMessageInput(body);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    EnsureShow();
    pb::CScenePlayback scene(SceneCreate());
    scene.Go(100, true, pb::CScenePlayback::NoTime);
    scene.SetRate(0x8000, true, false, false, false);
    seeds.Add("scene", KindInput(0, testsupport::playback::WrittenBody(scene)));
    Timed_PlayMessage go(FuzzScene);
    go.command = pb::CScenePlayback::GoScene;
    go.sequence_number = circ(300);
    seeds.Add("go", KindInput(1, PlayBody(go)));
    Timed_PlayMessage wrapped(FuzzScene);
    wrapped.command = pb::CScenePlayback::GoScene;
    wrapped.sequence_number = circ(0xFFFFFFF0);
    seeds.Add("wrapped-go", KindInput(1, PlayBody(wrapped)));
    PlayMessage sync(FuzzScene);
    sync.command = 17;
    seeds.Add("sync", KindInput(1, PlayBody(sync)));
}
