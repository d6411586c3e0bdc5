/*
 * Runs one playback of the lighting engine, turning timed messages and resolved looks into playels
 * on the devices. Process picks a handler by command code; handlers make part timers and reach the
 * devices through Boss::s_pBoss, whose m_schedule holds the devices in play and whose m_now is the
 * frame time. GoLook and UpdateLook walk a look element by element, put fixtures on the schedule
 * through CheckActiveDevice and build playels that hang on those timers. RefreshTimers moves the
 * fader and the timers forward each time it is called. Rates, masking and priority are kept as
 * state, so a change is compared with the last value and then pushed to what is already running.
 */
#include "playback/merrow/playback.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playbackscene.h"
#include "playback/merrow/playels/abstractfadeplayel.h"
#include "playback/merrow/playels/activeplayel.h"
#include "playback/merrow/playels/effectplayel.h"
#include "playback/merrow/playels/htpfadeplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"
#include "playback/merrow/playels/slotfadeplayel.h"

#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_playback.h"
#include "system/xtti/archive_log.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace {

// Commands of the base table.
enum Command : std::uint32_t {
    // The gaps in the numbering, 2 to 5, 18 to 20 and 25, have no case in PlayBack::Process, which
    // returns false for them.
    StandbyCue = 1,
    Assert = 6,
    Release = 7,
    ChangeAllRate = 8,
    GoManual = 9,
    IncrementManual = 10,
    ReleaseManual = 11,
    ChangeAllFxRate = 12,
    AddLook = 13,
    Fader = 14,
    Pause = 15,
    Resume = 16,
    SyncRequest = 17,
    Activate = 21,
    Deactivate = 22,
    SyncResponse = 23,
    SyncFader = 24,
    PauseFx = 26,
    ResumeFx = 27,
    ChangeAllFxSize = 28,
};

// A late fade is never shortened below this, unless it was shorter itself.
constexpr std::uint32_t ShortestLateFade = 500;
// One Error a second at most for playbacks whose timers throw.
constexpr std::uint32_t TimerErrorSpacingMs = 1000;

// Each effect playel of the playback on the scheduled devices.
template <class Each>
void ForEachEffect(PlayBack const& playback, Each each)
{
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(playback);
        // A default-built iterator is how FindPlayelTier says that the playback has nothing on
        // this device.
        if (tier == PlayDevice::TierIterator())
            continue;
        // The link to the next playel is read after the callback, so the callback must not unlink
        // or delete the effect it is given.
        for (Playel* p = tier->m_playels.front(); p; p = p->next())
            if (p->IsEffect())
                each(*static_cast<EffectPlayel*>(p));
    }
}

// The frame time of the engine that handles the message.
Os::TimeMs FrameNow()
{
    // Without a Boss the time is a default one, so callers need no check of their own.
    return Boss::s_pBoss ? Boss::s_pBoss->m_now : Os::TimeMs();
}

// A handler takes its own kind of message: another kind under its code
// came from a broken sender and is dropped.
template <class Kind, class Handler>
bool Dispatch(PlayMessage const& message, Handler handler)
{
    // The type code is compared before the cast below, because the static_cast itself checks
    // nothing and would read fields the message does not have.
    if (message.GetTypeCode_private() != Kind::TypeCode) {
        OS_LOG(PlayMessagesLogContext(), Os::Log::Warning,
               "PlayBack::Process: command " << message.command << " came as type " << message.GetTypeCode_private()
                                             << ", dropped");
        // A dropped message still counts as handled; false would mean that the command code is
        // unknown.
        return true;
    }
    return handler(static_cast<Kind const&>(message));
}

// Item number and array of a descriptor's item: 0xFFFF becomes -1.
std::int32_t Half(std::uint16_t half)
{
    // The widening to 32 bits keeps 0xFFFE as 65534, so -1 can only come from 0xFFFF.
    return half == 0xFFFF ? -1 : half;
}

} // namespace

// Chooses the class by the descriptor's type. Groups and macros share one class, and a type
// without a case gets the plain base playback instead of a failure. The new object is handed over
// as a raw pointer.
PlayBack* PlayBack::Create(cloud::HObject<pb::Playback> const& object)
{
    switch (object->Descriptor().type) {
    case Lumadex::PlayBackType_Group:
    case Lumadex::PlayBackType_Macro:
        return new PlayBackActive(object);
    case Lumadex::PlayBackType_List:
        return new PlayBackList(object);
    case Lumadex::PlayBackType_Scene:
        return new PlayBackScene(object);
    default:
        return new PlayBack(object);
    }
}

// Copies what it needs from the descriptor and then sends a sync request under its own guid. An
// answer comes in later through Process as SyncResponse, so the playback starts on its defaults
// and stays usable when the request cannot be sent.
PlayBack::PlayBack(cloud::HObject<pb::Playback> const& object)
    : m_guid(object->guid), m_priority(object->Descriptor().priority.data),
      m_itemNumber(Half(object->Descriptor().item.ObjectHalf())),
      m_itemArray(Half(object->Descriptor().item.ArrayHalf())), m_name(object->Name()),
      m_type(object->Descriptor().type), m_flags(object->Descriptor().flags)
{
    PlayMessage sync(m_guid);
    sync.command = SyncRequest;
    sync.sequence_number = 0;
    if (!sync.Tx(true))
        OS_LOG(PlaybackEngineLogContext(), Os::Log::Warning,
               "PlayBack: the sync request for " << m_guid.Serial() << " did not leave");
}

PlayBack::~PlayBack() = default;

// Takes over only the flags and the priority of the changed object; name, type and item stay as
// they were at construction.
void PlayBack::Update(cloud::HObject<pb::Playback> const& object)
{
    Lumadex::PlayBackDescriptor const& descriptor = object->Descriptor();
    // Stored ahead of the early return, so a change of flags alone is not lost.
    m_flags = descriptor.flags;
    if (descriptor.priority.data == m_priority)
        return;
    m_priority = descriptor.priority.data;
    // The new priority reaches the devices through an assert with no fade. The timer starts at the
    // frame time, as no message stamp exists here.
    PartTimerKey const timer(NewPartTimer(FrameNow(), NoItem, FADE_ASSERT, 0));
    _DoAssert(*timer.get(), 0, true);
}

