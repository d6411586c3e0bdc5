/*
 * Runs a cuelist's side of a playback: play messages and an expiring automatic timer become fades
 * of cue looks on the base class's part timers. Process routes a message to its handler, which
 * checks its sequence number, makes the timers and ends in _DoGo, for a step to the following cue,
 * or _DoJumpGo, for a cue entered from elsewhere. Both then call on _PrepareNextCue or its chase
 * counterpart to mark the coming cue and arm the automatic timer, whose expiry in RefreshTimers
 * starts the next go. m_sequence, m_cueId and m_prevCueId are shared by all of these paths, so the
 * order in which they are read and overwritten matters.
 */
#include "playback/merrow/playbacklist.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playbacklist_reads.h"

#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/pb_playback.h"
#include "system/comm/object/comm_exception.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/archive_log.h"

#include <algorithm>
#include <exception>

using namespace listreads;

namespace {

constexpr std::uint32_t DefaultReleaseMs = 2000;
// As a fade time this value says that the fade is moved by hand; _DoGo tests for it and then
// leaves the master rates as Manualise set them.
constexpr std::uint32_t ManualTime = 0xFFFF;
constexpr std::uint32_t MarkNone = 2;
// 255 times Unity, so a release of 2550 ms at this rate is over in 10 ms.
constexpr std::int32_t ChaseSnapRate = 0xFF0000;

// Reading for a go: a cue that is not there throws a plain error, told
// apart from a database that is not ready yet.
Comm::ConstObjectRef<Lumadex::Cue> CueOrThrow(unsigned cue)
{
    // not_ready is the one exception that FailedGo turns into false, so a go that fails here can
    // be tried again, while the plain error below ends it.
    if (!Lumadex::Cue::parray)
        throw Comm::not_ready(L"Cue", cue);
    Comm::ConstObjectRef<Lumadex::Cue> found(Lumadex::Cue::parray->GetObject(cue, throw_off));
    if (!found)
        throw qor::runtime(L"cue cannot be read");
    return found;
}

Comm::ConstObjectRef<Lumadex::CueBody> BodyOrThrow(unsigned cue)
{
    if (!Lumadex::CueBody::parray)
        throw Comm::not_ready(L"CueBody", cue);
    Comm::ConstObjectRef<Lumadex::CueBody> found(Lumadex::CueBody::parray->GetObject(cue, throw_off));
    if (!found)
        throw qor::runtime(L"cue body cannot be read");
    return found;
}

// A command comes as its own kind of message; another kind under its code
// came from a broken sender and is dropped.
template <class Kind, class Handler>
bool Take(PlayMessage const& message, Handler handler)
{
    // The cast below is unchecked, so the type code has to agree first. A mismatch returns true,
    // which counts the message as handled.
    if (message.GetTypeCode_private() != Kind::TypeCode) {
        OS_LOG(PlayMessagesLogContext(), Os::Log::Warning,
               "PlayBackList::Process: command " << message.command << " came as type " << message.GetTypeCode_private()
                                                 << ", dropped");
        return true;
    }
    return handler(static_cast<Kind const&>(message));
}

} // namespace

