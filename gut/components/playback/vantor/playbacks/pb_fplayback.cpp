/*
 * Caches each playback's engine feedback, works out from it whether the playback is on stage, and
 * runs the flash buttons. StaticRefreshFeedback walks the playback group and calls RefreshFeedback
 * on the feedback playbacks; that compares fresh data with the cache, updates the stage state and
 * notifies of changes. Questions with one answer for the whole pass are asked once and reached
 * through a thread-local pointer. DoTask turns button commands into HandleFlash and
 * HandleFlashOff, which work on the held and latched flags. Both paths change this state under the
 * playback's lock and let go of it before the notification or flash response.
 */
#include "playback/vantor/playbacks/pb_fplayback.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "system/qorlib/stream.h"

#include <algorithm>
#include <array>
#include <typeinfo>
#include <utility>

namespace pb {

namespace {

constexpr std::uint32_t Active = 0x4000;
constexpr std::uint32_t Missing = 0x8000;
// A mask of three bits, 0x800, 0x4 and 0x2; one of them set is enough.
constexpr std::uint32_t Running = 0x806;
constexpr std::uint32_t Kept = 0x400;

// The level a flash press gives, or none: the grand master's from the
// show's preferences, the others' from the command.
bool FlashLevelOf(FPlayback const& playback, Lumadex::PlayBackTask const& task, std::uint32_t position,
                  std::uint32_t& level)
{
    if (playback.IsGM()) {
        Comm::ConstObjectRef<Lumadex::Preferences> const preferences = ShowPreferences();
        if (!preferences)
            return false;
        // The grand master ignores the task's command. With an action not listed here there is no
        // level, and the press changes nothing.
        switch (preferences->playbackDefault.gmFlashAction) {
        case Lumadex::GmFlashAction_Full:
            level = Playback::FullPos;
            return true;
        case Lumadex::GmFlashAction_Zero:
            level = 0;
            return true;
        case Lumadex::GmFlashAction_Opposite:
            // Below half goes to full, the rest to zero: 0x7FFF gives FullPos, 0x8000 gives 0.
            level = position < 0x8000 ? Playback::FullPos : 0;
            return true;
        default:
            return false;
        }
    }
    switch (static_cast<std::uint32_t>(task.command)) {
    case 39:
        level = 0;
        break;
    case 40:
        level = position < 0x8000 ? Playback::FullPos : 0;
        break;
    case 10: {
        auto const* const item =
            static_cast<Lumadex::PlayBackDataValue const*>(task.FindDataItem(Lumadex::PlayBackDataItem_VALUE));
        level = item ? static_cast<std::uint32_t>(item->value) : Playback::FullPos;
        break;
    }
    // Command 38 ends up here, with the same full level that command 10 gets when it has no value
    // item.
    default:
        level = Playback::FullPos;
        break;
    }
    return true;
}

unsigned int FlashFlagsOf(Lumadex::PlayBackTask const& task)
{
    auto const* const item =
        static_cast<Lumadex::PlayBackDataFlags const*>(task.FindDataItem(Lumadex::PlayBackDataItem_FLAGS));
    return item ? item->flags : 0;
}

bool DeadBlackout()
{
    // Without a valid local console there is no blackout to honour, and the flash goes ahead.
    HConsole const console = Console::Local(throw_off);
    return console.IsValid() && console->GmDbo();
}

// What every playback of one StaticRefreshFeedback pass asks alike, taken
// at the pass's start; null outside a pass. Read from the thread pointer
// without a call (one pointer of the static TLS block).
struct RefreshPass {
    bool authority = false;
    Comm::ConstObjectRef<Lumadex::Preferences> preferences;
    bool console = false;
    bool critical = false;
    bool ob = false;
};
[[gnu::tls_model("initial-exec")]] thread_local RefreshPass const* t_pass = nullptr;

constexpr unsigned int Latching = 0x20;
constexpr unsigned int SoloFlag = 0x4;
constexpr int RefreshRequest = 64;

} // namespace

Comm::ConstObjectRef<Lumadex::Preferences> ShowPreferences()
{
    HShowState const state = ShowState::s_instance;
    // Both statics are copied to locals first, so what is tested below is also what is used.
    qor::counted_ref<Comm::Array> const array = Lumadex::Preferences::parray;
    if (!state.IsValid() || !array)
        return {};
    return Comm::ConstObjectRef<Lumadex::Preferences>(array->GetObject(state->UserId(), throw_off));
}

cell_status StatusOf(std::uint32_t flags, pb::fb::ActiveFades const& fades, cell_status status)
{
    // The first fade of kind 3, 9 or 7 in list order counts, whatever follows it. It matters under
    // flag 0x1 and again as the last resort, after the other flags.
    int kind = -1;
    for (auto const& fade : fades) {
        if (fade.kind == 3 || fade.kind == 9 || fade.kind == 7) {
            kind = fade.kind;
            break;
        }
    }
    if (flags & 0x10)
        return 27;
    if (flags & 0x1)
        return kind == 7 ? 29 : 28;
    // The three exact values must be tested before Active, whose bit they contain: 0xC000 gives 33
    // here but would give 26 below. 0x4200 gives 33 as well, while 0x4204 goes on to 26.
    if (((flags & 0x200) && !(flags & 0x4)) || flags == 0xC000 || flags == 0xD000 || flags == 0xC080)
        return 33;
    if (flags & Active)
        return (flags & 0x2000) ? 35 : (flags & 0x20000) ? 36 : 26;
    if (kind == 9 || kind == 3)
        return 31;
    // Nothing applied, so the value the caller passed in stands.
    return status;
}

FPlayback::FPlayback(FPlayback const& other) : Playback(other)
{
    Os::Key hold(other);
    m_feedback = other.m_feedback;
    m_stoppedCount = other.m_stoppedCount;
    m_refreshFlags.store(other.m_refreshFlags.load());
    m_refreshCountdown = other.m_refreshCountdown;
    m_onStage = other.m_onStage;
    m_latched = other.m_latched;
    m_flashHeld = other.m_flashHeld;
}

void FPlayback::Read(qor::istream& stream)
{
    Playback::Read(stream);
    std::uint8_t latched = 0;
    stream >> latched;
    m_latched = latched != 0;
}

void FPlayback::OnWrite(qor::ostream& stream) const
{
    Playback::OnWrite(stream);
    stream << static_cast<std::uint8_t>(m_latched ? 1 : 0);
}

int FPlayback::DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data)
{
    auto const* const button = dynamic_cast<ButtonControlData const*>(&data);
    switch (static_cast<std::uint32_t>(task.command)) {
    case 10:
    case 38:
    case 39:
    case 40:
        // Data of another type leaves the pointer null. The flash still runs then, with 0xFFFF as
        // master, -1 as value and 0xFFFFFFFF as time.
        if (button)
            return HandleFlash(mapping, task, button->m_masterId, button->value, button->m_time);
        return HandleFlash(mapping, task, 0xFFFF, -1, 0xFFFFFFFF);
    case 11:
        if (button)
            return HandleFlashOff(mapping, task, button->m_masterId, button->value);
        return HandleFlashOff(mapping, task, 0xFFFF, -1);
    default:
        return Playback::DoTask(mapping, task, data);
    }
}

