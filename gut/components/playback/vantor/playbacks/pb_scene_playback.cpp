/*
 * Turns go, halt, release and assert requests for one show scene into play messages, choosing
 * between them by the engine's feedback flags and the scene's option bits. Show control input
 * enters through the same requests as the operator's, and each request also sends MSC and OSC
 * output. Only the scene's id is kept here; the scene itself is looked up in the show array
 * whenever it is needed, so each use must cope with an empty result. Rates and effect sizes move
 * both ways: the update methods commit the playback's effective values to the scene, while the
 * rebind methods load the scene's values into the playback.
 */
#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "playback/vantor/playbacks/pb_list_show_control.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"

namespace pb {

namespace {

namespace scene_playback {

cloud::StdObjectFactory<CScenePlayback> factory;

// Runs during static initialisation, after the factory above it in this same source, so the
// address handed to the registry is that of a constructed object. The bool exists only to make the
// lambda run.
[[maybe_unused]] bool const registered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjCScenePlayback, &factory);
    return true;
}();

// Feedback flags of the engine.
constexpr std::uint32_t Fading = 0x1;
constexpr std::uint32_t Paused = 0x10;
constexpr std::uint32_t FxRunning = 0x2000;
constexpr std::uint32_t Active = 0x4000;
constexpr std::uint32_t FromEngine = 0x8000;
constexpr std::uint32_t FxPaused = 0x10000;
// A scene has no cues.
constexpr std::uint32_t NoCue = 0xFFFFFFFF;

// Finds the first time item in the data; later ones are ignored. Null data and data without such
// an item both give null, which sends the caller on to its other sources. The type test must come
// before the cast, which is unchecked.
Lumadex::PlayBackDataTime const* TimeItem(Lumadex::PlayBackData const* data)
{
    if (!data)
        return nullptr;
    for (auto const& item : *data)
        if (item.Type() == Lumadex::PlayBackDataItem_TIME)
            return static_cast<Lumadex::PlayBackDataTime const*>(&item);
    return nullptr;
}

} // namespace scene_playback

} // namespace

