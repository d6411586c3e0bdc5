/*
 * Turns keys, faders and wheels into rate, effect rate, effect size and manual crossfade changes
 * of a playback. DoTask picks a handler by command number, and the handlers end either in a play
 * message or in Changed, which stores a master and tells the playback's copies. Incoming traffic
 * takes two ways: HandleMessage applies master values from other copies, while OnProcessPlayMsg
 * checks sequence numbers and follows the manual state. The masters, the manual flags and the cue
 * sequence are shared between threads and guarded by the object's own lock.
 */
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"
#include "playback/vantor/playbacks/pb_scale_master.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace pb {

namespace {

// Stands for no time given: Release then asks the playback for its own release time. A button
// value of -1 cast to unsigned gives the same number, which is how a release without a value
// reaches that rule.
constexpr std::uint32_t NoTime = 0xFFFFFFFF;
// Passed when the control data is not a button and so names no master.
constexpr std::uint32_t NoMasterId = 0xFFFF;
constexpr int PositionalResultGo = CPlayback::ResultLatest | CPlayback::ResultGoRefresh;
constexpr int GoRefreshRequest = 64;
// With this source option set, an IPCB fader acts as an intensity fader and a go key or flash does
// an ordinary go.
constexpr int SourceManualOff = 0x100;
// Without this option, FixupFeedback clears the active flag of an element whose cue is 0xFFFF, and
// ActivateResponse answers 1 at once.
constexpr int SourceKeepStopped = 0x2;
// The same bit of a list's or scene's options, read for the activity capture.
constexpr int SourceHtp = 0x2;
constexpr std::uint32_t PagesRefType = ObjPage;
// The page's hold mode under which a playback that affects the stage stays on after its last page
// lets go of it.
constexpr std::uint32_t LeaveInBackground = 2;
constexpr std::uint32_t PausedFlag = 0x10;
constexpr std::uint32_t ActiveFlag = 0x4000;
// Any one of these four bits is enough for CheckAffectingStage.
constexpr std::uint32_t AffectingFlags = 0xC06;

// The commands that SendPlayMessage numbers with the cue sequence. The manual fade commands 10 and
// 11 are not among them; their receivers check the fader sequence instead.
bool IsCueCommand(std::uint32_t command)
{
    switch (command) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 12:
    case 15:
    case 28:
        return true;
    default:
        return false;
    }
}

std::uint32_t StyleOf(Lumadex::ControlMapping const& mapping)
{
    return static_cast<std::uint32_t>(pb::FaderStyle(&mapping));
}

// The three scaler styles follow the order of Which, so style - 31 picks the master: 31 is rate,
// 32 effect rate, 33 effect size. Check this before such a cast.
bool IsScalerStyle(std::uint32_t style)
{
    return style >= 31 && style <= 33;
}

// A fader action's new and previous position and whether it moved: a fader
// gives them; a value stands for the position with the fader's as the
// previous one, moved unless a key's timing byte says otherwise.
struct FaderMove {
    unsigned int position = 0;
    unsigned int previous = 0;
    bool moved = false;
};

// The fader cast comes first and the plain value second. With the playback's fader at 0x2000, a
// value of 0x8000 gives position 0x8000 and previous 0x2000. Data of neither kind returns false
// and leaves the move untouched, and the callers then do nothing.
bool FaderMoveOf(ControlData const& data, unsigned int current, FaderMove& move)
{
    if (auto const* const fader = dynamic_cast<FaderControlData const*>(&data)) {
        move = FaderMove{fader->newPos, fader->oldPos, fader->a};
        return true;
    }
    if (auto const* const value = dynamic_cast<ValueControlData const*>(&data)) {
        auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
        move = FaderMove{static_cast<unsigned int>(value->value), current, !button || (button->m_time & 0xFF) != 0};
        return true;
    }
    return false;
}

// The effective value of a master, in 64 bits: a scale from another node
// may be anything, and a non-finite product counts as nothing.
std::int64_t EffectiveOf(std::int32_t value, std::int32_t modifier, float scale)
{
    // The sum is made in 64 bits, since value and modifier may each be near the 32-bit limit. For
    // example, 0x10000 plus 0x8000 at scale 2 gives 0x30000.
    float const product = static_cast<float>(std::int64_t{value} + modifier) * scale;
    // Must come before the clamp: a NaN passes through std::clamp, and converting it to an integer
    // is undefined.
    if (!std::isfinite(product))
        return 0;
    // As a float the 32-bit maximum rounds up to 2147483648, which no longer fits 32 bits; hence
    // the 64-bit result.
    constexpr float limit = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(std::clamp(product, -limit, limit));
}

std::int64_t WheelSteps(std::int64_t change)
{
    // The division truncates towards zero, so a small turn would be lost. A change of -1 becomes
    // one step down instead of none.
    std::int64_t steps = change / CPositionalPlayback::RateUnit;
    if (steps == 0 && change != 0)
        steps = change > 0 ? 1 : -1;
    return steps;
}

// A candidate moved by whole steps, held to 0 ... 2000 % before it is
// snapped, so that neither a hostile delta nor the snapping can wrap.
std::int32_t SnappedRate(std::int64_t current, std::int64_t steps, std::int32_t multiplier)
{
    // The clamp makes the cast to 32 bits fit. Zero steps count as upwards for the snapping below,
    // and the last clamp is needed because snapping up from the top could pass MaxRate.
    std::int64_t const candidate =
        std::clamp<std::int64_t>(current + steps * CPositionalPlayback::RateUnit, 0, CPositionalPlayback::MaxRate);
    std::int32_t const value = static_cast<std::int32_t>(candidate);
    std::int32_t const snapped = steps < 0 ? CPositionalPlayback::AdjustDown(value, multiplier)
                                           : CPositionalPlayback::AdjustUp(value, multiplier);
    return std::clamp(snapped, 0, CPositionalPlayback::MaxRate);
}

// Converts a 16.16 fixed-point value to displayed units: 0x8000 with a multiplier of 100 shows as
// 50.0. The 64-bit parameter keeps the product from overflowing.
float Displayed(std::int64_t value, std::int32_t multiplier)
{
    return static_cast<float>(value * multiplier) / 65536.0f;
}

// A quarter of the displayed unit in (low, high], or in [low, high) when
// `fromBelow`: the value whose unit is `high` (or `low`) is the first at or
// above (the last at or below) it.
bool QuarterBetween(float low, float high, bool fromBelow)
{
    // The bounds are relative to the whole unit, so low may be negative and high above 1. Testing
    // 0 and 1 as well catches values next to a whole unit: -0.001 to 0 holds the quarter 0 when
    // `fromBelow` is false.
    for (float const quarter : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        if (fromBelow ? (low <= quarter && quarter < high) : (low < quarter && quarter <= high))
            return true;
    }
    return false;
}

// One quarter of the displayed unit is at most 0x4000 / multiplier values
// away; the snapping never walks further than a whole unit.
std::int64_t SnapLimit(std::int32_t multiplier)
{
    // A whole displayed unit in raw values plus a margin for truncation: a multiplier of 100 gives
    // 655 + 2 = 657. The multiplier must not be zero, which the callers check first.
    return 0x10000 / multiplier + 2;
}

// Gives 0 without a console or a page, so a missing page does not count as LeaveInBackground.
std::uint32_t PageChangeOption()
{
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return 0;
    HPage const page = console->GetPage();
    return page.IsValid() ? page->HoldModePref() : 0;
}

void SendToCopies(cloud::Cloud* owner, cloud::Guid const& target, std::shared_ptr<cloud::Message> const& message,
                  int mode, bool remote)
{
    if (!owner)
        return;
    // Rate messages are built with no owner, so the cloud is filled in here just before sending.
    message->cloud = owner;
    owner->SendMsg(message, &target, cloud::NoGroup, mode, remote);
}

void RateToCopies(CPositionalPlayback const& playback, std::shared_ptr<PlaybackRateMsg> const& message)
{
    SendToCopies(playback.cloud, playback.guid, message, cloud::Cloud::NormalMode, true);
}