// Sets the fader level for this frame and then moves the part timers on. The level is worked out
// from the start point each time rather than added up, so skipped frames cause no drift.
void PlayBack::RefreshTimers(Os::TimeMs now)
{
    // now > m_faderEnd by circ's order, without its call.
    std::uint32_t const end = m_faderEnd;
    // Equal start and end mean a move without duration. Catching that here also keeps the span
    // below from being zero in the division.
    if (PartTimer::Earlier(end - now, end, now) || m_faderStart == m_faderEnd) {
        m_faderLevel = m_faderTarget;
    } else {
        // Unsigned subtraction gives the right distance even when the millisecond clock wraps
        // between start and now.
        std::uint32_t const done = now - m_faderStart;
        std::uint32_t const span = m_faderEnd - m_faderStart;
        long double const from = static_cast<std::uint32_t>(m_faderFrom);
        long double const target = static_cast<std::uint32_t>(m_faderTarget);
        // A move from 0 to 1000 over 500 ms stands at 0 + 125 / 500 * 1000 = 250 after 125 ms;
        // fractions are cut off.
        m_faderLevel =
            static_cast<std::int32_t>(std::trunc(from + done / static_cast<long double>(span) * (target - from)));
    }
    m_timers.Refresh(now);
}

// Refreshes the playbacks in list order. Each has its own try block, so one that throws loses its
// own refresh for this frame and the others still run.
void PlayBack::RefreshAllTimers(Os::TimeMs now, std::vector<PlayBack*> const& playbacks)
{
    // These two are shared by the whole list, not kept per playback: if three playbacks throw in
    // the same millisecond, only the first is logged.
    static bool s_reported = false;
    static Os::TimeMs s_lastReport;
    // Each playback's frame state and first clocks, side by side, are a step
    // into memory the walk has not read yet: asked for a few playbacks ahead.
    constexpr std::size_t Ahead = 4;
    std::size_t const count = playbacks.size();
    for (std::size_t i = 0; i < count; ++i) {
        PlayBack* const playback = playbacks[i];
        // The bound check lets the last four rounds pass without a prefetch beyond the end of the
        // list.
        if (i + Ahead < count)
            playbacks[i + Ahead]->PrefetchFrameState();
        try {
            playback->RefreshTimers(now);
        } catch (...) {
            Os::TimeMs const t = pb::EngineLocalMs();
            // The flag is needed as well as the time, because before the first report s_lastReport
            // holds no real time to measure from.
            if (s_reported && t - s_lastReport < TimerErrorSpacingMs)
                continue;
            s_reported = true;
            s_lastReport = t;
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Timer refresh of playback " << playback->m_guid.Serial() << " failed: ";
            xtti::append_exception(text, std::current_exception());
            OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
        }
    }
}

void PlayBack::PrefetchFrameState() const
{
    // Covers the memory from the start of the object up to the timers, so a field that
    // RefreshTimers reads profits only if it is declared before m_timers.
    PrefetchLines(this, &m_timers);
    m_timers.Prefetch();
}

// Shortens a fade by the time its message was under way. With a fade of 2000, 300 ms late gives
// 1700, while 1800 or 3000 ms late both give 500. A fade of 400 gives 300 when 100 ms late and 0
// when 500 ms late.
std::uint32_t PlayBack::LateFade(Os::TimeMs now, Os::TimeMs stamp, std::uint32_t fade)
{
    std::uint32_t const late = now - stamp;
    // A stamp ahead of the frame time would make the unsigned lateness huge, so the order is
    // tested too and the fade is returned whole.
    if (!(now > stamp) || late == 0 || fade == 0)
        return fade;
    if (fade < late)
        return fade > ShortestLateFade ? ShortestLateFade : 0;
    // Cannot wrap, since fades shorter than the lateness have returned above.
    std::uint32_t const left = fade - late;
    return left < ShortestLateFade && fade > ShortestLateFade ? ShortestLateFade : left;
}

// Computes (value + modifier) * scale, limited to the 32-bit range. For example 65536 with
// modifier -16384 and scale 0.5 gives 24576. A NaN scale means that no scale applies.
std::int32_t PlayBack::ScaledRate(std::int32_t value, std::int32_t modifier, float scale)
{
    // The sum is made in long double because two large 32-bit values could overflow as integers.
    long double product = static_cast<long double>(value) + modifier;
    if (!std::isnan(scale))
        product *= scale;
    constexpr long double Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long double Highest = std::numeric_limits<std::int32_t>::max();
    // Written as a negated test so that a NaN product, such as zero times infinity, also ends here
    // and never reaches the integer cast.
    if (!(product > Lowest))
        return std::numeric_limits<std::int32_t>::min();
    if (!(product < Highest))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(product);
}

// The result says whether the command is known and what its handler answered. Handlers run on the
// spot, so their effect is in place when this returns.
bool PlayBack::Process(PlayMessage const& message)
{
    OS_LOG(PlayMessagesLogContext(), Os::Log::Debug,
           "PlayBack::Process: Play Message with command=" << message.command << " arrived");
    switch (message.command) {
    case StandbyCue:
        return Dispatch<GoCue_PlayMessage>(message, [this](auto const& m) { return StandbyCueCom(m); });
    case Assert:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return AssertCom(m); });
    case Release:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return ReleaseCom(m); });
    case ChangeAllRate:
        return Dispatch<Rate_PlayMessage>(message, [this](auto const& m) { return ChangeAllRateCom(m); });
    case GoManual:
        return Dispatch<Manual_PlayMessage>(message, [this](auto const& m) { return GoManualCom(m); });
    case IncrementManual:
        return Dispatch<Manual_PlayMessage>(message, [this](auto const& m) { return IncrementManualCom(m); });
    case ReleaseManual:
        return Dispatch<Manual_PlayMessage>(message, [this](auto const& m) { return ReleaseManualCom(m); });
    case ChangeAllFxRate:
        return Dispatch<Rate_PlayMessage>(message, [this](auto const& m) { return ChangeAllFxRateCom(m); });
    case AddLook:
        return Dispatch<AddLook_PlayMessage>(message, [this](auto const& m) { return AddLookCom(m); });
    case Fader:
        return Dispatch<Fader_PlayMessage>(message, [this](auto const& m) { return FaderCom(m); });
    case Pause:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return PauseCom(m); });
    case Resume:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return ResumeCom(m); });
    case SyncRequest:
        // The constructor sends this command itself; a playback that receives one accepts it and
        // does nothing.
        return true;
    case Activate:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return ActivateCom(m); });
    case Deactivate:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return DeactivateCom(m, NoItem); });
    case SyncResponse:
        return Dispatch<SyncResponse_PlayMessage>(message, [this](auto const& m) { return SyncResponseCom(m); });
    case SyncFader:
        return Dispatch<Fader_PlayMessage>(message, [this](auto const& m) { return SyncFaderCom(m); });
    case PauseFx:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return PauseFxCom(m); });
    case ResumeFx:
        return Dispatch<Timed_PlayMessage>(message, [this](auto const& m) { return ResumeFxCom(m); });
    case ChangeAllFxSize:
        return Dispatch<Rate_PlayMessage>(message, [this](auto const& m) { return ChangeAllFxSizeCom(m); });
    default:
        return false;
    }
}

