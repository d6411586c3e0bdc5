/*
 * Keeps a playback's intensity, its remember flag and its fader sequence number, and turns control
 * tasks into messages. A new level goes through SetIntensity, which shares it over the cloud and
 * applies it with OnSetIntensity; HandleMessage applies a level received that way without sending
 * it on. Play messages pass through SendPlayMessage, which numbers the fader commands so that
 * AdoptFaderSequence can refuse old ones. The playback's lock guards the three values and is let
 * go before the messages built here are sent. The latest playback id and the time-sliced trigger
 * macro task are kept here as well.
 */
#include "playback/vantor/playbacks/pb_cplayback.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_macros.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/os/oslog.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/thread_safety.h"

#include <algorithm>

namespace pb {

namespace {

// The sender used unless SetPlayMessageTx puts in another.
bool TxOwn(PlayMessage const& message)
{
    return message.Tx(true);
}

// Atomic, as the sender and the clock may be replaced while other threads use them.
std::atomic<CPlayback::PlayMessageTx> s_tx{&TxOwn};
std::atomic<Os::MillisecondSource const*> s_taskClock{&Os::MonotonicClock()};

qor::checked_mutex s_latestLock; // a leaf
cloud::Guid s_latestId GUT_GUARDED_BY(s_latestLock) = cloud::Guid::Invalid;

cloud::StdMessageFactory<CPlaybackSetLatestIdMsg> latestIdFactory;

// Runs during static initialisation and needs the factory above it to be built already.
[[maybe_unused]] bool const latestIdRegistered = [] {
    __CLOUD_RegisterMsgFactory_playback(MsgCPlaybackSetLatestId, &latestIdFactory);
    return true;
}();

// The commands that use up a number of the fader sequence in SendPlayMessage.
bool IsFaderCommand(std::uint32_t command)
{
    return command == 10 || command == 11 || command == 14;
}

} // namespace

Os::Log::Context const& PositionalPlaybackLogContext()
{
    static Os::Log::Context const context("PositionalPlayback", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

CPlayback::HandleStaticMessages CPlayback::s_staticMessages;

CPlaybackSetLatestIdMsg::CPlaybackSetLatestIdMsg(cloud::Cloud* owner) : cloud::Message(MsgCPlaybackSetLatestId, owner)
{}

// Made without a cloud; SetLatestId fills it in before sending.
CPlaybackSetLatestIdMsg::CPlaybackSetLatestIdMsg(cloud::Guid const& latest)
    : cloud::Message(MsgCPlaybackSetLatestId, nullptr), id(latest)
{}

void CPlaybackSetLatestIdMsg::Read(qor::istream& stream)
{
    stream >> id;
}

void CPlaybackSetLatestIdMsg::Write(qor::ostream& stream) const
{
    stream << id;
}

CPlayback::PlayMessageTx CPlayback::SetPlayMessageTx(PlayMessageTx tx)
{
    // Null puts the default back, so s_tx is never null and is called without a test. The previous
    // sender is returned for a caller that wants to restore it.
    return s_tx.exchange(tx ? tx : &TxOwn);
}

bool CPlayback::TxPlayMessage(PlayMessage const& message)
{
    return s_tx.load()(message);
}

CPlayback::CPlayback(CPlayback const& other) : FPlayback(other)
{
    Os::Key hold(other);
    m_faderSequence = other.m_faderSequence;
    m_intensity = other.m_intensity;
    m_rememberIntensity = other.m_rememberIntensity;
    // An atomic has no copy constructor, so the count is carried over by value.
    m_triggerMacroTasks.store(other.m_triggerMacroTasks.load());
}

void CPlayback::Read(qor::istream& stream)
{
    FPlayback::Read(stream);
    std::uint32_t intensity = FullPos;
    std::uint8_t remember = 0;
    // Must match OnWrite in order and width: intensity in 32 bits, the remember flag as one byte,
    // then the sequence number, all after the base class's part.
    stream >> intensity >> remember >> m_faderSequence;
    m_intensity = intensity;
    m_rememberIntensity = remember != 0;
}

void CPlayback::OnWrite(qor::ostream& stream) const
{
    FPlayback::OnWrite(stream);
    stream << static_cast<std::uint32_t>(m_intensity) << static_cast<std::uint8_t>(m_rememberIntensity ? 1 : 0)
           << m_faderSequence;
}

bool CPlayback::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (message->id == MsgPlaybackSetValue) {
        cloud::HMessage<PlaybackSetValueMsg> const value(message);
        // Other kinds of value fall through to the base class.
        if (value.IsValid() && value->kind == ValueRememberIntensity) {
            Os::Key hold(*this);
            // This is where the flag changes; SetRememberIntensity only sends the message.
            m_rememberIntensity = value->value != 0;
            return true;
        }
    } else if (message->id == MsgPlaybackSetUValue) {
        cloud::HMessage<PlaybackSetUValueMsg> const value(message);
        if (value.IsValid() && value->kind == ValueIntensity) {
            // The false keeps a received level from causing another fader message. A level that is
            // already set counts as handled and raises no state change.
            if (value->value != Intensity())
                OnSetIntensity(value->value, false);
            return true;
        }
    }
    return FPlayback::HandleMessage(message);
}

void CPlayback::PostLink(cloud::HConstObject<cloud::Object> const& object)
{
    FPlayback::PostLink(object);
    // Only consoles collect feedback for the playback; Unlink takes the same guid out again.
    if (IsConsole())
        PlaybackDataCollator::Get().AddPlaySet(guid);
}

void CPlayback::PostPush(cloud::HConstObject<cloud::Object> const& object)
{
    FPlayback::PostPush(object);
    if (IsConsole())
        PlaybackDataCollator::Get().AddPlaySet(guid);
}

void CPlayback::Unlink(cloud::HConstObject<cloud::Object> const& object)
{
    FPlayback::Unlink(object);
    if (IsConsole())
        PlaybackDataCollator::Get().RemovePlaySet(guid);
}

int CPlayback::DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data)
{
    // Cast in the cases that read the data: a fader move makes one cast.
    switch (static_cast<std::uint32_t>(task.command)) {
    case 1:
        Assert(AssertTime(&task.data));
        return 0;
    case 12: {
        if (auto const* const fader = dynamic_cast<FaderControlData const*>(&data))
            return HandleIFader(task, fader->newPos, fader->oldPos, fader->a);
        if (auto const* const value = dynamic_cast<ValueControlData const*>(&data)) {
            auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
            // For a plain value the level is always taken. For a button the low byte of its time
            // decides: the none value 0xFFFFFFFF gives 0xFF and the level is set, while 0x100
            // gives 0 and nothing happens.
            return HandleIFader(task, static_cast<unsigned int>(value->value), FaderPos(),
                                !button || (button->m_time & 0xFF) != 0);
        }
        return 0;
    }
    case 48:
        if (auto const* const value = dynamic_cast<ValueControlData const*>(&data))
            SetIntensity(static_cast<unsigned int>(value->value), false, true);
        return 0;
    case 49:
        if (auto const* const delta = dynamic_cast<DeltaControlData const*>(&data))
            HandleIntensityDelta(*delta);
        return 0;
    default:
        return FPlayback::DoTask(mapping, task, data);
    }
}

void CPlayback::OnPageChanged()
{
    FPlayback::OnPageChanged();
    // The activation response is asked for again after the base class has dealt with the page
    // change.
    CheckActivate(TaskTime);
}

void CPlayback::OnLedStateChanged()
{
    NotifyStateChange(128, static_cast<int>(~LedState()), nullptr, -1);
}

// The base class takes the position first, because the message carries FaderPos() and not the
// argument. The result is true only when the caller asked for no message.
bool CPlayback::PrepareVirtualFader(unsigned int position, bool send)
{
    FPlayback::PrepareVirtualFader(position, send);
    if (!send)
        return true;
    SendFaderMessage(FaderPos());
    return false;
}

void CPlayback::RevertVirtualFader()
{
    SendFaderMessage(FaderPos());
}

void CPlayback::OnRebind(bool rebound)
{
    if (rebound)
        CheckActivate(TaskTime);
}

// Gathers the stage state and leaves the decision to UpdateAffectingStageFrom, which takes its
// readings as arguments so that a caller that already has them need not fetch them again.
void CPlayback::UpdateAffectingStage()
{
    if (!IsCritical())
        return;
    std::uint32_t flags = 0;
    bool onStage = false;
    StageState(flags, onStage);
    UpdateAffectingStageFrom(flags, onStage, IsAffectingStage());
}

void CPlayback::UpdateAffectingStageFrom(std::uint32_t flags, bool onStage, bool affecting)
{
    if (!RefreshOnCritical())
        return;
    // With 0x8000 clear, being on stage is enough. With it set, onStage no longer counts and
    // CheckAffectingStage alone decides.
    bool const now = (!(flags & 0x8000) && onStage) || CheckAffectingStage(flags);
    // Set only on a change, so that a steady state causes no further calls.
    if (now != affecting)
        SetAffectingStage(now);
}

void CPlayback::OnSoloChanged()
{
    // Suppresses the other playbacks while this one is solo and lifts that when solo ends.
    SuppressPlaybacks(guid, Solo());
}

void CPlayback::RefreshParameters(PlaybackDataElement const& element)
{
    if (RefreshOnOB()) {
        OS_LOG(PositionalPlaybackLogContext(), Os::Log::Error,
               "RX cannot access preferences and doesn't know the user ID");
        return;
    }
    if (!RefreshAuthority())
        return;
    // Flag 0x4000 or a group playback settles this without the preference. If the preference is
    // needed and can't be read, nothing changes.
    bool remember = (element.data.flags & 0x4000) != 0 || type == ObjCGroupPlayback;
    if (!remember && !RefreshPlaybackDefault(&Lumadex::PlaybackPrefs::rememberPageIntensityVals, remember))
        return;
    // Under the refresh's hold: read in place.
    if (remember == m_rememberIntensity)
        return;
    SetRememberIntensity(remember);
    // Once the level is no longer remembered, a playback that is not attached goes back to full,
    // so that it doesn't keep a lowered level.
    if (!remember && !IsAttached())
        SetIntensity(FullPos, false, true);
}

void CPlayback::RefreshLedState(int flags)
{
    if (!RefreshAuthority())
        return;
    if (IsGM()) {
        HConsole const console = Console::Local(throw_off);
        // Either full intensity or GmDbo gives the fourth value 1 here; otherwise it is 8.
        bool const dbo = console.IsValid() && console->GmDbo();
        SetLedState(1, 1, 1, (Intensity() == FullPos || dbo) ? 1 : 8, true);
        return;
    }
    if (!(flags & 0x8000))
        return;
    if (!(flags & 0x4000)) {
        SetLedState(1, 1, 1, (flags & 0x100) ? 4 : 1, true);
        return;
    }
    int a = 1;
    int b = 1;
    int c = 1;
    // Bit 0x1 drives a and b, and c only has a say without it. Flags 0xC011 make x 4 and give a =
    // 4, b = 1; with 0x40 added the two change places. In either case c stays 1.
    if (flags & 0x1) {
        int const x = (flags & 0x10) ? 4 : 2;
        a = (flags & 0x40) ? 1 : x;
        b = (flags & 0x40) ? x : 1;
    } else {
        c = (flags & 0x4) ? 2 : (flags & 0x200) ? 4 : 1;
    }
    // The order is a priority: 0x2 wins over 0x100, and 0x100 over 0x20.
    int const d = (flags & 0x2) ? 2 : (flags & 0x100) ? 4 : (flags & 0x20) ? 8 : 1;
    SetLedState(a, b, c, d, true);
}

bool CPlayback::FlashResponse(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const&, bool, int,
                              unsigned int masterId, unsigned int)
{
    std::uint32_t position = FaderPos();
    Lumadex::PlayBackCommand const style = pb::FaderStyle(&mapping);
    if (HConsole const console = Console::Local(throw_off); console.IsValid()) {
        HPlayback const onMaster = console->PlaybackForMasterId(masterId);
        // When the playback on the pressed master has a fader style other than the mapping's, the
        // position comes from that playback's fader.
        if (onMaster.IsValid() && onMaster->FaderStyle() != style)
            position = onMaster->FaderPos();
    }
    if (static_cast<std::uint32_t>(style) == 12) {
        // Set as local, so that OnSetIntensity neither sends a fader message nor moves the fader;
        // the one message is sent by the next line.
        SetIntensity(position, true, true);
        FadeIntensity(position);
    }
    return true;
}

void CPlayback::Assert(unsigned int time)
{
    SendTimed(6, time);
}

// The first time item in the data wins. Null data, or data without such an item, gives
// DefaultTime. The cast below relies on the type test.
unsigned int CPlayback::AssertTime(Lumadex::PlayBackData const* data)
{
    if (data) {
        for (auto const& item : *data) {
            if (item.Type() == Lumadex::PlayBackDataItem_TIME)
                return static_cast<Lumadex::PlayBackDataTime const&>(item).fade;
        }
    }
    return DefaultTime;
}

unsigned int CPlayback::ReleaseTime(Lumadex::PlayBackData const* data)
{
    return AssertTime(data);
}

int CPlayback::HandleIFader(Lumadex::PlayBackTask const&, unsigned int position, unsigned int, bool moved)
{
    if (moved) {
        SetIntensity(position, false, true);
        // SetIntensity returns early when the level is unchanged, so this call makes sure that the
        // position is sent in that case too.
        FadeIntensity(Intensity());
    }
    return 0;
}

bool CPlayback::ProcessPlayMsg(PlayMessage const& message)
{
    return OnProcessPlayMsg(message);
}

bool CPlayback::OnProcessPlayMsg(PlayMessage const& message)
{
    switch (message.command) {
    case 14:
        if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(&message))
            HandlePMFader(*fader);
        // The command counts as handled even when the message has another type or its number was
        // refused.
        return true;
    case 17:
        HandlePMSync(message);
        return true;
    default:
        return false;
    }
}