// Does not become null, as SetRateMessageTx puts the default in place of a null argument;
// SendRateMessage calls it unchecked.
std::atomic<CPositionalPlayback::RateMessageTx> s_rateTx{&RateToCopies};

} // namespace

// Returns the function in use before so that a caller can put it back; null restores the default.
CPositionalPlayback::RateMessageTx CPositionalPlayback::SetRateMessageTx(RateMessageTx tx)
{
    return s_rateTx.exchange(tx ? tx : &RateToCopies);
}

CPositionalPlayback::CPositionalPlayback(CPositionalPlayback const& other) : CPlayback(other)
{
    // The members are copied in the body rather than in the initialiser list, so that they are
    // read under the source's lock.
    Os::Key hold(other);
    m_cueSequence = other.m_cueSequence;
    std::copy(std::begin(other.m_masters), std::end(other.m_masters), std::begin(m_masters));
    m_manual = other.m_manual;
    m_invertDeltas = other.m_invertDeltas;
    m_rememberScales = other.m_rememberScales;
}

// Mirrors OnWrite: the sequence, three values, three modifiers, three scales as raw bits, then
// three flag bytes. The saved scale and the temporary mark of a held key are not part of the
// stream.
void CPositionalPlayback::Read(qor::istream& stream)
{
    CPlayback::Read(stream);
    std::uint32_t words[9] = {};
    std::uint8_t flags[3] = {};
    stream >> m_cueSequence;
    for (std::uint32_t& word : words)
        stream >> word;
    for (std::uint8_t& flag : flags)
        stream >> flag;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The words are grouped by kind, not by master: effect rate, index 1, takes words 1, 4 and
        // 7.
        m_masters[i].value = static_cast<std::int32_t>(words[i]);
        m_masters[i].modifier = static_cast<std::int32_t>(words[3 + i]);
        m_masters[i].scale = std::bit_cast<float>(words[6 + i]);
    }
    m_manual = flags[0] != 0;
    m_invertDeltas = flags[1] != 0;
    m_rememberScales = flags[2] != 0;
}

void CPositionalPlayback::OnWrite(qor::ostream& stream) const
{
    CPlayback::OnWrite(stream);
    stream << m_cueSequence;
    for (Master const& master : m_masters)
        stream << static_cast<std::uint32_t>(master.value);
    for (Master const& master : m_masters)
        stream << static_cast<std::uint32_t>(master.modifier);
    for (Master const& master : m_masters)
        stream << std::bit_cast<std::uint32_t>(master.scale);
    stream << static_cast<std::uint8_t>(m_manual ? 1 : 0) << static_cast<std::uint8_t>(m_invertDeltas ? 1 : 0)
           << static_cast<std::uint8_t>(m_rememberScales ? 1 : 0);
}

// Applies what another copy of this playback sent. A set-value message of another kind goes on to
// the base, while a rate message with a kind not listed here is refused.
bool CPositionalPlayback::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (message->id == MsgPlaybackSetValue) {
        cloud::HMessage<PlaybackSetValueMsg> const value(message);
        if (value.IsValid() && value->kind == ValueRememberScales) {
            Os::Key hold(*this);
            m_rememberScales = value->value != 0;
            return true;
        }
    } else if (message->id == MsgPlaybackRate) {
        cloud::HMessage<PlaybackRateMsg> const rate(message);
        if (!rate.IsValid())
            return false;
        switch (rate->kind) {
        case PlaybackRateMsg::Rate:
            // The last argument keeps the receiver quiet: it stores the values and tells its
            // listeners, but sends no play message, which would repeat the sender's own.
            OnRateChanged(rate->value, rate->modifier, rate->scale, false);
            return true;
        case PlaybackRateMsg::EffectRate:
            OnFxRateChanged(rate->value, rate->modifier, rate->scale, false);
            return true;
        case PlaybackRateMsg::EffectSize:
            OnFxSizeChanged(rate->value, rate->modifier, rate->scale, false);
            return true;
        default:
            return false;
        }
    }
    return CPlayback::HandleMessage(message);
}

// A fader that drives a scale follows the setting for scales, any other the one for intensity.
bool CPositionalPlayback::RememberFaderPos() const
{
    return IsScaleFader() ? RememberScales() : RememberIntensity();
}

// Most handlers are found by arithmetic: commands 31, 34, 42, 50, 54 and 57 each start a run of
// three in the order of Which, so 51 - 50 = 1 means effect rate. Reordering Which would redirect
// them. Data of the wrong kind makes a wheel, fader or value command do nothing and return 0.
int CPositionalPlayback::DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                ControlData& data)
{
    // Each case casts the data to the kinds it reads: the fader's task, the
    // most frequent, falls through to the base with none made here.
    auto const value = [&data] { return dynamic_cast<ValueControlData const*>(&data); };
    auto const modal = [&data] { return dynamic_cast<ModalDeltaControlData const*>(&data); };
    auto const delta = [&data] { return dynamic_cast<DeltaControlData const*>(&data); };
    auto const buttonValue = [&value] {
        auto const* const pressed = value();
        // The -1 turns into NoTime when the release case below casts it to unsigned.
        return pressed ? pressed->value : -1;
    };
    std::uint32_t const command = static_cast<std::uint32_t>(task.command);
    FaderMove move;
    switch (command) {
    case 0: {
        auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
        return HandleGo(mapping, task, button ? button->m_masterId : NoMasterId, buttonValue(),
                        button ? button->m_time : NoTime);
    }
    case 2: {
        auto const* const release = dynamic_cast<ReleaseButtonControlData const*>(&data);
        return HandleRelease(task, static_cast<unsigned int>(buttonValue()), release ? release->m_flags : 0);
    }
    case 3: {
        auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
        return HandleHalt(task, button ? button->m_masterId : NoMasterId, buttonValue());
    }
    case 13:
        if (FaderMoveOf(data, FaderPos(), move))
            return HandleIPCBFader(mapping, task, move.position, move.previous, move.moved);
        return 0;
    case 14:
        if (FaderMoveOf(data, FaderPos(), move))
            return HandleManualXFader(mapping, task, move.position, move.previous, move.moved);
        return 0;
    case 16:
        if (auto const* const rate = value()) {
            // An absolute value replaces the whole master: modifier and scale go back to their
            // defaults, and the change is sent to the other copies before the source is updated.
            SetRate(rate->value, false, true, true, true);
            UpdateSourceRate();
        }
        return 0;
    case 17:
        if (auto const* const wheel = modal())
            return HandleThrusterWheel(wheel->m_mode, wheel->m_sensitivity, wheel->m_delta);
        return 0;
    case 18:
        if (auto const* const key = modal())
            return HandleThrusterRestore(key->m_mode);
        return 0;
    case 19:
        if (auto const* const key = modal())
            return HandleThrusterStore(key->m_mode);
        return 0;
    case 28:
        if (auto const* const rate = value()) {
            SetFxRate(rate->value, false, true, true, true);
            UpdateSourceFxRate();
        }
        return 0;
    case 30:
        if (auto const* const size = value()) {
            SetFxSize(size->value, false, true, true, true);
            UpdateSourceFxSize();
        }
        return 0;
    case 31:
    case 32:
    case 33:
        if (FaderMoveOf(data, FaderPos(), move))
            return ScaleFader(static_cast<Which>(command - 31), task, move.position, move.moved);
        return 0;
    case 34:
    case 35:
    case 36:
        return ScaleDown(static_cast<Which>(command - 34), task);
    case 42:
    case 43:
    case 44:
        return ScaleUp(static_cast<Which>(command - 42), task);
    // These two mean the scale key of whatever the fader drives. PrepareTask rewrites them to a
    // concrete command, so there is nothing left to do for them here.
    case 37:
    case 45:
        return 0;
    case 50:
    case 51:
    case 52:
        if (auto const* const change = delta())
            return HandleDelta(static_cast<Which>(command - 50), change->m_delta);
        return 0;
    case 54:
    case 55:
    case 56:
        if (auto const* const change = delta())
            return ScaleDelta(static_cast<Which>(command - 54), change->m_delta);
        return 0;
    case 57:
    case 58:
    case 59: {
        Which const which = static_cast<Which>(command - 57);
        // Keeps the master's value and drops its modifier and scale. If both are at their defaults
        // already, SetMaster sends nothing, yet the source is still updated.
        SetMaster(which, Snapshot(which).value, false, true, true, true);
        UpdateSource(which);
        return 0;
    }
    default:
        return CPlayback::DoTask(mapping, task, data);
    }
}