// Makes a timer in the playback's own list, where the rate, pause and manual handlers find it.
// Release timers start at Unity, so a slowed playback still releases in its nominal time, and
// ChangeAllRateCom passes them by for the same result.
PartTimer* PlayBack::NewPartTimer(Os::TimeMs start, unsigned itemId, FadeType type, unsigned length)
{
    PartTimer* const timer = m_timers.Make();
    timer->Init(start, type == FADE_RELEASE ? Unity : m_rate, itemId, type, length);
    return timer;
}

// Keeps at most one automatic cue timer: the previous one is given up before the new one is made.
void PlayBack::_SetupAutomaticCueTimer(Os::TimeMs start, unsigned itemId, unsigned length)
{
    _ClearAutomaticTimer();
    m_pAutomaticCueTimer = NewPartTimer(start, itemId, FADE_AUTOMATIC, length);
    // The playback counts itself as a user of the timer; _ClearAutomaticTimer gives that use back,
    // so the two must stay paired.
    m_pAutomaticCueTimer->AddUse();
}

void PlayBack::_ClearAutomaticTimer()
{
    if (!m_pAutomaticCueTimer)
        return;
    m_pAutomaticCueTimer->Release();
    // Nulled after the release so that a second call returns early and does not give the use back
    // twice.
    m_pAutomaticCueTimer = nullptr;
}

bool PlayBack::AssertCom(Timed_PlayMessage const& message)
{
    // Only the fade is shortened for lateness. The timer below still starts at the sender's stamp.
    std::uint32_t const fade = LateFade(FrameNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, NoItem, FADE_ASSERT, 0));
    _DoAssert(*timer.get(), fade, true);
    return true;
}

// Release and Deactivate are the same action for the whole playback, hence NoItem.
bool PlayBack::ReleaseCom(Timed_PlayMessage const& message)
{
    return DeactivateCom(message, NoItem);
}

bool PlayBack::DeactivateCom(Timed_PlayMessage const& message, unsigned itemId)
{
    std::uint32_t const fade = LateFade(FrameNow(), message.xtime, message.fade);
    // The shortened fade goes in twice: as the length of the timer and as the fade time that the
    // devices receive.
    PartTimerKey const timer(NewPartTimer(message.xtime, itemId, FADE_RELEASE, fade));
    _DoExplicitRelease(*timer.get(), fade);
    return true;
}

// Works out rate, effect rate and effect size from the options, or from the Boss's positional
// masters if it has them for the object. On a first load the totals are just stored; on an update
// each changed total goes through the handler that a message would use.
void PlayBack::TakeOptionRates(bool updating, OptionRates const& rates, cloud::Object const* object)
{
    Boss::PositionalRates masters{{rates.rate}, {rates.fxRate}, {rates.fxSize}};
    if (Boss::PositionalRates positional; object && Boss::GetPositionalRates(*object, positional))
        masters = positional;
    auto const total = [](Boss::RateMaster const& master) {
        return ScaledRate(master.value, master.modifier, master.scale);
    };
    // The first load returns before the priority is looked at; the constructor has taken that from
    // the descriptor.
    if (!updating) {
        m_rate = total(masters.rate);
        m_fxRate = total(masters.fxRate);
        m_fxSize = total(masters.fxSize);
        return;
    }
    if (rates.priority != m_priority) {
        // Set before the assert, so the devices are asserted with the new priority already in
        // place.
        m_priority = rates.priority;
        PartTimerKey const timer(NewPartTimer(FrameNow(), NoItem, FADE_ASSERT, 0));
        _DoAssert(*timer.get(), 0, true);
    }
    // Sent to no playback: the changes go through the handlers only, stamped
    // with the frame's time that the running timers count from.
    Rate_PlayMessage change(m_guid);
    // The message is filled once and reused by the three calls below, which replace only its rate
    // fields.
    change.id = NoItem;
    change.xtime = FrameNow();
    auto const apply = [&](Boss::RateMaster const& master, std::int32_t current,
                           bool (PlayBack::*handler)(Rate_PlayMessage const&)) {
        // Totals are compared, not their parts: a value of 100 with modifier 0 and a value of 50
        // with modifier 50 are the same rate and disturb nothing.
        if (total(master) == current)
            return;
        change.newRate = master.value;
        change.newRateMod = master.modifier;
        change.newScale = master.scale;
        (this->*handler)(change);
    };
    apply(masters.rate, m_rate, &PlayBack::ChangeAllRateCom);
    apply(masters.fxRate, m_fxRate, &PlayBack::ChangeAllFxRateCom);
    apply(masters.fxSize, m_fxSize, &PlayBack::ChangeAllFxSizeCom);
}

// Stores the masking mode and the set of masked functions that ResolveWithMasking uses. A change
// during an update also marks the look as changed, and the next _DoAssert then plays it again.
void PlayBack::TakeMasking(bool updating, Lumadex::MaskingOptions const& masking)
{
    auto const mode = static_cast<std::int32_t>(masking.GetMode());
    if (mode != m_maskingMode) {
        // The old value stays in the expression so that a mark already pending is not wiped when
        // this call is not an update.
        m_lookChanged = m_lookChanged || updating;
        m_maskingMode = mode;
    }
    Lumadex::FuncIdSet functions;
    // Without kinds, or before the database is set, the set stays empty, which also clears
    // functions masked earlier.
    if (!masking.GetKindIds().empty() && Lumadex::Database::IsSet())
        functions = Lumadex::toFuncIds(masking.GetKindIds(), *Lumadex::Database::Get());
    if (functions != m_maskedFunctions) {
        m_lookChanged = m_lookChanged || updating;
        m_maskedFunctions = std::move(functions);
    }
}

bool PlayBack::ChangeAllRateCom(Rate_PlayMessage const& message)
{
    std::int32_t const rate = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    // While paused the timers stand at master rate 0 and must stay there. The new rate is only
    // remembered, and ResumeCom hands it to the timers.
    if (!(m_status & StatusPaused))
        for (PartTimer& timer : m_timers)
            if (timer.m_fadeType != FADE_RELEASE)
                timer.ChangeMasterRate(message.xtime, rate);
    m_rate = rate;
    return true;
}