namespace listreads {

Os::TimeMs ListNow()
{
    // Without a coordinator the time is a default one, so callers need no check of their own.
    return Boss::s_pBoss ? Boss::s_pBoss->m_now : Os::TimeMs();
}

Comm::ConstObjectRef<Lumadex::Cuelist> CuelistOf(std::int32_t number)
{
    // The item number is signed and has to be tested before the cast, which would turn -1 into a
    // huge index.
    if (number < 0 || !Lumadex::Cuelist::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Cuelist>(Lumadex::Cuelist::parray->GetObject(unsigned(number), throw_off));
}

// Unlike CueOrThrow this gives an empty reference for NoCue, for a missing array and for an
// unreadable cue alike; every caller has to test the result.
Comm::ConstObjectRef<Lumadex::Cue> CueOf(unsigned cue)
{
    if (cue == PlayBackList::NoCue || !Lumadex::Cue::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Cue>(Lumadex::Cue::parray->GetObject(cue, throw_off));
}

std::uint32_t NumberOf(Lumadex::Cue const& cue)
{
    // With the whole part in the high 16 bits a plain integer comparison orders cues by whole
    // number first and fraction second: whole 2 with fraction 500 gives 0x201F4, below whole 3
    // with fraction 0 at 0x30000.
    return std::uint32_t{cue.number.whole} << 16 | cue.number.fraction;
}

std::uint32_t TimeOf(Lumadex::Time const& time)
{
    // An invalid time counts as 0, so it never wins where the longer of two times is taken.
    return time.IsInvalid() ? 0 : time.data;
}

std::vector<unsigned> CuesOf(Lumadex::Cuelist const& list)
{
    std::vector<unsigned> cues;
    for (Lumadex::ShowItemId const& item : list.cues.m_list)
        cues.push_back(item.GetObjectId());
    return cues;
}

} // namespace listreads

PlayBackList::PlayBackList(cloud::HObject<pb::Playback> const& object) : PlayBack(object), m_object(object)
{
    TakeOptions(false);
}

PlayBackList::~PlayBackList()
{
    // The parameters it armed outlive it: none may report to it after.
    if (!Boss::s_pBoss)
        return;
    // Only parameters that still point at this playback are cleared; one that another playback has
    // armed since keeps its pointer.
    for (auto const& [key, device] : Boss::s_pBoss->m_devices)
        for (PlayParam& param : device->m_params)
            if (param.Config().m_markingPlayback == this)
                param.Config().m_markingPlayback = nullptr;
}

bool PlayBackList::TakeOptions(bool updating)
{
    // When the list cannot be read, every option member keeps the value it had.
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = CuelistOf(m_itemNumber);
    if (!list)
        return false;
    Lumadex::CuelistOptions const& options = list->options;
    m_chaseDirection = options.chaseDirection;
    m_chaseStepLength = options.chaseStepLength;
    m_chaseCrossfade = options.chaseCrossfade;
    m_chaseReferenceTime = options.chaseReferenceCueTime;
    // The loop count holds only with its flag set; otherwise it is 0, whatever the option says.
    m_chaseLoops = options.flags & FlagChaseEnds ? options.chaseLoops : 0;
    std::uint32_t const descriptorFlags = m_object.Get() ? m_object->Descriptor().flags : 0;
    // A flag is on when either the descriptor or the list's options set it. This has to come
    // before the rates, since FlagChase picks which rate is taken.
    m_flags = descriptorFlags | options.flags;
    std::int32_t const priority = options.priority + (m_object.Get() ? m_object->Descriptor().priority.data : 0);
    TakeOptionRates(updating,
                    {priority, static_cast<std::int32_t>(m_flags & FlagChase ? options.chaseRate : options.cuelistRate),
                     static_cast<std::int32_t>(options.cuelistEffect),
                     static_cast<std::int32_t>(options.cuelistEffectSize)},
                    m_object.Get());
    m_hasIntensity = list->kindUsageI >= 1;
    // What GoLook and _GoIntensityOnly fall back on while no cue is current.
    m_firstCueId = list->cues.m_list.empty() ? NoCue : list->cues.m_list.front().GetObjectId();
    m_loopingGoAction = options.loopingGoAction;
    TakeMasking(updating, options.maskingOptions);
    return true;
}

void PlayBackList::Update(cloud::HObject<pb::Playback> const& object)
{
    m_object = object;
    TakeOptions(true);
}

PartTimer* PlayBackList::NewPartTimer(Os::TimeMs start, unsigned cue, FadeType type, unsigned length)
{
    // Timers that bring values in follow the playback's rate, but release timers run at Unity, so
    // a release takes its stated time however fast the list runs. In a chase the release speeds up
    // as the crossfade gets smaller: a crossfade of 0x8000 gives 0x20000, twice the speed. A
    // crossfade of 0 cannot be divided by and takes the snap rate.
    std::int32_t rate = m_rate;
    if (type == FADE_RELEASE || type == FADE_MANUAL_RELEASE) {
        rate = Unity;
        if (m_flags & FlagChase)
            rate = m_chaseCrossfade == 0 ? ChaseSnapRate
                                         : static_cast<std::int32_t>(UDivUIRes16(0x10000, m_chaseCrossfade));
    }
    // The timer is handed out as a bare pointer; callers put it in a PartTimerKey to hold it while
    // they work with it.
    PartTimer* const timer = m_timers.Make();
    timer->Init(start, rate, cue, type, length);
    return timer;
}

void PlayBackList::RefreshFeedback()
{
    // The base goes first, and the bits below are only added to what it has set.
    PlayBack::RefreshFeedback();
    constexpr std::uint32_t FeedbackAutomatic = 0x1;
    constexpr std::uint32_t FeedbackFaderUp = 0x100;
    if (m_pAutomaticCueTimer)
        m_feedbackFlags |= FeedbackAutomatic;
    if (m_hasIntensity && !IsFaderAtZero())
        m_feedbackFlags |= FeedbackFaderUp;
}

bool PlayBackList::Process(PlayMessage const& message)
{
    switch (message.command) {
    case Go:
        return Take<GoCue_PlayMessage>(message, [this](auto const& go) { return GoCom(go); });
    case JumpGo:
        return Take<GoCue_PlayMessage>(message, [this](auto const& go) { return JumpGoCom(go); });
    case LiveUpdate:
        return Take<AddLook_PlayMessage>(message, [this](auto const& update) { return UpdateLookCom(update); });
    case ItemUpdate:
        // Nothing is read from the message, so its type needs no check.
        DoItemUpdate();
        return true;
    case ChaseXfade:
        return Take<Rate_PlayMessage>(message, [this](auto const& rate) { return ChaseXfadeCom(rate); });
    default:
        return PlayBack::Process(message);
    }
}

// Decides whether a go may act. One from a console always may. Another one, such as those _SyncCue
// sends without GoFromConsole, acts only while a cue is playing, the playback is not paused and
// the wanted cue has a higher number: at cue 3, a go to 3 or 2 is dropped and one to 4 passes. If
// either cue cannot be read, the number test is left out.
bool PlayBackList::CheckFromConsole(GoCue_PlayMessage const& message) const
{
    if (message.flags & GoFromConsole)
        return true;
    if (m_cueId == NoCue)
        return false;
    Comm::ConstObjectRef<Lumadex::Cue> const wanted = CueOf(message.cueId);
    Comm::ConstObjectRef<Lumadex::Cue> const current = CueOf(m_cueId);
    if (wanted && current && NumberOf(*wanted) <= NumberOf(*current))
        return false;
    return !(m_status & StatusPaused);
}

void PlayBackList::Resume(Os::TimeMs time)
{
    // Only a paused playback: resuming gives every timer the playback's
    // rate, release timers too.
    if (!(m_status & StatusPaused))
        return;
    // The resume takes the go's own time stamp, so the old timers run on from the moment the go
    // was given and not from when it is handled.
    Timed_PlayMessage resume(m_guid);
    resume.xtime = time;
    ResumeCom(resume);
}

void PlayBackList::Manualise(PartTimer& in, PartTimer& out, Os::TimeMs time, bool invert)
{
    // Rate 0 stops the clock from moving the timers; their position is left to the manual
    // increments. The master rate goes to Unity so that no earlier scaling stays on them.
    for (PartTimer* timer : {&in, &out}) {
        timer->ChangeRate(time, 0);
        timer->ChangeMasterRate(time, Unity);
        timer->CheckExtendLength(PartTimer::ManualLength);
    }
    in.m_fadeType = FADE_MANUAL;
    out.m_fadeType = FADE_MANUAL_RELEASE;
    // The fader is put to full at once, reusing the current fader sequence so that the numbering
    // does not move on.
    Fader_PlayMessage full(m_guid);
    full.value = 0x10000;
    full.time = 0;
    full.sequence_number = m_faderSequence;
    FaderCom(full);
    m_invertManual = invert;
}

bool PlayBackList::GoCom(GoCue_PlayMessage const& message)
{
    // A fresh playback takes its first go whatever the number. After that an old or repeated go is
    // dropped, and true is returned because nothing is left to do with it.
    if (!m_fresh && !IsNewer(message.sequence_number))
        return true;
    if (!CheckFromConsole(message))
        return true;
    // This has to come before the new timers are made: resuming would give the new release timer
    // the playback's rate instead of the one NewPartTimer chose.
    Resume(message.xtime);
    // A go in a chase leaves every loop; in an ordinary list the loops are narrowed down to the
    // cue being entered. The test that follows therefore sees what is left of them.
    if (!m_loops.empty()) {
        if (m_flags & FlagChase)
            _ClearAllLinkLoops();
        else
            _ScopeLinkLoops(message.cueId);
    }
    if (m_loops.empty()) {
        _ClearAutomaticTimer();
    } else {
        // A console's go to an automatic cue inside a loop does what the
        // list's looping go action says; a go to a cue outside every loop
        // leaves the loop's trigger armed.
        Comm::ConstObjectRef<Lumadex::Cue> const wanted = CueOf(message.cueId);
        std::uint32_t const trigger = wanted ? std::uint32_t(wanted->trigger.type) : 0;
        LoopData loop;
        bool result = true;
        // LoopingGo returns true when it has dealt with the go itself, and its result is then the
        // answer. Otherwise the go carries on below with the trigger still armed.
        if (!(message.flags & GoFromConsole) || (trigger != TriggerWait && trigger != TriggerFollow))
            _ClearAutomaticTimer();
        else if (_FindLoopData(message.cueId, loop) && LoopingGo(message, loop, result))
            return result;
    }
    std::uint32_t const release = _GetReleaseTime();
    // The keys hold both timers until the go has returned, also when it leaves by an exception.
    PartTimerKey const in(NewPartTimer(message.xtime, message.cueId, FADE_IN, 0));
    PartTimerKey const out(NewPartTimer(message.xtime, message.prevCueId, FADE_RELEASE, 0));
    if (message.flags & GoManual) {
        Manualise(*in.get(), *out.get(), message.xtime, message.flags & GoInvertManual);
        return _DoGo(message.xtime, message.sequence_number, message.cueId, message.flags & GoPrepareNext, false, true,
                     in.get(), out.get(), true, ManualTime, ManualTime);
    }
    bool const explicitTimes = message.flags & GoExplicit;
    out->CheckExtendLength(release);
    // The sender believed another cue to be current. If it went from cue 1 to 2 while this
    // playback stands at 3, playing only what cue 2 changes would leave values of cue 3 behind, so
    // the whole state is entered by a jump.
    if (message.prevCueId != m_cueId)
        return _DoJumpGo(message.xtime, message.sequence_number, message.cueId, explicitTimes, message.fade, release,
                         false, message.flags & GoPrepareNext, false, true, in.get(), out.get());
    return _DoGo(message.xtime, message.sequence_number, message.cueId, message.flags & GoPrepareNext, false, true,
                 in.get(), out.get(), explicitTimes, message.fade, release);
}

// Differs from GoCom in that it ends in _DoJumpGo whatever cue the sender came from, and in that
// the automatic timer is cleared even inside a loop.
bool PlayBackList::JumpGoCom(GoCue_PlayMessage const& message)
{
    if (!m_fresh && !IsNewer(message.sequence_number))
        return true;
    if (!CheckFromConsole(message))
        return true;
    Resume(message.xtime);
    PartTimerKey const in(NewPartTimer(message.xtime, message.cueId, FADE_IN, 0));
    PartTimerKey const out(NewPartTimer(message.xtime, message.prevCueId, FADE_RELEASE, 0));
    // The defaults fit the manual form, in which both times are ManualTime and count as explicit;
    // the two timed forms below replace them.
    bool explicitTimes = true;
    unsigned inTime = ManualTime;
    unsigned outTime = ManualTime;
    if (message.flags & GoManual) {
        Manualise(*in.get(), *out.get(), message.xtime, message.flags & GoInvertManual);
    } else if (message.flags & GoExplicit) {
        // The look playback shortens a late fade; shortened here as well,
        // it would be shortened twice.
        out->CheckExtendLength(message.fade);
        outTime = message.fade;
        inTime = message.fade;
    } else {
        // Without explicit times the cue's or its state's own timing decides the fade in, and only
        // the release time is worked out here.
        explicitTimes = false;
        outTime = _GetReleaseTime();
        out->CheckExtendLength(outTime);
        inTime = message.fade;
    }
    if (!m_loops.empty()) {
        if (m_flags & FlagChase)
            _ClearAllLinkLoops();
        else
            _ScopeLinkLoops(message.cueId);
    }
    _ClearAutomaticTimer();
    return _DoJumpGo(message.xtime, message.sequence_number, message.cueId, explicitTimes, inTime, outTime,
                     message.flags & GoJumpStatus, message.flags & GoPrepareNext, false, true, in.get(), out.get());
}

// Call it only from a catch block, since it picks up the exception in flight. Rethrowing sorts it
// by type: a database that is not ready gives false, which lets an automatic trigger be retried,
// and anything else is logged and gives true, so that it is not repeated.
bool PlayBackList::FailedGo(char const* what, unsigned cue)
{
    std::exception_ptr const thrown = std::current_exception();
    try {
        std::rethrow_exception(thrown);
    } catch (Comm::not_ready const&) {
        return false;
    } catch (...) {
    }
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << what << " of cuelist " << m_itemNumber << " to cue " << cue << " failed: ";
    xtti::append_exception(text, thrown);
    OS_LOG_TEXT(PlaybackEngineLogContext(), Os::Log::Error, text);
    return true;
}

// Steps to a cue by playing only its own look over what is already running, so tracked values of
// earlier cues stay. Null timers are replaced by new ones. Returns false only when the go may be
// tried again.
bool PlayBackList::_DoGo(Os::TimeMs time, circ sequence, unsigned cue, bool prepareNext, bool sync, bool assert,
                         PartTimer* in, PartTimer* out, bool explicitTimes, unsigned inTime, unsigned outTime)
{
    try {
        // The body is fetched before any member changes, so a body that is not ready leaves the
        // playback at its old cue. A link has no look to play and skips the fetch.
        Comm::ConstObjectRef<Lumadex::Cue> const link = CueOf(cue);
        bool const isLink = link && link->type == Lumadex::CueType_LINK;
        Comm::ConstObjectRef<Lumadex::CueBody> const body =
            isLink ? Comm::ConstObjectRef<Lumadex::CueBody>() : BodyOrThrow(cue);
        m_fresh = false;
        m_status &= ~StatusHeld;
        m_sequence = sequence;
        // This must precede the change of m_cueId, which the message carries as the cue being
        // left. It also moves m_sequence one further than the value just stored.
        if (sync)
            _SyncCue(0, cue, Go, SyncFadeMs, false, false);
        m_prevCueId = m_cueId;
        m_cueId = cue;
        m_currentCue = static_cast<std::int16_t>(cue);
        m_nextCue = -1;
        if (isLink)
            return _TriggerLinkCue(time, cue);
        Comm::ConstObjectRef<Lumadex::Cue> const read = CueOrThrow(cue);
        // The keys hold the caller's timers or the ones made here. The release timer carries
        // m_prevCueId, which by now is the cue just left.
        PartTimerKey const inTimer(in ? in : NewPartTimer(time, cue, FADE_IN, 0));
        PartTimerKey const outTimer(out ? out : NewPartTimer(time, m_prevCueId, FADE_RELEASE, outTime));
        in = inTimer.get();
        out = outTimer.get();
        std::uint32_t const totalIn = TimeOf(read->timing.totalTimeIn);
        std::uint32_t const totalOut = TimeOf(read->timing.totalTimeOut);
        if (explicitTimes) {
            in->CheckExtendLength(inTime);
            out->CheckExtendLength(outTime);
            if (inTime != ManualTime) {
                in->ChangeMasterRate(time, Unity);
                out->ChangeMasterRate(time, Unity);
            }
        } else {
            // GoLook below gets this one timer for both rising and falling values, so it has to
            // cover the longer of the two: 3000 in and 5000 out make it 5000.
            in->CheckExtendLength(std::max(totalIn, totalOut));
        }
        // What already plays is asserted before the new look is laid over it.
        if (assert)
            _DoAssert(*in, inTime, explicitTimes);
        Lumadex::ResLook look;
        ResolveWithMasking(look, body->look.progPack);
        if (m_flags & FlagCueOnly) {
            // In cue-only mode nothing tracks from earlier cues, so the look is followed by an
            // internal release on the out timer. The other branch has no such release, which is
            // what keeps tracked values up.
            GoLook(look, time, in, in, out, cue, explicitTimes, inTime, false, false);
            if (explicitTimes) {
                _DoInternalRelease(*out, outTime, in, in);
            } else {
                out->CheckExtendLength(totalOut);
                in->CheckExtendLength(totalOut);
                _DoInternalRelease(*out, totalOut, in, in);
            }
        } else {
            // Only here may the look count as coming after a mark, and only when the cue's mark
            // type is not MarkNone.
            GoLook(look, time, in, in, out, cue, explicitTimes, inTime, false,
                   std::uint32_t(read->mark.type) != MarkNone);
        }
        // Marks of the previous step must not outlive it: either they are cleared here or the
        // preparation of the next cue deals with them.
        if (!prepareNext)
            ClearMarkData();
        else if (m_flags & FlagChase)
            _PrepareNextChaseStep(time, *in, *in, out);
        else
            _PrepareNextCue(time, in, in, false);
        return true;
    } catch (...) {
        return FailedGo("Go", cue);
    }
}

// Enters a cue from anywhere by playing its whole tracked state, one look for each contributing
// cue, and then releasing the rest. In cue-only mode the cue's own look is all there is to play.
bool PlayBackList::_DoJumpGo(Os::TimeMs time, circ sequence, unsigned cue, bool explicitTimes, unsigned inTime,
                             unsigned outTime, bool jumpStatus, bool prepareNext, bool sync, bool assert, PartTimer* in,
                             PartTimer* out)
{
    try {
        Comm::ConstObjectRef<Lumadex::Cue> const link = CueOf(cue);
        // A link has no state of its own; it becomes the current cue just long enough to be
        // followed.
        if (link && link->type == Lumadex::CueType_LINK) {
            m_fresh = false;
            m_sequence = sequence;
            if (sync)
                _SyncCue(0, cue, JumpGo, inTime, explicitTimes, false);
            m_nextCue = -1;
            m_cueId = cue;
            m_currentCue = static_cast<std::int16_t>(cue);
            return _TriggerLinkCue(time, cue);
        }
        bool const cueOnly = m_flags & FlagCueOnly;
        Lumadex::CueStateRef state;
        // The state is fetched before any member changes, so a failure here leaves the old cue
        // current and the sequence untouched.
        if (!cueOnly) {
            state = Lumadex::CueState::GetState(cue, true);
            if (!state)
                throw qor::runtime(L"tracked state cannot be had");
        }
        m_fresh = false;
        m_sequence = sequence;
        // As in _DoGo, the message has to go out while m_cueId is still the cue being left.
        if (sync)
            _SyncCue(0, cue, JumpGo, inTime, explicitTimes, false);
        // Kept because m_cueId is overwritten before the release timer, which carries the cue
        // left, is made.
        std::uint32_t const entered = m_cueId;
        m_nextCue = -1;
        m_cueId = cue;
        m_currentCue = static_cast<std::int16_t>(cue);
        Comm::ConstObjectRef<Lumadex::Cue> const read = CueOrThrow(cue);
        PartTimerKey const inTimer(in ? in : NewPartTimer(time, cue, FADE_JUMP, inTime));
        PartTimerKey const outTimer(out ? out : NewPartTimer(time, entered, FADE_RELEASE, outTime));
        in = inTimer.get();
        out = outTimer.get();
        std::uint32_t const totalIn = TimeOf(read->timing.totalTimeIn);
        std::uint32_t const totalOut = TimeOf(read->timing.totalTimeOut);
        if (explicitTimes) {
            in->CheckExtendLength(inTime);
            out->CheckExtendLength(outTime);
        } else if (cueOnly) {
            in->CheckExtendLength(std::max(totalIn, totalOut));
            out->CheckExtendLength(outTime);
        } else {
            // The tracked state may hold parts with longer fades than the cue itself, so its
            // longest time sets the length.
            in->CheckExtendLength(state->longestTime);
            out->CheckExtendLength(state->releaseFade);
        }
        m_status = jumpStatus ? m_status | StatusHeld : m_status & ~StatusHeld;
        // The timer's length is used rather than inTime, since the lines above may have lengthened
        // it to the cue's or the state's own time.
        if (assert)
            _DoAssert(*in, in->m_length, explicitTimes);
        if (cueOnly) {
            Comm::ConstObjectRef<Lumadex::CueBody> const body = BodyOrThrow(cue);
            Lumadex::ResLook look;
            ResolveWithMasking(look, body->look.progPack);
            GoLook(look, time, in, in, out, m_cueId, explicitTimes, inTime, false, false);
        } else {
            // Each part is played under the number of the cue it comes from, and all of them share
            // the same timers.
            for (Lumadex::CueStateEntry const& part : state->entries) {
                Lumadex::ResLook look;
                ResolveWithMasking(look, part.look);
                GoLook(look, time, in, in, out, part.cueId, explicitTimes, inTime, false, false);
            }
        }
        // The release comes last, when every look of the state has been played.
        if (explicitTimes) {
            _DoInternalRelease(*out, out->m_length, in, in);
        } else {
            out->CheckExtendLength(totalOut);
            in->CheckExtendLength(totalOut);
            _DoInternalRelease(*out, totalOut, in, in);
        }
        if (!prepareNext)
            ClearMarkData();
        else if (m_flags & FlagChase)
            _PrepareNextChaseStep(time, *in, *in, nullptr);
        else
            _PrepareNextCue(time, in, in, false);
        m_status = jumpStatus ? m_status | StatusHeld : m_status & ~StatusHeld;
        return true;
    } catch (...) {
        return FailedGo("Jump", cue);
    }
}

// Tells the other stations about a go this playback starts by itself. A sequence of 0 keeps the
// playback's own count: at 7 the message leaves with 8, and m_sequence is 8 as well. A failed send
// is only logged, and the local go carries on.
void PlayBackList::_SyncCue(circ sequence, unsigned cue, unsigned command, unsigned fade, bool explicitTimes,
                            bool makeCurrent)
{
    if (sequence != 0)
        m_sequence = sequence;
    GoCue_PlayMessage go(m_guid);
    go.command = command;
    m_sequence = circ(std::uint32_t(m_sequence) + 1);
    go.sequence_number = m_sequence;
    // Read before makeCurrent moves m_cueId on, so it names the cue being left.
    go.prevCueId = m_cueId;
    go.cueId = cue;
    go.fade = fade;
    go.flags = GoPrepareNext | (explicitTimes ? GoExplicit : 0);
    if (!go.Tx(true))
        OS_LOG(PlayMessagesLogContext(), Os::Log::Warning,
               "PlayBackList: the sync go of cuelist " << m_itemNumber << " to cue " << cue << " did not leave");
    // Used for links, which are followed without passing through the lines of _DoGo that set the
    // current cue.
    if (makeCurrent) {
        m_currentCue = static_cast<std::int16_t>(cue);
        m_prevCueId = m_cueId;
        m_cueId = cue;
    }
}

bool PlayBackList::SyncResponseCom(SyncResponse_PlayMessage const& message)
{
    // Two zeros are let through as well: when no go has been numbered on either side, the answer
    // is not newer but still has to be taken.
    if (!IsNewer(message.sequence_number) && !(message.sequence_number == 0 && m_sequence == 0))
        return true;
    m_sequence = message.sequence_number;
    m_prevCueId = m_cueId;
    m_cueId = message.currentCueId;
    Os::TimeMs const now = ListNow();
    // With explicit times of 0 the playback goes straight to the reported cue, and sync is off so
    // that the answer does not set off another message.
    if (!message.isManual)
        return _DoJumpGo(now, m_sequence, message.currentCueId, true, 0, 0, false, true, false, true, nullptr, nullptr);
    PartTimerKey const in(NewPartTimer(now, message.currentCueId, FADE_MANUAL, PartTimer::ManualLength));
    in->ChangeRate(now, 0);
    in->ChangeMasterRate(now, Unity);
    unsigned outTime = _GetReleaseTime();
    PartTimer* out = nullptr;
    // In cue-only mode the release is moved by hand together with the fade in. Otherwise out stays
    // null and _DoJumpGo makes a timed release timer.
    if (m_flags & FlagCueOnly) {
        out = NewPartTimer(now, m_prevCueId, FADE_MANUAL_RELEASE, PartTimer::ManualLength);
        out->ChangeRate(now, 0);
        out->ChangeMasterRate(now, Unity);
        outTime = ManualTime;
    }
    PartTimerKey const outKey(out);
    bool const done = _DoJumpGo(now, m_sequence, message.currentCueId, true, ManualTime, outTime, false, true, false,
                                true, in.get(), out);
    // The inversion is off while the fader's position is applied as a single delta, and is set
    // afterwards for the deltas to come. With an inverted fader at 16384 the delta is 65536 -
    // 16384 = 49152.
    m_invertManual = false;
    Manual_PlayMessage delta(m_guid);
    std::uint32_t const fader = message.fader;
    delta.manual_delta = static_cast<std::int32_t>(message.invertDeltas ? 65536 - fader : fader);
    IncrementManualCom(delta);
    m_invertManual = message.invertDeltas;
    return done;
}

void PlayBackList::RefreshTimers(Os::TimeMs now)
{
    // The base moves the timers first, so an expiry is seen in the frame in which it happens.
    // While the playback is paused an expired timer waits.
    PlayBack::RefreshTimers(now);
    if (m_pAutomaticCueTimer && m_pAutomaticCueTimer->m_position >= std::int32_t(m_pAutomaticCueTimer->m_length) &&
        !(m_status & StatusPaused))
        _OnAutomaticCueTimerExpiry(now);
}

void PlayBackList::_OnAutomaticCueTimerExpiry(Os::TimeMs now)
{
    PartTimer* const timer = m_pAutomaticCueTimer;
    std::uint32_t overrun = 0;
    // Works out how late the expiry is noticed, so that the next cue can start back in time and a
    // sequence of timed cues does not drift. At Unity, a length of 1000 and a position of 1250
    // give 250. The remainder limits the correction to less than one length: a position of 3250
    // gives 250 too. Zero rates or lengths are excluded because they are divided by.
    if (timer->m_rate && timer->m_masterRate && timer->m_length) {
        std::uint32_t const past = std::uint32_t(timer->m_position) - timer->m_length;
        std::uint32_t const real =
            UDivUIRes16(UDivUIRes16(past, std::uint32_t(timer->m_masterRate)), std::uint32_t(timer->m_rate));
        overrun = real % timer->m_length;
    }
    // Cleared before the trigger runs, so that a timer the next cue sets up can be told apart from
    // this one at the end.
    m_pAutomaticCueTimer = nullptr;
    bool const armed = m_automaticArmed;
    // An armed timer ends the list instead of starting a cue: what plays is released over the
    // release time.
    if (armed && (m_flags & FlagReleaseAtEnd)) {
        std::uint32_t const release = _GetReleaseTime();
        {
            PartTimerKey const out(NewPartTimer(now, timer->m_itemId, FADE_RELEASE, release));
            _DoExplicitRelease(*out.get(), release);
        }
        m_automaticArmed = false;
        if (m_flags & FlagResetOnRelease) {
            m_prevCueId = m_cueId;
            m_cueId = NoCue;
            if (m_object.Get())
                m_object->ResetOnRelease();
        }
    } else if (!_TriggerAutomaticCue(Os::TimeMs(now - overrun), timer->m_itemId, nullptr, nullptr)) {
        // A trigger that reports failure puts the timer back with its use intact, and as it is
        // still expired the next refresh tries again. After MaxTriggerRetries failures it is given
        // up.
        if (++m_triggerRetries < MaxTriggerRetries) {
            m_pAutomaticCueTimer = timer;
            return;
        }
        OS_LOG(PlaybackEngineLogContext(), Os::Log::Warning,
               "PlayBackList: the trigger of cue " << timer->m_itemId << " of cuelist " << m_itemNumber
                                                   << " kept failing and is dropped");
    }
    m_triggerRetries = 0;
    // A trigger that made a new automatic timer replaced this one already.
    if (m_pAutomaticCueTimer != timer)
        timer->Release();
}

bool PlayBackList::_TriggerAutomaticCue(Os::TimeMs time, unsigned cue, PartTimer* in, PartTimer* out)
{
    if (m_stopAtNext) {
        // A "Stop at next" go swallows the trigger.
        _ClearAutomaticTimer();
        return true;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(cue);
    // False makes the expiry try the cue again.
    if (!read)
        return false;
    // A link does not pass through _DoGo, so the message is sent and the link made current here
    // before it is followed.
    if (read->type == Lumadex::CueType_LINK) {
        _SyncCue(0, cue, Go, SyncFadeMs, false, true);
        return _TriggerLinkCue(time, cue);
    }
    return _TriggerNonLinkCue(time, m_sequence, cue, in, out);
}

// Chooses between a step and a jump. A step is enough only when the current cue stands directly
// before the triggered one: in the list 10, 11, 12 a trigger of 11 is a step from 10 and a jump
// from 12. The first cue counts as following when nothing plays, and a cue outside the list as
// following the last one.
bool PlayBackList::_TriggerNonLinkCue(Os::TimeMs time, circ sequence, unsigned cue, PartTimer* in, PartTimer* out)
{
    std::vector<unsigned> const cues = OwnListCues();
    bool follows = cues.empty() && m_cueId == NoCue;
    if (!cues.empty()) {
        auto const at = std::find(cues.begin(), cues.end(), cue);
        if (at == cues.begin())
            follows = m_cueId == NoCue;
        else
            follows = (at == cues.end() ? cues.back() : *std::prev(at)) == m_cueId;
    }
    std::uint32_t const release = _GetReleaseTime();
    PartTimerKey const r(NewPartTimer(time, cue, FADE_RELEASE, release));
    // A chase's own steps do not assert again what already plays.
    bool const assert = !(m_flags & FlagChase);
    if (follows || (m_flags & FlagAlwaysGo))
        return _DoGo(time, sequence, cue, true, true, assert, in, out, false, 2000, release);
    return _DoJumpGo(time, sequence, cue, false, 0, release, false, true, true, assert, in, r.get());
}

// The cues of the list this playback was made for. GetCurrentListCueMap instead gives those of the
// list the current cue belongs to, which need not be the same one.
std::vector<unsigned> PlayBackList::OwnListCues() const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = CuelistOf(m_itemNumber);
    return list ? CuesOf(*list) : std::vector<unsigned>();
}

std::vector<unsigned> PlayBackList::GetCurrentListCueMap() const
{
    Comm::ConstObjectRef<Lumadex::Cue> const current = CueOf(m_cueId);
    if (!current)
        return {};
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = CuelistOf(std::int32_t(current->cuelistId.id));
    return list ? CuesOf(*list) : std::vector<unsigned>();
}

// Marks the cue that comes next and, unless noTimers is set, arms the timer that will start it.
// Any earlier marks are dropped first.
void PlayBackList::_PrepareNextCue(Os::TimeMs time, PartTimer* in, PartTimer* out, bool noTimers)
{
    ClearMarkData();
    std::vector<unsigned> const cues = GetCurrentListCueMap();
    // A current cue that is not in the list is treated like the last one, so the code below ends
    // or wraps the list.
    auto at = std::find(cues.begin(), cues.end(), m_cueId);
    if (at != cues.end())
        ++at;
    bool marks = true;
    if (at == cues.end()) {
        if ((m_flags & FlagReleaseAtEnd) && !noTimers) {
            // The end of the list is timed by the longer of the two fades, so the release starts
            // when both are over. The timer is shared with the fade, hence the added use, which
            // the expiry gives back.
            PartTimer* const chosen = out && in && out->m_length >= in->m_length ? out : in ? in : out;
            _ClearAutomaticTimer();
            if (chosen) {
                chosen->AddUse();
                m_pAutomaticCueTimer = chosen;
                m_automaticArmed = true;
            }
            return;
        }
        // Wrapping starts over at the first cue, and FlagNoMarkOnWrap keeps that cue from being
        // marked.
        at = cues.begin();
        marks = !(m_flags & FlagNoMarkOnWrap);
    }
    // Zero-count loop links are passed over without wrapping.
    Comm::ConstObjectRef<Lumadex::Cue> next;
    for (; at != cues.end(); ++at) {
        next = CueOf(*at);
        if (!next || !(next->type == Lumadex::CueType_LINK &&
                       next->linkDuration.type == Lumadex::LinkLoopDurationType_LoopCount &&
                       next->linkDuration.data.Value() == 0))
            break;
    }
    if (at == cues.end() || !next)
        return;
    if (next->type == Lumadex::CueType_LOOK && next->mark.type != Lumadex::MarkType_None && marks)
        SetupMarkDataOnCue(m_cueId, *at);
    else if (next->type == Lumadex::CueType_LINK)
        PrepareMarkBeyondLink(*next);
    if (noTimers)
        return;
    // A wait counts from the go, a follow from the end of the longer fade: a follow of 500 after a
    // fade of 3000 expires at 3500. With another trigger no timer is set and the list stands until
    // a go.
    std::uint32_t const trigger = next->trigger.type;
    std::uint32_t const wait = next->trigger.data.Value();
    if (trigger == TriggerWait) {
        _SetupAutomaticCueTimer(time, *at, wait);
        m_automaticArmed = false;
    } else if (trigger == TriggerFollow) {
        std::uint32_t const longer = std::max(in ? in->m_length : 0u, out ? out->m_length : 0u);
        _SetupAutomaticCueTimer(time, *at, wait + longer);
        m_automaticArmed = false;
    }
}

// Marks the cue a link leads to, but only if the link is going to be followed once more.
void PlayBackList::PrepareMarkBeyondLink(Lumadex::Cue const& link)
{
    unsigned const destination = link.destination.id;
    Comm::ConstObjectRef<Lumadex::Cue> const target = CueOf(destination);
    if (!target || target->mark.type == Lumadex::MarkType_None)
        return;
    LoopData loop;
    // No loop is recorded for the destination yet, so the link still lies ahead as a first pass
    // and its target can be marked.
    if (!_FindLoopData(destination, loop)) {
        SetupMarkDataOnCue(m_cueId, destination);
        return;
    }
    if (loop.m_breakOut)
        return;
    // A counted loop goes back while passes remain: with a count of 3, 2 passes still mark and 3
    // do not. A timed loop goes back until its end time has passed, and one of another type always
    // does.
    bool goesBack = true;
    if (loop.m_type == Lumadex::LinkLoopDurationType_LoopCount)
        goesBack = loop.m_passes < loop.m_count;
    else if (loop.m_type == Lumadex::LinkLoopDurationType_WaitTime)
        goesBack = !(loop.m_endTime < pb::EngineLocalMs());
    if (goesBack)
        SetupMarkDataOnCue(m_cueId, destination);
}

unsigned PlayBackList::GetNextCueId(unsigned cue) const
{
    std::vector<unsigned> const cues = GetCurrentListCueMap();
    if (cues.empty())
        return NoCue;
    // After the last cue, or for a cue that is not in the list, the search starts at the first
    // one.
    auto at = std::find(cues.begin(), cues.end(), cue);
    at = at == cues.end() || std::next(at) == cues.end() ? cues.begin() : std::next(at);
    // Links can lead round in a circle, so the number of steps is bounded by the size of the list.
    for (std::size_t step = 0; step <= cues.size(); ++step) {
        Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(*at);
        if (!read || *at == cue)
            return NoCue;
        if (read->type != Lumadex::CueType_LINK)
            return *at;
        at = std::find(cues.begin(), cues.end(), unsigned(read->destination.id));
        if (at == cues.end() || ++at == cues.end())
            return NoCue;
    }
    return NoCue;
}

// Looks in the list's options, then in the show's shared preferences, then takes 2000 ms. In the
// first two 0xFFFFFFFF means not set, while 0 is a valid release without a fade.
unsigned PlayBackList::_GetReleaseTime() const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = CuelistOf(m_itemNumber);
    if (list && list->options.releaseTime != 0xFFFFFFFF)
        return list->options.releaseTime;
    try {
        Comm::ArrayRef const show = Lumadex::GetArray();
        Comm::ConstObjectRef<Lumadex::SharedPreferences> const preferences(
            show ? show->GetObject(Lumadex::SharedPreferences::ObjectId, throw_off) : Comm::ObjectRef<Comm::Object>());
        if (preferences && preferences->cuelistOptions.releaseTime != 0xFFFFFFFF)
            return preferences->cuelistOptions.releaseTime;
    } catch (...) {
        // No show: the built-in time.
    }
    return DefaultReleaseMs;
}

bool PlayBackList::ChangeAllRateCom(Rate_PlayMessage const& message)
{
    // An older number does not move the sequence back, but the rate itself is still handed to the
    // base.
    if (IsNewer(message.sequence_number))
        m_sequence = message.sequence_number;
    return PlayBack::ChangeAllRateCom(message);
}

bool PlayBackList::PauseCom(Timed_PlayMessage const& message)
{
    if (!IsNewer(message.sequence_number))
        return true;
    m_sequence = message.sequence_number;
    // Such a chase is released when stopped instead of being held, in the same way as by
    // ReleaseCom.
    if ((m_flags & FlagChase) && (m_flags & FlagChaseReleasesOnStop)) {
        std::uint32_t const fade = LateFade(ListNow(), message.xtime, message.fade);
        PartTimerKey const timer(NewPartTimer(message.xtime, m_cueId, FADE_RELEASE, fade));
        _DoRelease(message.xtime, timer.get(), fade, message.flags & 0x2, message.flags & 0x4);
        return true;
    }
    return PlayBack::PauseCom(message);
}

bool PlayBackList::ReleaseCom(Timed_PlayMessage const& message)
{
    // Unlike a pause, a release is also accepted by a fresh playback whatever its number.
    if (!m_fresh && !IsNewer(message.sequence_number))
        return true;
    m_sequence = message.sequence_number;
    std::uint32_t const fade = LateFade(ListNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, m_cueId, FADE_RELEASE, fade));
    // Flag 0x2 also clears the link loops, and 0x4 drops the cue states kept for the list.
    _DoRelease(message.xtime, timer.get(), fade, message.flags & 0x2, message.flags & 0x4);
    return true;
}