Os::Log::Context const& CScenePlaybackLogContext()
{
    static Os::Log::Context const context("CScenePlayback", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

// The scene id stays NoScene until Read fills it in, and until then every scene lookup comes back
// empty.
CScenePlayback::CScenePlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, ObjCScenePlayback)
{}

// Takes the scene id from the low 16 bits of the descriptor's object id. There 0xFFFF stands for
// no scene and has to become -1; kept as 65535 it would pass the sign test in Scene() and be
// looked up.
CScenePlayback::CScenePlayback(PlaybackCreateStruct const& create) : CPositionalPlayback(create, ObjCScenePlayback)
{
    std::uint32_t const item = create.descriptor.item.GetObjectId() & 0xFFFF;
    m_sceneId = item == 0xFFFF ? NoScene : static_cast<std::int32_t>(item);
}

CScenePlayback::CScenePlayback(CScenePlayback const& other) : CPositionalPlayback(other), m_sceneId(other.m_sceneId) {}

// Looks the scene up afresh on each call. The result is empty without an id, before the show array
// exists, or when the array does not yield the object, so callers test it before use.
Comm::ConstObjectRef<Lumadex::Scene> CScenePlayback::Scene() const
{
    if (m_sceneId < 0 || !Lumadex::Scene::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Scene>(
        Lumadex::Scene::parray->GetObject(static_cast<unsigned int>(m_sceneId), throw_off));
}

// The id travels as 32 unsigned bits: NoScene is written as 0xFFFFFFFF and the cast here turns it
// back into -1. The order, base part first, must match OnWrite.
void CScenePlayback::Read(qor::istream& stream)
{
    CPositionalPlayback::Read(stream);
    std::uint32_t scene = 0;
    stream >> scene;
    m_sceneId = static_cast<std::int32_t>(scene);
}

void CScenePlayback::OnWrite(qor::ostream& stream) const
{
    CPositionalPlayback::OnWrite(stream);
    stream << static_cast<std::uint32_t>(m_sceneId);
}

// True when at least one bit of the mask is set. An absent scene counts as having every option
// off.
bool CScenePlayback::CheckSourceOptions(int mask) const
{
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    return scene && (scene->options.flags & static_cast<unsigned int>(mask)) != 0;
}

bool CScenePlayback::IsReleaseOnOtherGo() const
{
    return CheckSourceOptions(ReleaseOnOtherGo);
}

CPlayback::ActivityRecord CScenePlayback::ActivityMacroPrefs() const
{
    return PositionalActivity(false, scene_playback::NoCue);
}

// The first source that has a time wins: the time item in the data, the scene, the shared
// preferences, then DefaultTime. NoTime marks an unset option, whereas 0 is a real time and ends
// the search. With no item, a scene at NoTime and a shared value of 1500, the result is 1500.
unsigned int CScenePlayback::OptionTime(Lumadex::PlayBackData const* data,
                                        std::uint32_t Lumadex::SceneOptions::*time) const
{
    if (auto const* const item = scene_playback::TimeItem(data))
        return item->fade;
    if (Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene(); scene && scene->options.*time != NoTime)
        return scene->options.*time;
    if (Comm::ArrayRef const array = Lumadex::GetArray()) {
        Comm::ConstObjectRef<Comm::Object> const holder(
            array->GetObject(Lumadex::SharedPreferences::ObjectId, throw_off));
        auto const* const shared = dynamic_cast<Lumadex::SharedPreferences const*>(holder.GetObject());
        if (shared && shared->sceneOptions.*time != NoTime)
            return shared->sceneOptions.*time;
    }
    return DefaultTime;
}

unsigned int CScenePlayback::AssertTime(Lumadex::PlayBackData const* data)
{
    return OptionTime(data, &Lumadex::SceneOptions::assertTime);
}

unsigned int CScenePlayback::ReleaseTime(Lumadex::PlayBackData const* data)
{
    return OptionTime(data, &Lumadex::SceneOptions::releaseTime);
}

// Asks for fresh feedback on every call. Methods that make several decisions keep the result in a
// local, so that all of them rest on the same state.
std::uint32_t CScenePlayback::FeedbackFlags() const
{
    PlaybackDataElement element(guid);
    Feedback(element);
    return element.data.flags;
}

void CScenePlayback::SendTimed(std::uint32_t command, unsigned int time)
{
    Timed_PlayMessage message(guid);
    message.command = command;
    message.fade = time;
    message.data = 0;
    message.flags = GoFlags;
    message.protocolType = 1;
    SendPlayMessage(message);
}

// Sends no MSC or OSC itself; each caller adds the output that suits where the request came from.
void CScenePlayback::SendResume()
{
    PlayMessage message(guid);
    message.command = Resume;
    SendPlayMessage(message);
}

// Starts the scene, unless the request means something else in its present state. The pause test
// comes first, so an untimed go on a paused console scene resumes it even when GoReleasesActive is
// set. A timed go skips the resume and can still end as a release.
void CScenePlayback::Go(unsigned int time, bool timed, unsigned int)
{
    std::uint32_t const flags = FeedbackFlags();
    if (IsConsole() && (flags & scene_playback::Paused) && !timed) {
        SendResume();
        SendMSC(MscListResume);
        SendOSC(OscListResume);
        return;
    }
    if (CheckSourceOptions(GoReleasesActive) && (flags & scene_playback::Active)) {
        Release(ReleaseTime(nullptr), true, 0);
        return;
    }
    Timed_PlayMessage message(guid);
    message.command = GoScene;
    message.fade = time;
    message.data = 0;
    // The time is filled in either way, but an untimed go sends 2, with bit 0 clear, so the
    // scene's own time applies; a timed one sends 3.
    message.flags = timed ? TimedGoFlags : GoFlags;
    message.protocolType = 1;
    // Numbered by the cue sequence, so its echo through the play pipe is
    // not new here.
    SendPlayMessage(message);
    NotifyReleaseOnNextGo(*this);
    SendMSC(MscListGo);
    SendOSC(OscListGo);
    ProcessTriggerMacros(true);
}

// A fading scene, or any scene when forced, is paused. One that is not fading, or is paused
// already, gets the scene's halted action instead, unless the caller rules that out.
void CScenePlayback::Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool noHaltedAction)
{
    // Release, SendMSC and SendOSC take this same lock again while it is held here, so it has to
    // remain re-entrant.
    Os::Key hold(*this);
    std::uint32_t const flags = FeedbackFlags();
    bool const fading = (flags & scene_playback::Fading) && !(flags & scene_playback::Paused);
    if (force || fading) {
        // NoTime asks for the release time to be looked up; any other value, 0 included, is used
        // as given.
        SendTimed(Pause, time == NoTime ? ReleaseTime(data) : time);
        SendMSC(MscListStop);
        SendOSC(OscListHalt);
        return;
    }
    if (noHaltedAction)
        return;
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    if (!scene)
        return;
    switch (scene->options.haltedSceneAction) {
    case Lumadex::HaltedSceneAction_Release:
        Release(ReleaseTime(data), false, 0);
        break;
    case Lumadex::HaltedSceneAction_ToggleFx:
        // Paused is tested before running, so if the engine reports both flags the effects resume.
        // With neither flag set nothing is sent.
        if (flags & scene_playback::FxPaused)
            SendTimed(ResumeFx, 0);
        else if (flags & scene_playback::FxRunning)
            SendTimed(PauseFx, 0);
        break;
    default:
        break;
    }
}

void CScenePlayback::Release(unsigned int time, bool keep, unsigned int flags)
{
    Os::Key hold(*this);
    CPositionalPlayback::Release(time, keep, flags);
    // The flags are read after the base release, and the output goes out only if they carry
    // FromEngine at that point.
    if (FeedbackFlags() & scene_playback::FromEngine) {
        SendMSC(MscListGoOff);
        SendOSC(OscListRelease);
    }
    CheckActivate(time);
}

// An active scene is asserted in place and its macros are queued without the authority limit. An
// inactive one is started by a timed go, which carries the assert time in its message and leaves
// the macros to Go.
void CScenePlayback::Assert(unsigned int time)
{
    if (time == NoTime)
        time = AssertTime(nullptr);
    if (FeedbackFlags() & scene_playback::Active) {
        CPlayback::Assert(time);
        ProcessTriggerMacros(false);
        return;
    }
    Go(time, true, NoTime);
}

// Unlike Go, this does not consult the feedback here, so it neither turns into a resume nor into a
// release.
void CScenePlayback::GoManual(bool invert, bool second, bool enter)
{
    Os::Key hold(*this);
    Manual_PlayMessage message(guid);
    message.command = GoManualCommand;
    message.manual_delta = 0;
    message.invertDeltas = invert;
    message.isIPCB = false;
    message.bPeristPartTimer = false;
    CPositionalPlayback::GoManual(invert, second, enter);
    SendPlayMessage(message);
    SendMSC(MscListGo);
    SendOSC(OscListGo);
    ProcessTriggerMacros(true);
}

// A go-scene message counts as handled even when its number is stale or it is not a timed message,
// so the base class does not see it.
bool CScenePlayback::OnProcessPlayMsg(PlayMessage const& message)
{
    if (message.command == GoScene) {
        if (auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message))
            HandlePMGoScene(*timed);
        return true;
    }
    return CPositionalPlayback::OnProcessPlayMsg(message);
}