bool PlayBack::IncrementManualCom(Manual_PlayMessage const& message)
{
    // After ReleaseManualCom the sign is turned: a delta of 100 then moves the timers by -100.
    std::int32_t const delta = m_invertManual ? -message.manual_delta : message.manual_delta;
    // Rate 0 marks a timer moved by hand; the others run on the clock and are left alone.
    for (PartTimer& timer : m_timers)
        if (timer.m_rate == 0)
            timer.DoManual(delta, message.bPeristPartTimer);
    return true;
}

// Starts a release that waits for the hand: nothing moves until IncrementManualCom feeds the
// timer.
bool PlayBack::ReleaseManualCom(Manual_PlayMessage const& message)
{
    {
        PartTimerKey const timer(NewPartTimer(message.xtime, NoItem, FADE_MANUAL_RELEASE, PartTimer::ManualLength));
        // NewPartTimer gave it the playback's rate, because only FADE_RELEASE is treated
        // differently. Without this line the release would run by itself and IncrementManualCom
        // would skip it.
        timer->ChangeRate(message.xtime, 0);
        _DoExplicitRelease(*timer.get(), 0xFFFF);
    }
    m_invertManual = true;
    return true;
}

bool PlayBack::ChangeAllFxRateCom(Rate_PlayMessage const& message)
{
    std::int32_t const rate = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    // Reaches the effects already running. The total is also kept below, where TakeOptionRates
    // compares the next update with it.
    ForEachEffect(*this, [rate](EffectPlayel& effect) { effect.UpdateRate(rate); });
    m_fxRate = rate;
    return true;
}

bool PlayBack::ChangeAllFxSizeCom(Rate_PlayMessage const& message)
{
    std::int32_t const size = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    ForEachEffect(*this, [size](EffectPlayel& effect) { effect.m_sizeScale = size; });
    m_fxSize = size;
    return true;
}

// Plays a look that came inside the message, on top of what runs and tied to no cue. The timers
// have no length of their own, and the in timer also serves for releases.
bool PlayBack::AddLookCom(AddLook_PlayMessage const& message)
{
    Lumadex::ResLook look;
    // Resolved with a fixed mode and no masked functions, so the playback's own masking from
    // TakeMasking does not apply here, unlike in ResolveWithMasking.
    look.ResolveAll(message.lkelPack, true, {}, Lumadex::MaskingMode(2), {});
    PartTimerKey const in(NewPartTimer(message.xtime, NoItem, FADE_IN, 0));
    PartTimerKey const out(NewPartTimer(message.xtime, NoItem, FADE_OUT, 0));
    // Asserting first brings the present playels up, so those of the added look are placed after
    // them.
    _DoAssert(*in.get(), 0, true);
    GoLook(look, message.xtime, in.get(), out.get(), in.get(), NoItem, false, 0, false, false);
    return true;
}

bool PlayBack::FaderCom(Fader_PlayMessage const& message)
{
    // Older messages are dropped but count as handled. An equal number is accepted here, whereas
    // SyncFaderCom wants a higher one.
    if (message.sequence_number < m_faderSequence)
        return true;
    Os::TimeMs const now = FrameNow();
    m_faderTarget = static_cast<std::int32_t>(message.value);
    // Has to come before the level is copied into m_faderFrom, so that an instant move starts and
    // ends on the target.
    if (message.time == 0)
        m_faderLevel = m_faderTarget;
    m_faderStart = now;
    m_faderEnd = Os::TimeMs(now + message.time);
    // A new move starts from the level reached so far. A fader at 250 on its way to 1000 that is
    // told to go to 0 runs down from 250 without a jump.
    m_faderFrom = m_faderLevel;
    m_faderSequence = message.sequence_number;
    return true;
}

bool PlayBack::SyncFaderCom(Fader_PlayMessage const& message)
{
    // Only news counts: the number must be higher than the last one. Zero against zero is let
    // through so that a playback whose fader was never moved can still take a synced level.
    if (!(message.sequence_number > m_faderSequence) && !(message.sequence_number == 0 && m_faderSequence == 0))
        return true;
    Os::TimeMs const now = FrameNow();
    m_faderTarget = m_faderLevel = m_faderFrom = static_cast<std::int32_t>(message.value);
    // Equal start and end make RefreshTimers hold the target instead of interpolating.
    m_faderStart = m_faderEnd = now;
    m_faderSequence = message.sequence_number;
    return true;
}

bool PlayBack::PauseCom(Timed_PlayMessage const& message)
{
    // Stops the timers through the master rate and leaves m_rate untouched, as ResumeCom needs it
    // to start them again.
    for (PartTimer& timer : m_timers)
        timer.ChangeMasterRate(message.xtime, 0);
    m_status |= StatusPaused;
    return true;
}

bool PlayBack::ResumeCom(Timed_PlayMessage const& message)
{
    for (PartTimer& timer : m_timers)
        timer.ChangeMasterRate(message.xtime, m_rate);
    m_status &= ~StatusPaused;
    // Resuming the playback also ends an effect pause set by PauseFxCom.
    return ResumeFxCom(message);
}

bool PlayBack::PauseFxCom(Timed_PlayMessage const&)
{
    ForEachEffect(*this, [](EffectPlayel& effect) { effect.Pause(true); });
    m_status |= StatusFxPaused;
    return true;
}

bool PlayBack::ResumeFxCom(Timed_PlayMessage const&)
{
    ForEachEffect(*this, [](EffectPlayel& effect) { effect.Pause(false); });
    m_status &= ~StatusFxPaused;
    return true;
}

// Status bits are only added to the feedback here, so a short pause or release stays visible until
// ResetFeedback. The fader bit is the exception and follows the fader in both directions.
void PlayBack::RefreshFeedback()
{
    if (m_status & StatusPaused)
        m_feedbackFlags |= FeedbackPaused;
    if (m_status & StatusHeld)
        m_feedbackFlags |= FeedbackHeld;
    if (m_status & StatusReleased)
        m_feedbackFlags |= FeedbackReleased;
    std::int32_t const previous = m_lastFaderLevel;
    m_lastFaderLevel = m_faderLevel;
    bool const wasMoving = m_feedbackFlags & FeedbackFaderMoving;
    // The second half holds the bit for the refresh in which the fader arrives. With target 1000,
    // levels of 750, 1000 and 1000 in turn give moving, moving, still, so the final level is
    // reported too.
    if (m_faderLevel != m_faderTarget || (wasMoving && m_faderLevel != previous))
        m_feedbackFlags |= FeedbackFaderMoving;
    else
        m_feedbackFlags &= ~FeedbackFaderMoving;
}

void PlayBack::ResetFeedback()
{
    // The fader bit survives because RefreshFeedback reads it as the state of the previous round.
    m_feedbackFlags = FeedbackReset | (m_feedbackFlags & FeedbackFaderMoving);
}

