/*
 * Runs a cuelist as a playback: keys, command lines, timecode, MSC and OSC move a pointer cue
 * (m_nextCueId) and a running cue (m_currentCueId), and the engine hears of it through play
 * messages. A go first places the pointer, then InternalGo makes it the running cue, sends the
 * message, and announces the cue to MSC, OSC and its macros. Play messages that come in through
 * OnProcessPlayMsg bring this copy level with the other consoles, gated by a sequence number. Both
 * ids belong to the playback's lock, which the same thread takes again in nested calls. Rates,
 * effect values and the chase crossfade are loaded from the list's options on a rebind and written
 * back by the UpdateSource methods.
 */
#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/vantor/playbacks/pb_list_show_control.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/playback/transport/pb_timecode.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/application/gutapplication.h"
#include "system/messaging/message_handler.h"
#include "system/messaging/message_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "zubclock/zubclock_clock.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <list>
#include <optional>

namespace pb {

namespace {

cloud::StdObjectFactory<CListPlayback> listPlaybackFactory;

bool RegisterListPlayback()
{
    __CLOUD_RegisterObjFactory_playback(ObjCListPlayback, &listPlaybackFactory);
    return true;
}

// The factory is defined above this constant, so it is already constructed when the registration
// hands out its address.
[[maybe_unused]] bool const listPlaybackRegistered = RegisterListPlayback();

// Feedback flags of the engine.
constexpr std::uint32_t CueRuns = 0x1;
// Read together with ByBack to decide which key resumes. Flags of 0x10 alone make an untimed go
// resume, while a back steps; flags of 0x50 make a back resume, while a go steps on.
constexpr std::uint32_t HaltedFlag = 0x10;
constexpr std::uint32_t ByBack = 0x40;
// FxRun and FxHalted matter to the toggle action of a halt, which pauses running effects or
// resumes halted ones.
constexpr std::uint32_t FxRun = 0x2000;
// Decides whether an assert keeps the running cue or fires the pointer cue, and whether a tap also
// fires a go.
constexpr std::uint32_t ActiveFlag = 0x4000;
constexpr std::uint32_t FxHalted = 0x10000;
// A data-flags item asking Back to fire the cue's macros, and one asking
// for no back time.
constexpr unsigned int BackRunsMacros = 0x80;
// Makes BackTime give NoTime, which InternalBack turns into a message without the timed bit and
// with a fade of 0.
constexpr unsigned int BackUntimed = 0x40;
// Passed to SetRefreshFlags when the pointer cue moves without a go.
constexpr int GoRefreshRequest = 64;
// The cue field of the feedback when the engine names no cue; FixupFeedback then fills in the
// pointer cue.
constexpr std::uint16_t NoFeedbackCue = 0xFFFF;

// Atomic because the clock can be exchanged while another thread handles a tap.
std::atomic<Os::MillisecondSource const*> s_tapClock{&Os::MonotonicClock()};

// The halted-halt actions of the list.
enum HaltedAction : std::uint32_t {
    // These numbers are compared with the list's haltedHaltAction, so they must stay as they are.
    // A value outside them does nothing, just as 0 does.
    HaltedNone = 0,
    HaltedBack = 1,
    HaltedResume = 2,
    HaltedRelease = 3,
    HaltedToggleFx = 4,
};

bool IsLink(Lumadex::Cue const& cue)
{
    return cue.type == Lumadex::CueType_LINK;
}

bool InAttic(Lumadex::Cue const& cue)
{
    return cue.IsInAttic();
}

// A step that wraps once past either end: fails only on an empty list.
bool WrapForward(CListPlayback::CueIterator& it)
{
    // With cues 1, 2 and 3 and the iterator on 3, the first step falls off the end and the second
    // lands on 1.
    return it.next() || it.next();
}

bool WrapBack(CListPlayback::CueIterator& it)
{
    return it.back() || it.back();
}

// The first entry of the cue directory, read without a walk's copy of it.
unsigned int FirstCueOf(Lumadex::Cuelist const& list)
{
    // Gives the id alone, without a look at whether the cue itself can be loaded; an empty list
    // gives NoCue.
    return list.cues.m_list.empty() ? CListPlayback::NoCue : list.cues.m_list.front().GetObjectId();
}

unsigned int IdOf(CListPlayback::CueIterator const& it)
{
    // NoCue for an iterator that is off the list, so that the result can go straight into the
    // pointer or running id.
    return it.Positioned() ? static_cast<unsigned int>(it.GetId()) : CListPlayback::NoCue;
}

// A walk over a held cuelist's cue directory for the timecode search, which
// runs on every frame: unlike a directory iterator it makes no copy of the
// directory, which the held list keeps unchanged. Steps as the iterator's.
class Cursor {
public:
    using Entries = std::list<Lumadex::ShowItemId>;

    // An id that is not in the list leaves the cursor off it. From there next() gives the first
    // entry and back() the last, which the timecode search relies on.
    Cursor(Entries const& entries, unsigned int cueId) : m_entries(entries), m_at(entries.end())
    {
        for (auto at = entries.begin(); at != entries.end(); ++at)
            if (at->GetObjectId() == cueId) {
                m_at = at;
                Load();
                break;
            }
    }
    // Tells about the place in the directory, not about the cue: an entry whose cue could not be
    // loaded is positioned, yet the cursor tests false as a bool. Test the bool before
    // dereferencing.
    bool Positioned() const { return m_at != m_entries.end(); }
    unsigned int Id() const { return Positioned() ? m_at->GetObjectId() : CListPlayback::NoCue; }
    explicit operator bool() const { return static_cast<bool>(m_cue); }
    Lumadex::Cue const& operator*() const { return *m_cue; }
    // Hands out the counted reference, so that a caller can keep the cue after the cursor has
    // moved on.
    Comm::ConstObjectRef<Lumadex::Cue> const& Ref() const { return m_cue; }
    // From the last entry this goes off the list and gives false. An entry whose cue cannot be
    // loaded gives false too, but the position stays on it, so another call goes on to the entry
    // after it.
    bool next()
    {
        m_at = Positioned() ? std::next(m_at) : m_entries.begin();
        return Positioned() ? Load() : Unposition();
    }
    bool back()
    {
        // Tested before the step, because stepping back from the beginning of a list is undefined;
        // an empty list has nothing but that position.
        if (m_entries.empty() || m_at == m_entries.begin())
            return Unposition();
        m_at = std::prev(m_at);
        return Load();
    }
    // Used ahead of a backward search, so that the next back() starts with the last cue.
    void Reset() { Unposition(); }

private:
    // Needs m_at on an entry: it is dereferenced without a test. A missing array or cue leaves
    // m_cue empty, so no reference to the previous cue lingers.
    bool Load()
    {
        m_cue =
            Lumadex::Cue::parray
                ? Comm::ConstObjectRef<Lumadex::Cue>(Lumadex::Cue::parray->GetObject(m_at->GetObjectId(), throw_off))
                : Comm::ConstObjectRef<Lumadex::Cue>();
        return static_cast<bool>(m_cue);
    }
    // Gives false so that next() and back() can return its result as their own.
    bool Unposition()
    {
        m_at = m_entries.end();
        m_cue = {};
        return false;
    }