void PlayBackList::_DoRelease(Os::TimeMs, PartTimer* timer, unsigned fade, bool clearLoops, bool cleanStates)
{
    // Marks and the automatic timer go first, so that nothing can start a further cue once the
    // list is released.
    ClearMarkData();
    _ClearAutomaticTimer();
    if (clearLoops)
        _ClearAllLinkLoops();
    m_automaticArmed = false;
    m_status &= ~StatusHeld;
    m_fresh = false;
    // This needs the current cue and so has to run before m_cueId is cleared below.
    if (cleanStates && m_cueId != NoCue)
        Lumadex::CueState::CleanList(m_cueId);
    // With no cue current there is nothing to release, and m_prevCueId keeps its value.
    if (m_cueId != NoCue && timer) {
        _DoExplicitRelease(*timer, fade);
        m_prevCueId = m_cueId;
        m_cueId = NoCue;
    }
}

bool PlayBackList::ReleaseManualCom(Manual_PlayMessage const& message)
{
    // The release timer stands still at rate 0 and waits for manual increments. The cue stays
    // current, since the hand may still move back.
    PartTimerKey const timer(NewPartTimer(message.xtime, m_cueId, FADE_MANUAL_RELEASE, PartTimer::ManualLength));
    timer->ChangeRate(message.xtime, 0);
    _DoExplicitRelease(*timer.get(), 0xFFFF);
    m_invertManual = true;
    return true;
}