// Resolves the two fader-relative scale commands. With fader style 32, command 37 becomes 34 + 32
// - 31 = 35, which DoTask runs as a scale-down of the effect rate; with style 33, command 45
// becomes 44. If the fader drives no scale, the task is turned down with false.
bool CPositionalPlayback::PrepareTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask& task,
                                      ControlData& data) const
{
    std::uint32_t const command = static_cast<std::uint32_t>(task.command);
    if (command != 37 && command != 45)
        return CPlayback::PrepareTask(mapping, task, data);
    std::uint32_t const style = static_cast<std::uint32_t>(FaderStyle());
    if (!IsScalerStyle(style))
        return false;
    std::uint32_t const first = command == 37 ? 34 : 42;
    task.command = static_cast<Lumadex::PlayBackCommand>(first + style - 31);
    return true;
}

void CPositionalPlayback::Initialize(bool lockGroup)
{
    CPlayback::Initialize(lockGroup);
    // Without a style descriptor there is no fader task to read, so the fader position stays as
    // the base left it.
    if (!StyleDescriptor().first)
        return;
    Lumadex::PlayBackTask const* const task = FaderTask();
    Verify(task);
    std::uint32_t const style = static_cast<std::uint32_t>(FaderStyle());
    // Styles 12 to 14 start at the current intensity. The scaler styles start where the fader has
    // to stand for the scale in force, so that the first move does not jump.
    if (style >= 12 && style <= 14)
        _InitFaderPos(Intensity());
    else if (IsScalerStyle(style))
        _InitFaderPos(ScaleMasterHelper::GetFaderPosForScale(*task, ScaleForStyle(style)));
}

// Releases the playback when the last page reference to it goes. Only the node with the task
// list's authority acts, so the release is not repeated by each node. A playback that affects the
// stage is spared when the page leaves such playbacks in the background.
void CPositionalPlayback::OnRemoveRef(std::int32_t, cloud::Guid const&)
{
    if (!CTaskList::IsAuthority() || RefCount(PagesRefType) != 0)
        return;
    if (CheckAffectingStage() && PageChangeOption() == LeaveInBackground)
        return;
    // Goes through Control as a key's release would, instead of calling Release directly.
    ReleaseButtonControlData release(2);
    Control(release, nullptr);
}

// The fader is moved to suit the new style before anyone is told of it.
void CPositionalPlayback::OnControlStyleChanged()
{
    SyncFaderToStyle();
    NotifyStyle();
}

void CPositionalPlayback::FixupFeedback(PlaybackDataElement& element, int&) const
{
    if (element.data.cue == 0xFFFF && !CheckSourceOptions(SourceKeepStopped))
        element.data.flags &= ~ActiveFlag;
}

void CPositionalPlayback::OnRefreshFeedback(bool release, int&)
{
    if (release)
        Release(0, false, 0);
}

// Decides whether this playback remembers its scales. An active one does; for an inactive one the
// user's default decides, and if that cannot be read nothing changes. Nodes without refresh
// authority stop before this.
void CPositionalPlayback::RefreshParameters(PlaybackDataElement const& element)
{
    CPlayback::RefreshParameters(element);
    if (RefreshOnOB()) {
        OS_LOG(PositionalPlaybackLogContext(), Os::Log::Error,
               "RX cannot access preferences and doesn't know your user");
        return;
    }
    if (!RefreshAuthority())
        return;
    bool remember = (element.data.flags & ActiveFlag) != 0;
    if (!remember && !RefreshPlaybackDefault(&Lumadex::PlaybackPrefs::rememberPageScaleVals, remember))
        return;
    // Under the refresh's hold: read in place.
    if (remember == m_rememberScales)
        return;
    SetRememberScales(remember);
    // When remembering ends on a playback that is not attached, each master is set to its own
    // value again, which drops modifier and scale. SetMaster skips those already at their
    // defaults.
    if (!remember && !IsAttached()) {
        SetRate(Rate(), false, true, true, true);
        SetFxRate(FxRate(), false, true, true, true);
        SetFxSize(FxSize(), false, true, true, true);
    }
}

// Runs a flash key's press and release. For a scaler style it sets the scale, for a manual or IPCB
// crossfade it moves the fade by a delta, and otherwise it leaves the level to the base. The go or
// release that the flash flags may ask for is added in the last two cases.
bool CPositionalPlayback::FlashResponse(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                        bool on, int flags, unsigned int masterId, unsigned int time)
{
    std::uint32_t position = FaderPos();
    std::uint32_t masked = MaskFaderPos();
    std::uint32_t level = FlashLevel();
    std::uint32_t const style = StyleOf(mapping);
    // If the master pressed holds a playback whose fader style differs from the mapping's, that
    // playback's positions and flash level are used instead of this one's.
    if (HConsole const console = Console::Local(throw_off); console.IsValid()) {
        HPlayback const onMaster = console->PlaybackForMasterId(masterId);
        if (onMaster.IsValid() && static_cast<std::uint32_t>(onMaster->FaderStyle()) != style) {
            position = onMaster->FaderPos();
            masked = onMaster->MaskFaderPos();
            level = onMaster->FlashLevel();
        }
    }
    if (IsScalerStyle(style)) {
        Lumadex::PlayBackTask const* const ftask = Lumadex::TaskForControl(mapping, Lumadex::PlayBackControl_FADER);
        Verify(ftask);
        Which const which = static_cast<Which>(style - 31);
        // Being a local change, this tells the copies but sends no play message and leaves the
        // fader where it is. SendMaster therefore has to follow to send the play message.
        SetScale(which, ScaleMasterHelper::GetScaleForFaderPos(*ftask, position), true, true);
        SendMaster(which);
        return false;
    }
    bool const ipcb = style == 13;
    bool manual = false;
    bool invert = false;
    {
        Os::Key hold(*this);
        manual = m_manual;
        invert = m_invertDeltas;
    }
    // The IPCB style counts even before the crossfade is manual, as a flash may start it. The
    // source option switches both off.
    bool const manualOk = (manual || ipcb) && !CheckSourceOptions(SourceManualOff);
    if (on) {
        if (!manualOk) {
            bool const base = CPlayback::FlashResponse(mapping, task, on, flags, masterId, time);
            return FlashPlusGo(mapping, task, flags, masterId, time) != 0 || base;
        }
        std::int32_t delta = 0;
        bool enter = true;
        if (manual) {
            // A normal fade is raised from the masked position to the flash level; an inverted one
            // is taken down by the whole masked position. The unsigned difference is cast to a
            // signed delta, so a level of 0x4000 over 0xC000 gives -0x8000.
            delta = invert ? -static_cast<std::int32_t>(masked) : static_cast<std::int32_t>(level - masked);
        } else {
            delta = static_cast<std::int32_t>(level - masked);
            GoManual(false, false, false);
            // GoManual was called with enter false, which leaves the manual flag as it was, so the
            // flag is read back rather than assumed.
            enter = IsManual();
        }
        IncrementManual(ipcb, delta, enter);
        return FlashPlusGo(mapping, task, flags, masterId, time) != 0;
    }
    if (!manualOk) {
        bool const base = CPlayback::FlashResponse(mapping, task, on, flags, masterId, time);
        return FlashPlusRelease(mapping, task, flags, masterId) != 0 || base;
    }
    // Undoes the press. With the level at FullPos and the fader at p, the press sent FullPos - p
    // and this gives p - FullPos, so the two cancel. An inverted fade was lowered to nothing and
    // gets the position back.
    std::int32_t const target =
        static_cast<std::int32_t>((manual && invert) ? position : static_cast<std::uint32_t>(position - level));
    // A fader already at full has nothing to take back, and a flash below full level is not undone
    // by a delta.
    if (position != FullPos && level == FullPos) {
        if (ipcb) {
            // The flash stood at full, so the steps are those HandleIPCBFader takes when a fader
            // leaves full: let the crossfade go, then either follow down to the position or, at
            // zero, release at once.
            ReleaseManual();
            if (position != 0)
                IncrementManual(ipcb, target, false);
            else
                Release(0, false, 0);
        } else if (manual) {
            IncrementManual(ipcb, target, false);
        }
    }
    return FlashPlusRelease(mapping, task, flags, masterId) != 0;
}

