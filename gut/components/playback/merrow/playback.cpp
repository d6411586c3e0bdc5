#include "playback/merrow/playback.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"

#include "playback/ferrel/playmessage.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_playback.h"
#include "system/xtti/archive_log.h"

#include <cmath>
#include <exception>
#include <limits>

namespace {

// Commands of the base table.
enum Command : std::uint32_t {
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

// The frame time of the engine that handles the message.
Os::TimeMs FrameNow()
{
    return Boss::s_pBoss ? Boss::s_pBoss->m_now : Os::TimeMs();
}

// A handler takes its own kind of message: another kind under its code
// came from a broken sender and is dropped.
template <class Kind, class Handler>
bool Dispatch(PlayMessage const& message, Handler handler)
{
    if (message.GetTypeCode_private() != Kind::TypeCode) {
        OS_LOG(PlayMessagesLogContext(), Os::Log::Warning,
               "PlayBack::Process: command " << message.command << " came as type " << message.GetTypeCode_private()
                                             << ", dropped");
        return true;
    }
    return handler(static_cast<Kind const&>(message));
}

// Item number and array of a descriptor's item: 0xFFFF becomes -1.
std::int32_t Half(std::uint16_t half)
{
    return half == 0xFFFF ? -1 : half;
}

} // namespace

PlayBack* PlayBack::Create(cloud::HObject<pb::Playback> const& object)
{
    switch (object->Descriptor().type) {
    case Lumadex::PlayBackType_Group:
    case Lumadex::PlayBackType_Macro:
        return new PlayBackActive(object);
    default:
        return new PlayBack(object);
    }
}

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

void PlayBack::Update(cloud::HObject<pb::Playback> const& object)
{
    Lumadex::PlayBackDescriptor const& descriptor = object->Descriptor();
    m_flags = descriptor.flags;
    if (descriptor.priority.data == m_priority)
        return;
    m_priority = descriptor.priority.data;
    PartTimerKey const timer(NewPartTimer(FrameNow(), NoItem, FADE_ASSERT, 0));
    _DoAssert(*timer.get(), 0, true);
}

void PlayBack::RefreshTimers(Os::TimeMs now)
{
    if (now > m_faderEnd || m_faderStart == m_faderEnd) {
        m_faderLevel = m_faderTarget;
    } else {
        std::uint32_t const done = now - m_faderStart;
        std::uint32_t const span = m_faderEnd - m_faderStart;
        long double const from = static_cast<std::uint32_t>(m_faderFrom);
        long double const target = static_cast<std::uint32_t>(m_faderTarget);
        m_faderLevel =
            static_cast<std::int32_t>(std::trunc(from + done / static_cast<long double>(span) * (target - from)));
    }
    for (PartTimer& timer : m_timers)
        timer.Refresh(now);
}

void PlayBack::RefreshAllTimers(Os::TimeMs now, PlaybackMap::iterator first, PlaybackMap::iterator last)
{
    static bool s_reported = false;
    static Os::TimeMs s_lastReport;
    for (; first != last; ++first) {
        PlayBack* const playback = first->second.get();
        if (!playback)
            continue;
        try {
            playback->RefreshTimers(now);
        } catch (...) {
            Os::TimeMs const t = pb::EngineLocalMs();
            if (s_reported && t - s_lastReport < TimerErrorSpacingMs)
                continue;
            s_reported = true;
            s_lastReport = t;
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Timer refresh of playback " << first->first.Serial() << " failed: ";
            xtti::append_exception(text, std::current_exception());
            OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
        }
    }
}

std::uint32_t PlayBack::LateFade(Os::TimeMs now, Os::TimeMs stamp, std::uint32_t fade)
{
    std::uint32_t const late = now - stamp;
    if (!(now > stamp) || late == 0 || fade == 0)
        return fade;
    if (fade < late)
        return fade > ShortestLateFade ? ShortestLateFade : 0;
    std::uint32_t const left = fade - late;
    return left < ShortestLateFade && fade > ShortestLateFade ? ShortestLateFade : left;
}

std::int32_t PlayBack::ScaledRate(std::int32_t value, std::int32_t modifier, float scale)
{
    long double product = static_cast<long double>(value) + modifier;
    if (!std::isnan(scale))
        product *= scale;
    constexpr long double Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long double Highest = std::numeric_limits<std::int32_t>::max();
    if (!(product > Lowest))
        return std::numeric_limits<std::int32_t>::min();
    if (!(product < Highest))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(product);
}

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

PartTimer* PlayBack::NewPartTimer(Os::TimeMs start, unsigned itemId, FadeType type, unsigned length)
{
    auto* const timer = new PartTimer(m_timers);
    timer->Init(start, type == FADE_RELEASE ? Unity : m_rate, itemId, type, length);
    m_timers.push_front(timer);
    return timer;
}

void PlayBack::_SetupAutomaticCueTimer(Os::TimeMs start, unsigned itemId, unsigned length)
{
    _ClearAutomaticTimer();
    m_pAutomaticCueTimer = NewPartTimer(start, itemId, FADE_AUTOMATIC, length);
    m_pAutomaticCueTimer->AddUse();
}

void PlayBack::_ClearAutomaticTimer()
{
    if (!m_pAutomaticCueTimer)
        return;
    m_pAutomaticCueTimer->Release();
    m_pAutomaticCueTimer = nullptr;
}

bool PlayBack::AssertCom(Timed_PlayMessage const& message)
{
    std::uint32_t const fade = LateFade(FrameNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, NoItem, FADE_ASSERT, 0));
    _DoAssert(*timer.get(), fade, true);
    return true;
}