    // A reference, not a copy: the cuelist that owns the entries must be held for as long as the
    // cursor lives.
    Entries const& m_entries;
    Entries::const_iterator m_at;
    Comm::ConstObjectRef<Lumadex::Cue> m_cue;
};

unsigned int IdOf(Cursor const& it)
{
    return it.Id();
}

// Packs a cue number into one word for comparing: whole 2 with fraction 500 gives 0x20000 + 500 =
// 131572. Goto tasks carry their number in the same form.
std::uint32_t NumberKey(decimal const& number)
{
    return static_cast<std::uint32_t>(number.whole) << 16 | number.fraction;
}

// The first item of the type wins and later ones are ignored. Callers cast the result to the
// item's class on the strength of the type tested here. Null data and no match both give null.
Lumadex::PlayBackDataItem const* FirstOf(Lumadex::PlayBackData const* data, Lumadex::PlayBackDataItemType type)
{
    if (!data)
        return nullptr;
    for (auto const& item : *data)
        if (item.Type() == type)
            return &item;
    return nullptr;
}

// The trigger word holds the frame's four parts as bytes, the largest unit on top: 0x010A1E05
// becomes 1, 10, 30 and 5.
Hardware::Timecode::Frame CueFrame(Lumadex::Cue const& cue)
{
    std::uint32_t const word = cue.trigger.data.Value();
    return Hardware::Timecode::Frame(static_cast<int>(word >> 24), static_cast<int>(word >> 16 & 0xFF),
                                     static_cast<int>(word >> 8 & 0xFF), static_cast<int>(word & 0xFF), false);
}

bool IsTimecodeCue(Lumadex::Cue const& cue)
{
    return cue.trigger.type == Lumadex::TriggerType_Timecode;
}

bool IsManualCue(Lumadex::Cue const& cue)
{
    return cue.trigger.type == Lumadex::TriggerType_Manual;
}

// Converts character by character with no encoding step; its results go to the timecode log lines.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// The list must have the option on and must name both the node and the device that the frame came
// from. HandleTimecode asks this to pick the lists, and ProcessTimecode asks again of the list it
// holds itself.
bool Follows(Lumadex::CuelistOptions const& options, Timecode::Id const& id)
{
    return (options.flags & CListPlayback::FollowsTimecode) != 0 &&
           static_cast<std::uint32_t>(options.timecodeSource) == id.GetNodeId() &&
           options.timecodeId == id.GetDeviceId();
}

} // namespace

Os::Log::Context const& CListPlaybackLogContext()
{
    // Built on the first call, parent first, so the order in which modules initialise their
    // statics does not matter.
    static Os::Log::Context const context("CListPlayback", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CListPlaybackTimecodeLogContext()
{
    static Os::Log::Context const context("Timecode", CListPlaybackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CListPlaybackPostLogContext()
{
    static Os::Log::Context const context("Post", CListPlaybackLogContext(), Os::Log::AllButDebug);
    return context;
}

CListPlayback::CListPlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, ObjCListPlayback)
{}

CListPlayback::CListPlayback(PlaybackCreateStruct const& create) : CPositionalPlayback(create, ObjCListPlayback)
{
    // The low 16 bits of the item id name the list, so 0x10005 gives list 5. 0xFFFF in them stands
    // for no list and becomes NoCue, which List() tests for.
    std::uint32_t const item = create.descriptor.item.GetObjectId() & 0xFFFF;
    m_listId = item == 0xFFFF ? NoCue : item;
}

// Locks the source while its ids are copied, so that they belong together. The set of cues with
// pending macros is not copied: the new playback starts with none.
CListPlayback::CListPlayback(CListPlayback const& other) : CPositionalPlayback(other)
{
    Os::Key hold(other);
    m_listId = other.m_listId;
    m_currentCueId = other.m_currentCueId;
    m_nextCueId = other.m_nextCueId;
    m_chaseXFade = other.m_chaseXFade;
}

// The four words must be taken in the order in which OnWrite puts them: crossfade, list, running
// cue, pointer cue. They are read into locals first, so that the lock is not held while the stream
// is read and the members change together.
void CListPlayback::Read(qor::istream& stream)
{
    CPositionalPlayback::Read(stream);
    std::uint32_t words[4] = {};
    for (std::uint32_t& word : words)
        stream >> word;
    Os::Key hold(*this);
    m_chaseXFade = words[0];
    m_listId = words[1];
    m_currentCueId = words[2];
    m_nextCueId = words[3];
}

void CListPlayback::OnWrite(qor::ostream& stream) const
{
    CPositionalPlayback::OnWrite(stream);
    // One hold for the four words, so that the stream does not carry a running cue from before a
    // go with a pointer cue from after it.
    Os::Key hold(*this);
    stream << m_chaseXFade << m_listId << m_currentCueId << m_nextCueId;
}

// This and NextCueId lock separately, so a go may fall between two calls. Code that needs both ids
// from the same moment reads the members in one hold.
unsigned int CListPlayback::CurrentCueId() const
{
    Os::Key hold(*this);
    return m_currentCueId;
}

unsigned int CListPlayback::NextCueId() const
{
    Os::Key hold(*this);
    return m_nextCueId;
}

// Gives a counted reference that keeps the list's cues and options readable while it is held. It
// is empty without a list id, an array or the object, so callers have to test it.
Comm::ConstObjectRef<Lumadex::Cuelist> CListPlayback::List() const
{
    if (m_listId == NoCue || !Lumadex::Cuelist::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Cuelist>(Lumadex::Cuelist::parray->GetObject(m_listId, throw_off));
}

CListPlayback::CueIterator CListPlayback::IteratorIn(Lumadex::Cuelist const& list, unsigned int cueId) const
{
    return CueIterator(Lumadex::Cue::parray, list.cues.m_list, cueId);
}

CListPlayback::CueIterator CListPlayback::CueListIterator(unsigned int cueId) const
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List())
        return IteratorIn(*list, cueId);
    // An iterator over nothing: without a list each step fails, and callers need no test of their
    // own.
    return CueIterator(Lumadex::Cue::parray, {});
}

// True when at least one of the mask's bits is set, not when all are. Without a list every option
// counts as off.
bool CListPlayback::CheckSourceOptions(int mask) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    return list && (list->options.flags & static_cast<unsigned int>(mask)) != 0;
}

bool CListPlayback::IsReleaseOnOtherGo() const
{
    return CheckSourceOptions(ReleaseOnOtherGo);
}

CPlayback::ActivityRecord CListPlayback::ActivityMacroPrefs() const
{
    // Held across the whole call, so that the running cue and the values that PositionalActivity
    // gathers are of one moment.
    Os::Key hold(*this);
    return PositionalActivity(true, m_currentCueId);
}

// The pointer it gives points into the object that `holder` keeps alive, so the caller must keep
// `holder` for as long as it uses the options. Null when the array or the object is missing, or
// when the object is of another class.
Lumadex::CuelistOptions const* CListPlayback::SharedCuelistOptions(Comm::ConstObjectRef<Comm::Object>& holder) const
{
    Comm::ArrayRef const array = Lumadex::GetArray();
    if (!array)
        return nullptr;
    holder = Comm::ConstObjectRef<Comm::Object>(array->GetObject(Lumadex::SharedPreferences::ObjectId, throw_off));
    auto const* const shared = dynamic_cast<Lumadex::SharedPreferences const*>(holder.GetObject());
    return shared ? &shared->cuelistOptions : nullptr;
}

// Looks for a time in three places: the list's own option, the shared preferences, then
// DefaultTime. NoTime means unset in the first two. With the list unset and 2000 in the shared
// preferences the result is 2000.
unsigned int CListPlayback::OptionTime(std::uint32_t Lumadex::CuelistOptions::*time) const
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List(); list && list->options.*time != NoTime)
        return list->options.*time;
    Comm::ConstObjectRef<Comm::Object> holder;
    if (auto const* const shared = SharedCuelistOptions(holder); shared && shared->*time != NoTime)
        return shared->*time;
    return DefaultTime;
}

// A time item in the task's data goes before the stored options, and null data goes straight to
// them. ReleaseTime follows the same order with its own option.
unsigned int CListPlayback::AssertTime(Lumadex::PlayBackData const* data)
{
    if (auto const* const item = FirstOf(data, Lumadex::PlayBackDataItem_TIME))
        return static_cast<Lumadex::PlayBackDataTime const*>(item)->fade;
    return OptionTime(&Lumadex::CuelistOptions::assertTime);
}

unsigned int CListPlayback::ReleaseTime(Lumadex::PlayBackData const* data)
{
    if (auto const* const item = FirstOf(data, Lumadex::PlayBackDataItem_TIME))
        return static_cast<Lumadex::PlayBackDataTime const*>(item)->fade;
    return OptionTime(&Lumadex::CuelistOptions::releaseTime);
}

// Unlike the assert and release times, this does not look for a time item in the task. The flags
// item can ask for no time at all; otherwise the stored option counts.
unsigned int CListPlayback::BackTime(Lumadex::PlayBackData const* data)
{
    if (auto const* const item = FirstOf(data, Lumadex::PlayBackDataItem_FLAGS);
        item && (static_cast<Lumadex::PlayBackDataFlags const*>(item)->flags & BackUntimed) != 0)
        return NoTime;
    return OptionTime(&Lumadex::CuelistOptions::backTime);
}

// Puts the pointer on the list's first cue, or on NoCue when the list is missing or empty. The
// running cue is left alone.
void CListPlayback::DoResetNextCueId()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    Os::Key hold(*this);
    m_nextCueId = list ? FirstCueOf(*list) : NoCue;
}

void CListPlayback::OnResetOnRelease()
{
    // DoResetNextCueId takes the same lock again inside this hold. Nested holds like this occur
    // throughout the class, so the lock has to stay one that its own thread can re-enter.
    Os::Key hold(*this);
    m_currentCueId = NoCue;
    DoResetNextCueId();
}

void CListPlayback::Initialize(bool lockGroup)
{
    // Done ahead of the base class, so that its initialization already finds the pointer on the
    // first cue.
    DoResetNextCueId();
    CPositionalPlayback::Initialize(lockGroup);
}

// Also the way to read the feedback flags: `flags` is filled whatever the result, and Assert and
// HandleTapSync call it for that alone. The flags are the cached ones, so they can lag behind a
// command that was just sent.
bool CListPlayback::Halted(std::uint32_t& flags) const
{
    PlaybackDataElement element(guid);
    Feedback(element);
    flags = element.data.flags;
    return (flags & HaltedFlag) != 0;
}

// Tells the engine and then show control. Neither id changes, since the cue that was halted goes
// on. The invalid number stands for a command without a cue.
void CListPlayback::SendResume()
{
    PlayMessage message(guid);
    message.command = Resume;
    SendPlayMessage(message);
    SendMSC(MscListResume, decimal::invalid);
    SendOSC(OscListResume, decimal::invalid);
}

// Sends the time as given: a caller turns NoTime into a real time beforehand, as Halt and Activate
// do.
void CListPlayback::SendTimed(std::uint32_t command, unsigned int time, std::uint32_t data)
{
    Timed_PlayMessage message(guid);
    message.command = command;
    message.fade = time;
    message.data = data;
    SendPlayMessage(message);
}

// Puts the pointer on the cue that a go should fire, and says in `jump` whether the engine should
// treat it as a jump. Call it with the lock held, since it reads and writes both ids. False means
// that no go follows: there is no cue to fire, or the end of the list was reached and the list was
// released or stays where it is.
bool CListPlayback::IterateNextCueId(bool& jump, bool forceJump)
{
    jump = false;
    CueIterator it = CueListIterator(m_nextCueId);
    // With nothing running the pointer cue itself is due, so it is kept unless it is missing, not
    // loaded or in the attic. In that case the cue after it is taken, and failing that the one
    // before it.
    if (m_currentCueId == NoCue) {
        bool const keep = it.Positioned() && it && !InAttic(*it);
        if (!keep && !it.next()) {
            // A fresh iterator, because the failed step has already moved the first one off the
            // place of the pointer cue.
            CueIterator before = CueListIterator(m_nextCueId);
            if (!before.back())
                return false;
            m_nextCueId = IdOf(before);
            jump = forceJump;
            return true;
        }
    } else if (!it.next()) {
        // Asked before StopAtEnd, so a list with both options is released. The macros are queued
        // ahead of the release because that clears m_currentCueId.
        if (CheckSourceOptions(ReleaseAtEnd)) {
            RunCueMacros(m_currentCueId, ReadCue(m_currentCueId), true);
            Release(ReleaseTime(nullptr), true, 0);
            return false;
        }
        // The failed step left the iterator off the end, so one more lands on the first cue. With
        // cues 1, 2 and 3, 3 running and no option for the end, the pointer becomes 1.
        if (CheckSourceOptions(StopAtEnd) || !it.next())
            return false;
        // A wrap from the last cue to the first goes out as a jump, unless the list's options make
        // it an ordinary go.
        jump = !CheckSourceOptions(WrapIsGo);
    }
    jump = jump || forceJump;
    m_nextCueId = IdOf(it);
    return true;
}