// Ends a held flash before the fader takes over. The held flag goes too, so the button's later
// flash-off finds nothing held and leaves the level alone.
bool FPlayback::PrepareVirtualFader(unsigned int, bool)
{
    Os::Key hold(*this);
    if (!m_flashHeld)
        return true;
    m_flashHeld = false;
    if (Flash() != 0) {
        SetFlash(0, 0);
        // While the playback is suppressed its solo state is left as it is, the same as in
        // HandleFlashOff.
        if (Suppress() == 0 && Solo())
            SetSolo(false);
    }
    return true;
}

void FPlayback::ReadTableValues(TableValues& values) const
{
    Os::Key hold(*this);
    // Points into this playback instead of copying, so it is good only while the playback lives.
    // One hold covers the whole row, OnReadTableValues included, so that its values belong
    // together.
    values.descriptor = &m_descriptor;
    values.faderPos = m_faderPos;
    values.ledState = m_ledState;
    values.style = pb::FaderStyle(Lumadex::ControlMapForIndex(m_styleDescriptor, m_styleIndex));
    values.held = m_held;
    values.feedback = m_feedback;
    OnReadTableValues(values);
}

void FPlayback::Feedback(PlaybackDataElement& element) const
{
    Os::Key hold(*this);
    element = m_feedback;
}

