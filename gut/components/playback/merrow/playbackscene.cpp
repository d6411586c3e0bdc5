/*
 * Plays a stored scene on the engine: a go, manual or activate command resolves the scene body's
 * look through the masking, builds in, out and release timers, and hands both to PlayBack::GoLook.
 * SceneNumber() serves as scene number, body number and cue id alike. Whether the scene is on is
 * kept in m_on, and edits reach the output only while it is set. Options must be read before a
 * command runs, since their flags decide whether the scene can be released, activated, or ends by
 * itself through the automatic timer.
 */
#include "playback/merrow/playbackscene.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/engine_clock.h"

#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/pb_playback.h"

namespace {

enum SceneCommand : std::uint32_t {
    GoScene = 4,
    FadeScene = 5,
    UpdateLookCommand = 18,
    ReUpdate = 19,
};

constexpr unsigned SceneBodies = 25;
constexpr std::uint32_t DefaultSceneReleaseMs = 2000;
// A scene deleted while on goes out in this time.
constexpr std::uint32_t DeletedSceneReleaseMs = 2000;
// Has two uses: a release time that was not set, and the body number that results when an item
// number of -1 is cast to unsigned.
constexpr std::uint32_t UnsetTime = 0xFFFFFFFF;
// Length of a manual fade in fader travel, not milliseconds: 65536 equals the full fader value
// 0x10000 sent by GoManualCom.
constexpr std::uint32_t ManualUnits = 65536;
constexpr std::uint32_t ManualSceneTime = 0xFFFF;
constexpr std::uint32_t SceneFaderUp = 0x100;

Os::TimeMs SceneNow()
{
    return Boss::s_pBoss ? Boss::s_pBoss->m_now : Os::TimeMs();
}

Comm::ConstObjectRef<Lumadex::Scene> SceneOf(std::int32_t number)
{
    if (number < 0 || !Lumadex::Scene::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Scene>(Lumadex::Scene::parray->GetObject(unsigned(number), throw_off));
}

Comm::ConstObjectRef<Lumadex::SceneBody> SceneBodyOf(unsigned number)
{
    if (number == UnsetTime || !Lumadex::SceneBody::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::SceneBody>(Lumadex::SceneBody::parray->GetObject(number, throw_off));
}

// An invalid time counts as 0, so a scene without times of its own adds no length to its timers.
std::uint32_t MsOf(Lumadex::Time const& time)
{
    return time.IsInvalid() ? 0 : time.data;
}

// A scene's message handler takes its own kind of message only.
template <class Kind, class Handler>
bool TakeScene(PlayMessage const& message, Handler handler)
{
    // The static_cast below is valid only after this check. A mismatch is logged and returns true,
    // so a wrongly typed message does not look like a missing scene body, for which the handlers
    // return false.
    if (message.GetTypeCode_private() != Kind::TypeCode) {
        OS_LOG(PlayMessagesLogContext(), Os::Log::Warning,
               "PlayBackScene::Process: command " << message.command << " came as type "
                                                  << message.GetTypeCode_private() << ", dropped");
        return true;
    }
    return handler(static_cast<Kind const&>(message));
}

} // namespace

PlayBackScene::PlayBackScene(cloud::HObject<pb::Playback> const& object) : PlayBack(object), m_object(object)
{
    // The order of the tests matters: m_flags holds the scene's flags only once TakeOptions has
    // succeeded. A scene that cannot be read queues nothing.
    if (!TakeOptions(false) || !(m_flags & FlagHeldOn) || !Boss::s_pBoss)
        return;
    auto on = std::make_unique<Timed_PlayMessage>(m_guid);
    // FadeScene makes the go timed whatever its flags, so the fade of 0 applies. GoScene with
    // flags 2 has bit 0 clear and would use the scene's own in and out times.
    on->command = FadeScene;
    on->fade = 0;
    on->data = 0;
    on->flags = 2;
    on->protocolType = 1;
    on->xtime = SceneNow();
    Boss::s_pBoss->m_pendingCommands.push_back(Boss::RetainedCommand{std::move(on), pb::EngineLocalMs()});
}

bool PlayBackScene::TakeOptions(bool updating)
{
    Comm::ConstObjectRef<Lumadex::Scene> const scene = SceneOf(m_itemNumber);
    if (!scene)
        return false;
    Lumadex::SceneOptions const& options = scene->options;
    std::uint32_t const descriptorFlags = m_object.Get() ? m_object->Descriptor().flags : 0;
    // The two sources are combined with OR: the descriptor can add a flag such as FlagHeldOn but
    // cannot clear one that the scene sets.
    m_flags = descriptorFlags | options.flags;
    // Priorities add up: a scene at 10 with a descriptor at 5 plays at 15. Without an object the
    // scene's priority stands alone.
    std::int32_t const priority = options.priority + (m_object.Get() ? m_object->Descriptor().priority.data : 0);
    TakeOptionRates(updating,
                    {priority, static_cast<std::int32_t>(options.playbackRate),
                     static_cast<std::int32_t>(options.playbackEffect),
                     static_cast<std::int32_t>(options.playbackEffectSize)},
                    m_object.Get());
    m_hasIntensity = scene->kind.data & 0x1;
    TakeMasking(updating, options.maskingOptions);
    return true;
}

void PlayBackScene::Update(cloud::HObject<pb::Playback> const& object)
{
    // Must come before TakeOptions, which reads the flags and priority of the descriptor through
    // m_object.
    m_object = object;
    TakeOptions(true);
}

bool PlayBackScene::Process(PlayMessage const& message)
{
    switch (message.command) {
    case GoScene:
        // Bit 0 of the flags chooses the times: set, the message's fade is used; clear, the
        // scene's own in and out times.
        return TakeScene<Timed_PlayMessage>(message,
                                            [this](auto const& go) { return GoSceneCom(go, (go.flags & 0x1) != 0); });
    case FadeScene:
        return TakeScene<Timed_PlayMessage>(message, [this](auto const& go) { return GoSceneCom(go, true); });
    case UpdateLookCommand:
        return TakeScene<AddLook_PlayMessage>(message, [this](auto const& update) { return UpdateLookCom(update); });
    case ReUpdate:
        DoItemUpdate();
        return true;
    default:
        return PlayBack::Process(message);
    }
}

void PlayBackScene::ArmRelease(PartTimer& in, PartTimer& out)
{
    // Drops the timer armed by an earlier go, so that a scene started again ends by its new fade
    // and not by the old one.
    _ClearAutomaticTimer();
    PartTimer& longer = out.m_length >= in.m_length ? out : in;
    // The callers' timer keys end with their functions, while m_pAutomaticCueTimer is a plain
    // pointer. This use keeps the timer alive until _OnAutomaticCueTimerExpiry gives it back. With
    // an in time of 3000 and an out time of 5000, the out timer is the one kept.
    longer.AddUse();
    m_pAutomaticCueTimer = &longer;
    m_automaticArmed = true;
}

// Starts the whole look. A missing body returns false before m_on or any timer has changed, so a
// failed go leaves the scene as it was.
bool PlayBackScene::GoSceneCom(Timed_PlayMessage const& message, bool timed)
{
    Comm::ConstObjectRef<Lumadex::SceneBody> const body = SceneBodyOf(SceneNumber());
    if (!body)
        return false;
    Lumadex::ResLook look;
    ResolveWithMasking(look, body->look.progPack);
    m_on = true;
    unsigned const scene = SceneNumber();
    PartTimerKey const in(NewPartTimer(message.xtime, scene, FADE_IN, 0));
    PartTimerKey const out(NewPartTimer(message.xtime, scene, FADE_OUT, 0));
    PartTimerKey const release(NewPartTimer(message.xtime, scene, FADE_RELEASE, 0));
    if (timed) {
        // One fade serves both directions: a fade of 1500 extends in and out to 1500 each. In the
        // other branch they may differ, as the scene's total times are read separately.
        in->CheckExtendLength(message.fade);
        out->CheckExtendLength(message.fade);
    } else if (Comm::ConstObjectRef<Lumadex::Scene> const read = SceneOf(m_itemNumber)) {
        in->CheckExtendLength(MsOf(read->GetTotalInTime()));
        out->CheckExtendLength(MsOf(read->GetTotalOutTime()));
    }
    _DoAssert(*in.get(), message.fade, true);
    m_currentCue = static_cast<std::int16_t>(scene);
    // Named with its class to reach the base version directly: the override in this class would
    // look up the body and resolve the look a second time.
    PlayBack::GoLook(look, message.xtime, in.get(), out.get(), release.get(), scene, timed, message.fade, false, false);
    if (m_flags & FlagReleaseAtEnd)
        ArmRelease(*in.get(), *out.get());
    return true;
}

// Like GoSceneCom, but the three timers are measured in fader units and stand still until moved by
// hand.
bool PlayBackScene::GoManualCom(Manual_PlayMessage const& message)
{
    Comm::ConstObjectRef<Lumadex::SceneBody> const body = SceneBodyOf(SceneNumber());
    if (!body)
        return false;
    Lumadex::ResLook look;
    ResolveWithMasking(look, body->look.progPack);
    m_on = true;
    m_invertManual = message.invertDeltas;
    unsigned const scene = SceneNumber();
    PartTimerKey const in(NewPartTimer(message.xtime, scene, FADE_MANUAL, ManualUnits));
    PartTimerKey const out(NewPartTimer(message.xtime, scene, FADE_MANUAL, ManualUnits));
    PartTimerKey const release(NewPartTimer(message.xtime, scene, FADE_MANUAL_RELEASE, ManualUnits));
    // Puts the playback's fader at full in no time, so that the hand crossfade is not also held
    // down by the fader. It carries the current m_faderSequence.
    Fader_PlayMessage full(m_guid);
    full.value = 0x10000;
    full.time = 0;
    full.sequence_number = m_faderSequence;
    FaderCom(full);
    // They move with the manual moves only.
    for (PartTimer* timer : {in.get(), out.get(), release.get()})
        timer->ChangeRate(message.xtime, 0);
    m_currentCue = static_cast<std::int16_t>(scene);
    _DoAssert(*in.get(), 0, true);
    PlayBack::GoLook(look, message.xtime, in.get(), out.get(), release.get(), scene, true, ManualSceneTime, false,
                     false);
    if (m_flags & FlagReleaseAtEnd)
        ArmRelease(*in.get(), *out.get());
    return true;
}

bool PlayBackScene::ReleaseCom(Timed_PlayMessage const& message)
{
    // A held-on scene swallows the release and reports success; m_on, the automatic timer and the
    // output stay untouched.
    if (m_flags & FlagHeldOn)
        return true;
    m_on = false;
    // A release by command replaces the automatic one; a timer left armed would release the scene
    // again when it ran out.
    _ClearAutomaticTimer();
    std::uint32_t const fade = LateFade(SceneNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, SceneNumber(), FADE_RELEASE, fade));
    _DoInternalRelease(*timer.get(), fade, nullptr, nullptr);
    return true;
}

// Without FlagActivateIntensity, activation succeeds but does nothing, and m_activated stays
// false.
bool PlayBackScene::ActivateCom(Timed_PlayMessage const& message)
{
    if (!(m_flags & FlagActivateIntensity))
        return true;
    m_activated = true;
    return _GoIntensityOnly(message);
}

// Plays only the intensities, at once: the timers have length 0 and the same update timer serves
// as in and out. It goes through this class's GoLook, which resolves the look, and leaves m_on
// alone.
bool PlayBackScene::_GoIntensityOnly(Timed_PlayMessage const& message)
{
    PartTimerKey const update(NewPartTimer(message.xtime, SceneNumber(), FADE_UPDATE, 0));
    PartTimerKey const release(NewPartTimer(message.xtime, SceneNumber(), FADE_RELEASE, 0));
    return GoLook(message.xtime, update.get(), update.get(), release.get(), SceneNumber(), true, 0, true, false);
}

bool PlayBackScene::DeactivateCom(Timed_PlayMessage const& message, unsigned)
{
    m_activated = false;
    // While the scene is on, its intensities belong to the running look, so only the flag is
    // cleared. Otherwise the base takes back what the activation put out, under the scene's own
    // number and not the item id passed in.
    if (!m_on)
        PlayBack::DeactivateCom(message, SceneNumber());
    return true;
}

bool PlayBackScene::GoLook(Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release, unsigned cueId,
                           bool timed, unsigned fade, bool intensityOnly, bool afterMark)
{
    // NoItem stands for this scene. The second test catches a scene whose own number is NoItem, as
    // well as missing timers.
    if (cueId == NoItem)
        cueId = SceneNumber();
    if (cueId == NoItem || !in || !out || !release)
        return false;
    Comm::ConstObjectRef<Lumadex::SceneBody> const body = SceneBodyOf(cueId);
    if (!body)
        return false;
    Lumadex::ResLook look;
    ResolveWithMasking(look, body->look.progPack);
    PartTimerKey const holdIn(in);
    PartTimerKey const holdOut(out);
    PartTimerKey const holdRelease(release);
    PlayBack::GoLook(look, time, in, out, release, cueId, timed, fade, intensityOnly, afterMark);
    return true;
}

void PlayBackScene::ReleaseNotUpdated(PartTimer& timer)
{
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier != PlayDevice::TierIterator())
            device->ReleaseNotUpdated(tier, &timer);
    }
}