bool CPositionalPlayback::IsManual() const
{
    Os::Key hold(*this);
    return m_manual;
}

// Without the keep-stopped option the answer is 1. With it, an attached playback answers 0, and a
// detached one answers 0 only if it affects the stage and the page leaves such playbacks in the
// background.
int CPositionalPlayback::ActivateResponse() const
{
    if (!CheckSourceOptions(SourceKeepStopped))
        return 1;
    if (IsAttached())
        return 0;
    if (CheckAffectingStage())
        return PageChangeOption() == LeaveInBackground ? 0 : 1;
    return 1;
}

bool CPositionalPlayback::CheckAffectingStage(std::uint32_t flags) const
{
    return (flags & AffectingFlags) != 0;
}

int CPositionalPlayback::HandleIFader(Lumadex::PlayBackTask const& task, unsigned int position, unsigned int previous,
                                      bool moved)
{
    // The base handles the intensity first, whether or not the fader moved; the go and release
    // below come on top.
    CPlayback::HandleIFader(task, position, previous, moved);
    if (!moved)
        return 0;
    auto const* const item =
        static_cast<Lumadex::PlayBackDataFlags const*>(task.FindDataItem(Lumadex::PlayBackDataItem_FLAGS));
    // A task without a flags item counts as having no flags, so neither edge does anything.
    std::uint32_t const flags = item ? item->flags : 0;
    // Only the step onto or off zero counts. From 0x100 to 0 may release and from 0 to 0x100 may
    // go, while 0x100 to 0x50 does neither.
    if (previous != 0 && position == 0 && (flags & Lumadex::PlayBackFlag_RELEASE_AT_ZERO))
        Release(ReleaseTime(nullptr), false, 0);
    else if (previous == 0 && position != 0 && (flags & Lumadex::PlayBackFlag_GO_OFF_ZERO))
        Go(AssertTime(nullptr), false, NoTime);
    return 0;
}

// A command listed here whose message is of another class is still reported as handled, but has no
// effect; it does not reach the base.
bool CPositionalPlayback::OnProcessPlayMsg(PlayMessage const& message)
{
    auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message);
    auto const* const rate = dynamic_cast<Rate_PlayMessage const*>(&message);
    auto const* const manual = dynamic_cast<Manual_PlayMessage const*>(&message);
    switch (message.command) {
    case 7:
        if (timed)
            HandlePMRelease(*timed);
        return true;
    case 8:
        if (rate)
            HandlePMChangeAllFadeRate(*rate);
        return true;
    case 9:
        if (manual)
            HandlePMGoManualFade(*manual);
        return true;
    case 10:
        if (manual)
            HandlePMIncrementManualFade(*manual);
        return true;
    case 11:
        if (manual)
            HandlePMReleaseManualFade(*manual);
        return true;
    case 12:
        if (rate)
            HandlePMChangeAllFxRate(*rate);
        return true;
    case 28:
        if (rate)
            HandlePMChangeAllFxSize(*rate);
        return true;
    default:
        return CPlayback::OnProcessPlayMsg(message);
    }
}

// Numbers the cue commands before the base sends them. Callers such as Release and SendMaster
// already hold the object's lock here, so the lock has to allow the same thread in twice.
bool CPositionalPlayback::SendPlayMessage(PlayMessage& message)
{
    if (IsCueCommand(message.command)) {
        Os::Key hold(*this);
        m_cueSequence = circ(static_cast<std::uint32_t>(m_cueSequence) + CueSequenceStep);
        message.sequence_number = m_cueSequence;
        // A datagram leaves under the lock, so that the numbers leave in
        // order; a reliable send may wait on TCP and goes after it.
        if (message.ProtocolType() == 1)
            return CPlayback::SendPlayMessage(message);
    }
    return CPlayback::SendPlayMessage(message);
}

// Puts the fader where the style wants it: for a scaler style at the position that stands for the
// current scale, else wherever the base decides.
void CPositionalPlayback::SyncFaderToStyle()
{
    if (!StyleDescriptor().first) {
        CPlayback::SyncFaderToStyle();
        return;
    }
    Lumadex::PlayBackTask const* const task = FaderTask();
    Verify(task);
    std::uint32_t const style = static_cast<std::uint32_t>(FaderStyle());
    if (IsScalerStyle(style))
        SetFaderPos(ScaleMasterHelper::GetFaderPosForScale(*task, ScaleForStyle(style)), true, false, nullptr, -1);
    else
        CPlayback::SyncFaderToStyle();
}

// Does nothing at this level; HandleGo, OnFlashPlusGo, HandleIFader and IpcbGo only work out the
// time to pass to it.
void CPositionalPlayback::Go(unsigned int, bool, unsigned int) {}

void CPositionalPlayback::Halt(Lumadex::PlayBackData const*, unsigned int, bool, bool) {}

// Sends a release and ends the manual state. NoTime takes the playback's own release time, while 0
// is a real time and is sent as it is.
void CPositionalPlayback::Release(unsigned int time, bool keep, unsigned int flags)
{
    Timed_PlayMessage message(guid);
    message.command = 7;
    message.fade = time == NoTime ? ReleaseTime(nullptr) : time;
    message.data = keep ? 1 : 0;
    // The two request bits map to message flags as 0 to 2, 1 to 0, 2 to 6 and 3 to 4.
    message.flags = 2 - ((flags & 1) ? 2 : 0) + ((flags & 2) ? 4 : 0);
    message.protocolType = 1;
    // One hold covers the flag and the send, so no other thread can start a manual fade between
    // them. IpcbGo relies on the flag being cleared here and sets it again.
    Os::Key hold(*this);
    m_manual = false;
    SendPlayMessage(message);
}

void CPositionalPlayback::ProcessMscCommand(unsigned int, decimal) {}

void CPositionalPlayback::ProcessOscCommand(unsigned int, decimal) {}

// With enter false the manual flag keeps its state, for this call can set it but not clear it. The
// direction is overwritten each time. Nothing is sent from here; the increments that follow carry
// the direction.
void CPositionalPlayback::GoManual(bool invert, bool, bool enter)
{
    Os::Key hold(*this);
    m_manual = m_manual || enter;
    m_invertDeltas = invert;
}

// Sends the message alone and leaves m_manual set; Release and ClearManual are what clear it.
void CPositionalPlayback::ReleaseManual()
{
    Manual_PlayMessage message(guid);
    message.command = 11;
    message.manual_delta = 0;
    message.isIPCB = false;
    message.bPeristPartTimer = false;
    Os::Key hold(*this);
    SendPlayMessage(message);
}

// The delta is signed, and the direction is read under the same hold as the send, so that the
// message matches the state it was sent in.
void CPositionalPlayback::IncrementManual(bool ipcb, std::int32_t delta, bool persist)
{
    Manual_PlayMessage message(guid);
    message.command = 10;
    message.manual_delta = delta;
    message.isIPCB = ipcb;
    message.bPeristPartTimer = persist;
    Os::Key hold(*this);
    message.invertDeltas = m_invertDeltas;
    SendPlayMessage(message);
}

int CPositionalPlayback::OnFlashPlusGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, int,
                                       unsigned int masterId, unsigned int time)
{
    int index = 0;
    HSurface surface;
    if (IpcbGoApplies(mapping, masterId)) {
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            surface = console->DecomposeMasterId(masterId, index);
    }
    // No surface means that the IPCB go does not apply or that the master could not be resolved;
    // either way an ordinary go follows.
    if (!surface.IsValid()) {
        Go(AssertTime(nullptr), false, time);
        return PositionalResultGo;
    }
    // Must come before IpcbGo: for a flash that call ignores its position argument and reads
    // FaderPos() for its last increment.
    SetFaderPos(surface->FaderPos(index), true, false, nullptr, -1);
    IpcbGo(task, time, true, 0);
    return PositionalResultGo;
}