bool PlayBack::ReleaseCom(Timed_PlayMessage const& message)
{
    return DeactivateCom(message, NoItem);
}

bool PlayBack::DeactivateCom(Timed_PlayMessage const& message, unsigned itemId)
{
    std::uint32_t const fade = LateFade(FrameNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, itemId, FADE_RELEASE, fade));
    _DoExplicitRelease(*timer.get(), fade);
    return true;
}

bool PlayBack::ChangeAllRateCom(Rate_PlayMessage const& message)
{
    std::int32_t const rate = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    if (!(m_status & StatusPaused))
        for (PartTimer& timer : m_timers)
            if (timer.m_fadeType != FADE_RELEASE)
                timer.ChangeMasterRate(message.xtime, rate);
    m_rate = rate;
    return true;
}

bool PlayBack::IncrementManualCom(Manual_PlayMessage const& message)
{
    std::int32_t const delta = m_invertManual ? -message.manual_delta : message.manual_delta;
    for (PartTimer& timer : m_timers)
        if (timer.m_rate == 0)
            timer.DoManual(delta, message.bPeristPartTimer);
    return true;
}

bool PlayBack::ReleaseManualCom(Manual_PlayMessage const& message)
{
    {
        PartTimerKey const timer(NewPartTimer(message.xtime, NoItem, FADE_MANUAL_RELEASE, PartTimer::ManualLength));
        timer->ChangeRate(message.xtime, 0);
        _DoExplicitRelease(*timer.get(), 0xFFFF);
    }
    m_invertManual = true;
    return true;
}

bool PlayBack::ChangeAllFxRateCom(Rate_PlayMessage const& message)
{
    // The effect playels of this playback take the rate when they come;
    // until then only the playback's own rate changes.
    m_fxRate = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    return true;
}

bool PlayBack::ChangeAllFxSizeCom(Rate_PlayMessage const& message)
{
    m_fxSize = ScaledRate(message.newRate, message.newRateMod, message.newScale);
    return true;
}

bool PlayBack::AddLookCom(AddLook_PlayMessage const&)
{
    return true;
}

bool PlayBack::FaderCom(Fader_PlayMessage const& message)
{
    if (message.sequence_number < m_faderSequence)
        return true;
    Os::TimeMs const now = FrameNow();
    m_faderTarget = static_cast<std::int32_t>(message.value);
    if (message.time == 0)
        m_faderLevel = m_faderTarget;
    m_faderStart = now;
    m_faderEnd = Os::TimeMs(now + message.time);
    m_faderFrom = m_faderLevel;
    m_faderSequence = message.sequence_number;
    return true;
}

bool PlayBack::SyncFaderCom(Fader_PlayMessage const& message)
{
    if (!(message.sequence_number > m_faderSequence) && !(message.sequence_number == 0 && m_faderSequence == 0))
        return true;
    Os::TimeMs const now = FrameNow();
    m_faderTarget = m_faderLevel = m_faderFrom = static_cast<std::int32_t>(message.value);
    m_faderStart = m_faderEnd = now;
    m_faderSequence = message.sequence_number;
    return true;
}

bool PlayBack::PauseCom(Timed_PlayMessage const& message)
{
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
    return ResumeFxCom(message);
}

bool PlayBack::PauseFxCom(Timed_PlayMessage const&)
{
    m_status |= StatusFxPaused;
    return true;
}

bool PlayBack::ResumeFxCom(Timed_PlayMessage const&)
{
    m_status &= ~StatusFxPaused;
    return true;
}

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
    if (m_faderLevel != m_faderTarget || (wasMoving && m_faderLevel != previous))
        m_feedbackFlags |= FeedbackFaderMoving;
    else
        m_feedbackFlags &= ~FeedbackFaderMoving;
}

void PlayBack::ResetFeedback()
{
    m_feedbackFlags = FeedbackReset | (m_feedbackFlags & FeedbackFaderMoving);
}

void PlayBack::ModifyFxTimerFeedback(pb::fb::ActiveFxTimerData const& entry)
{
    bool matched = false;
    for (pb::fb::ActiveFxTimerData& waiting : m_fxTimerFeedback)
        if (waiting.id == entry.id && waiting.index == entry.index) {
            waiting.status = entry.status;
            waiting.value = entry.value;
            matched = true;
        }
    if (!matched)
        m_fxTimerFeedback.push_back(entry);
}

void PlayBack::_DoAssert(PartTimer& timer, unsigned fade, bool timed)
{
    if (m_lookChanged) {
        m_lookChanged = false;
        GoLook(timer.m_start, &timer, &timer, &timer, NoItem, timed, fade, false, false);
    }
}

void PlayBack::_DoExplicitRelease(PartTimer&, unsigned)
{
    m_status &= ~(StatusPaused | StatusHeld);
    m_status |= StatusReleased;
    m_currentCue = -1;
    m_nextCue = -1;
}

bool PlayBackActive::ActivateCom(Timed_PlayMessage const&)
{
    CheckFixtureUpdate();
    return true;
}

bool PlayBackActive::DeactivateCom(Timed_PlayMessage const& message, unsigned itemId)
{
    m_active = false;
    return PlayBack::DeactivateCom(message, itemId);
}

void PlayBackActive::CheckItemUpdate(unsigned arrayId, unsigned number)
{
    constexpr unsigned GroupBodies = 26;
    if (arrayId == GroupBodies && static_cast<std::int32_t>(number) == m_itemNumber)
        CheckFixtureUpdate();
}

Os::Log::Context const& PlaybackEngineLogContext()
{
    static Os::Log::Context const context("Playback", pb::PBLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& PlayMessagesLogContext()
{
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