void CListPlayback::PostLearnTiming(unsigned int handler) const
{
    // The Desktop learns which cue fired, then when, on the network clock.
    if (!Os::Post(Gut::TargettedMessage(handler, LearnedCue, NextCueId()), Desktop))
        OS_LOG(CListPlaybackPostLogContext(), Os::Log::Error, "Post LEARNTIMING_CALLBACK to Desktop Failed!");
    // The clock's time is cut to 32 bits for the message. Being the second of the two posts, it
    // belongs to the cue that was named just before.
    auto const now = static_cast<unsigned int>(static_cast<std::uint32_t>(ZubClock::Get().GetTime()));
    if (!Os::Post(Gut::TargettedMessage(handler, LearnedTime, now), Desktop))
        OS_LOG(CListPlaybackPostLogContext(), Os::Log::Error, "Post learnTiming::OBJECT_CALLBACK to Desktop Failed!");
}

void CListPlayback::Go(unsigned int time, bool timed, unsigned int learnHandler)
{
    Go(time, timed, learnHandler, false);
}

// The step to the next cue and its firing in one. A halted list is resumed instead, without moving
// either id, when the go is untimed and the halt did not come during a back. A timed go steps on
// even from a halt, which is how skipping forward gets past one.
void CListPlayback::Go(unsigned int time, bool timed, unsigned int learnHandler, bool jump)
{
    std::uint32_t flags = 0;
    if (Halted(flags) && (flags & ByBack) == 0 && !timed) {
        SendResume();
        return;
    }
    bool jumpOut = false;
    {
        // The step and the post share one hold, so that the cue the Desktop learns is the one this
        // go stepped to.
        Os::Key hold(*this);
        if (!IterateNextCueId(jumpOut, jump))
            return;
        if (learnHandler != NoHandler && !timed)
            PostLearnTiming(learnHandler);
    }
    // The stored time is filled in while `timed` stays as it was, so a default time does not turn
    // the go into a timed one.
    if (time == NoTime)
        time = AssertTime(nullptr);
    InternalGo(jumpOut, timed, time, false, false);
}

// Fires the pointer cue, which the caller has placed beforehand. Both ids end up on the cue that
// is fired. Without a list or any cue in it nothing happens. `manual` and `invert` choose message
// flags, and `manual` also keeps a link cue from being stepped over.
void CListPlayback::InternalGo(bool jump, bool timed, unsigned int time, bool manual, bool invert)
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return;
    GoCue_PlayMessage message(guid);
    message.command = GoCue;
    message.flags = GoFlags;
    unsigned int const firstCue = FirstCueOf(*list);
    unsigned int fired = NoCue;
    bool wasRunning = false;
    std::optional<CueIterator> at;
    {
        Os::Key hold(*this);
        // The pointer may name a cue that has left the list. The running cue then takes its place,
        // and if that is gone too, the first cue. Off the list even then means that the list is
        // empty.
        at.emplace(IteratorIn(*list, m_nextCueId));
        message.prevCueId = m_currentCueId;
        if (!at->Positioned()) {
            m_nextCueId = m_currentCueId;
            at.emplace(IteratorIn(*list, m_nextCueId));
            if (!at->Positioned()) {
                m_nextCueId = firstCue;
                at.emplace(IteratorIn(*list, m_nextCueId));
            }
        }
        if (!at->Positioned())
            return;
        // The cue is listed but its object could not be had. Thrown before the running cue changes
        // and before a message goes out.
        if (!*at)
            throw Comm::not_ready(Lumadex::CUE_ID_SPACE, IdOf(*at));
        // A timed go steps over a link to the cue after it, wrapping at the end. An untimed or a
        // manual go fires the link itself.
        if (IsLink(**at) && timed && !manual) {
            if (!WrapForward(*at) || !*at)
                return;
        }
        fired = IdOf(*at);
        // Has to be read before the next line overwrites the running cue.
        wasRunning = m_currentCueId != NoCue;
        m_nextCueId = m_currentCueId = fired;
    }
    // Starting anywhere but at the first cue is also a jump. With cues 1, 2 and 3, nothing running
    // and the pointer on 3, the engine gets JumpGo with 2 as the previous cue. A jump to the first
    // cue has none before it and keeps the cue that ran.
    if (jump || (!wasRunning && fired != firstCue)) {
        message.command = JumpGo;
        CueIterator before(*at);
        if (before.back())
            message.prevCueId = IdOf(before);
    }
    message.cueId = fired;
    message.fade = time;
    // The two low bits are set afresh: 0x1 for a timed go, 0x2 for an untimed one.
    message.flags = (message.flags & ~0x3u) | (timed ? 0x1u : 0x2u);
    // Manual bits come on top of the timing ones. GoManual passes `timed`, so its go carries 0x1,
    // 0x2 and 0x8, plus 0x10 when inverted. The inverted bit is cleared explicitly otherwise,
    // whatever GoFlags holds.
    if (manual) {
        message.flags |= 0x2 | 0x8;
        message.flags = invert ? message.flags | 0x10 : message.flags & ~0x10u;
    }
    // A list on a crossfader carries 0x80 with every go, manual or not, and its inverted bit
    // follows `invert` here too.
    if (FaderStyle() == Lumadex::PlayBackCommand_IPCB_CROSSFADER) {
        message.flags |= 0x80 | 0x2;
        message.flags = invert ? message.flags | 0x10 : message.flags & ~0x10u;
    }
    NotifyGo();
    SendPlayMessage(message);
    NotifyReleaseOnNextGo(*this);
    AnnounceGo(fired, (*at)->number, timed, time);
}

// Jumps straight to one cue, whatever the pointer was on. A cue of another list, a cue that cannot
// be loaded and a link that is set to loop zero times are ignored. Both ids move to the cue, and
// the message names the cue that ran before.
void CListPlayback::Goto(unsigned int cueId, unsigned int time)
{
    if (!Lumadex::Cue::parray)
        return;
    Comm::ConstObjectRef<Lumadex::Cue> const cue(Lumadex::Cue::parray->GetObject(cueId, throw_off));
    if (!cue)
        return;
    if (IsLink(*cue) && cue->linkDuration.type == Lumadex::LinkLoopDurationType_LoopCount &&
        cue->linkDuration.data.Value() == 0)
        return;
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list || static_cast<unsigned int>(cue->cuelistId) != m_listId)
        return;
    GoCue_PlayMessage message(guid);
    message.command = JumpGo;
    message.flags = GoFlags;
    CueIterator const it = IteratorIn(*list, cueId);
    {
        Os::Key hold(*this);
        message.prevCueId = m_currentCueId;
        m_nextCueId = m_currentCueId = IdOf(it);
        message.cueId = m_currentCueId;
    }
    // Bit 0x1 tells that the fade in the message counts. With NoTime the bit is cleared and the
    // fade is not filled in.
    if (time != NoTime) {
        message.flags |= 0x1;
        message.fade = time;
    } else {
        message.flags &= ~0x1u;
    }
    message.flags |= 0x2;
    NotifyGo();
    SendPlayMessage(message);
    NotifyReleaseOnNextGo(*this);
    AnnounceGo(message.cueId, cue->number, time != NoTime, time);
}

// Fires the cue before the pointer cue, wrapping from the first to the last: with cues 1, 2 and 3
// and the pointer on 1, cue 3 fires. A list that was halted during a back is resumed instead.
// Macros run just when the task's flags ask for them.
void CListPlayback::InternalBack(unsigned int time, Lumadex::PlayBackData const* data)
{
    std::uint32_t flags = 0;
    if (Halted(flags) && (flags & ByBack) != 0) {
        SendResume();
        return;
    }
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return;
    GoCue_PlayMessage message(guid);
    message.command = JumpGo;
    message.flags = GoFlags;
    message.fade = 0;
    std::optional<CueIterator> it;
    {
        Os::Key hold(*this);
        it.emplace(IteratorIn(*list, m_nextCueId));
        // A step that wraps fails when the list is empty, or when neither of its two steps reaches
        // a cue.
        if (!WrapBack(*it))
            return;
        // Thrown before either id changes, so the list stays on the cue it was on.
        if (!*it)
            throw Comm::not_ready(Lumadex::CUE_ID_SPACE, IdOf(*it));
        // A link is passed over for the cue before it. This is done once, so a second link right
        // before it would be fired.
        if (IsLink(**it) && (!WrapBack(*it) || !*it))
            return;
        m_nextCueId = m_currentCueId = IdOf(*it);
        // Previous and current cue are made the same, which is how HandlePMJumpGo tells a back
        // from a go.
        message.prevCueId = message.cueId = m_currentCueId;
    }
    if (time != NoTime) {
        message.flags |= 0x1;
        message.fade = time;
    } else {
        message.flags &= ~0x1u;
    }
    // The direction bits of a back replace the 0x2 of an ordinary go.
    message.flags = (message.flags & ~0x2u) | 0x44;
    auto const* const item = FirstOf(data, Lumadex::PlayBackDataItem_FLAGS);
    bool const runMacros = item && (static_cast<Lumadex::PlayBackDataFlags const*>(item)->flags & BackRunsMacros) != 0;
    // Cleared after the other flags are in place, so that none of them puts the bit back. While it
    // stands, the consoles that receive the message leave the cue's macros alone.
    if (runMacros)
        message.flags &= ~BackWithoutMacros;
    SendPlayMessage(message);
    if (runMacros)
        RunCueMacros(message.cueId, ReadCue(message.cueId), true);
    // Not through AnnounceGo, which would queue the macros whether they were asked for or not.
    SendGo((*it)->number, time == 0);
}

// The unnamed argument, the time of the control, is not used: the back time comes from the task's
// flags or the stored options.
int CListPlayback::HandleBack(Lumadex::PlayBackTask const& task, unsigned int)
{
    InternalBack(BackTime(&task.data), &task.data);
    return ResultLatest | ResultGoRefresh;
}