int CPositionalPlayback::OnFlashPlusRelease(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const&, int,
                                            unsigned int)
{
    Release(ReleaseTime(nullptr), false, 0);
    return 0;
}

// The master's force setting on the surface is handed to the halt; without a console or surface
// the halt is not forced.
int CPositionalPlayback::HandleHalt(Lumadex::PlayBackTask const& task, unsigned int masterId, std::int32_t)
{
    bool force = false;
    if (HConsole const console = Console::Local(throw_off); console.IsValid()) {
        int index = 0;
        if (HSurface const surface = console->DecomposeMasterId(masterId, index); surface.IsValid())
            force = surface->ForceGo(index) != 0;
    }
    Halt(&task.data, NoTime, force, false);
    SetRefreshFlags(GoRefreshRequest);
    return 0;
}

// Only takes over the message's cue number. False means that the number was not newer than the one
// held.
bool CPositionalPlayback::HandlePMRelease(Timed_PlayMessage const& message)
{
    return AdoptCueSequence(message.sequence_number);
}

// The state follows the message only if its fader sequence is accepted, so a late message cannot
// bring an old direction back. The check and the change share one hold.
bool CPositionalPlayback::HandlePMGoManualFade(Manual_PlayMessage const& message)
{
    Os::Key hold(*this);
    if (!AdoptFaderSequence(message.sequence_number))
        return false;
    m_manual = true;
    m_invertDeltas = message.invertDeltas;
    return true;
}

// An increment carries the direction as well, so a copy that missed the go enters the manual fade
// with the first increment it accepts.
bool CPositionalPlayback::HandlePMIncrementManualFade(Manual_PlayMessage const& message)
{
    return HandlePMGoManualFade(message);
}

bool CPositionalPlayback::HandlePMReleaseManualFade(Manual_PlayMessage const& message)
{
    return AdoptFaderSequence(message.sequence_number);
}

// The rate, effect rate and effect size play messages move just the cue sequence here. The master
// values reach this copy as PlaybackRateMsg through HandleMessage.
bool CPositionalPlayback::HandlePMChangeAllFadeRate(Rate_PlayMessage const& message)
{
    return AdoptCueSequence(message.sequence_number);
}

bool CPositionalPlayback::HandlePMChangeAllFxRate(Rate_PlayMessage const& message)
{
    return AdoptCueSequence(message.sequence_number);
}

bool CPositionalPlayback::HandlePMChangeAllFxSize(Rate_PlayMessage const& message)
{
    return AdoptCueSequence(message.sequence_number);
}

void CPositionalPlayback::OnRateChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify)
{
    OnMasterChanged(Which::Rate, value, modifier, scale, notify);
}

void CPositionalPlayback::OnFxRateChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify)
{
    OnMasterChanged(Which::FxRate, value, modifier, scale, notify);
}

void CPositionalPlayback::OnFxSizeChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify)
{
    OnMasterChanged(Which::FxSize, value, modifier, scale, notify);
}

int CPositionalPlayback::HandleGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                  unsigned int masterId, std::int32_t, unsigned int time)
{
    int index = 0;
    HSurface surface;
    if (IpcbGoApplies(mapping, masterId)) {
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            surface = console->DecomposeMasterId(masterId, index);
    }
    // The ordinary go takes its time from the task. It is also the fallback if the surface can no
    // longer be found after IpcbGoApplies has said yes.
    if (!surface.IsValid()) {
        Go(AssertTime(&task.data), false, time);
        return PositionalResultGo;
    }
    // A go key passes the position read from the surface, since this playback's own fader position
    // may not match it.
    IpcbGo(task, time, false, surface->FaderPos(index));
    SetRefreshFlags(GoRefreshRequest);
    return PositionalResultGo;
}

int CPositionalPlayback::HandleRelease(Lumadex::PlayBackTask const& task, unsigned int time, unsigned int flags)
{
    // A key without a value arrives as NoTime and uses the task's release time.
    Release(time == NoTime ? ReleaseTime(&task.data) : time, false, flags);
    return 0;
}

// Turns fader travel into crossfade deltas. Leaving zero starts a normal fade and leaving full
// starts an inverted one, so the fader can run up for one cue and down for the next. A move that
// starts in between begins no new fade and is sent as an increment alone.
int CPositionalPlayback::HandleManualXFader(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const&,
                                            unsigned int position, unsigned int previous, bool moved)
{
    if (!moved)
        return 0;
    bool manual = false;
    bool invert = false;
    {
        Os::Key hold(*this);
        manual = m_manual;
        invert = m_invertDeltas;
    }
    if (previous != 0) {
        // A fade that is already manual and inverted is left to run; starting it again would add
        // nothing.
        if (previous == FullPos && position != FullPos && !(manual && invert))
            GoManual(true, true, true);
    } else if (position != 0 && (!manual || invert)) {
        GoManual(false, true, true);
    }
    // The unsigned difference wraps and the cast gives it its sign: from 0x6000 to 0x4000 is
    // -0x2000.
    IncrementManual(false, static_cast<std::int32_t>(position - previous), false);
    // The playback's own fader follows only if this mapping has the same fader style; otherwise
    // the position would mean something else to it.
    if (FaderStyle() == pb::FaderStyle(&mapping))
        SetFaderPos(position, true, false, nullptr, -1);
    return 0;
}

// One fader brings the playback in and crossfades it: from zero upwards it enters the manual fade,
// on leaving full it lets the crossfade go, and on reaching zero it releases. With the source
// option set it works as a plain intensity fader.
int CPositionalPlayback::HandleIPCBFader(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                         unsigned int position, unsigned int previous, bool moved)
{
    if (CheckSourceOptions(SourceManualOff))
        return HandleIFader(task, position, previous, moved);
    if (!moved)
        return 0;
    if (!IsManual()) {
        // Outside a manual fade only a move off zero starts one; a fader found halfway up is
        // ignored until it has been brought down.
        if (previous != 0 || position == 0)
            return 0;
        GoManual(false, false, true);
    } else {
        // A jump from full straight to zero takes both steps, in this order.
        if (previous == FullPos && position != FullPos)
            ReleaseManual();
        if (previous != 0 && position == 0)
            Release(0, false, 0);
    }
    IncrementManual(true, static_cast<std::int32_t>(position - previous), true);
    if (FaderStyle() == pb::FaderStyle(&mapping))
        SetFaderPos(position, true, false, nullptr, -1);
    return 0;
}

// The go half of a flash key, run only if the flags ask for it. 0 means that nothing was started,
// which FlashResponse turns into its result.
int CPositionalPlayback::FlashPlusGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                     int flags, unsigned int masterId, unsigned int time)
{
    if (!(flags & Lumadex::PlayBackFlag_GO_ON_FLASH))
        return 0;
    return OnFlashPlusGo(mapping, task, flags, masterId, time);
}

int CPositionalPlayback::FlashPlusRelease(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                          int flags, unsigned int masterId)
{
    if (!(flags & Lumadex::PlayBackFlag_RELEASE_ON_OFF))
        return 0;
    return OnFlashPlusRelease(mapping, task, flags, masterId);
}

// Releases the other playbacks that are set to give way when one goes. It works only under the
// critical section and once the playback group exists. Members that are not positional give an
// invalid handle and are skipped, as is the one that went. NoTime lets each use its own release
// time.
void CPositionalPlayback::NotifyReleaseOnNextGo(CPositionalPlayback const& playback)
{
    if (!IsCritical() || !parray)
        return;
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0)) {
        cloud::HObject<CPositionalPlayback> const other(object);
        if (other.IsValid() && other->guid != playback.guid && other->IsReleaseOnOtherGo())
            other->Release(NoTime, false, 0);
    }
}