bool PlayBackList::AssertCom(Timed_PlayMessage const& message)
{
    std::uint32_t const fade = LateFade(ListNow(), message.xtime, message.fade);
    PartTimerKey const timer(NewPartTimer(message.xtime, m_cueId, FADE_ASSERT, 0));
    _DoAssert(*timer.get(), fade, true);
    // Only the marks are set anew; with noTimers on, a running automatic timer is not disturbed.
    _PrepareNextCue(message.xtime, timer.get(), timer.get(), true);
    return true;
}

bool PlayBackList::StandbyCueCom(GoCue_PlayMessage const& message)
{
    // Only a list with FlagHtp shows intensity before its first go; for others the message counts
    // as handled.
    if (!(m_flags & FlagHtp))
        return true;
    m_activated = true;
    m_standbyCueId = message.cueId;
    return _GoIntensityOnly(message.xtime, 0);
}

bool PlayBackList::ActivateCom(Timed_PlayMessage const& message)
{
    if (!(m_flags & FlagHtp))
        return true;
    m_activated = true;
    m_standbyCueId = message.data;
    return _GoIntensityOnly(message.xtime, message.fade);
}

bool PlayBackList::DeactivateCom(Timed_PlayMessage const& message, unsigned)
{
    m_activated = false;
    m_standbyCueId = NoCue;
    // While a cue is playing, the activation is merely forgotten and the look stays; only an idle
    // playback lets the base take its values down.
    if (m_cueId == NoCue)
        return PlayBack::DeactivateCom(message, NoItem);
    return true;
}