// Plays the look carried by the message, not the stored one. UpdateLook has to run before
// ReleaseNotUpdated, which releases what the new look did not touch; the other way round,
// parameters still in use would go too.
bool PlayBackScene::UpdateLookCom(AddLook_PlayMessage const& message)
{
    if (!m_on)
        return true;
    Lumadex::ResLook look;
    ResolveWithMasking(look, message.lkelPack);
    UpdateLook(look, message.xtime, SceneNumber(), 0);
    PartTimerKey const update(NewPartTimer(SceneNow(), SceneNumber(), FADE_UPDATE, 0));
    ReleaseNotUpdated(*update.get());
    return true;
}

// Reacts to edits of the scene body with this item's number only; changes in other arrays are
// ignored here.
void PlayBackScene::CheckItemUpdate(unsigned arrayId, unsigned number)
{
    if (arrayId == SceneBodies && std::int32_t(number) == m_itemNumber)
        DoItemUpdate();
}

void PlayBackScene::DoItemUpdate()
{
    if (!m_on)
        return;
    Comm::ConstObjectRef<Lumadex::SceneBody> const body = SceneBodyOf(SceneNumber());
    Comm::ConstObjectRef<Lumadex::Scene> const scene = SceneOf(m_itemNumber);
    if (!body || !scene)
        return;
    Os::TimeMs const now = SceneNow();
    // A deleted scene fades out over a fixed 2000 ms and returns before the update, which would
    // otherwise play its look again. Its own release time is not consulted.
    if (scene->IsInAttic()) {
        PartTimerKey const timer(NewPartTimer(now, SceneNumber(), FADE_RELEASE, DeletedSceneReleaseMs));
        _DoInternalRelease(*timer.get(), DeletedSceneReleaseMs, nullptr, nullptr);
        m_currentCue = static_cast<std::int16_t>(SceneNumber());
        return;
    }
    Lumadex::ResLook look;
    ResolveWithMasking(look, body->look.progPack);
    UpdateLook(look, now, SceneNumber(), 0);
    PartTimerKey const update(NewPartTimer(now, SceneNumber(), FADE_UPDATE, 0));
    ReleaseNotUpdated(*update.get());
}