// Gives the bare value without modifier and scale; EffectiveOf combines the three.
std::int32_t CPositionalPlayback::Rate() const
{
    return Snapshot(Which::Rate).value;
}

// Hands out value, modifier and scale separately, not their product.
void CPositionalPlayback::OnReadTableValues(TableValues& values) const
{
    CPlayback::OnReadTableValues(values);
    auto const shown = [](Master const& master) {
        return TableValues::Master{master.value, master.modifier, master.scale};
    };
    values.rate = shown(MasterOf(Which::Rate));
    values.fxRate = shown(MasterOf(Which::FxRate));
    values.fxSize = shown(MasterOf(Which::FxSize));
}

CPositionalPlayback::Master CPositionalPlayback::RateMaster() const
{
    return Snapshot(Which::Rate);
}

CPositionalPlayback::Master CPositionalPlayback::FxRateMaster() const
{
    return Snapshot(Which::FxRate);
}

CPositionalPlayback::Master CPositionalPlayback::FxSizeMaster() const
{
    return Snapshot(Which::FxSize);
}

std::int32_t CPositionalPlayback::FxRate() const
{
    return Snapshot(Which::FxRate).value;
}

std::int32_t CPositionalPlayback::FxSize() const
{
    return Snapshot(Which::FxSize).value;
}

std::int32_t CPositionalPlayback::RateMod() const
{
    return Snapshot(Which::Rate).modifier;
}

std::int32_t CPositionalPlayback::FxRateMod() const
{
    return Snapshot(Which::FxRate).modifier;
}

std::int32_t CPositionalPlayback::FxSizeMod() const
{
    return Snapshot(Which::FxSize).modifier;
}

float CPositionalPlayback::RateScale() const
{
    return Snapshot(Which::Rate).scale;
}

float CPositionalPlayback::FxRateScale() const
{
    return Snapshot(Which::FxRate).scale;
}

float CPositionalPlayback::FxSizeScale() const
{
    return Snapshot(Which::FxSize).scale;
}

bool CPositionalPlayback::RememberScales() const
{
    Os::Key hold(*this);
    return m_rememberScales;
}

bool CPositionalPlayback::InvertDeltas() const
{
    Os::Key hold(*this);
    return m_invertDeltas;
}

circ CPositionalPlayback::CueSequence() const
{
    Os::Key hold(*this);
    return m_cueSequence;
}

void CPositionalPlayback::SetRate(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send)
{
    SetMaster(Which::Rate, value, local, resetModifier, resetScale, send);
}

void CPositionalPlayback::SetFxRate(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send)
{
    SetMaster(Which::FxRate, value, local, resetModifier, resetScale, send);
}

void CPositionalPlayback::SetFxSize(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send)
{
    SetMaster(Which::FxSize, value, local, resetModifier, resetScale, send);
}

void CPositionalPlayback::SetRateMod(std::int32_t modifier, bool local, bool send)
{
    SetModifier(Which::Rate, modifier, local, send);
}

void CPositionalPlayback::SetFxRateMod(std::int32_t modifier, bool local, bool send)
{
    SetModifier(Which::FxRate, modifier, local, send);
}

void CPositionalPlayback::SetFxSizeMod(std::int32_t modifier, bool local, bool send)
{
    SetModifier(Which::FxSize, modifier, local, send);
}

void CPositionalPlayback::SetRateScale(float scale, bool local, bool send)
{
    SetScale(Which::Rate, scale, local, send);
}

void CPositionalPlayback::SetFxRateScale(float scale, bool local, bool send)
{
    SetScale(Which::FxRate, scale, local, send);
}

void CPositionalPlayback::SetFxSizeScale(float scale, bool local, bool send)
{
    SetScale(Which::FxSize, scale, local, send);
}

// Does not set the field itself. The message goes to this playback's guid and HandleMessage stores
// the flag when it arrives, so a read straight after the call may still give the old setting. The
// lock is let go before the send.
void CPositionalPlayback::SetRememberScales(bool remember)
{
    {
        Os::Key hold(*this);
        if (remember == m_rememberScales)
            return;
    }
    SendToCopies(cloud, guid, std::make_shared<PlaybackSetValueMsg>(ValueRememberScales, remember ? 1 : 0), 0, false);
}

void CPositionalPlayback::SendRate()
{
    SendMaster(Which::Rate);
}

void CPositionalPlayback::SendFxRate()
{
    SendMaster(Which::FxRate);
}

void CPositionalPlayback::SendFxSize()
{
    SendMaster(Which::FxSize);
}

int CPositionalPlayback::HandleRateDelta(DeltaControlData const& data)
{
    return HandleDelta(Which::Rate, data.m_delta);
}

int CPositionalPlayback::HandleFxRateDelta(DeltaControlData const& data)
{
    return HandleDelta(Which::FxRate, data.m_delta);
}

int CPositionalPlayback::HandleFxSizeDelta(DeltaControlData const& data)
{
    return HandleDelta(Which::FxSize, data.m_delta);
}

// Modes 0 to 2 move a modifier and return what Thrust returns. Mode 3 changes nothing but answers
// 1, and an unknown mode answers 0.
int CPositionalPlayback::HandleThrusterWheel(std::uint32_t mode, std::int32_t sensitivity, std::int32_t delta)
{
    switch (mode) {
    case 0:
        return ThrustRate(sensitivity, delta);
    case 1:
        return ThrustFxRate(sensitivity, delta);
    case 2:
        return ThrustFxSize(sensitivity, delta);
    case 3:
        return 1;
    default:
        return 0;
    }
}

int CPositionalPlayback::ThrustRate(std::int32_t sensitivity, std::int32_t delta)
{
    return Thrust(Which::Rate, sensitivity, delta);
}

int CPositionalPlayback::ThrustFxRate(std::int32_t sensitivity, std::int32_t delta)
{
    return Thrust(Which::FxRate, sensitivity, delta);
}

int CPositionalPlayback::ThrustFxSize(std::int32_t sensitivity, std::int32_t delta)
{
    return Thrust(Which::FxSize, sensitivity, delta);
}

int CPositionalPlayback::HandleThrusterStore(std::uint32_t mode)
{
    OS_LOG(PositionalPlaybackLogContext(), Os::Log::Debug, "Thruster store key pressed");
    // The modes have the numbers of Which, so this bound is what makes the cast valid.
    if (mode <= 2)
        UpdateSource(static_cast<Which>(mode));
    return 0;
}

int CPositionalPlayback::HandleThrusterRestore(std::uint32_t mode)
{
    OS_LOG(PositionalPlaybackLogContext(), Os::Log::Debug, "Thruster restore key pressed");
    switch (mode) {
    case 0:
        RebindRate();
        break;
    case 1:
        RebindFxRate();
        break;
    case 2:
        RebindFxSize();
        break;
    default:
        break;
    }
    return 0;
}

int CPositionalPlayback::HandleRateScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved)
{
    return ScaleFader(Which::Rate, task, position, moved);
}

int CPositionalPlayback::HandleFxRateScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved)
{
    return ScaleFader(Which::FxRate, task, position, moved);
}

int CPositionalPlayback::HandleFxSizeScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved)
{
    return ScaleFader(Which::FxSize, task, position, moved);
}

int CPositionalPlayback::HandleRateScaleDown(Lumadex::PlayBackTask const& task)
{
    return ScaleDown(Which::Rate, task);
}

int CPositionalPlayback::HandleFxRateScaleDown(Lumadex::PlayBackTask const& task)
{
    return ScaleDown(Which::FxRate, task);
}

int CPositionalPlayback::HandleFxSizeScaleDown(Lumadex::PlayBackTask const& task)
{
    return ScaleDown(Which::FxSize, task);
}

int CPositionalPlayback::HandleRateScaleUp(Lumadex::PlayBackTask const& task)
{
    return ScaleUp(Which::Rate, task);
}

int CPositionalPlayback::HandleFxRateScaleUp(Lumadex::PlayBackTask const& task)
{
    return ScaleUp(Which::FxRate, task);
}