// Queues one entry per effect timer. The map leads from a key to the entry's place in the list, so
// a repeated key overwrites status and value there and keeps its position in the queue.
void PlayBack::ModifyFxTimerFeedback(pb::fb::ActiveFxTimerData const& entry)
{
    auto const [queued, added] = m_fxTimerQueued.try_emplace(FxTimerQueueKey(entry));
    if (!added) {
        queued->second->status = entry.status;
        queued->second->value = entry.value;
        return;
    }
    // Fills in the empty iterator that try_emplace left. List iterators stay valid while other
    // entries come and go, which lets the map hold them.
    queued->second = m_fxTimerFeedback.insert(m_fxTimerFeedback.end(), entry);
}

std::list<pb::fb::ActiveFxTimerData>::iterator
PlayBack::EraseFxTimerFeedback(std::list<pb::fb::ActiveFxTimerData>::iterator at)
{
    // The map goes first because its key is built from the entry, which is gone after the list
    // erase. Erasing from the list alone would leave the map with a dangling iterator.
    m_fxTimerQueued.erase(FxTimerQueueKey(*at));
    return m_fxTimerFeedback.erase(at);
}

// Raises the playback's tier on each scheduled device that has one, after playing a changed look
// again.
void PlayBack::_DoAssert(PartTimer& timer, unsigned fade, bool timed)
{
    if (m_lookChanged) {
        // Cleared before the call, so an assert raised from within GoLook would not start the look
        // a second time.
        m_lookChanged = false;
        // Runs before the walk over the schedule below, as playing a look can add devices to it.
        // One timer serves as in, out and release.
        GoLook(timer.m_start, &timer, &timer, &timer, NoItem, timed, fade, false, false);
    }
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier != PlayDevice::TierIterator())
            device->Assert(tier, timer, fade, nullptr, timed);
    }
}

void PlayBack::_DoInternalRelease(PartTimer& timer, unsigned fade, PartTimer* second, PartTimer* third)
{
    // A released playback is neither paused nor held any more. GoLook takes the released bit away
    // again when something is played.
    m_status &= ~(StatusPaused | StatusHeld);
    m_status |= StatusReleased;
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier != PlayDevice::TierIterator())
            device->Release(tier, &timer, fade, second, third);
    }
}

// A release asked for from outside also forgets the current and the next cue; _DoInternalRelease
// alone keeps them.
void PlayBack::_DoExplicitRelease(PartTimer& timer, unsigned fade)
{
    _DoInternalRelease(timer, fade, nullptr, nullptr);
    m_currentCue = -1;
    m_nextCue = -1;
}

namespace {

// Function status flags of the function library.
constexpr std::uint16_t IntensityClass = 0x1;
constexpr std::uint16_t AbstractFunction = 0x2;
// CreatePlayel tests slot, then offset, then abstract, so a function with several of these bits is
// treated as the first that matches.
constexpr std::uint16_t SlotFunction = 0x4;
constexpr std::uint16_t OffsetFunction = 0x8;

// Element types from this one on place nothing.
constexpr unsigned FirstUnknownType = 20;

// Slot functions and the functions of their offsets.
constexpr std::pair<std::uint16_t, std::uint16_t> SlotOffsets[] = {
    {15, 16},   {17, 18},   {19, 20},   {34, 35},   {37, 38},   {51, 53},   {86, 87},
    {139, 164}, {161, 162}, {571, 572}, {858, 859}, {861, 862}, {864, 865},
};

// Looks the partner up because its number does not always follow directly: 15 leads to 16, but 139
// to 164. A function outside the table gives NoFunction.
std::uint16_t OffsetOfSlot(std::uint16_t slot)
{
    for (auto const& [s, offset] : SlotOffsets)
        if (s == slot)
            return offset;
    return Playel::NoFunction;
}

// The same table read backwards, so 164 gives 139.
std::uint16_t SlotOfOffset(std::uint16_t offset)
{
    for (auto const& [slot, o] : SlotOffsets)
        if (o == offset)
            return slot;
    return Playel::NoFunction;
}

std::uint16_t StatusOf(std::uint32_t function)
{
    return Lumadex::FuncId(function).GetStatus();
}

// The fixture of an element, or -1: bit 26 or all ones means none.
std::int64_t FixtureOf(Lumadex::Lkel const& element)
{
    std::uint32_t const fgt = element.Header().GetFgtId();
    // The number is in the low 26 bits and higher bits are cut off: 0x0000012 and 0x8000012 are
    // both fixture 18, while 0x4000012 has bit 26 set and gives -1.
    if ((fgt & 0x4000000) || (fgt & 0x3FFFFFF) == 0x3FFFFFF)
        return -1;
    return fgt & 0x3FFFFFF;
}

// The index of the device's first parameter of the function, or -1.
int ParamOf(PlayDevice const& device, std::uint32_t function)
{
    for (PlayParam const& param : device.m_params)
        if (param.Config().m_funcId == function)
            return param.Config().m_paramIdx;
    return -1;
}

// What GoLook and UpdateLook do with an element: place a fade, place an effect, release a playel,
// or pass it over.
enum class Kind {
    Value,
    Effect,
    Release,
    Nothing
};

// Types without a case here, namely 0 to 3, 6, 10, 14, 16 and those from 20 on, are passed over.
Kind KindOf(Lumadex::LkelBasicData::LkelType type)
{
    switch (static_cast<unsigned>(type)) {
    case 4:
    case 8:
    case 12:
    case 17:
    case 18:
    case 19:
        return Kind::Value;
    case 5:
    case 9:
    case 13:
        return Kind::Effect;
    case 7:
    case 11:
    case 15:
        return Kind::Release;
    default:
        return Kind::Nothing;
    }
}

// These are also value types in KindOf; the answer is only handed on to the Init of the fade
// playels.
bool IsMap(Lumadex::LkelBasicData::LkelType type)
{
    unsigned const t = static_cast<unsigned>(type);
    return t == 17 || t == 18 || t == 19;
}

// The element's own fade and delay for a release: out times when going down.
std::pair<unsigned, unsigned> OwnTimes(Lumadex::Lkel const& element, bool down)
{
    if (element.Header().GetTimingType() == Lumadex::LkelBasicData::NO_TIMING)
        return {0, 0};
    Lumadex::Timing const timing = element.GetTiming();
    // Out times count only with split timing. With any other timing the in times serve both
    // directions.
    Lumadex::FadeDelayPath const& side =
        down && element.Header().GetTimingType() == Lumadex::LkelBasicData::SPLIT_TIMING ? timing.outTimeData
                                                                                         : timing.inTimeData;
    // An invalid time counts as 0, so a missing fade or delay acts at once.
    auto const ms = [](Lumadex::Time const& t) { return t.IsInvalid() ? 0u : static_cast<unsigned>(t.data); };
    return {ms(side.fade), ms(side.delay)};
}

// The replace bit of a value element's setting.
bool Replaces(Lumadex::Lkel const& element)
{
    unsigned const type = element.Header().GetSettingType();
    std::uint8_t const first = element.PSetting()[0];
    return (type == 3 && (first & 0x1)) || (type == 8 && (first & 0x40));
}

// The playel of the tier on the parameter (an offset's: on its slot's) that
// carries the cue, or none.
Playel* CuePlayelOf(PlayDevice::TierIterator tier, int param, unsigned cueId)
{
    // Accepting a negative index lets callers pass the result of ParamOf without testing it.
    if (tier == PlayDevice::TierIterator() || param < 0)
        return nullptr;
    for (Playel* p = tier->m_playels.front(); p; p = p->next())
        if (p->m_paramIdx == param && !p->IsAssert() && p->GetCueId() == cueId)
            return p;
    return nullptr;
}

// The replace rule: the playback's layered playels on the parameter go.
void ReleaseLayers(PlayDevice::TierIterator tier, int param, PartTimer* release, unsigned fade, unsigned delay)
{
    // Playels on layer 0 stay. The loop goes on with what Release returns, since the released
    // playel may no longer be there to ask for its neighbour. The tier must be a real one.
    for (Playel* p = tier->m_playels.front(); p;) {
        if (p->m_paramIdx == param && p->GetLayerId() != 0 && !p->IsAssert())
            p = p->Release(release, fade, delay);
        else
            p = p->next();
    }
}

// The effect playel of an effect element: an abstract one on a hue or
// saturation.
Playel* MakeEffect(PlayDevice& device, PlayBack& playback, unsigned param, std::uint16_t status, PartTimer* timer,
                   Lumadex::Lkel const& element, bool down, unsigned time, unsigned cueId, Os::TimeMs start, bool timed)
{
    // The result is not linked to the device yet; the caller has to pass it to AddPlayel.
    if (status & AbstractFunction) {
        auto* const effect = new AbstractEffectPlayel;
        effect->Init(device, playback, param, timer, element, down, time, cueId, start, timed);
        effect->InitChannels(device);
        return effect;
    }
    auto* const effect = new EffectPlayel;
    effect->Init(device, playback, param, timer, element, down, time, cueId, start, timed);
    return effect;
}

} // namespace