void FPlayback::GetStatus(cell_status& status) const
{
    // A pure function of the cached feedback, read in place: the data views
    // ask it for every cell they draw, and a copy of the fades would
    // allocate each time.
    Os::Key hold(*this);
    status = StatusOf(m_feedback.data.flags, m_feedback.fades, status);
}

std::uint32_t FPlayback::FeedbackFlags() const
{
    Os::Key hold(*this);
    return m_feedback.data.flags;
}

void FPlayback::StageState(std::uint32_t& flags, bool& onStage) const
{
    // Both values come from one hold, so a refresh cannot fall between them.
    Os::Key hold(*this);
    flags = m_feedback.data.flags;
    onStage = m_onStage;
}

bool FPlayback::RefreshAuthority()
{
    // Inside a pass this is the answer taken at its start. A thread without a pass of its own sees
    // a null pointer and asks afresh.
    return t_pass ? t_pass->authority : CTaskList::IsAuthority();
}

bool FPlayback::RefreshPlaybackDefault(bool Lumadex::PlaybackPrefs::*flag, bool& value)
{
    // Outside a pass, held for the read.
    Comm::ConstObjectRef<Lumadex::Preferences> held;
    Lumadex::Preferences const* const preferences =
        t_pass ? t_pass->preferences.get() : (held = ShowPreferences()).get();
    // Without preferences value stays untouched and the caller's own default can stand. Otherwise
    // the member pointer picks which setting is read.
    if (!preferences)
        return false;
    value = preferences->playbackDefault.*flag;
    return true;
}

bool FPlayback::RefreshOnCritical()
{
    return t_pass ? t_pass->critical : IsCritical();
}

bool FPlayback::RefreshOnOB()
{
    return t_pass ? t_pass->ob : IsOB();
}

void FPlayback::SetRefreshFlags(int flags)
{
    Os::Key hold(*this);
    // Bits add up here until RefreshFeedback takes them all in one exchange.
    m_refreshFlags |= flags;
}

int FPlayback::GetRefreshFlags() const
{
    return m_refreshFlags.load();
}

bool FPlayback::OnStage() const
{
    Os::Key hold(*this);
    return m_onStage;
}

void FPlayback::NotifyGo()
{
    Os::Key hold(*this);
    // Gives a restarted playback the full StoppedLimit again before RefreshFeedback takes it off
    // stage.
    m_stoppedCount = 0;
}

bool FPlayback::Latched() const
{
    Os::Key hold(*this);
    return m_latched;
}