bool CPlayback::HandlePMFader(Fader_PlayMessage const& message)
{
    return AdoptFaderSequence(message.sequence_number);
}

// Accepts a number only if it is newer than the stored one; an equal or older one leaves the state
// alone. Test and store share one hold, so two threads can't both pass against the same old
// number.
bool CPlayback::AdoptFaderSequence(circ sequence)
{
    Os::Key hold(*this);
    if (!(sequence > m_faderSequence))
        return false;
    m_faderSequence = sequence;
    return true;
}

bool CPlayback::HandlePMSync(PlayMessage const&)
{
    // The activation and the reply are sent outside the lock, the reply
    // made under it: a reliable send may wait on TCP, which must not hold
    // up the other threads.
    CheckActivate(TaskTime);
    Fader_PlayMessage reply(guid);
    reply.command = 24;
    {
        Os::Key hold(*this);
        // Read under one hold, so that the level and the number in the reply belong together.
        reply.value = m_intensity;
        reply.sequence_number = m_faderSequence;
    }
    // Goes straight to the sender: the reply reports the current number and must not use up a new
    // one.
    return s_tx.load()(reply);
}

// Numbers a fader command and then sends it with the lock released. If the stored number is 7, the
// message leaves with 8. Raising and copying under one hold gives two threads different numbers,
// so a receiver can tell the newer message even if they arrive in the wrong order.
bool CPlayback::SendPlayMessage(PlayMessage& message)
{
    if (IsFaderCommand(message.command)) {
        Os::Key hold(*this);
        m_faderSequence = circ(static_cast<std::uint32_t>(m_faderSequence) + 1);
        message.sequence_number = m_faderSequence;
    }
    return s_tx.load()(message);
}