int CPositionalPlayback::HandleFxSizeScaleUp(Lumadex::PlayBackTask const& task)
{
    return ScaleUp(Which::FxSize, task);
}

int CPositionalPlayback::HandleRateScaleDelta(DeltaControlData const& data)
{
    return ScaleDelta(Which::Rate, data.m_delta);
}

int CPositionalPlayback::HandleFxRateScaleDelta(DeltaControlData const& data)
{
    return ScaleDelta(Which::FxRate, data.m_delta);
}

int CPositionalPlayback::HandleFxSizeScaleDelta(DeltaControlData const& data)
{
    return ScaleDelta(Which::FxSize, data.m_delta);
}

// Does directly what command 37 does by way of PrepareTask: style 32 scales the effect rate down,
// and a fader that drives no scale gives 0.
int CPositionalPlayback::HandleFaderScaleDown(Lumadex::PlayBackTask const& task)
{
    std::uint32_t const style = static_cast<std::uint32_t>(FaderStyle());
    return IsScalerStyle(style) ? ScaleDown(static_cast<Which>(style - 31), task) : 0;
}

int CPositionalPlayback::HandleFaderScaleUp(Lumadex::PlayBackTask const& task)
{
    std::uint32_t const style = static_cast<std::uint32_t>(FaderStyle());
    return IsScalerStyle(style) ? ScaleUp(static_cast<Which>(style - 31), task) : 0;
}