bool CScenePlayback::HandlePMGoScene(Timed_PlayMessage const& message)
{
    // Serial order over the whole 32 bits: a number just past the wrap is
    // newer, an equal one is not.
    if (!AdoptCueSequence(message.sequence_number))
        return false;
    // The sequence has already been adopted by now, so these nodes stay in step although they skip
    // the notifications and macros.
    if (IsOB() || IsIOP())
        return true;
    NotifyGo();
    NotifyReleaseOnNextGo(*this);
    ProcessTriggerMacros(true);
    return true;
}

// Answers with this copy's cue sequence before the base handling. As a scene has no cues, the
// current cue id only says whether it is on stage: 1 if so, otherwise 0.
bool CScenePlayback::HandlePMSync(PlayMessage const& message)
{
    SyncResponse_PlayMessage reply(guid);
    reply.command = SyncResponse;
    reply.sequence_number = CueSequence();
    reply.currentCueId = OnStage() ? 1 : 0;
    reply.fader = 0;
    SendPlayMessage(reply);
    return CPlayback::HandlePMSync(message);
}

// The scene must not be empty: its macro list is read for the base class before the body runs.
CScenePlayback::SceneTriggerMacroTask::SceneTriggerMacroTask(cloud::HObject<CPlayback> const& playback,
                                                             Comm::ConstObjectRef<Lumadex::Scene> const& scene,
                                                             bool authorityOnly)
    : TriggerMacroTask(playback, scene->triggerMacros, authorityOnly), m_scene(scene)
{}