void CPlayback::DoSuppress(bool on)
{
    if (IsPark())
        return;
    if (on) {
        SetSuppress(1);
        // Only the output is taken to zero. The stored fader position is untouched, which lets the
        // other branch send it back when the suppression ends; a manual playback goes to full
        // instead.
        SendFaderMessage(0);
    } else {
        SetSuppress(0);
        SendFaderMessage(IsManual() ? FullPos : FaderPos());
    }
}

// Applies a level on this node. The lock covers only the exchange, as the calls after it send
// messages or take the lock again.
void CPlayback::OnSetIntensity(unsigned int level, bool notify)
{
    unsigned int previous = 0;
    {
        Os::Key hold(*this);
        previous = m_intensity;
        m_intensity = level;
    }
    if (notify) {
        FadeIntensity(level);
        // Needs the new level in place, since it reads Intensity().
        SyncFaderToStyle();
    }
    if (IsGM()) {
        SetRefreshFlags(4);
        // The LEDs are given both levels, which is why the old one is kept above.
        if (IsCritical())
            Console::X_SetGMLeds(level, previous);
    }
    NotifyStateChange(4, 0, nullptr, -1);
}

void CPlayback::Activate(unsigned int time)
{
    // TaskTime stands for no time given and is turned into the playback's own assert time; another
    // value is sent as it is.
    SendTimed(21, time == TaskTime ? AssertTime(nullptr) : time);
}