void PlayBackScene::RefreshTimers(Os::TimeMs now)
{
    PlayBack::RefreshTimers(now);
    // A paused playback keeps its armed timer even past the end; the release then follows on the
    // first refresh after the pause.
    if (m_pAutomaticCueTimer && m_pAutomaticCueTimer->m_position >= std::int32_t(m_pAutomaticCueTimer->m_length) &&
        !(m_status & StatusPaused))
        _OnAutomaticCueTimerExpiry(now);
}

void PlayBackScene::_OnAutomaticCueTimerExpiry(Os::TimeMs now)
{
    PartTimer* const timer = m_pAutomaticCueTimer;
    // Cleared before the release work, so that nothing called below finds a timer that is about to
    // be given back.
    m_pAutomaticCueTimer = nullptr;
    // The flag is tested again because an Update may have cleared it since the timer was armed. In
    // that case the use is given back and the scene stays on.
    if (m_automaticArmed && (m_flags & FlagReleaseAtEnd)) {
        std::uint32_t const release = _GetReleaseTime();
        PartTimerKey const out(NewPartTimer(now, timer->m_itemId, FADE_RELEASE, release));
        _DoExplicitRelease(*out.get(), release);
        m_automaticArmed = false;
    }
    // Gives back the use taken in ArmRelease. It has to be last, as m_itemId is read from the
    // timer above.
    timer->Release();
}