// A playback without a cloud passes an empty handle to the task. A scene that cannot be found
// queues nothing.
void CScenePlayback::ProcessTriggerMacros(bool go)
{
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    if (!scene)
        return;
    cloud::HObject<CPlayback> const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    CPlayback::ProcessTriggerMacros(new SceneTriggerMacroTask(self, scene, go));
}

void CScenePlayback::SendMSC(unsigned int command) const
{
    Os::Key hold(*this);
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    if (scene)
        SendSceneMsc(scene->options.flags, command, scene->number);
}

void CScenePlayback::SendOSC(unsigned int address) const
{
    Os::Key hold(*this);
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    if (scene)
        SendSceneOsc(address, scene->number);
}

// IgnoresMsc blocks every command here, while the OSC handler has no such test. Go, Halt and
// Release send their own output; the resume branch must add it, since SendResume stays silent.
void CScenePlayback::ProcessMscCommand(unsigned int command, decimal)
{
    if (CheckSourceOptions(IgnoresMsc))
        return;
    switch (command) {
    case MscListGo:
        Go(AssertTime(nullptr), false, NoTime);
        break;
    case MscListStop:
        Halt(nullptr, NoTime, false, false);
        break;
    case MscListResume:
        SendResume();
        SendMSC(MscListResume);
        break;
    case MscListGoOff:
        Release(ReleaseTime(nullptr), false, 0);
        break;
    default:
        break;
    }
}

void CScenePlayback::ProcessOscCommand(unsigned int address, decimal)
{
    switch (address) {
    case OscListMscGo:
    case OscListGo:
        Go(AssertTime(nullptr), false, NoTime);
        break;
    case OscListMscStop:
    case OscListHalt:
        Halt(nullptr, NoTime, false, false);
        break;
    case OscListMscResume:
    case OscListResume:
        SendResume();
        SendOSC(OscListResume);
        break;
    case OscListMscGoOff:
    case OscListRelease:
        Release(ReleaseTime(nullptr), false, 0);
        break;
    default:
        break;
    }
}

// Maps each master to its scene field, so that comparing, storing and rebinding share one mapping.
// A new enumerator without a case would fall through to the playback rate.
std::uint32_t Lumadex::SceneOptions::*CScenePlayback::StoredField(Stored which)
{
    switch (which) {
    case Stored::FxRate:
        return &Lumadex::SceneOptions::playbackEffect;
    case Stored::FxSize:
        return &Lumadex::SceneOptions::playbackEffectSize;
    case Stored::Rate:
        break;
    }
    return &Lumadex::SceneOptions::playbackRate;
}

// Gives the master plus its modifier: a rate of 100 with a modifier of -20 gives 80. This sum, not
// the bare master, is what gets compared with the scene.
std::int32_t CScenePlayback::Effective(Stored which) const
{
    // Summed in 32 bits as the engine does, wrapping rather than overflowing.
    auto const sum = [](std::int32_t value, std::int32_t modifier) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(modifier));
    };
    switch (which) {
    case Stored::FxRate:
        return sum(FxRate(), FxRateMod());
    case Stored::FxSize:
        return sum(FxSize(), FxSizeMod());
    case Stored::Rate:
        break;
    }
    return sum(Rate(), RateMod());
}

void CScenePlayback::SetStored(Stored which, std::int32_t value)
{
    switch (which) {
    case Stored::Rate:
        SetRate(value, false, true, false, true);
        break;
    case Stored::FxRate:
        SetFxRate(value, false, true, false, true);
        break;
    case Stored::FxSize:
        SetFxSize(value, false, true, false, true);
        break;
    }
}