void CPlayback::Deactivate(unsigned int time)
{
    SendTimed(22, time == TaskTime ? ReleaseTime(nullptr) : time);
}

void CPlayback::SyncFaderToStyle()
{
    // With fader style 12 the fader shows the intensity, so it has to follow a level set in
    // another way.
    if (static_cast<std::uint32_t>(FaderStyle()) == 12)
        SetFaderPos(Intensity(), true, false, nullptr, -1);
}

void CPlayback::CheckActivate(unsigned int time)
{
    // Limited to the critical node, so that the other nodes don't send the same activation.
    if (!IsCritical() || ActivateBlocked())
        return;
    // Response 0 activates and 1 deactivates; other values leave the playback as it is.
    switch (ActivateResponse()) {
    case 0:
        Activate(time);
        break;
    case 1:
        Deactivate(time);
        break;
    default:
        break;
    }
}

// An unchanged level sends nothing. Otherwise send shares the level over the cloud, and local
// holds back the fader message and the fader's own move. Callers that pass local as true call
// FadeIntensity themselves.
void CPlayback::SetIntensity(unsigned int level, bool local, bool send)
{
    if (level == Intensity())
        return;
    if (send) {
        auto* const message = new PlaybackSetUValueMsg();
        message->kind = ValueIntensity;
        message->value = level;
        SendValue(message, cloud::Cloud::NormalMode, true);
    }
    OnSetIntensity(level, !local);
}