// Finds the device of a fixture and makes sure that it is on the schedule, which is where asserts,
// releases and effect changes look. Returns null if the fixture is unknown or neither configured
// nor pixel mapped.
PlayDevice* PlayBack::CheckActiveDevice(unsigned fixture)
{
    if (!Boss::s_pBoss)
        return nullptr;
    Boss& boss = *Boss::s_pBoss;
    // A scheduled device is filed under one of two kinds, so both keys are tried before it is
    // added.
    for (std::int32_t const kind : {PlayDeviceKey::Ordinary, PlayDeviceKey::PixelMapped}) {
        auto const found = boss.m_schedule.find(PlayDeviceKey{kind, fixture});
        if (found != boss.m_schedule.end())
            return found->second;
    }
    // In m_devices the device is looked up as Ordinary even when it is pixel mapped; only its
    // schedule key tells the two apart.
    auto const known = boss.m_devices.find(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture});
    if (known == boss.m_devices.end() ||
        !(known->second->m_deviceFlags & (PlayDevice::Configured | PlayDevice::PixelMapped)))
        return nullptr;
    std::int32_t const kind =
        known->second->m_deviceFlags & PlayDevice::PixelMapped ? PlayDeviceKey::PixelMapped : PlayDeviceKey::Ordinary;
    boss.m_schedule[PlayDeviceKey{kind, fixture}] = known->second;
    return known->second;
}

void PlayBack::ResolveWithMasking(Lumadex::ResLook& out, Lumadex::Pack<Lumadex::Lkel> const& pack) const
{
    out.ResolveAll(pack, true, {}, Lumadex::MaskingMode(m_maskingMode), m_maskedFunctions);
}

// Builds the playel for a value element and leaves linking to the caller. The parameter must exist
// on the device, which callers check first. Null is a normal result: slot elements without a
// partner place nothing, and offset elements go into an existing slot playel.
Playel* PlayBack::CreatePlayel(PlayDevice& device, PartTimer* timer, Lumadex::Lkel const& element, bool down,
                               unsigned time, unsigned cueId, bool timed, bool htp) const
{
    std::uint32_t const function = element.Header().GetFuncId();
    std::uint16_t const status = StatusOf(function);
    int const index = ParamOf(device, function);
    bool const map = IsMap(element.Header().GetLkelType());
    auto const func = static_cast<unsigned short>(function);
    // Comes ahead of the function tests, so the highest-takes-precedence request wins over slot,
    // offset and abstract handling.
    if (htp) {
        auto* const fade = new HtpFadePlayel;
        fade->Init(device, unsigned(index), func, timer, element, down, time, cueId, timed, map);
        return fade;
    }
    if (status & SlotFunction) {
        // A slot function with a feature in the low byte is faded like a plain value; only feature
        // 0 gets the slot playel.
        if ((element.GetSetting(Lumadex::Lkel::Value::FeatureId) & 0xFF) != 0) {
            auto* const fade = new LtpFadePlayel;
            fade->Init(device, unsigned(index), func, timer, element, down, time, cueId, timed, map);
            return fade;
        }
        int const offset = ParamOf(device, OffsetOfSlot(func));
        // The offset must be the very next parameter: a slot of function 15 at index 4 needs
        // function 16 at index 5.
        if (offset < 0 || offset != index + 1) {
            OS_LOG(CreatePlayelLogContext(), Os::Log::Debug,
                   "CreatePlayel: slot element of function " << function << " places nothing (no offset partner "
                                                             << OffsetOfSlot(func) << ")");
            return nullptr;
        }
        auto* const fade = new SlotFadePlayel;
        fade->Init(device, unsigned(index), func, timer, &element, down, time, cueId, timed);
        if (!fade->HasSlot()) {
            // Not linked yet: its timer goes back with it.
            fade->Remove();
            return nullptr;
        }
        return fade;
    }
    if (status & OffsetFunction) {
        std::uint16_t const slotFunc = SlotOfOffset(func);
        int const slot = ParamOf(device, slotFunc);
        PlayDevice::TierIterator const tier = device.FindPlayelTier(*this);
        if (slot >= 0 && tier != PlayDevice::TierIterator())
            for (Playel* p = tier->m_playels.front(); p; p = p->next())
                if (p->m_paramIdx == slot && p->IsSlotFade() && p->m_funcId == slotFunc && p->GetCueId() == cueId) {
                    static_cast<SlotFadePlayel*>(p)->InitOffset(element);
                    break;
                }
        return nullptr;
    }
    if (status & AbstractFunction) {
        auto* const fade = new AbstractFadePlayel;
        fade->Init(device, unsigned(index), func, timer, element, down, time, cueId, timed, map);
        return fade;
    }
    auto* const fade = new LtpFadePlayel;
    fade->Init(device, unsigned(index), func, timer, element, down, time, cueId, timed, map);
    return fade;
}