void FPlayback::RefreshFeedback()
{
    if (!(t_pass ? t_pass->console : IsConsole()))
        return;
    PlaybackDataElement element(guid);
    // A playback that needs no feedback goes on with the element as constructed, for the two hooks
    // below to work on.
    if (NeedsFeedback() && !PlaybackDataCollator::Get().GetPlaybackData(guid, element))
        return;
    int mask = 0;
    bool release = false;
    // What the stage's part of the refresh asks, from the same hold.
    std::uint32_t stageFlags = 0;
    bool onStage = false;
    bool wasAffecting = false;
    {
        Os::Key hold(*this);
        // The park scene and the editors keep no feedback: asked in the
        // refresh's own hold, not by a lock for each question.
        Lumadex::ShowItemId const& item = m_descriptor.item;
        if (m_descriptor.type == Lumadex::PlayBackType_Editor ||
            (item.ArrayHalf() == Lumadex::Scene::ArrayId && item.ObjectHalf() == 1))
            return;
        // Taken after the returns above, so a playback that was skipped keeps its pending requests
        // for a later pass.
        mask = m_refreshFlags.exchange(0);
        RefreshParameters(element);
        FixupFeedback(element, mask);
        pb::fb::PlaybackData const& next = element.data;
        // A reference into the cache: the differences must be worked out before m_feedback is
        // overwritten, or both sides would be equal.
        pb::fb::PlaybackData const& cached = m_feedback.data;
        bool const changed = next.flags != cached.flags || next.cue != cached.cue || next.markCue != cached.markCue ||
                             next.feedbackCue != cached.feedbackCue;
        // A later time alone is enough to store the element, and is reported as a change of
        // timing.
        bool const newer = element.updated > m_feedback.updated;
        if (changed)
            mask |= ChangedState;
        if (newer)
            mask |= ChangedTiming;
        if (changed || newer)
            m_feedback = element;
        // A change is followed by extra notifications: it sets the countdown to FollowUps, and
        // that many quiet refreshes then still report state and timing. A further change while the
        // countdown runs neither refills nor lowers it.
        if (mask == 0) {
            if (m_refreshCountdown > 0) {
                --m_refreshCountdown;
                mask = ChangedState | ChangedTiming;
            }
        } else if (m_refreshCountdown == 0) {
            m_refreshCountdown = FollowUps;
        }
        std::uint32_t const flags = next.flags;
        // By example: 0x8000 leaves the stage at once, 0 changes nothing, 0x4800 is on stage,
        // 0x4400 keeps the present state, and 0x4000 on stage counts as stopped unless the source
        // options keep it.
        if (!(flags & Active)) {
            if (flags & Missing)
                m_onStage = false;
        } else if (flags & Running) {
            m_onStage = true;
        } else if (m_onStage && !(flags & Kept) && !CheckSourceOptions(KeepStoppedOptions)) {
            // Counted from zero, the first stopped refresh beyond StoppedLimit takes the playback
            // off stage. The new countdown makes later quiet refreshes notify, and release is
            // handed to OnRefreshFeedback after the lock is gone.
            if (++m_stoppedCount > StoppedLimit) {
                m_onStage = false;
                m_refreshCountdown = StoppedLimit;
                release = true;
            }
        }
        stageFlags = m_feedback.data.flags;
        onStage = m_onStage;
        wasAffecting = m_affectingStage;
    }
    // Must come before the question below, which sets the state from before this update against
    // the one after it.
    UpdateAffectingStageFrom(stageFlags, onStage, wasAffecting);
    // Asked again only where the answer matters: most playbacks affect no
    // stage, and each question takes the lock.
    bool const leftStage = wasAffecting && RefreshOnCritical() && !IsAffectingStage();
    OnRefreshFeedback(release, mask);
    if (leftStage)
        Page::CheckHeldover(guid);
    if (mask != 0) {
        // The LED state is refreshed first because the notification is built from LedState().
        RefreshLedState(static_cast<int>(FeedbackFlags()));
        NotifyStateChange(mask, static_cast<int>(~LedState()), nullptr, -1);
    }
}

void FPlayback::StaticRefreshFeedback()
{
    if (!parray)
        return;
    // The pass's answers, for this thread until the pass ends.
    struct Scope {
        RefreshPass pass;
        // Publishes the pass and remembers the earlier pointer. The destructor puts that back on
        // every way out, an exception included, so a nested pass hands over to the outer one
        // again.
        RefreshPass const* outer = std::exchange(t_pass, &pass);
        ~Scope() { t_pass = outer; }
    } scope;
    // Asked at the source: t_pass already points here, so the Refresh functions would return the
    // still unfilled defaults.
    scope.pass.authority = CTaskList::IsAuthority();
    scope.pass.preferences = ShowPreferences();
    scope.pass.critical = IsCritical();
    scope.pass.console = IsConsole();
    scope.pass.ob = IsOB();
    // The group holds thousands of playbacks of a few classes: each class is
    // asked once whether it is a feedback playback, and its members are
    // then cast statically. A class the table has no room for is asked for
    // each of its members.
    struct Known {
        std::type_info const* type;
        bool feedback;
    };
    std::array<Known, 8> known{};
    std::size_t knownCount = 0;
    // The cloud's shared list: the group's handles are neither copied nor
    // released again on every pass.
    auto const members = parray.GetCloud()->SharedObjectsInGroup(parray.Record());
    for (std::shared_ptr<cloud::Object> const& object : *members) {
        cloud::Object* const raw = object.get();
        std::type_info const* const type = &typeid(*raw);
        auto const end = known.begin() + static_cast<std::ptrdiff_t>(knownCount);
        // Compared by address. Should a class have two type_info objects, it takes a second entry
        // with the same answer.
        auto const found = std::find_if(known.begin(), end, [type](Known const& k) { return k.type == type; });
        bool feedback = false;
        if (found != end) {
            feedback = found->feedback;
        } else {
            feedback = dynamic_cast<FPlayback*>(raw) != nullptr;
            if (knownCount < known.size())
                known[knownCount++] = Known{type, feedback};
        }
        // Of a class derived from FPlayback, so a playback.
        if (feedback)
            static_cast<FPlayback*>(static_cast<Playback*>(raw))->RefreshFeedback();
    }
}