void CPlayback::OnReadTableValues(TableValues& values) const
{
    values.intensity = m_intensity;
}

unsigned int CPlayback::Intensity() const
{
    Os::Key hold(*this);
    return m_intensity;
}

bool CPlayback::RememberIntensity() const
{
    Os::Key hold(*this);
    return m_rememberIntensity;
}

void CPlayback::SetRememberIntensity(bool remember)
{
    {
        Os::Key hold(*this);
        if (remember == m_rememberIntensity)
            return;
    }
    // Sent after the lock is let go. The field itself changes in HandleMessage, so
    // RememberIntensity may still give the old value right after this call.
    SendValue(new PlaybackSetValueMsg(ValueRememberIntensity, remember ? 1 : 0), 0, false);
}

void CPlayback::HandleIntensityDelta(DeltaControlData const& data)
{
    // Division drops the fraction: a delta of two and a half units makes 2 steps. One smaller than
    // a unit would make none, so it counts as a whole step in its direction and a slow turn still
    // moves the level.
    std::int64_t steps = data.m_delta / static_cast<std::int32_t>(DeltaUnit);
    if (steps == 0 && data.m_delta != 0)
        steps = data.m_delta > 0 ? 1 : -1;
    std::int64_t const next = static_cast<std::int64_t>(Intensity()) + steps * DeltaUnit;
    // The sum is made in 64 bits, so a step below zero stays negative until it is clamped and
    // can't wrap to a huge level.
    SetIntensity(static_cast<unsigned int>(std::clamp<std::int64_t>(next, 0, FullPos)), false, true);
}