// Moves the pointer without firing anything, with a wrap at either end. The engine is told by a
// standby message, and show control gets the new cue's number.
void CListPlayback::StepStandby(bool forward)
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return;
    std::optional<CueIterator> it;
    {
        Os::Key hold(*this);
        it.emplace(IteratorIn(*list, m_nextCueId));
        if (!(forward ? WrapForward(*it) : WrapBack(*it)))
            return;
        m_nextCueId = IdOf(*it);
    }
    // Asked for even when the cue cannot be loaded and no message follows, since the pointer has
    // already moved.
    SetRefreshFlags(GoRefreshRequest);
    if (!*it)
        return;
    GoCue_PlayMessage message(guid);
    message.command = StandbyCue;
    message.cueId = IdOf(*it);
    CueIterator before(*it);
    // A step forward from 2 to 3 names 2 as the previous cue. A step back, or a forward wrap to
    // the first cue, names none.
    message.prevCueId = forward && before.back() ? IdOf(before) : NoCue;
    message.fade = 0;
    message.flags = GoFlags;
    SendPlayMessage(message);
    SendMSC(forward ? MscListStandbyPlus : MscListStandbyMinus, (*it)->number);
    SendOSC(forward ? OscListStandbyPlus : OscListStandbyMinus, (*it)->number);
}

void CListPlayback::InternalSkipForward()
{
    // While a cue runs, a skip is a real go: time 0, timed and forced to be a jump. Being timed,
    // it is not swallowed as a resume when the list is halted. With nothing running just the
    // pointer moves.
    if (CurrentCueId() != NoCue)
        Go(0, true, NoHandler, true);
    else
        StepStandby(true);
}

void CListPlayback::InternalSkipBack()
{
    // Goes through InternalBack with time 0 and no task data, so the cue's macros stay quiet. A
    // list halted during a back is resumed by it instead of stepped.
    if (CurrentCueId() != NoCue)
        InternalBack(0, nullptr);
    else
        StepStandby(false);
}

int CListPlayback::HandleSkipForward(Lumadex::PlayBackTask const&)
{
    InternalSkipForward();
    return 0;
}

int CListPlayback::HandleSkipBack(Lumadex::PlayBackTask const&)
{
    InternalSkipBack();
    return 0;
}

// Sends the pause without looking at the list's state; Halt decides whether a pause is due. The
// halted state itself comes back later in the feedback flags.
void CListPlayback::InternalHalt(unsigned int time)
{
    SendTimed(Pause, time, 0);
    SendMSC(MscListStop, decimal::invalid);
    SendOSC(OscListHalt, decimal::invalid);
}

void CListPlayback::InternalHaltFx()
{
    SendTimed(PauseFx, 0, 0);
}

void CListPlayback::InternalResumeFx()
{
    SendTimed(ResumeFx, 0, 0);
}

// What a halt does depends on the state. With nothing running the pointer goes one cue back. A
// running cue that is not halted, or `force`, gives a pause. Otherwise the list's own action for a
// halt on a halted list follows, unless `noHaltedAction` forbids it.
void CListPlayback::Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool noHaltedAction)
{
    {
        Os::Key hold(*this);
        if (m_currentCueId == NoCue) {
            CueIterator it = CueListIterator(m_nextCueId);
            // Moves the pointer on this console without a message. HandleHalt takes StepStandby in
            // the same situation, which also tells the engine.
            if (WrapBack(it))
                m_nextCueId = IdOf(it);
            return;
        }
    }
    std::uint32_t flags = 0;
    bool const halted = Halted(flags);
    // Flags of 0x1 give a pause. Flags of 0x11, a halted cue, and of 0, a cue that is done, both
    // go on to the halted action.
    if (force || ((flags & CueRuns) != 0 && !halted)) {
        InternalHalt(time == NoTime ? ReleaseTime(data) : time);
        return;
    }
    if (noHaltedAction)
        return;
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return;
    switch (static_cast<std::uint32_t>(list->options.haltedHaltAction)) {
    case HaltedBack:
        InternalBack(time == NoTime ? BackTime(data) : time, data);
        break;
    case HaltedResume:
        // A list also gets here with its cue finished and not halted, and then there is nothing to
        // resume.
        if (halted)
            SendResume();
        break;
    case HaltedRelease:
        Release(time == NoTime ? ReleaseTime(data) : time, false, 0);
        break;
    case HaltedToggleFx:
        // Running effects are looked at first: when both bits are set, the effects are halted.
        if ((flags & FxRun) != 0)
            InternalHaltFx();
        else if ((flags & FxHalted) != 0)
            InternalResumeFx();
        break;
    default:
        break;
    }
}

int CListPlayback::HandleHalt(Lumadex::PlayBackTask const& task, unsigned int masterId, std::int32_t time)
{
    if (CurrentCueId() != NoCue)
        return CPositionalPlayback::HandleHalt(task, masterId, time);
    StepStandby(false);
    return 0;
}

// Ends the running cue. The whole release runs in one hold, so that no go of another thread comes
// between the cleared running cue and the base class's part.
void CListPlayback::Release(unsigned int time, bool reset, unsigned int flags)
{
    Os::Key hold(*this);
    // Tested before the running cue is cleared: releasing a list that was not running tells show
    // control nothing, and neither does a node that is no console.
    if (m_currentCueId != NoCue && IsConsole()) {
        SendMSC(MscListGoOff, decimal::invalid);
        SendOSC(OscListRelease, decimal::invalid);
    }
    m_currentCueId = NoCue;
    // Without a reset the pointer stays where it was. Released while 2 runs with the pointer on 2,
    // the list fires 2 again on the next go; with ReleaseToFirst it goes back to its first cue.
    if (reset || CheckSourceOptions(ReleaseToFirst))
        ResetOnRelease();
    CPositionalPlayback::Release(time, reset, flags);
    CheckActivate(time);
}

// On an active list this asserts what runs and queues the macros of a pointer cue that differs
// from the running one. On an inactive list it fires the pointer cue as a timed go, without a step
// first.
void CListPlayback::Assert(unsigned int time)
{
    if (time == NoTime)
        time = AssertTime(nullptr);
    std::uint32_t flags = 0;
    // Called for the flags; whether the list is halted makes no difference here.
    Halted(flags);
    if ((flags & ActiveFlag) != 0) {
        CPlayback::Assert(time);
        // The standby's macros, on whichever node their kinds belong to.
        unsigned int pointer = NoCue;
        {
            Os::Key hold(*this);
            if (m_nextCueId != m_currentCueId)
                pointer = m_nextCueId;
        }
        if (pointer != NoCue)
            RunCueMacros(pointer, ReadCue(pointer), false);
        return;
    }
    InternalGo(false, true, time, false, false);
}

void CListPlayback::Activate(unsigned int time)
{
    // The pointer cue travels as the message's data. Neither id changes here.
    SendTimed(ActivateCommand, time == NoTime ? AssertTime(nullptr) : time, NextCueId());
}

// A go driven by the fader. With `advance` the pointer is stepped first, and the go is dropped
// when the list has nothing to step to. Without it the pointer cue is fired as it stands.
void CListPlayback::GoManual(bool invert, bool advance, bool enter)
{
    CPositionalPlayback::GoManual(invert, advance, enter);
    bool jumpOut = false;
    if (advance) {
        Os::Key hold(*this);
        if (!IterateNextCueId(jumpOut, false))
            return;
    }
    // Timed with time 0 and manual: the message carries both timing bits, and a link is fired and
    // not stepped over.
    InternalGo(advance ? jumpOut : false, true, 0, true, invert);
}

// Jumps to the first cue in no time. A list without cues gives 0, so no refresh is asked for.
int CListPlayback::InternalRestart()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    unsigned int const first = list ? FirstCueOf(*list) : NoCue;
    if (first == NoCue)
        return 0;
    Goto(first, 0);
    return ResultLatest | ResultGoRefresh;
}

int CListPlayback::HandleRestart(Lumadex::PlayBackTask const&, unsigned int)
{
    return InternalRestart();
}

int CListPlayback::HandleGotoCue(Lumadex::PlayBackTask const& task, unsigned int)
{
    auto const* const item = FirstOf(&task.data, Lumadex::PlayBackDataItem_VALUE);
    if (!item)
        return 0;
    // The value is a packed cue number: 0x00050000 is cue 5 with no fraction.
    std::uint32_t const number =
        static_cast<std::uint32_t>(static_cast<Lumadex::PlayBackDataValue const*>(item)->value);
    // Cue 0 releases the list without resetting the pointer. A number that the list does not have
    // is ignored.
    if (number == 0) {
        Release(ReleaseTime(nullptr), false, 0);
        return 0;
    }
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List()) {
        if (unsigned int const cue = CueOfNumber(*list, number); cue != NoCue)
            Goto(cue, AssertTime(&task.data));
    }
    return 0;
}

unsigned int CListPlayback::CueOfNumber(Lumadex::Cuelist const& list, std::uint32_t number) const
{
    // Starts off the list, so that the first step gives the first cue. If two cues share a number,
    // the earlier one in the list is found.
    CueIterator it = IteratorIn(list, NoCue);
    while (it.next())
        if (NumberKey(it->number) == number)
            return IdOf(it);
    return NoCue;
}

// Looks the typed number up before the goto is carried out. False means that the number is not in
// the list and the Desktop has been told. Cue 0 and a missing list pass, because HandleGotoCmdLine
// deals with both.
bool CListPlayback::PrepareGoto(Lumadex::PlayBackTask const&, GotoButtonControlData& data) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (data.m_cue == 0 || !list)
        return true;
    unsigned int const found = CueOfNumber(*list, data.m_cue);
    if (found != NoCue) {
        std::uint32_t const fade = Lumadex::_MillisecsToTime16(static_cast<unsigned int>(data.m_fadeTime));
        // Fade in the high half, cue id in the low half: a converted fade of 0x14 and cue id 7
        // give 0x00140007. Both are cut to 16 bits.
        data.value = static_cast<std::int32_t>((fade & 0xFFFF) << 16 | (found & 0xFFFF));
        return true;
    }
    // The master's id is added to the function number, so the Desktop can tell which master the
    // goto belonged to.
    if (!Os::Post(Gut::MID_FUNCTIONAL, GotoFunction + data.m_masterId, 0xFFFFFFFF, Desktop))
        OS_LOG(CListPlaybackPostLogContext(), Os::Log::Error, "Post FID_TOKEN_GOTO Failed!");
    return false;
}