int FPlayback::HandleFlash(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                           unsigned int masterId, std::int32_t, unsigned int time)
{
    if (DeadBlackout())
        return 0;
    // The position decides the opposite level. The fader of the playback on the pressed master
    // comes first, this playback's own is the fallback.
    std::uint32_t position = FaderPos();
    if (HConsole const console = Console::Local(throw_off); console.IsValid()) {
        if (HPlayback const onMaster = console->PlaybackForMasterId(masterId); onMaster.IsValid())
            position = onMaster->FaderPos();
    }
    std::uint32_t level = 0;
    if (!FlashLevelOf(*this, task, position, level))
        return 0;
    unsigned int const flags = FlashFlagsOf(task);
    {
        Os::Key hold(*this);
        // A latching button takes two strokes: the first press sets the flash, its release sets
        // m_latched and leaves the flash on, the second press returns here, and the second release
        // clears the flash.
        if ((flags & Latching) && m_latched)
            return 1;
        m_latched = false;
        if (m_flashHeld)
            return 1;
        m_flashHeld = true;
        if (Flash() > 0)
            return 0;
        SetFlash(1, level);
        // A suppressed playback keeps the new flash level but starts no solo and gets no
        // FlashResponse.
        if (Suppress() != 0)
            return 1;
        if (flags & SoloFlag)
            SetSolo(true);
        // Left for the next refresh, which then starts with a non-zero mask even if the feedback
        // is unchanged.
        m_refreshFlags |= RefreshRequest;
    }
    // The hold has ended, so an override that waits or takes other locks does not do so under this
    // one.
    return FlashResponse(mapping, task, true, static_cast<int>(flags), masterId, time) ? 1 : 0;
}

int FPlayback::HandleFlashOff(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                              unsigned int masterId, std::int32_t)
{
    if (DeadBlackout())
        return 0;
    if (IsGM()) {
        Comm::ConstObjectRef<Lumadex::Preferences> const preferences = ShowPreferences();
        if (!preferences)
            return 0;
        auto const action = preferences->playbackDefault.gmFlashAction;
        // The same three actions as in FlashLevelOf: under another one a press gives no level, so
        // there is nothing to take back.
        if (action != Lumadex::GmFlashAction_Full && action != Lumadex::GmFlashAction_Zero &&
            action != Lumadex::GmFlashAction_Opposite)
            return 0;
    }
    unsigned int const flags = FlashFlagsOf(task);
    {
        Os::Key hold(*this);
        if ((flags & Latching) && !m_latched) {
            m_latched = true;
            return 1;
        }
        m_latched = false;
        if (!m_flashHeld)
            return 1;
        m_flashHeld = false;
        // The flash has already gone some other way, so the solo, the refresh request and the
        // response are skipped.
        if (Flash() == 0)
            return 0;
        SetFlash(0, 0);
        if (Suppress() != 0)
            return 1;
        // Asks the solo state and not the task's flag, so solo also ends when the releasing task
        // does not carry SoloFlag.
        if (Solo())
            SetSolo(false);
        m_refreshFlags |= RefreshRequest;
    }
    return FlashResponse(mapping, task, false, static_cast<int>(flags), masterId, 0xFFFFFFFF) ? 1 : 0;
}

} // namespace pb