void CPlayback::SendFaderMessage(unsigned int level)
{
    Fader_PlayMessage message(guid);
    message.command = 14;
    message.value = level;
    message.time = 0;
    SendPlayMessage(message);
}

void CPlayback::FadeIntensity(unsigned int level)
{
    SendFaderMessage(level);
}

circ CPlayback::FaderSequence() const
{
    Os::Key hold(*this);
    return m_faderSequence;
}

int CPlayback::HandleDbo()
{
    if (!IsGM())
        return 0;
    {
        Os::Key hold(*this);
        // Marked before SetFlash, so that whatever the flash sets off finds the key held.
        m_flashHeld = true;
    }
    SetFlash(1, 0);
    // A local set sends no fader message, so the output is told by the next line.
    SetIntensity(FaderPos(), true, true);
    FadeIntensity(FaderPos());
    return 1;
}

int CPlayback::HandleDboOff()
{
    if (!IsGM())
        return 0;
    {
        Os::Key hold(*this);
        m_flashHeld = false;
    }
    SetFlash(0, 0);
    if (HConsole const console = Console::Local(throw_off); console.IsValid()) {
        if (HSurface const surface = console->Surface(1); surface.IsValid()) {
            // The surface's fader may stand elsewhere than the stored position. Its position is
            // taken over first, because the intensity below is set from FaderPos().
            std::uint32_t const position = surface->FaderPos(AllowGMOnFirstFader() ? 0 : 10);
            if (position != FaderPos())
                SetFaderPos(position, true, false, nullptr, -1);
        }
    }
    SetIntensity(FaderPos(), true, true);
    FadeIntensity(FaderPos());
    return 1;
}

void CPlayback::SendTimed(std::uint32_t command, unsigned int time)
{
    Timed_PlayMessage message(guid);
    message.command = command;
    message.fade = time;
    message.data = 0;
    message.flags = 2;
    message.protocolType = 1;
    // The commands sent this way, 6, 21 and 22, are not fader commands and use no sequence number.
    SendPlayMessage(message);
}

void CPlayback::SendValue(cloud::Message* message, int mode, bool remote) const
{
    // Sent on every fader move: the control block from a pool too.
    std::shared_ptr<cloud::Message> const shared(message, std::default_delete<cloud::Message>(),
                                                 qor::PoolAllocator<cloud::Message>());
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, cloud::NoGroup, mode, remote);
}

void CPlayback::SuppressPlaybacks(cloud::Guid const& id, bool on)
{
    if (!parray)
        return;
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0)) {
        cloud::HObject<CPlayback> const playback(object);
        // Objects of the group that are not a CPlayback give an invalid handle and are passed
        // over, as is the playback with the given id.
        if (playback.IsValid() && playback->guid != id)
            playback->DoSuppress(on);
    }
}

// Only sends the id. LatestId gives it once HandleEvent has received the message, so it may still
// answer with the old one right after this call.
void CPlayback::SetLatestId(cloud::Guid const& id)
{
    cloud::Cloud* const owner = pb::Cloud();
    if (!owner)
        return;
    auto const message = std::make_shared<CPlaybackSetLatestIdMsg>(id);
    message->cloud = owner;
    owner->SendMsg(message, nullptr, cloud::NoGroup, 0, false);
}