// Plays a resolved look: values and effects become playels on the in or out timer, release
// elements let go of what runs on their layer. If timed, the one given fade applies to the whole
// look; otherwise the elements' own times count.
void PlayBack::GoLook(Lumadex::ResLook const& look, Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release,
                      unsigned cueId, bool timed, unsigned fade, bool intensityOnly, bool afterMark)
{
    m_status &= ~StatusReleased;
    // A timer at rate 0 is moved by hand, so the clock says nothing about how late it is.
    bool const manual = (in && in->m_rate == 0) || (out && out->m_rate == 0) || (release && release->m_rate == 0);
    Os::TimeMs const now = FrameNow();
    std::uint32_t const lateness = !manual && now > time ? std::uint32_t(now - time) : 0;
    // The meaning depends on timed. For a look 300 ms late with a fade of 2000 it is the remaining
    // fade of 1700 if timed, and the lateness of 300 if not.
    unsigned const playelTime = timed ? (lateness ? LateFade(now, time, fade) : fade) : lateness;

    // The last fixture and the last one not found are remembered, so a run of elements for one
    // fixture costs a single lookup.
    std::int64_t current = -1;
    std::int64_t missing = -1;
    PlayDevice* device = nullptr;
    bool down = false;
    for (Lumadex::Lkel const& element : look.pack) {
        std::int64_t const fixture = FixtureOf(element);
        if (fixture < 0 || fixture == missing)
            continue;
        if (fixture != current) {
            current = fixture;
            // The direction belongs to one fixture and must not carry over to the next.
            down = false;
            device = CheckActiveDevice(unsigned(fixture));
            if (!device) {
                missing = fixture;
                continue;
            }
        }
        std::uint32_t const function = element.Header().GetFuncId();
        std::uint16_t const status = StatusOf(function);
        int const param = ParamOf(*device, function);
        unsigned const type = element.Header().GetLkelType();
        // Passes over functions that the fixture lacks and, for an intensity-only look, those
        // outside the intensity class.
        if (param < 0 || (intensityOnly && !(status & IntensityClass)) || type >= FirstUnknownType)
            continue;
        switch (KindOf(element.Header().GetLkelType())) {
        case Kind::Value: {
            // Once a fixture's intensity goes down, this element and the fixture's later ones use
            // the out timer and out times. Elements ahead of the intensity have already been
            // placed on the in timer, so the order in the pack matters.
            if (out && (status & IntensityClass) &&
                device->IsIntensityDown(element.GetSetting(Lumadex::Lkel::Value::Data)))
                down = true;
            // After a mark the cue's playels may be in place already. Such a playel only loses its
            // mark flag, and no second one is made. A manual in timer skips this.
            if (afterMark && (!in || in->m_rate != 0)) {
                int const own =
                    status & OffsetFunction ? ParamOf(*device, SlotOfOffset(std::uint16_t(function))) : param;
                Playel* const marked = CuePlayelOf(device->FindPlayelTier(*this), own, cueId);
                // An offset has no playel of its own, so it counts as placed only if its slot's
                // playel is in use.
                if (marked && (!(status & OffsetFunction) || marked->Has(Playel::FlagInUse))) {
                    marked->m_flags &= static_cast<std::uint16_t>(~Playel::FlagMarkTimer);
                    continue;
                }
            }
            Playel* const made =
                CreatePlayel(*device, down ? out : in, element, down, playelTime, cueId, timed, intensityOnly);
            if (!made)
                continue;
            // The old layers go before the new playel is added; the other way round, a layered new
            // one could be released along with them.
            if (Replaces(element)) {
                PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
                if (tier != PlayDevice::TierIterator()) {
                    auto const [f, d] = timed ? std::pair<unsigned, unsigned>{playelTime, 0} : OwnTimes(element, down);
                    ReleaseLayers(tier, param, release, f, d);
                }
            }
            device->AddPlayel(*made, *this);
            OS_LOG(CreatePlayelLogContext(), Os::Log::Debug, "playback::GoLook() -> Adding PlayEl");
            break;
        }
        case Kind::Release: {
            PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
            if (tier == PlayDevice::TierIterator())
                break;
            // Releases only the playel on the element's own layer; other layers on the parameter
            // keep running.
            if (Playel* const playel = device->FindPlayel(tier, unsigned(param), element.GetLayerId())) {
                auto const [f, d] = timed ? std::pair<unsigned, unsigned>{playelTime, 0} : OwnTimes(element, down);
                playel->Release(release, f, d);
            }
            break;
        }
        case Kind::Effect: {
            Playel* const made = MakeEffect(*device, *this, unsigned(param), status, down ? out : in, element, down,
                                            playelTime, cueId, time, timed);
            device->AddPlayel(*made, *this);
            OS_LOG(CreatePlayelLogContext(), Os::Log::Debug, "playback::GoLook() -> Adding PlayEl");
            break;
        }
        case Kind::Nothing:
            break;
        }
    }
    // Done after the elements are through: the mark is used up, and its timers go on as ordinary
    // fade-ins.
    if (afterMark)
        for (PartTimer& timer : m_timers)
            if (timer.m_fadeType == FADE_MARK)
                timer.m_fadeType = FADE_IN;
}