int CListPlayback::HandleGotoCmdLine(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const& task,
                                     GotoButtonControlData& data)
{
    if (data.m_cue == 0) {
        // A typed cue 0 releases with a reset, unlike the 0 of a HandleGotoCue task.
        Release(static_cast<unsigned int>(data.m_fadeTime), true, 0);
        return 1;
    }
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return 0;
    unsigned int const found = CueOfNumber(*list, data.m_cue);
    unsigned int fade = static_cast<unsigned int>(data.m_fadeTime);
    // The typed fade goes first, then the task's time item. With neither, NoTime reaches Goto,
    // which sends the jump without a time.
    if (fade == NoTime) {
        if (auto const* const item = FirstOf(&task.data, Lumadex::PlayBackDataItem_TIME))
            fade = static_cast<Lumadex::PlayBackDataTime const*>(item)->fade;
    }
    if (found == NoCue)
        return 0;
    Goto(found, fade);
    return ResultLatest;
}

// Sets a chase's rate from the gap between two taps. The first tap just arms the key, the second
// sets the rate, and later ones average into it. Lists that are no chase ignore the key.
int CListPlayback::HandleTapSync(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const&,
                                 TapSyncButtonControlData& data)
{
    if (!CheckSourceOptions(Chase))
        return 0;
    std::uint32_t const now = static_cast<std::uint32_t>(s_tapClock.load()->Now());
    if (!data.m_armed) {
        data.m_armed = data.m_first = true;
        data.m_lastTap = Os::TimeMs(now);
        return 0;
    }
    // Unsigned 32-bit subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms.
    std::uint32_t const interval = now - static_cast<std::uint32_t>(data.m_lastTap);
    // Two taps in one millisecond give no interval to measure.
    if (interval == 0)
        return 0;
    data.m_lastTap = Os::TimeMs(now);
    // 0x10000 stands for 120 taps a minute. A gap of 500 ms gives 120 and so 65536; 1000 ms gives
    // 60 and so 32768. The first division drops the remainder: 700 ms counts as 85, which gives
    // 46421.
    std::uint64_t rate = (std::uint64_t{60000} / interval) * 0x10000 / 120;
    // From the third tap on the new rate is averaged with the current one, which evens out an
    // uneven hand: 65536 and a tapped 32768 give 49152. A negative current rate counts as 0.
    if (!data.m_first)
        rate = (rate + static_cast<std::uint64_t>(std::max(Rate(), 0))) / 2;
    // The cap is applied in 64 bits, before the value is narrowed to the rate's signed 32.
    SetRate(static_cast<std::int32_t>(std::min<std::uint64_t>(rate, MaxTapRate)), false, true, true, true);
    std::uint32_t flags = 0;
    Halted(flags);
    // On an active chase the tap also fires the next cue, so that the steps fall on the beat. An
    // inactive one takes the rate alone.
    if ((flags & ActiveFlag) != 0)
        Go(NoTime, false, data.m_learnedTime, false);
    data.m_first = false;
    // Writes the tapped rate into the cuelist, so that a later rebind does not bring the old one
    // back.
    UpdateSourceRate();
    return 0;
}

// Keeps the address and not a copy, so the clock has to live for as long as taps may read it.
void CListPlayback::SetTapClock(Os::MillisecondSource const& clock)
{
    s_tapClock.store(&clock);
}

Os::MillisecondSource const& CListPlayback::TapClock()
{
    return *s_tapClock.load();
}

unsigned int CListPlayback::FeedbackCueId(unsigned int steps) const
{
    Comm::ConstObjectRef<Lumadex::Cue> cue;
    return FeedbackCueId(steps, cue);
}

// The cue that lies `steps` places after the pointer cue, without a wrap: from the last cue one
// step gives NoCue. `cue` is filled just when a cue was found and stays untouched otherwise.
unsigned int CListPlayback::FeedbackCueId(unsigned int steps, Comm::ConstObjectRef<Lumadex::Cue>& cue) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return NoCue;
    unsigned int const next = NextCueId();
    std::optional<Cursor> it(std::in_place, list->cues.m_list, next);
    if (!it->Positioned() && next != NoCue && Lumadex::Cue::parray) {
        // A deleted standby: the cue that now takes its number's place.
        Comm::ConstObjectRef<Lumadex::Cue> const gone(Lumadex::Cue::parray->GetObject(next, throw_off));
        if (gone && static_cast<unsigned int>(gone->cuelistId) == m_listId && InAttic(*gone)) {
            // Starts off the list and lets the directory place the iterator by number. If it finds
            // nothing, IdOf gives NoCue and the cursor stays off the list as well.
            CueIterator found = IteratorIn(*list, NoCue);
            list->cues.FindAnyEntry(gone->number, found);
            it.emplace(list->cues.m_list, IdOf(found));
        }
    }
    // From off the list the first step lands on the first cue, so with no pointer cue one step
    // gives cue 1 of the list.
    for (unsigned int step = 0; step < steps; ++step)
        if (!it->next())
            return NoCue;
    if (!it->Positioned())
        return NoCue;
    cue = it->Ref();
    return it->Id();
}

// When the engine names no cue, views get the pointer cue instead. This is filled in before the
// base class looks at the element.
void CListPlayback::FixupFeedback(PlaybackDataElement& element, int& mask) const
{
    if (element.data.cue == NoFeedbackCue)
        element.data.feedbackCue = FeedbackCueId(0);
    CPositionalPlayback::FixupFeedback(element, mask);
}

// Sends a control's task to its handler by command number; numbers not listed here go to the base
// class. A handler that needs a particular kind of control data is skipped with 0 when `data` is
// of another kind.
int CListPlayback::DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data)
{
    auto const* const value = dynamic_cast<ValueControlData const*>(&data);
    auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
    // A control without a value has no time of its own, and NoTime lets the stored options decide.
    unsigned int const time = value ? static_cast<unsigned int>(value->value) : NoTime;
    switch (static_cast<std::uint32_t>(task.command)) {
    case 3:
        HandleHalt(task, button ? button->m_masterId : ButtonControlData::NoMaster, static_cast<std::int32_t>(time));
        return 0;
    case 4:
        return HandleBack(task, time);
    case 5:
        return HandleRestart(task, time);
    case 6:
        // Order matters: PrepareGoto has to accept the number first. If it does not, the Desktop
        // has already been asked and nothing is fired.
        if (auto* const go = dynamic_cast<GotoButtonControlData*>(&data); go && PrepareGoto(task, *go))
            return HandleGotoCmdLine(mapping, task, *go);
        return 0;
    case 7:
        return HandleGotoCue(task, time);
    case 8:
        return HandleSkipForward(task);
    case 9:
        return HandleSkipBack(task);
    case 21:
        if (value)
            SetChaseXFade(static_cast<unsigned int>(value->value), false, true);
        return 1;
    case 47:
        if (auto* const tap = dynamic_cast<TapSyncButtonControlData*>(&data))
            return HandleTapSync(mapping, task, *tap);
        return 0;
    case 53:
        if (auto const* const delta = dynamic_cast<DeltaControlData const*>(&data))
            return HandleChaseXFadeDelta(*delta);
        return 0;
    default:
        return CPositionalPlayback::DoTask(mapping, task, data);
    }
}