// Callers must already have found the scene, which guarantees that the id is not negative when it
// is cast. A refused update is logged and not reported to the caller.
void CScenePlayback::WriteBack(Comm::ObjectRef<Lumadex::Scene> const& scene, char const* what) const
{
    if (!Lumadex::Scene::parray ||
        !Lumadex::Scene::parray->UpdateObject(static_cast<unsigned int>(m_sceneId),
                                              Comm::ObjectRef<Comm::Object>(scene.get()), throw_off))
        OS_LOG(CScenePlaybackLogContext(), Os::Log::Warning,
               "Scene " << m_sceneId << ": its " << what << " could not be written back to the show");
}

// Commits one effective master to the scene. Equal values return early, which avoids a needless
// write to the show.
void CScenePlayback::UpdateSource(Stored which)
{
    Comm::ObjectRef<Lumadex::Scene> scene(Scene().get());
    if (!scene)
        return;
    std::int32_t const effective = Effective(which);
    std::uint32_t Lumadex::SceneOptions::*const field = StoredField(which);
    if (static_cast<std::uint32_t>(effective) == scene.get()->options.*field)
        return;
    // Copy on write: the show's own copy changes only through the commit.
    scene->options.*field = static_cast<std::uint32_t>(effective);
    SetStored(which, effective);
    // Indexed by the enumerator's value, so the order must match that of Stored.
    static char const* const names[] = {"rate", "effect rate", "effect size"};
    WriteBack(scene, names[static_cast<std::uint32_t>(which)]);
}

void CScenePlayback::UpdateSourceRate()
{
    UpdateSource(Stored::Rate);
}

void CScenePlayback::UpdateSourceFxRate()
{
    UpdateSource(Stored::FxRate);
}

void CScenePlayback::UpdateSourceFxSize()
{
    UpdateSource(Stored::FxSize);
}

void CScenePlayback::UpdateSourceOptions()
{
    Comm::ObjectRef<Lumadex::Scene> scene(Scene().get());
    if (!scene)
        return;
    Stored const all[] = {Stored::Rate, Stored::FxRate, Stored::FxSize};
    bool differs = false;
    // One differing master is enough to store all three, in a single write.
    for (Stored which : all)
        differs = differs || static_cast<std::uint32_t>(Effective(which)) != scene.get()->options.*StoredField(which);
    if (!differs)
        return;
    for (Stored which : all)
        scene->options.*StoredField(which) = static_cast<std::uint32_t>(Effective(which));
    // The modifiers may be cleared only after the loop above, because Effective includes them.
    // Cleared first, a rate of 100 with modifier -20 would be stored as 100 instead of 80.
    SetRateMod(0, false, true);
    SetFxRateMod(0, false, true);
    SetFxSizeMod(0, false, true);
    WriteBack(scene, "options");
}

// The reverse of UpdateSource: the scene's value is set on the playback. The comparison includes
// the modifier, so with 80 stored, a rate of 100 and a modifier of -20 already match and are left
// alone.
void CScenePlayback::Rebind(Stored which)
{
    Os::Key hold(*this);
    Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene();
    if (!scene)
        return;
    auto const stored = static_cast<std::int32_t>(scene->options.*StoredField(which));
    if (stored != Effective(which))
        SetStored(which, stored);
}

void CScenePlayback::RebindRate()
{
    Rebind(Stored::Rate);
}

void CScenePlayback::RebindFxRate()
{
    Rebind(Stored::FxRate);
}

void CScenePlayback::RebindFxSize()
{
    Rebind(Stored::FxSize);
}

// Only the masters are replaced; the current modifiers and scales are passed back unchanged.
// Without a scene the masters stay as they are, and the base rebind still runs.
void CScenePlayback::OnRebind(bool rebound)
{
    if (Comm::ConstObjectRef<Lumadex::Scene> const scene = Scene()) {
        // The stored values become the masters as they stand, told to no one.
        OnRateChanged(static_cast<std::int32_t>(scene->options.playbackRate), RateMod(), RateScale(), false);
        OnFxRateChanged(static_cast<std::int32_t>(scene->options.playbackEffect), FxRateMod(), FxRateScale(), false);
        OnFxSizeChanged(static_cast<std::int32_t>(scene->options.playbackEffectSize), FxSizeMod(), FxSizeScale(),
                        false);
    }
    CPlayback::OnRebind(rebound);
}

} // namespace pb