bool PlayBackList::_GoIntensityOnly(Os::TimeMs time, unsigned fade)
{
    unsigned const cue = m_standbyCueId != NoCue ? m_standbyCueId : m_firstCueId;
    if (cue == NoCue)
        return false;
    // With no cue current, what an earlier activation left is released before the new cue's
    // intensities come up.
    if (m_cueId == NoCue) {
        PartTimerKey const release(NewPartTimer(time, cue, FADE_RELEASE, fade));
        _DoExplicitRelease(*release.get(), fade);
    }
    PartTimerKey const update(NewPartTimer(time, cue, FADE_UPDATE, fade));
    // One update timer serves rising, falling and released values, and every fade takes the given
    // time.
    return GoLook(time, update.get(), update.get(), update.get(), cue, true, fade, true, false);
}

bool PlayBackList::GoLook(Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release, unsigned cue, bool timed,
                          unsigned fade, bool intensityOnly, bool afterMark)
{
    // NoCue asks for the current cue, or for the first one when nothing plays.
    if (cue == NoCue)
        cue = m_cueId != NoCue ? m_cueId : m_firstCueId;
    if (cue == NoCue || !Lumadex::CueBody::parray)
        return false;
    Comm::ConstObjectRef<Lumadex::CueBody> const body(Lumadex::CueBody::parray->GetObject(cue, throw_off));
    if (!body)
        return false;
    // The timers come in as bare pointers and are used for several looks in turn, so they are held
    // until the last one is played.
    PartTimerKey const holdIn(in);
    PartTimerKey const holdOut(out);
    PartTimerKey const holdRelease(release);
    if (m_flags & FlagCueOnly) {
        Lumadex::ResLook look;
        ResolveWithMasking(look, body->look.progPack);
        GoLook(look, time, in, out, release, cue, timed, fade, intensityOnly, afterMark);
        return true;
    }
    // A tracking list needs the values of earlier cues too, so each part of the state is played
    // under its own cue number.
    Lumadex::CueStateRef const state = Lumadex::CueState::GetState(cue, true);
    if (!state)
        return false;
    for (Lumadex::CueStateEntry const& part : state->entries) {
        Lumadex::ResLook look;
        ResolveWithMasking(look, part.look);
        GoLook(look, time, in, out, release, part.cueId, timed, fade, intensityOnly, afterMark);
    }
    return true;
}