// Brings an edited look into a cue that is already playing. Running playels of the cue take the
// new element in place, missing ones are added without a fade, and changed playels carry
// FlagUpdated.
void PlayBack::UpdateLook(Lumadex::ResLook const& look, Os::TimeMs time, unsigned cueId, unsigned fade)
{
    // Stands in for playels that have no timer of their own any more.
    PartTimerKey const update(NewPartTimer(FrameNow(), NoItem, FADE_UPDATE, 0));
    std::int64_t current = -1;
    std::int64_t missing = -1;
    PlayDevice* device = nullptr;
    PlayDevice::TierIterator tier;
    for (Lumadex::Lkel const& element : look.pack) {
        std::int64_t const fixture = FixtureOf(element);
        if (fixture < 0 || fixture == missing)
            continue;
        if (fixture != current) {
            current = fixture;
            device = CheckActiveDevice(unsigned(fixture));
            if (!device) {
                missing = fixture;
                continue;
            }
            tier = device->FindPlayelTier(*this);
            // Unlike GoLook, the tier is made at once, because the steps below use it without
            // testing it.
            if (tier == PlayDevice::TierIterator())
                tier = device->AddPlayelTier(*this);
        }
        std::uint32_t const function = element.Header().GetFuncId();
        std::uint16_t const status = StatusOf(function);
        int const param = ParamOf(*device, function);
        if (param < 0 || element.Header().GetLkelType() >= FirstUnknownType)
            continue;
        int const own = status & OffsetFunction ? ParamOf(*device, SlotOfOffset(std::uint16_t(function))) : param;
        switch (KindOf(element.Header().GetLkelType())) {
        case Kind::Value: {
            if (Playel* const running = CuePlayelOf(tier, own, cueId)) {
                PartTimer* const timer = running->m_timer ? running->m_timer : update.get();
                // A playel still fading keeps its timer and that timer's length, so the edit does
                // not restart the fade. A finished one uses the update timer and the given fade.
                running->Update(element, timer, running->m_timer ? running->m_timer->m_length : fade, *device);
                running->m_flags |= Playel::FlagUpdated;
                // Taken out and added again so that AddPlayel can give the changed playel its
                // place anew; the object itself lives on.
                running->unlink();
                device->AddPlayel(*running, *this);
                break;
            }
            ParamState const& state = device->m_states[unsigned(param)];
            PlayParam const& held = device->m_params[unsigned(param)];
            // A parameter that is claimed or locked and held by another cue is left to that cue.
            // Ids are compared in 16 bits, the width to which the given id is cut.
            if (state.Has(ParamState::Claimed | ParamState::Locked) && held.m_cueId != std::uint16_t(cueId))
                break;
            Playel* const made = CreatePlayel(*device, update.get(), element, false, 0, cueId, true, false);
            if (!made)
                break;
            if (Replaces(element))
                ReleaseLayers(tier, param, update.get(), 0, 0);
            made->m_flags |= Playel::FlagUpdated;
            device->AddPlayel(*made, *this);
            break;
        }
        case Kind::Release:
            if (Playel* const playel = device->FindPlayel(tier, unsigned(param), element.GetLayerId()))
                playel->Release(update.get(), 0, 0);
            break;
        case Kind::Effect: {
            unsigned const layer = element.GetSetting(Lumadex::Lkel::Effect::LayerId);
            Playel* const running = own >= 0 ? device->FindPlayel(tier, unsigned(own), layer) : nullptr;
            // The layer alone is not enough: a fade or another cue's effect may sit there, and
            // then a new effect is made.
            if (running && running->IsEffect() && running->GetCueId() == cueId) {
                OS_LOG(UpdateLookLogContext(), Os::Log::Debug,
                       "UpdateLook() -> Found Effect to modify cue << " << cueId);
                running->Update(element, running->m_timer ? running->m_timer : update.get(), 0, *device);
                break;
            }
            Playel* const made =
                MakeEffect(*device, *this, unsigned(param), status, update.get(), element, false, 0, cueId, time, true);
            made->m_flags |= Playel::FlagUpdated;
            device->AddPlayel(*made, *this);
            break;
        }
        case Kind::Nothing:
            break;
        }
    }
}

bool PlayBackActive::ActivateCom(Timed_PlayMessage const&)
{
    CheckFixtureUpdate();
    return true;
}

// Clears the active mark first and leaves the release itself to the base class.
bool PlayBackActive::DeactivateCom(Timed_PlayMessage const& message, unsigned itemId)
{
    m_active = false;
    return PlayBack::DeactivateCom(message, itemId);
}

// Matches the active playels to the fixtures in the playback's group: members get one and are
// scheduled, the rest have theirs released. An item number of -1 means no group, and then every
// known device counts as a member.
void PlayBackActive::CheckFixtureUpdate()
{
    if (!Boss::s_pBoss)
        return;
    constexpr std::uint32_t FixtureNumberMask = 0x3FFFFFF;
    Lumadex::ResSelectionHandle group;
    if (m_itemNumber != -1) {
        auto const number = static_cast<unsigned>(m_itemNumber);
        // If the group cannot be resolved or found, the function returns and the devices stay as
        // they are.
        if (!Lumadex::ResGroupBodyArray::ResolveAll(number))
            return;
        // The lock covers finding the entry and taking its selection; the walk over the devices
        // runs without it.
        Os::Key const hold(Lumadex::ResolvedBodiesLock());
        auto const entry = Lumadex::ResGroupBodyArray::array.find(number);
        if (entry == Lumadex::ResGroupBodyArray::array.end())
            return;
        group = entry->second.selection;
    }
    // Walks the known devices, not the schedule, as a new member may not be scheduled yet.
    // CheckActiveDevice adds to the schedule only, so this loop's map is not changed by it.
    for (auto const& [key, device] : Boss::s_pBoss->m_devices) {
        if (!group || group->Lookup(device->m_fixture & FixtureNumberMask)) {
            device->AddPlayel(*new ActivePlayel, *this);
            m_active = true;
            CheckActiveDevice(device->m_fixture);
            continue;
        }
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier == PlayDevice::TierIterator())
            continue;
        for (Playel* p = tier->m_playels.front(); p;)
            p = p->IsActive() ? p->Release(nullptr, 0, 0) : p->next();
    }
}

void PlayBackActive::CheckItemUpdate(unsigned arrayId, unsigned number)
{
    constexpr unsigned GroupBodies = 26;
    // Both the array and the number must match: a change of group 5 refreshes only a playback
    // whose item number is 5.
    if (arrayId == GroupBodies && static_cast<std::int32_t>(number) == m_itemNumber)
        CheckFixtureUpdate();
}

// The contexts form a tree. Each is a local static built on first use, and naming the parent in
// the constructor call builds that one first, whatever the order of use.
Os::Log::Context const& PlaybackEngineLogContext()
{
    static Os::Log::Context const context("Playback", pb::PBLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& PlayMessagesLogContext()
{
    // Debug is left out of this context's level, which covers the line that Process writes for
    // each message.
    static Os::Log::Context const context("PlayMessages", PlaybackEngineLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UpdateLookLogContext()
{
    static Os::Log::Context const context("UpdateLook", PlaybackEngineLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CreatePlayelLogContext()
{
    static Os::Log::Context const context("CreatePlayel", PlaybackEngineLogContext(), Os::Log::AllButDebug);
    return context;
}