// Follows a timecode frame. The forward search finds the last timecode cue that is already due. If
// there is none, the backward search checks whether the time has gone back behind the running cue,
// and then fires an earlier cue or releases the list. With cues at 1:00, 1:10 and 1:20 and the
// first running, a frame of 1:15 fires the second, and 1:25 jumps to the third.
void CListPlayback::ProcessTimecode(Timecode::Id const& id, Timecode::Frame const& frame)
{
    Os::Log::Context const& log = CListPlaybackTimecodeLogContext();
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list || !Follows(list->options, id))
        return;
    Hardware::Timecode::Frame const& now = frame.GetFrame();
    OS_LOG(log, Os::Log::Debug, "Received timecode frame " << frame << " from " << id);
    std::optional<Cursor> it;
    bool running = false;
    {
        // Pointer and running state are taken in one hold; the search itself then walks the held
        // list without the lock.
        Os::Key hold(*this);
        it.emplace(list->cues.m_list, m_nextCueId);
        running = m_currentCueId != NoCue;
    }
    // While a cue runs the pointer cue is that cue: the search starts after it.
    bool const searchForward = !running || it->next();
    unsigned int candidate = NoCue;
    Comm::ConstObjectRef<Lumadex::Cue> candidateCue;
    bool jump = false;
    if (searchForward) {
        bool moved = false;
        for (;;) {
            // Off the list, or on a cue that could not be loaded: nothing more can be tested in
            // this direction.
            if (!*it)
                break;
            Lumadex::Cue const& cue = **it;
            OS_LOG(log, Os::Log::Debug, "Testing " << Narrow(cue.GetName()).c_str());
            if (IsTimecodeCue(cue)) {
                Hardware::Timecode::Frame const at = CueFrame(cue);
                OS_LOG(log, Os::Log::Debug,
                       "frame=" << now.toString().c_str() << ", cueFrame=" << at.toString().c_str());
                // The search takes the timecode cues to be in time order, so the first one that is
                // still to come ends it.
                if (now < at)
                    break;
                // Not fired yet: a later cue may be due as well, and then just the last one fires.
                candidate = IdOf(*it);
                // A reference of its own, since the cursor goes on and would drop the cue that the
                // log line below names.
                candidateCue = it->Ref();
                // The first cue tested is an ordinary go. Once the search has moved past a cue,
                // whatever its trigger, the target counts as a jump.
                jump = jump || moved;
                OS_LOG(log, Os::Log::Debug, "New Target is " << Narrow(cue.GetName()).c_str());
            } else if (IsManualCue(cue)) {
                OS_LOG(log, Os::Log::Debug, "Cue is Manual");
                // A manual cue is a barrier: timecode does not run past a cue that waits for a
                // key.
                break;
            } else {
                OS_LOG(log, Os::Log::Debug, "Found a non-timecode cue");
            }
            if (!it->next()) {
                OS_LOG(log, Os::Log::Debug, "Reached the end of the list");
                break;
            }
            moved = true;
        }
    }
    if (candidate != NoCue) {
        {
            Os::Key hold(*this);
            // InternalGo fires whatever the pointer names, so the target is put there first.
            m_nextCueId = candidate;
        }
        OS_LOG(log, Os::Log::Debug, "Executing " << Narrow(candidateCue->GetName()).c_str());
        InternalGo(jump, false, AssertTime(nullptr), false, false);
        return;
    }
    OS_LOG(log, Os::Log::Debug, "No valid frames found in forward check");
    OS_LOG(log, Os::Log::Debug, "Finished Searching forward");
    if ((list->options.flags & NoBackwardTimecode) != 0)
        return;
    // The step past the running cue failed, possibly on an entry that could not be loaded. Off the
    // list, the first back() gives the last cue, and the running cue is tested again from there.
    if (!searchForward)
        it->Reset();
    OS_LOG(log, Os::Log::Debug, "Searching backward, target is cue " << NextCueId());
    unsigned int const firstCue = FirstCueOf(*list);
    // The earliest cue seen so far that the time has not reached. While this is NoCue the time has
    // not gone back past anything.
    unsigned int later = NoCue;
    bool moved = false;
    // Ends at the first cue and does not step off it. With cues at 1:00, 1:10 and 1:20, the last
    // running and a frame of 1:05, the walk passes 1:20 and 1:10 as not yet due and fires 1:00.
    while (firstCue != NoCue && IdOf(*it) != firstCue && it->back()) {
        Lumadex::Cue const& cue = **it;
        OS_LOG(log, Os::Log::Debug, "Testing " << Narrow(cue.GetName()).c_str());
        bool const timecode = IsTimecodeCue(cue);
        // Cues with other triggers say nothing about the time and are passed over.
        if (!timecode && !IsManualCue(cue))
            continue;
        if (timecode) {
            Hardware::Timecode::Frame const at = CueFrame(cue);
            OS_LOG(log, Os::Log::Debug, "frame=" << now.toString().c_str() << ", cueFrame=" << at.toString().c_str());
            if (now < at) {
                later = IdOf(*it);
                moved = true;
                continue;
            }
        }
        // The nearest timecode cue is still due, or a manual cue comes first, so what runs may
        // stay. With the 1:20 cue running, a frame of 1:25 ends here.
        if (later == NoCue) {
            OS_LOG(log, Os::Log::Debug, "No valid frames found in backward check");
            return;
        }
        {
            Os::Key hold(*this);
            m_nextCueId = IdOf(*it);
        }
        OS_LOG(log, Os::Log::Debug, "Executing " << Narrow(cue.GetName()).c_str());
        // A step back in time goes out as a jump.
        InternalGo(true, false, AssertTime(nullptr), false, false);
        return;
    }
    // The walk reached the first cue and found none due: the time lies before all it passed. With
    // the first cue at 1:00, a frame of 0:50 releases the list and leaves the pointer on that cue.
    if (CurrentCueId() != NoCue && moved) {
        OS_LOG(log, Os::Log::Debug, "Found preceding timecode cue");
        // Released before the pointer is set, because a release may itself reset the pointer.
        Release(ReleaseTime(nullptr), false, 0);
        if (later != NoCue) {
            Os::Key hold(*this);
            m_nextCueId = later;
        }
    }
}

// Hands a frame to each cuelist in the public directory that follows its source. The result says
// whether the directory could be walked, not whether a list took the frame.
bool CListPlayback::HandleTimecode(Timecode::Id const& id, Timecode::Frame const& frame)
{
    if (!IsInitialized()) {
        OS_LOG(CListPlaybackTimecodeLogContext(), Os::Log::Error, "Playback not initialized");
        return false;
    }
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
        Lumadex::PublicDirectory::parray ? Lumadex::PublicDirectory::parray->GetObject(0, throw_off)
                                         : Comm::ObjectRef<Comm::Object>());
    if (!directory) {
        OS_LOG(CListPlaybackTimecodeLogContext(), Os::Log::Error, "Cuelist directory not found");
        return false;
    }
    for (Lumadex::ShowItemId const& entry : directory->directory.m_list) {
        unsigned int const listId = entry.GetObjectId();
        if (!Lumadex::Cuelist::parray)
            break;
        Comm::ConstObjectRef<Lumadex::Cuelist> const list(Lumadex::Cuelist::parray->GetObject(listId, throw_off));
        // Asked before FindOrCreate, so that no playback is made for a list that does not follow
        // this timecode.
        if (!list || !Follows(list->options, id))
            continue;
        cloud::HObject<CListPlayback> const playback(
            Playback::FindOrCreate(MakeDescriptor(Lumadex::CUELIST_ID_SPACE, listId), true));
        if (playback.IsValid())
            playback->ProcessTimecode(id, frame);
    }
    return true;
}

// The list's flags and number go along. Without a list the flags are 0 and the number is left out.
void CListPlayback::SendMSC(unsigned int command, decimal cue) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    SendListMsc(list ? list->options.flags : 0, command, cue,
                list ? std::optional<decimal>(list->number) : std::nullopt);
}

void CListPlayback::SendOSC(unsigned int address, decimal cue) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    SendListOsc(address, list ? std::optional<decimal>(list->number) : std::nullopt, cue);
}

void CListPlayback::AnnounceGo(unsigned int cueId, decimal number, bool timed, unsigned int time)
{
    // A timed go with time 0 is announced as the timed command, as a skip forward is. A timed go
    // of 2000 and an untimed one are both announced as a plain go.
    SendGo(number, timed && time == 0);
    RunCueMacros(cueId, ReadCue(cueId), true);
}

void CListPlayback::SendGo(decimal number, bool inNoTime) const
{
    SendMSC(inNoTime ? MscListTimedGo : MscListGo, number);
    SendOSC(inNoTime ? OscListTimedGo : OscListGo, number);
}

void CListPlayback::RunCueMacros(unsigned int cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly)
{
    // A cue without macros queues no task.
    if (!cue || cue->triggerMacros.empty())
        return;
    Lumadex::CueId id;
    id.id = cueId;
    ProcessTriggerMacros(id, cue, authorityOnly);
}

// Finds the cue of an outside command by its number. Empty means that there is no list or no such
// cue; just the second is logged, and then if `report` asks for it.
std::optional<unsigned int> CListPlayback::CommandCue(decimal cue, bool report) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return std::nullopt;
    std::optional<unsigned int> const found = FindListCue(IteratorIn(*list, NoCue), cue);
    if (!found && report) {
        qor::text_base<char> number(127, 0);
        number << cue;
        OS_LOG(CListPlaybackLogContext(), Os::Log::Error, "OSC specified a bogus cueNumber: " << number.c_str());
    }
    return found;
}

// A go from MSC or OSC. A given number must be in the list, or nothing happens; without one the
// pointer cue is the target. `moveOn` puts the pointer on the following cue after a go without a
// number.
void CListPlayback::CommandGo(decimal cue, bool timed, bool moveOn, bool report)
{
    bool const given = cue.whole != 0xFFFF;
    unsigned int target = NextCueId();
    if (given) {
        std::optional<unsigned int> const found = CommandCue(cue, report);
        if (!found)
            return;
        target = *found;
    }
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list || target == NoCue)
        return;
    // A jump unless the target is the running cue or the one after it.
    unsigned int const running = CurrentCueId();
    // With 2 running, a go to 3 or to 2 itself is an ordinary go, and a go to 5 is a jump. With
    // nothing running the iterator starts off the list, so the first cue counts as the following
    // one.
    CueIterator after = IteratorIn(*list, running);
    bool const follows = after.next() && IdOf(after) == target;
    bool const jump = target != running && !follows;
    {
        Os::Key hold(*this);
        m_nextCueId = target;
    }
    InternalGo(jump, timed, timed ? 0 : AssertTime(nullptr), false, false);
    if (given || !moveOn)
        return;
    std::optional<CueIterator> next;
    // The running cue is read again because InternalGo may have fired another cue than the target,
    // for instance the one after a link. After the last cue the pointer wraps to the first.
    next.emplace(IteratorIn(*list, CurrentCueId()));
    if (!next->next()) {
        next.emplace(IteratorIn(*list, NoCue));
        next->next();
    }
    Os::Key hold(*this);
    if (next->Positioned())
        m_nextCueId = IdOf(*next);
}

// Places the pointer for an outside command. If it is already there, no refresh is asked for and
// no message goes out. Unlike StepStandby, it sends nothing back to MSC or OSC.
void CListPlayback::CommandStandby(decimal cue, bool report)
{
    std::optional<unsigned int> const target = CommandCue(cue, report);
    if (!target)
        return;
    {
        Os::Key hold(*this);
        if (*target == m_nextCueId)
            return;
        m_nextCueId = *target;
    }
    SetRefreshFlags(GoRefreshRequest);
    GoCue_PlayMessage message(guid);
    message.command = StandbyCue;
    message.prevCueId = NoCue;
    message.cueId = *target;
    message.fade = 0;
    message.flags = GoFlags;
    SendPlayMessage(message);
}

// Carries out an MSC or OSC command once it has been turned into an action. A whole number of
// 0xFFFF means that the command named no cue.
void CListPlayback::RunCommand(ListAction action, decimal cue, bool fromOsc)
{
    bool const given = cue.whole != 0xFFFF;
    switch (action) {
    case ListAction::Go:
    case ListAction::TimedGo:
        // Show Control's go needs a number and leaves the pointer cue; OSC's
        // goes the pointer cue without one and moves it on.
        if (fromOsc || given)
            CommandGo(cue, action == ListAction::TimedGo, fromOsc, fromOsc);
        break;
    case ListAction::Halt:
        // Goes straight to the pause: the list's action for a halt on a halted list does not apply
        // to outside commands.
        InternalHalt(ReleaseTime(nullptr));
        break;
    case ListAction::Resume:
        // An OSC resume sends the play message alone, whereas SendResume would also send MSC and
        // OSC out.
        if (fromOsc) {
            PlayMessage message(guid);
            message.command = Resume;
            SendPlayMessage(message);
        } else {
            SendResume();
        }
        break;
    case ListAction::Standby:
        CommandStandby(cue, fromOsc);
        break;
    case ListAction::Release:
        Release(ReleaseTime(nullptr), false, 0);
        break;
    case ListAction::None:
        break;
    }
}