// Moves a value up to the next quarter of the displayed unit. With a multiplier of 100, 32769
// shows as 50.0015 and goes to 32932, the first value at or above 50.25. A second call returns
// 32932 unchanged, so repeated snapping does not creep.
std::int32_t CPositionalPlayback::AdjustUp(std::int32_t value, std::int32_t multiplier)
{
    // Also keeps SnapLimit from dividing by zero.
    if (multiplier <= 0)
        return value;
    float const start = Displayed(value, multiplier);
    float const whole = std::floor(start);
    float const fraction = start - whole;
    // A value that snapping up reaches stays: the unit's float is never
    // exactly on a quarter but for whole units.
    if (QuarterBetween(Displayed(std::int64_t{value} - 1, multiplier) - whole, fraction, false))
        return value;
    float const target = fraction < 0.25f ? 0.25f : fraction < 0.5f ? 0.5f : fraction < 0.75f ? 0.75f : 1.0f;
    std::int64_t next = value;
    std::int64_t const limit = next + SnapLimit(multiplier);
    // Counts one raw value at a time, because the float of the exact target may round to either
    // side. The distance is measured from the starting whole unit, so a target of 1.0 means the
    // next one. The limit ends the walk if rounding keeps the target out of reach.
    do {
        ++next;
    } while (Displayed(next, multiplier) - whole < target && next < limit);
    // The walk runs in 64 bits and may step past the 32-bit maximum, so the result is brought back
    // into range.
    return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

// The mirror of AdjustUp, ending on the last value at or below the quarter. With a multiplier of
// 100, 32932 goes down to 32931, just under 50.25, where AdjustUp would have kept it. The two
// directions thus settle on neighbouring values.
std::int32_t CPositionalPlayback::AdjustDown(std::int32_t value, std::int32_t multiplier)
{
    if (multiplier <= 0)
        return value;
    float const start = Displayed(value, multiplier);
    float const whole = std::floor(start);
    float const fraction = start - whole;
    // Likewise a value that snapping down reaches.
    if (QuarterBetween(fraction, Displayed(std::int64_t{value} + 1, multiplier) - whole, true))
        return value;
    float const target = fraction > 0.75f ? 0.75f : fraction > 0.5f ? 0.5f : fraction > 0.25f ? 0.25f : 0.0f;
    std::int64_t next = value;
    std::int64_t const limit = next - SnapLimit(multiplier);
    do {
        --next;
    } while (Displayed(next, multiplier) - whole > target && next > limit);
    return static_cast<std::int32_t>(std::max<std::int64_t>(next, std::numeric_limits<std::int32_t>::min()));
}

// Copies the master under the lock, so that value, modifier and scale belong together even while
// another thread changes them.
CPositionalPlayback::Master CPositionalPlayback::Snapshot(Which which) const
{
    Os::Key hold(*this);
    return MasterOf(which);
}

// Sets the value and, if asked, resets modifier and scale. All three are compared, so setting the
// same value still clears a leftover modifier. When nothing differs, nothing is sent and no
// listener is called.
void CPositionalPlayback::SetMaster(Which which, std::int32_t value, bool local, bool resetModifier, bool resetScale,
                                    bool send)
{
    Master const current = Snapshot(which);
    std::int32_t const modifier = resetModifier ? 0 : current.modifier;
    float const scale = resetScale ? ScaleMasterHelper::SCALE_MID : current.scale;
    if (value == current.value && modifier == current.modifier && scale == current.scale)
        return;
    Changed(which, value, modifier, scale, local, send);
}

void CPositionalPlayback::SetModifier(Which which, std::int32_t modifier, bool local, bool send)
{
    Master const current = Snapshot(which);
    if (modifier == current.modifier)
        return;
    Changed(which, current.value, modifier, current.scale, local, send);
}

void CPositionalPlayback::SetScale(Which which, float scale, bool local, bool send)
{
    Master const current = Snapshot(which);
    if (scale == current.scale)
        return;
    Changed(which, current.value, current.modifier, scale, local, send);
}

// The common end of the setters. `send` decides whether the other copies get the new master, and
// `local` holds back the play message and the fader's move. The two are independent: FlashResponse
// sends to the copies with a local change.
void CPositionalPlayback::Changed(Which which, std::int32_t value, std::int32_t modifier, float scale, bool local,
                                  bool send)
{
    // The number of Which is also the message's kind: 0 rate, 1 effect rate, 2 effect size.
    // HandleMessage at the other end relies on this.
    if (send)
        SendRateMessage(std::make_shared<PlaybackRateMsg>(static_cast<std::uint32_t>(which), value, modifier, scale));
    switch (which) {
    case Which::Rate:
        OnRateChanged(value, modifier, scale, !local);
        break;
    case Which::FxRate:
        OnFxRateChanged(value, modifier, scale, !local);
        break;
    case Which::FxSize:
        OnFxSizeChanged(value, modifier, scale, !local);
        break;
    }
}

// Stores a master and then reports it. The lock is released before the play message, the fader
// move and the listeners, so these run on the stored state without this hold. A held key's saved
// scale is left alone.
void CPositionalPlayback::OnMasterChanged(Which which, std::int32_t value, std::int32_t modifier, float scale,
                                          bool notify)
{
    {
        Os::Key hold(*this);
        Master& master = MasterOf(which);
        master.value = value;
        master.modifier = modifier;
        master.scale = scale;
    }
    if (notify) {
        SendMaster(which);
        SyncFaderToStyle();
    }
    // Indexed by Which, so the order has to match it.
    static constexpr int bits[] = {ChangedRate, ChangedFxRate, ChangedFxSize};
    NotifyStateChange(bits[static_cast<std::uint32_t>(which)], 0, nullptr, -1);
}

void CPositionalPlayback::SendMaster(Which which)
{
    // The same command numbers that OnProcessPlayMsg handles, in the order of Which. All three are
    // cue commands, so each message takes a new cue number.
    static constexpr std::uint32_t commands[] = {8, 12, 28};
    Rate_PlayMessage message(guid);
    message.command = commands[static_cast<std::uint32_t>(which)];
    message.id = 0xFFFFFFFF;
    // The hold covers both the reading of the master and the numbering of the message, so a later
    // number does not carry an older value.
    Os::Key hold(*this);
    Master const& master = MasterOf(which);
    message.newRate = master.value;
    message.newRateMod = master.modifier;
    message.newScale = master.scale;
    SendPlayMessage(message);
}

void CPositionalPlayback::UpdateSource(Which which)
{
    switch (which) {
    case Which::Rate:
        UpdateSourceRate();
        break;
    case Which::FxRate:
        UpdateSourceFxRate();
        break;
    case Which::FxSize:
        UpdateSourceFxSize();
        break;
    }
}

// Moves the effective value by wheel steps and makes the result the new value, with modifier and
// scale reset. A master of 0x10000 with modifier 0x8000 and scale 1 therefore starts from 0x18000.
// Thrust, by contrast, leaves the value alone.
int CPositionalPlayback::HandleDelta(Which which, std::int32_t delta)
{
    Master const current = Snapshot(which);
    // The rate has a display unit of its own, while the two effect masters snap in percent.
    std::int32_t const multiplier = which == Which::Rate ? RateMultiplier() : PercentMultiplier;
    std::int32_t const value =
        SnappedRate(EffectiveOf(current.value, current.modifier, current.scale), WheelSteps(delta), multiplier);
    SetMaster(which, value, false, true, true, true);
    UpdateSource(which);
    return 0;
}

// Moves only the modifier, so the stored value stays available for a restore. The new sum of value
// and modifier is snapped and held in range, and the value is then taken off again. The scale
// plays no part in the sum.
int CPositionalPlayback::Thrust(Which which, std::int32_t sensitivity, std::int32_t delta)
{
    // The product in 64 bits: a full-scale delta at a high sensitivity must
    // not wrap into the other direction.
    std::int64_t const change = (std::int64_t{delta} * sensitivity) >> 16;
    Master const current = Snapshot(which);
    std::int32_t const multiplier = which == Which::Rate ? RateMultiplier() : PercentMultiplier;
    std::int32_t const sum =
        SnappedRate(std::int64_t{current.value} + current.modifier, WheelSteps(change), multiplier);
    SetModifier(which, static_cast<std::int32_t>(std::int64_t{sum} - current.value), false, true);
    return ResultGoRefresh;
}

int CPositionalPlayback::ScaleFader(Which which, Lumadex::PlayBackTask const& task, unsigned int position, bool moved)
{
    if (!moved)
        return 0;
    float const scale = ScaleMasterHelper::GetScaleForFaderPos(task, position);
    {
        Os::Key hold(*this);
        Master& master = MasterOf(which);
        // While a temporary scale key is held, the fader's scale also becomes the one to return
        // to, so letting go of the key lands where the fader now stands.
        if (master.temporary)
            master.savedScale = scale;
    }
    SetScale(which, scale, false, true);
    return 0;
}

// Reads the scale and, for a temporary key, keeps it for ScaleUp under the same hold, so that the
// saved scale is exactly the one the key replaced.
int CPositionalPlayback::ScaleDown(Which which, Lumadex::PlayBackTask const& task)
{
    float current = ScaleMasterHelper::SCALE_MID;
    {
        Os::Key hold(*this);
        Master& master = MasterOf(which);
        current = master.scale;
        if (ScaleMasterHelper::IsTemporary(task)) {
            master.savedScale = current;
            master.temporary = true;
        }
    }
    SetScale(which, ScaleMasterHelper::GetScaleForButton(task, current), false, true);
    return 0;
}

// Ends a temporary scale. If a key took the scale from 1 to 2, letting go returns it to 1, or to
// 0.5 if the fader was moved there meanwhile. A key that is not temporary keeps its scale, so its
// release does nothing.
int CPositionalPlayback::ScaleUp(Which which, Lumadex::PlayBackTask const& task)
{
    if (!ScaleMasterHelper::IsTemporary(task))
        return 0;
    float saved = ScaleMasterHelper::SCALE_MID;
    {
        Os::Key hold(*this);
        Master& master = MasterOf(which);
        saved = master.savedScale;
        master.temporary = false;
    }
    SetScale(which, saved, false, true);
    return 0;
}

int CPositionalPlayback::ScaleDelta(Which which, std::int32_t delta)
{
    SetScale(which, ScaleMasterHelper::GetScaleForDelta(Snapshot(which).scale, delta), false, true);
    return 0;
}

// Accepts only a strictly newer number, so repeated and late messages are refused. A message of
// this playback's own that comes back is refused too, since SendPlayMessage has already stored its
// number.
bool CPositionalPlayback::AdoptCueSequence(circ sequence)
{
    Os::Key hold(*this);
    if (!(sequence > m_cueSequence))
        return false;
    m_cueSequence = sequence;
    return true;
}

void CPositionalPlayback::ClearManual()
{
    Os::Key hold(*this);
    m_manual = false;
}

void CPositionalPlayback::SendRateMessage(std::shared_ptr<PlaybackRateMsg> const& message) const
{
    s_rateTx.load()(*this, message);
}

// Records what the playback holds for the page's activity. One hold covers the whole record, so
// the flags and the values describe the same moment.
CPlayback::ActivityRecord CPositionalPlayback::PositionalActivity(bool holdsCue, std::uint32_t cue) const
{
    Os::Key hold(*this);
    ActivityRecord record;
    // With this option and the fader at zero only the scales are worth recording; cue, intensity
    // and fader position are left out.
    if (CheckSourceOptions(SourceHtp) && FaderPos() == 0) {
        record.flags = ActivityRecord::HoldsScales;
    } else {
        record.flags = (holdsCue ? ActivityRecord::HoldsCue : 0) | ActivityRecord::HoldsIntensity |
                       ActivityRecord::HoldsScales | ActivityRecord::HoldsFaderPos;
        record.intensity = Intensity();
    }
    record.rateScale = RateScale();
    record.fxRateScale = FxRateScale();
    record.fxSizeScale = FxSizeScale();
    if (record.flags & ActivityRecord::HoldsFaderPos)
        record.faderPos = FaderPos();
    if (record.flags & ActivityRecord::HoldsCue)
        record.cue = cue;
    return record;
}

// Says whether a go on this master is to run as an IPCB crossfade. That takes a mapping of fader
// style 13, the source option off, a playback that is not paused, and a master index that exists
// on a surface of the local console. The option and style are tested before the feedback is
// fetched.
bool CPositionalPlayback::IpcbGoApplies(Lumadex::ControlMapping const& mapping, unsigned int masterId) const
{
    if (StyleOf(mapping) != 13 || CheckSourceOptions(SourceManualOff))
        return false;
    PlaybackDataElement element;
    Feedback(element);
    if (element.data.flags & PausedFlag)
        return false;
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return false;
    int index = 0;
    HSurface const surface = console->DecomposeMasterId(masterId, index);
    return surface.IsValid() && index >= 0 && index < surface->NumMasters();
}

// Restarts the crossfade at the place where the fader stands. It enters the manual fade with a
// zero increment, releases what was running at time 0, goes to the cue, and then sends the fader's
// position as one increment. The order matters, as Release clears the manual flag.
void CPositionalPlayback::IpcbGo(Lumadex::PlayBackTask const& task, unsigned int time, bool flash,
                                 unsigned int position)
{
    {
        Os::Key hold(*this);
        m_manual = true;
    }
    GoManual(false, true, true);
    IncrementManual(true, 0, false);
    Release(0, false, 0);
    // A flash's go runs out of the crossfade and joins it after; a go key's
    // runs inside it.
    if (!flash) {
        // Release has just cleared the flag, and Go would otherwise run outside the manual fade.
        Os::Key hold(*this);
        m_manual = true;
    }
    Go(AssertTime(&task.data), false, time);
    {
        Os::Key hold(*this);
        m_manual = true;
    }
    // The fade was started with a zero increment, so the whole position is sent as the delta: a
    // fader at 0x8000 sends 0x8000.
    IncrementManual(true, static_cast<std::int32_t>(flash ? FaderPos() : position), false);
}

// Valid for styles 31 to 33 only; the callers check with IsScalerStyle first.
float CPositionalPlayback::ScaleForStyle(std::uint32_t style) const
{
    return Snapshot(static_cast<Which>(style - 31)).scale;
}

// The fader's task in the current style. The callers make sure that there is a descriptor and pass
// the result through Verify before using it.
Lumadex::PlayBackTask const* CPositionalPlayback::FaderTask() const
{
    auto const [descriptor, index] = StyleDescriptor();
    return Lumadex::TaskForControl(descriptor, index, Lumadex::PlayBackControl_FADER);
}

} // namespace pb