cloud::Guid CPlayback::LatestId()
{
    qor::checked_lock const hold(s_latestLock);
    return s_latestId;
}

void CPlayback::HandleStaticMessages::HandleEvent(cloud::Event const& event)
{
    if (!event.message.IsValid() || event.message->id != MsgCPlaybackSetLatestId)
        return;
    cloud::HMessage<CPlaybackSetLatestIdMsg> const latest(event.message);
    if (!latest.IsValid())
        return;
    qor::checked_lock const hold(s_latestLock);
    s_latestId = latest->id;
}

void CPlayback::StaticInitialize()
{
    // The cloud must exist by now, as the pointer is used without a test.
    pb::Cloud()->BindEvent(static_cast<int>(MsgCPlaybackSetLatestId), s_staticMessages);
}

void CPlayback::StaticFinalize()
{
    // Unbound before the reset, so that a late message doesn't set the id again.
    pb::Cloud()->UnbindEvent(s_staticMessages);
    qor::checked_lock const hold(s_latestLock);
    s_latestId = cloud::Guid::Invalid;
}

// Takes over the task in either case: it is queued or deleted, so the caller must not use it
// afterwards. The critical test comes first, so that a task refused for that reason has not been
// counted.
bool CPlayback::ProcessTriggerMacros(TriggerMacroTask* task)
{
    if (IsCritical() && task->Add()) {
        CTaskList::QueueLocalTask(task);
        return true;
    }
    delete task;
    return false;
}

void CPlayback::TriggerMacroTask::SetClock(Os::MillisecondSource const& clock)
{
    // Only the address is kept, so the clock must outlive its use by the tasks.
    s_taskClock.store(&clock);
}

CPlayback::TriggerMacroTask::TriggerMacroTask(cloud::HObject<CPlayback> const& playback,
                                              Lumadex::TriggerMacros const& macros, bool authorityOnly)
    : m_playback(playback), m_macros(macros), m_next(macros.begin()), m_authorityOnly(authorityOnly)
{}

bool CPlayback::TriggerMacroTask::Add()
{
    if (!m_playback.IsValid())
        return false;
    // The counter lets one task per playback through. The first add goes from 0 to 1 and wins; a
    // second makes it 2, is refused and puts it back to 1. A successful Add needs one Remove.
    if (m_playback->m_triggerMacroTasks.fetch_add(1) + 1 == 1)
        return true;
    m_playback->m_triggerMacroTasks.fetch_sub(1);
    return false;
}

void CPlayback::TriggerMacroTask::Remove()
{
    if (m_playback.IsValid())
        m_playback->m_triggerMacroTasks.fetch_sub(1);
}

bool CPlayback::TriggerMacroTask::Process(Os::TimeMs)
{
    Os::MillisecondSource const& clock = *s_taskClock.load();
    Os::ClockMs const start = clock.Now();
    // The time is tested before each macro, so a long macro may overrun the budget but is not cut
    // short.
    while (m_next != m_macros.end() && clock.Now() - start < PassBudgetMs) {
        ProcessTriggerMacro(m_playback, *m_next, m_authorityOnly);
        ++m_next;
        ++m_position;
    }
    // False means that macros are left; m_next keeps the place, and the next call goes on from
    // there.
    if (m_next != m_macros.end())
        return false;
    // Only a finished run gives the playback free for another task. An empty list gets here on the
    // first call.
    Remove();
    return true;
}

int GotoCmdLine(void*, std::uint32_t master, std::uint32_t cue, std::int32_t fadeTime)
{
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return 0;
    HPlayback const playback = console->PlaybackForMasterId(master);
    if (!playback.IsValid())
        return 0;
    GotoButtonControlData data(fadeTime, cue);
    // The constructor leaves the master at its none value, so it is set here. The two values after
    // it repeat the constructor's defaults.
    data.m_masterId = master;
    data.value = -1;
    data.m_time = 0xFFFFFFFF;
    return playback->Control(data, nullptr);
}

} // namespace pb