void CListPlayback::ProcessOscCommand(unsigned int address, decimal cue)
{
    // Held through the whole command, so that the lookup, the pointer and the go are not split by
    // another thread. The calls below take the lock again.
    Os::Key hold(*this);
    if (List())
        RunCommand(OscListAction(address), cue, true);
}

void CListPlayback::ProcessMscCommand(unsigned int command, decimal cue)
{
    Os::Key hold(*this);
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    // A list can be set to ignore MSC; OSC commands have no such test.
    if (list && !(list->options.flags & ListIgnoresMsc))
        RunCommand(MscListAction(command), cue, false);
}

// The macros are read through `cue`, so it must not be empty; ProcessTriggerMacros tests it before
// it makes a task.
CListPlayback::ListTriggerMacroTask::ListTriggerMacroTask(cloud::HObject<CPlayback> const& playback,
                                                          Lumadex::CueId cueId,
                                                          Comm::ConstObjectRef<Lumadex::Cue> const& cue,
                                                          bool authorityOnly)
    : TriggerMacroTask(playback, cue->triggerMacros, authorityOnly), m_cueId(cueId), m_cue(cue)
{}

// Enters the cue among those with pending macros. False when the cue is already there or the
// playback is gone, so one cue does not have two tasks entered at a time.
bool CListPlayback::ListTriggerMacroTask::Add()
{
    cloud::HObject<CListPlayback> const list(Playback());
    if (!list.IsValid())
        return false;
    Os::Key hold(*list);
    return list->m_macroCues.insert(m_cueId).second;
}

void CListPlayback::ListTriggerMacroTask::Remove()
{
    cloud::HObject<CListPlayback> const list(Playback());
    if (!list.IsValid())
        return;
    Os::Key hold(*list);
    // From here on the same cue's macros can be entered again.
    list->m_macroCues.erase(m_cueId);
}

bool CListPlayback::ProcessTriggerMacros(Lumadex::CueId cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue,
                                         bool authorityOnly)
{
    if (!cue)
        return false;
    // The task gets a handle from the cloud instead of a bare `this`, so it can find out later
    // that the playback is gone. Without a cloud the handle is invalid.
    cloud::HObject<CPlayback> const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    return CPlayback::ProcessTriggerMacros(new ListTriggerMacroTask(self, cueId, cue, authorityOnly));
}

bool CListPlayback::MacrosPending(Lumadex::CueId cueId) const
{
    Os::Key hold(*this);
    return m_macroCues.count(cueId) != 0;
}

// The command chooses the handler, and the casts check that the message is of the class it needs.
// A listed command in a message of another class counts as handled without effect. The handlers'
// own results are dropped, so a refused sequence number does not pass the message on to the base
// class.
bool CListPlayback::OnProcessPlayMsg(PlayMessage const& message)
{
    auto const* const go = dynamic_cast<GoCue_PlayMessage const*>(&message);
    auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message);
    auto const* const rate = dynamic_cast<Rate_PlayMessage const*>(&message);
    switch (message.command) {
    case StandbyCue:
        if (go)
            HandlePMStandbyCue(*go);
        return true;
    case GoCue:
        if (go)
            HandlePMGoCue(*go);
        return true;
    case JumpGo:
        if (go)
            HandlePMJumpGo(*go);
        return true;
    case Pause:
        if (timed)
            HandlePMPause(*timed);
        return true;
    case Resume:
        HandlePMResume(message);
        return true;
    case ChaseXFadeCommand:
        if (rate)
            HandlePMChaseXFade(*rate);
        return true;
    default:
        return CPositionalPlayback::OnProcessPlayMsg(message);
    }
}

// Empty for NoCue, for a missing array and for a cue that is not there; RunCueMacros accepts an
// empty result.
Comm::ConstObjectRef<Lumadex::Cue> CListPlayback::ReadCue(unsigned int cueId)
{
    if (cueId == NoCue || !Lumadex::Cue::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Cue>(Lumadex::Cue::parray->GetObject(cueId, throw_off));
}

bool CListPlayback::AdoptUnstamped(circ sequence)
{
    // Taking the 0 of an unstamped command would put this copy's sequence
    // behind the stamps of the other consoles, and it would miss their gos.
    return static_cast<std::uint32_t>(sequence) != 0 && AdoptCueSequence(sequence);
}

bool CListPlayback::HandlePMStandbyCue(GoCue_PlayMessage const& message)
{
    // A sequence number that is turned down leaves the pointer as it is, so a late message does
    // not undo a newer one.
    if (!AdoptCueSequence(message.sequence_number))
        return false;
    {
        Os::Key hold(*this);
        m_nextCueId = message.cueId;
    }
    // These nodes take over the pointer and leave the sending of MSC and OSC to others.
    if (IsOB() || IsIOP())
        return true;
    if (Comm::ConstObjectRef<Lumadex::Cue> const cue = ReadCue(message.cueId)) {
        SendMSC(MscListStandbyMinus, cue->number);
        SendOSC(OscListStandbyMinus, cue->number);
    }
    return true;
}

// Go and jump are taken over alike; the message still carries its own command, which the macro
// decision reads.
bool CListPlayback::HandlePMGoCue(GoCue_PlayMessage const& message)
{
    return HandlePMJumpGo(message);
}

// Brings this copy to the cue that another console fired, or takes the echo of its own go. Macros
// and show control follow just on nodes that are neither OB nor IOP.
bool CListPlayback::HandlePMJumpGo(GoCue_PlayMessage const& message)
{
    if (!AdoptCueSequence(message.sequence_number))
        return false;
    if (IsOB() || IsIOP()) {
        Os::Key hold(*this);
        m_nextCueId = m_currentCueId = message.cueId;
        return true;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const cue = ReadCue(message.cueId);
    if (!cue)
        return true;
    NotifyGo();
    bool runMacros = false;
    {
        // The decision and the ids under one hold: a go of this console in
        // between would otherwise see a half-taken echo.
        Os::Key hold(*this);
        // Has to come before the ids are overwritten. A go from 2 to 3 runs the macros on a copy
        // that is still on 2, while the console that fired it is already on 3 and does not run
        // them twice. In a back, with both ids the same, they run just where that cue is already
        // the running one.
        if ((message.flags & BackWithoutMacros) == 0) {
            bool const again = message.prevCueId == message.cueId && message.command == JumpGo;
            runMacros = again ? message.cueId == m_currentCueId : message.cueId != m_currentCueId;
        }
        m_nextCueId = m_currentCueId = message.cueId;
    }
    // A chase's steps are not sent on to MSC and OSC here, though its macros still run. Elsewhere
    // the timed bit with a fade of 0 is announced as the timed go.
    if (!IsChase())
        SendGo(cue->number, (message.flags & 0x1) != 0 && message.fade == 0);
    if (runMacros)
        RunCueMacros(message.cueId, cue, true);
    return true;
}

// Takes the sequence number and passes the halt on to show control. The halted state is not kept
// here; it is read from the engine's feedback flags.
bool CListPlayback::HandlePMPause(Timed_PlayMessage const& message)
{
    if (!AdoptCueSequence(message.sequence_number))
        return false;
    if (!IsOB() && !IsIOP()) {
        SendMSC(MscListStop, decimal::invalid);
        SendOSC(OscListHalt, decimal::invalid);
    }
    return true;
}

bool CListPlayback::HandlePMResume(PlayMessage const& message)
{
    // A resume without a stamp, sequence number 0, is turned down and is not announced.
    if (!AdoptUnstamped(message.sequence_number))
        return false;
    if (!IsOB() && !IsIOP()) {
        SendMSC(MscListResume, decimal::invalid);
        SendOSC(OscListResume, decimal::invalid);
    }
    return true;
}

bool CListPlayback::HandlePMChaseXFade(Rate_PlayMessage const& message)
{
    // The value reaches the copies as message 279.
    return AdoptUnstamped(message.sequence_number);
}

bool CListPlayback::HandlePMRelease(Timed_PlayMessage const& message)
{
    {
        Os::Key hold(*this);
        // The base class goes first: when it turns the message down, neither id changes and
        // nothing is announced.
        if (!CPositionalPlayback::HandlePMRelease(message))
            return false;
        ClearManual();
        // The next go starts again with the cue that ran.
        if (m_currentCueId != NoCue) {
            // The pointer may have been moved away from the running cue by a standby. With 2
            // running and 4 in standby, the next go fires 2.
            m_nextCueId = m_currentCueId;
            m_currentCueId = NoCue;
        }
    }
    if (!IsOB() && !IsIOP()) {
        SendMSC(MscListGoOff, decimal::invalid);
        SendOSC(OscListRelease, decimal::invalid);
    }
    return true;
}

// Answers a console that asks for this copy's state. Sequence number, ids and fader are read in
// one hold, so that the answer is of one moment; it is sent after the hold.
bool CListPlayback::HandlePMSync(PlayMessage const& message)
{
    SyncResponse_PlayMessage reply(guid);
    reply.command = SyncResponse;
    {
        Os::Key hold(*this);
        bool const ipcb = FaderStyle() == Lumadex::PlayBackCommand_IPCB_CROSSFADER;
        reply.sequence_number = CueSequence();
        reply.currentCueId = m_currentCueId;
        reply.nextCueId = m_nextCueId;
        reply.isIPCB = ipcb;
        reply.invertDeltas = InvertDeltas();
        reply.isManual = IsManual();
        // A crossfader or a manual cue is driven by the fader's position, so that is what the
        // reply carries; any other list gives its intensity.
        reply.fader = circ(ipcb || reply.isManual ? FaderPos() : Intensity());
    }
    SendPlayMessage(reply);
    // Calls CPlayback's handler directly, past that of CPositionalPlayback.
    return CPlayback::HandlePMSync(message);
}

bool CListPlayback::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (message->id == MsgPlaybackRate) {
        cloud::HMessage<PlaybackRateMsg> const rate(message);
        if (rate.IsValid() && rate->kind == PlaybackRateMsg::ChaseCrossfade) {
            // Another copy changed the crossfade. It is taken over without a message to the
            // engine; other kinds of rate message go to the base class.
            OnChaseXFadeChanged(static_cast<unsigned int>(rate->value), false);
            return true;
        }
    }
    return CPositionalPlayback::HandleMessage(message);
}

bool CListPlayback::IsChase() const
{
    return CheckSourceOptions(Chase);
}

std::int32_t CListPlayback::RateMultiplier() const
{
    return IsChase() ? ChaseMultiplier : CPositionalPlayback::RateMultiplier();
}

void CListPlayback::OnReadTableValues(TableValues& values) const
{
    CPositionalPlayback::OnReadTableValues(values);
    values.chaseXFade = m_chaseXFade;
}

std::uint32_t CListPlayback::ChaseXFade() const
{
    Os::Key hold(*this);
    return m_chaseXFade;
}

// An unchanged value ends here, so nothing is sent for it. `replicate` tells the other copies, and
// `local` keeps the change from the engine.
void CListPlayback::SetChaseXFade(unsigned int value, bool local, bool replicate)
{
    if (ChaseXFade() == value)
        return;
    if (replicate)
        SendRateMessage(std::make_shared<PlaybackRateMsg>(PlaybackRateMsg::ChaseCrossfade,
                                                          static_cast<std::int32_t>(value), 0, 1.0f));
    OnChaseXFadeChanged(value, !local);
}

// The value is stored first, because SendChaseXFade reads it back through the getter.
void CListPlayback::OnChaseXFadeChanged(unsigned int value, bool send)
{
    {
        Os::Key hold(*this);
        m_chaseXFade = value;
    }
    if (send)
        SendChaseXFade();
    NotifyChaseXFadeChange();
}

// The crossfade travels in a rate message: the value takes the place of the rate, with a modifier
// of 0 and a scale of 1.
void CListPlayback::SendChaseXFade()
{
    Rate_PlayMessage message(guid);
    message.command = ChaseXFadeCommand;
    message.newRate = static_cast<std::int32_t>(ChaseXFade());
    message.newRateMod = 0;
    message.newScale = 1.0f;
    message.id = 0xFFFFFFFF;
    SendPlayMessage(message);
}

void CListPlayback::NotifyChaseXFadeChange()
{
    NotifyStateChange(ChangedChaseXFade, 0, nullptr, -1);
}

int CListPlayback::HandleChaseXFadeDelta(DeltaControlData const& data)
{
    // Just the low byte counts, as a signed step: 0x05 is +5 and 0xFF is -1.
    std::int32_t const step = static_cast<std::int8_t>(static_cast<std::uint32_t>(data.m_delta) & 0xFF);
    std::int64_t const current = ChaseXFade();
    // Added in 64 bits so that it cannot wrap. The result stays between 0 and MaxChaseXFade: 3
    // with a step of -5 gives 0.
    std::int64_t const sum = current + step;
    std::uint32_t const result =
        step < 0 && -step >= current ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(sum, MaxChaseXFade));
    SetChaseXFade(result, false, true);
    UpdateSourceXFade();
    return 0;
}