// The first time that is set wins: scene, then shared preferences, then 2000 ms. A 0 counts as
// set: a scene with 0 returns 0 even when the preferences say 5000.
unsigned PlayBackScene::_GetReleaseTime() const
{
    Comm::ConstObjectRef<Lumadex::Scene> const scene = SceneOf(m_itemNumber);
    if (scene && scene->options.releaseTime != UnsetTime)
        return scene->options.releaseTime;
    try {
        Comm::ArrayRef const show = Lumadex::GetArray();
        Comm::ConstObjectRef<Lumadex::SharedPreferences> const preferences(
            show ? show->GetObject(Lumadex::SharedPreferences::ObjectId, throw_off) : Comm::ObjectRef<Comm::Object>());
        if (preferences && preferences->sceneOptions.releaseTime != UnsetTime)
            return preferences->sceneOptions.releaseTime;
    } catch (...) {
        // No show: the built-in time.
    }
    return DefaultSceneReleaseMs;
}

void PlayBackScene::RefreshFeedback()
{
    PlayBack::RefreshFeedback();
    // Needs both: a scene with intensity and a fader off zero. It is added after the base has
    // refreshed its own feedback.
    if (m_hasIntensity && !IsFaderAtZero())
        m_feedbackFlags |= SceneFaderUp;
}