// A list keeps two rates, one for running as a chase and one for running as a cuelist. Every
// comparison with the stored rate must go through this choice, and every store must make the same
// one.
std::uint32_t CListPlayback::StoredRate(Lumadex::CuelistOptions const& options)
{
    return (options.flags & Chase) != 0 ? options.chaseRate : options.cuelistRate;
}

// Loads the list's stored rate, effect values and crossfade into the playback, ahead of the base
// class's part. The modifiers and scales that are set now are kept.
void CListPlayback::OnRebind(bool rebound)
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List()) {
        Lumadex::CuelistOptions const& options = list->options;
        OnRateChanged(static_cast<std::int32_t>(StoredRate(options)), RateMod(), RateScale(), false);
        OnFxRateChanged(static_cast<std::int32_t>(options.cuelistEffect), FxRateMod(), FxRateScale(), false);
        OnFxSizeChanged(static_cast<std::int32_t>(options.cuelistEffectSize), FxSizeMod(), FxSizeScale(), false);
        Os::Key hold(*this);
        m_chaseXFade = options.chaseCrossfade;
    }
    CPositionalPlayback::OnRebind(rebound);
}

// Compares the effective rate, own plus modifier, with the stored one. A rate of 0x10000 with a
// modifier of 0x2000 matches a stored 0x12000, and nothing is set.
void CListPlayback::RebindRate()
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List()) {
        auto const stored = static_cast<std::int32_t>(StoredRate(list->options));
        if (Rate() + RateMod() != stored)
            SetRate(stored, false, true, false, true);
    }
}

void CListPlayback::RebindFxRate()
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List()) {
        auto const stored = static_cast<std::int32_t>(list->options.cuelistEffect);
        if (FxRate() + FxRateMod() != stored)
            SetFxRate(stored, false, true, false, true);
    }
}

void CListPlayback::RebindFxSize()
{
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List()) {
        auto const stored = static_cast<std::int32_t>(list->options.cuelistEffectSize);
        if (FxSize() + FxSizeMod() != stored)
            SetFxSize(stored, false, true, false, true);
    }
}

void CListPlayback::RebindXFade()
{
    // The crossfade has no modifier, so the values are compared directly.
    if (Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
        list && list->options.chaseCrossfade != ChaseXFade())
        SetChaseXFade(list->options.chaseCrossfade, false, true);
}

// Applies `edit` to a copy of the list's options and writes the list back. Const because the list
// changes and not the playback. Without a list it gives false silently; a write that is not
// accepted is logged. `edit` runs before this returns, so it may capture the caller's locals by
// reference.
template <class Edit>
bool CListPlayback::StoreList(char const* what, Edit&& edit) const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const held = List();
    if (!held)
        return false;
    // A writable reference clones the shared list before the first write.
    Comm::ObjectRef<Lumadex::Cuelist> list(held.GetObject());
    if (list)
        edit(list->options);
    // The array is not tested here: List() gave an object, so it was there.
    if (list && Lumadex::Cuelist::parray->UpdateObject(m_listId, Comm::ObjectRef<Comm::Object>(list.get()), throw_off))
        return true;
    OS_LOG(CListPlaybackLogContext(), Os::Log::Warning,
           "Cuelist " << m_listId << ": the " << what << " could not be written back");
    return false;
}

// Makes the effective rate the playback's own and stores it in the list: 0x10000 with a modifier
// of 0x2000 stores 0x12000. When the list already has that value, nothing is set or written.
void CListPlayback::UpdateSourceRate()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    std::int32_t const effective = Rate() + RateMod();
    if (!list || StoredRate(list->options) == static_cast<std::uint32_t>(effective))
        return;
    SetRate(effective, false, true, false, true);
    StoreList("rate", [effective](Lumadex::CuelistOptions& options) {
        ((options.flags & Chase) != 0 ? options.chaseRate : options.cuelistRate) =
            static_cast<std::uint32_t>(effective);
    });
}

// Works as UpdateSourceRate does, but effects have one stored rate, whether or not the list is a
// chase.
void CListPlayback::UpdateSourceFxRate()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    std::int32_t const effective = FxRate() + FxRateMod();
    if (!list || list->options.cuelistEffect == static_cast<std::uint32_t>(effective))
        return;
    SetFxRate(effective, false, true, false, true);
    StoreList("effect rate", [effective](Lumadex::CuelistOptions& options) {
        options.cuelistEffect = static_cast<std::uint32_t>(effective);
    });
}

void CListPlayback::UpdateSourceFxSize()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    std::int32_t const effective = FxSize() + FxSizeMod();
    if (!list || list->options.cuelistEffectSize == static_cast<std::uint32_t>(effective))
        return;
    SetFxSize(effective, false, true, false, true);
    StoreList("effect size", [effective](Lumadex::CuelistOptions& options) {
        options.cuelistEffectSize = static_cast<std::uint32_t>(effective);
    });
}

// Can be const, unlike the other three: with no modifier to fold in, the playback's own value
// stays as it is.
void CListPlayback::UpdateSourceXFade() const
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    std::uint32_t const xfade = ChaseXFade();
    if (!list || list->options.chaseCrossfade == xfade)
        return;
    StoreList("chase crossfade", [xfade](Lumadex::CuelistOptions& options) { options.chaseCrossfade = xfade; });
}

// Stores all four values with one write of the list, where the single methods would write it once
// each. If none differs, the list is left alone.
void CListPlayback::UpdateSourceOptions()
{
    Comm::ConstObjectRef<Lumadex::Cuelist> const list = List();
    if (!list)
        return;
    // The effective values are worked out before the setters below run, since those change the
    // rates and modifiers they are summed from.
    auto const rate = static_cast<std::uint32_t>(Rate() + RateMod());
    auto const fxRate = static_cast<std::uint32_t>(FxRate() + FxRateMod());
    auto const fxSize = static_cast<std::uint32_t>(FxSize() + FxSizeMod());
    std::uint32_t const xfade = ChaseXFade();
    Lumadex::CuelistOptions const& stored = list->options;
    if (StoredRate(stored) == rate && stored.cuelistEffect == fxRate && stored.chaseCrossfade == xfade &&
        stored.cuelistEffectSize == fxSize)
        return;
    // The effective values become the masters' own, so that the stored list
    // is the reference a rebind finds unchanged.
    SetRate(static_cast<std::int32_t>(rate), false, true, false, true);
    SetFxRate(static_cast<std::int32_t>(fxRate), false, true, false, true);
    SetFxSize(static_cast<std::int32_t>(fxSize), false, true, false, true);
    StoreList("rates and chase crossfade", [&](Lumadex::CuelistOptions& options) {
        ((options.flags & Chase) != 0 ? options.chaseRate : options.cuelistRate) = rate;
        options.cuelistEffect = fxRate;
        options.chaseCrossfade = xfade;
        options.cuelistEffectSize = fxSize;
    });
}

} // namespace pb
