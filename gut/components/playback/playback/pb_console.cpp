/*
 * Keeps a replicated object for each console: its surfaces, page, chosen and selected masters and
 * a few modes. Most public setters only send a message, and HandleMessage applies it on the copies
 * it reaches; for the chosen master and the selection the owner applies requests and sends out
 * confirmations. Local creates this machine's console in the critical process, or waits for it
 * elsewhere, and caches the handle. Playback changes gather in two maps until TimerRefresh swaps
 * them out, sets LEDs and signals them. One process-wide lock guards the members of every console;
 * the singleton and the cached handle have their own locks.
 */
#include "playback/playback/pb_console.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console_messages.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/oslock.h"
#include "system/qorlib/stream.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace pb {

namespace {

// Lets callers loop without a null test, a null list standing for no surfaces. The result refers
// into the list, so the caller must hold the console's lock or its own shared pointer while using
// it.
std::vector<HSurface> const& Attached(std::shared_ptr<std::vector<HSurface> const> const& surfaces)
{
    static std::vector<HSurface> const none;
    return surfaces ? *surfaces : none;
}

// This machine's console once Local found it. Read by any thread, so under
// a lock of its own, taken with no other held.
struct LocalConsole {
    Os::CriticalSection lock;
    HConsole handle;
};

// Allocated once and not deleted, so the lock and handle still exist for code that runs while
// statics are being destroyed.
LocalConsole& s_local()
{
    static LocalConsole* const local = new LocalConsole();
    return *local;
}

// The handle is copied while the lock is held, so the caller's copy stays valid if CacheLocal
// replaces the cached one afterwards.
HConsole CachedLocal()
{
    Os::Key hold(s_local().lock);
    return s_local().handle;
}

void CacheLocal(HConsole const& console)
{
    Os::Key hold(s_local().lock);
    s_local().handle = console;
}

// Two surface ids name one surface when equal, or when neither is valid.
bool SameSurfaceId(cloud::Guid const& a, cloud::Guid const& b)
{
    return a == b || (!a.IsValid() && !b.IsValid());
}

// Takes bits 12 to 15 and ignores everything above: 0x1002 gives surface 1, 0xF003 gives 15.
int SurfaceOf(std::uint32_t masterId)
{
    return static_cast<int>((masterId >> 12) & 0xF);
}

// The first non-empty list is taken whole: most playbacks sit on one master.
std::vector<std::uint32_t> Append(std::vector<std::uint32_t> ids, std::vector<std::uint32_t>&& more)
{
    if (ids.empty())
        return std::move(more);
    // Order is kept and duplicates are not removed; MasterId relies on the order when it takes the
    // first id.
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

} // namespace

Os::Log::Context const& PBConsoleLogContext()
{
    static Os::Log::Context const context("Console", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

cloud::HGroup Console::parray;
Console::Singleton Console::s_s;

// Lock, Unlock and TryLock of every Console go to this one lock, so holding one console holds them
// all. It is taken again by a thread that has it already: PlaybackForMasterId holds it while
// Surface and ChosenMasterId lock once more.
Os::InlineCriticalSection& Console::ConsoleLock()
{
    // Kept for the process: surfaces and pages may go after the statics.
    static Os::InlineCriticalSection* const lock = new Os::InlineCriticalSection();
    return *lock;
}

// A console made here belongs to this node. The binding lets it hear the untargeted message that
// ToggleGmDbo sends; a message with no target reaches a console through HandleEvent.
Console::Console() : cloud::Object(pb::Cloud(), GroupConsole, ObjConsole), m_deviceId(NodeId())
{
    cloud->BindEvent(static_cast<int>(MsgGmDbo), *this);
}

Console::Console(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjConsole)
{
    // This constructor accepts a null owner, in which case nothing is bound and the destructor has
    // nothing to undo.
    if (cloud)
        cloud->BindEvent(static_cast<int>(MsgGmDbo), *this);
}

Console::Console(Console const& other) : cloud::Object(other), Os::CriticalSection(other), cloud::EventHandler(other)
{
    {
        // The source may be in use by other threads, so its members are copied under the lock. The
        // lock is released before the binding below calls into the cloud.
        Os::Key hold(ConsoleLock());
        if (other.m_pendingSurfaceIds)
            m_pendingSurfaceIds = std::make_unique<std::vector<cloud::Guid>>(*other.m_pendingSurfaceIds);
        m_consoleSurface = other.m_consoleSurface;
        m_virtualSurface = other.m_virtualSurface;
        m_page = other.m_page;
        m_masterChanges = other.m_masterChanges;
        m_playbackChanges = other.m_playbackChanges;
        // Copying the pointer is enough: a surface list is replaced as a whole by DoAddSurface and
        // DoRemoveSurface, not edited, so the two consoles cannot change each other's.
        m_surfaces = other.m_surfaces;
        m_surfaceByNumber = other.m_surfaceByNumber;
        m_deviceId = other.m_deviceId;
        m_created = other.m_created;
        m_chosenMasterId = other.m_chosenMasterId;
        m_selectedMasters = other.m_selectedMasters;
        m_deskLocked = other.m_deskLocked;
        m_gmDbo = other.m_gmDbo;
        m_thrusterMode = other.m_thrusterMode;
    }
    // The source's binding names the source, so the copy has to bind itself.
    if (cloud)
        cloud->BindEvent(static_cast<int>(MsgGmDbo), *this);
}

Console::~Console()
{
    // Without this the cloud would keep a handler that no longer exists.
    if (cloud)
        cloud->UnbindEvent(*this);
}

// Only collects the surface ids; PostLink turns them into surfaces once objects can be looked up.
void Console::Read(qor::istream& stream)
{
    std::int32_t count = 0;
    // The order must match Write exactly: the count stands before the lock, DBO and thruster
    // fields, while the ids it counts come after them.
    stream >> m_deviceId >> m_created >> m_chosenMasterId >> count >> m_deskLocked >> m_gmDbo >> m_thrusterMode;
    auto pending = std::make_unique<std::vector<cloud::Guid>>();
    // A count the bytes left cannot hold fails the stream before anything
    // is allocated for it.
    if (stream.igood() && count > 0 && stream.check_count(static_cast<std::uint64_t>(count), cloud::Guid::BinarySize)) {
        pending->reserve(static_cast<std::size_t>(count));
        // A stream that fails partway leaves the ids read so far. A zero or negative count skips
        // the loop and gives an empty list.
        for (std::int32_t i = 0; i < count; ++i) {
            cloud::Guid id;
            stream >> id;
            if (!stream.igood())
                break;
            pending->push_back(id);
        }
    }
    m_pendingSurfaceIds = std::move(pending);
}

void Console::Write(qor::ostream& stream) const
{
    Os::Key hold(*this);
    std::vector<HSurface> const& surfaces = Attached(m_surfaces);
    // The count must equal the number of ids written below, the virtual surface being counted once
    // more on its own. With a console surface and a virtual one attached, the list holds 2 and the
    // count is 3; the reader's DoAddSurface drops the id that comes twice.
    std::int32_t const count = static_cast<std::int32_t>(surfaces.size()) + (m_virtualSurface.IsValid() ? 1 : 0);
    stream << m_deviceId << m_created << m_chosenMasterId << count << m_deskLocked << m_gmDbo << m_thrusterMode;
    for (HSurface const& surface : surfaces)
        stream << surface->guid;
    if (m_virtualSurface.IsValid())
        stream << m_virtualSurface->guid;
}

void Console::PostLink(cloud::HConstObject<cloud::Object> const& object)
{
    // Moved out, so that a second call finds no ids and adds nothing again.
    std::unique_ptr<std::vector<cloud::Guid>> const pending = std::move(m_pendingSurfaceIds);
    OS_LOG(PBConsoleLogContext(), Os::Log::Debug,
           "Console::PostLink() - adding " << static_cast<unsigned int>(pending ? pending->size() : 0)
                                           << " surface(s)");
    if (pending)
        for (cloud::Guid const& id : *pending) {
            HSurface const surface(cloud ? cloud->Object(id) : cloud::HObject<cloud::Object>());
            // The sender publishes a surface before the console that names
            // it; one that is not here is left out, the console stays usable.
            if (!surface.IsValid()) {
                OS_LOG(PBConsoleLogContext(), Os::Log::Warning,
                       "Console::PostLink() - surface " << id << " is not known here, skipped");
                continue;
            }
            DoAddSurface(surface);
        }
    // Covers a console that arrives already created, as when this process joins late; one that
    // arrives earlier is taken up when MsgCreated is handled. Consoles of other devices never
    // become the singleton here.
    if (m_created && m_deviceId == NodeId()) {
        Os::Key hold(s_s.m_lock);
        // The first console to get here wins; the event then wakes a thread waiting in Local.
        if (!s_s.m_object.IsValid()) {
            OS_LOG(PBConsoleLogContext(), Os::Log::Debug, "Console::PostLink() - setting singleton instance.");
            s_s.m_object = cloud::HObject<cloud::Object>(std::const_pointer_cast<cloud::Object>(object.Shared()));
            s_s.m_event.Set();
        }
    }
    OS_LOG(PBConsoleLogContext(), Os::Log::Debug, "Console::PostLink() complete.");
}

void Console::Unlink(cloud::HConstObject<cloud::Object> const&)
{
    Os::Key hold(*this);
    // Only this console's pointer goes. A caller that took the list through SurfaceList keeps its
    // own reference and can finish its loop.
    m_surfaces.reset();
}

void Console::Lock() const
{
    ConsoleLock().Lock();
}

void Console::Unlock() const
{
    ConsoleLock().Unlock();
}

bool Console::TryLock() const
{
    return ConsoleLock().TryLock();
}

bool Console::IsOwnMachine() const
{
    return m_deviceId == NodeId();
}

// True in one role only: the critical process on the machine the console belongs to. That copy
// applies requests, sends confirmations and drives the LEDs.
bool Console::IsOwner() const
{
    return IsOwnMachine() && IsCritical();
}

// Takes ownership of the message. Bit 1 of flags sends with this object's group instead of none,
// and bit 2 is passed on as the last argument of SendMsg; the target is this console's id in
// either case.
void Console::Send(cloud::Message* message, int mode, int flags) const
{
    // Wrapped before the cloud is tested, so that the message is freed on the early return too.
    std::shared_ptr<cloud::Message> const shared(message);
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, (flags & 1) ? group.Id() : cloud::NoGroup, mode, (flags & 2) != 0);
}

// Applies a message to this copy. The result is false on every path, handled or not, so it tells a
// caller nothing about success.
bool Console::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (!message.IsValid())
        return false;
    switch (message->id) {
    case MsgCreated: {
        Os::Key hold(*this);
        m_created = true;
    }
        if (IsOwnMachine() && cloud) {
            // Looked up before the singleton's lock, which the store's
            // linking takes inside its own.
            cloud::HObject<cloud::Object> const self = cloud->Object(guid);
            Os::Key hold(s_s.m_lock);
            // PostLink may have stored the console already, and then it is left as it is.
            if (!s_s.m_object.IsValid() && self.IsValid()) {
                s_s.m_object = self;
                s_s.m_event.Set();
            }
        }
        break;
    case MsgAddRemoveSurface: {
        cloud::HMessage<AddRemoveSurfaceMsg> const change(message);
        if (!change.IsValid())
            break;
        // The message carries just an id, so the surface must have been pushed before the message
        // is handled; otherwise it is skipped.
        HSurface const surface(cloud ? cloud->Object(change->m_surfaceId) : cloud::HObject<cloud::Object>());
        if (!surface.IsValid()) {
            OS_LOG(PBConsoleLogContext(), Os::Log::Warning,
                   "Console::HandleMessage() - surface " << change->m_surfaceId << " is not known here, skipped");
            break;
        }
        if (change->m_add)
            DoAddSurface(surface);
        else
            DoRemoveSurface(surface);
        break;
    }
    case MsgChooseMaster: {
        // On the owner the test reads request == true, elsewhere request == false. The
        // confirmation that DoChooseMaster sends is therefore ignored if it comes back to the
        // owner, and no loop arises.
        cloud::HMessage<ChooseMasterMsg> const choose(message);
        // Requests are the owner's to apply, confirmations everyone else's.
        if (choose.IsValid() && choose->m_request == IsOwner())
            DoChooseMaster(choose->m_masterId);
        break;
    }
    case MsgSelectedMasters: {
        // Follows the same split of requests and confirmations as the chosen master.
        cloud::HMessage<SelectedMastersMsg> const selection(message);
        if (selection.IsValid() && selection->m_request == IsOwner())
            DoSetSelection(MasterIdSet(selection->m_masters));
        break;
    }
    case MsgDeskLock: {
        cloud::HMessage<DeskLockMsg> const lock(message);
        if (!lock.IsValid())
            break;
        // The page handle is copied out under the lock and called after its release, so the page's
        // own work does not run inside the process-wide lock.
        HPage page;
        {
            Os::Key hold(*this);
            m_deskLocked = lock->m_locked;
            page = m_page;
        }
        if (IsOwnMachine() && page.IsValid())
            page->DeskLocked(lock->m_locked);
        break;
    }
    case MsgGmDbo: {
        cloud::HMessage<GmDboMsg> const dbo(message);
        if (!dbo.IsValid())
            break;
        {
            Os::Key hold(*this);
            m_gmDbo = dbo->m_on;
        }
        OnGmDboToggle(dbo->m_on);
        break;
    }
    case MsgThrusterMode: {
        cloud::HMessage<ThrusterModeMsg> const thruster(message);
        if (thruster.IsValid())
            DoApplyThrusterMode(thruster->m_mode);
        break;
    }
    default:
        break;
    }
    return false;
}

// The way in for messages bound in the constructors. They are handled exactly like targeted ones,
// and the result is dropped.
void Console::HandleEvent(cloud::Event const& event)
{
    if (event.message.IsValid())
        HandleMessage(event.message);
}

void Console::StaticInitialize()
{
    // Must run before consoles are looked up: with no group Find returns nothing, IsAlone returns
    // true and the loops over consoles do nothing. Create depends on it too, since CreateSurfaces
    // uses Find to reach the new console.
    parray = pb::Cloud()->Group(GroupConsole);
}

void Console::StaticJoinNetwork() {}

void Console::StaticPostGo()
{
    if (IsConsole())
        Local(throw_on);
}

// Drops the handles and puts the singleton back to its unset state, so that a later Local starts
// afresh.
void Console::StaticFinalize()
{
    parray = {};
    CacheLocal({});
    Os::Key hold(s_s.m_lock);
    s_s.m_event.Reset();
    s_s.m_object.Reset();
    // A thread still waiting in Local sees this as an interruption when its current wait returns.
    s_s.m_waiting = false;
}

// Asks a thread waiting in Local to give up, which it notices once its current WaitEx returns.
// True if there was a wait to end; a second call returns false.
bool Console::Interrupt()
{
    Os::Key hold(s_s.m_lock);
    bool const was = s_s.m_waiting;
    s_s.m_waiting = false;
    return was;
}

cloud::HObject<cloud::Object> Console::Singleton::Create()
{
    return Console::Create();
}

// Returns this machine's console, creating or awaiting it the first time. With an action other
// than throw_on an interrupted wait returns an invalid handle, which callers must test for.
HConsole Console::Local(exception_action action)
{
    // The usual path takes neither the global lock nor the singleton's.
    if (HConsole cached = CachedLocal(); cached.IsValid())
        return cached;
    OS_LOG(PBConsoleLogContext(), Os::Log::Information, "Acquiring console object");
    Os::Key global(GlobalCS());
    // Tested again because another thread may have finished the work while this one waited for the
    // global lock.
    if (!CachedLocal().IsValid()) {
        if (IsCritical()) {
            bool known = false;
            {
                Os::Key hold(s_s.m_lock);
                known = s_s.m_object.IsValid();
            }
            if (!known) {
                // Created with the singleton's lock released: the pushes link
                // objects here, and the delivery thread takes that lock.
                cloud::HObject<cloud::Object> const created = s_s.Create();
                Os::Key hold(s_s.m_lock);
                // Linking during the push, or the created message, may have stored the console
                // already; storing it here is for when neither has.
                if (!s_s.m_object.IsValid() && created.IsValid()) {
                    s_s.m_object = created;
                    s_s.m_event.Set();
                }
            }
        } else {
            bool known = false;
            {
                Os::Key hold(s_s.m_lock);
                known = s_s.m_object.IsValid();
                // Set in the same hold as the test above, so that Interrupt can end the wait from
                // its very start.
                s_s.m_waiting = true;
            }
            // The flag is not updated inside the loop, which ends by break or throw alone.
            while (!known) {
                int const result = s_s.m_event.WaitEx(WaitSliceMs);
                Os::Key hold(s_s.m_lock);
                // Looked at before the wait's result, so an interruption wins even if the event
                // was set during the same slice.
                if (!s_s.m_waiting) {
                    if (action == throw_on)
                        throw qor::reinit_now(L"runtime exception");
                    break;
                }
                // Either kind of timeout means another slice; any other result ends the wait.
                if (result != Os::PseudoBlockEvent::WaitTimedOut && result != Os::PseudoBlockEvent::WaitPumpTimedOut)
                    break;
            }
            Os::Key hold(s_s.m_lock);
            // From here on Interrupt reports that nobody was waiting.
            s_s.m_waiting = false;
        }
        Os::Key hold(s_s.m_lock);
        // After an interrupted wait the object may be invalid. Caching it then does no harm: Ready
        // stays false and the next Local tries again.
        CacheLocal(HConsole(s_s.m_object));
    }
    OS_LOG(PBConsoleLogContext(), Os::Log::Information, "Console object acquired");
    return CachedLocal();
}

// Reads the cache and neither creates nor waits, unlike Local.
bool Console::Ready()
{
    return CachedLocal().IsValid();
}

// Walks the whole group and returns the first console with this device id, created or not; an
// empty handle when there is none.
HConsole Console::Find(Gut::DeviceId const& deviceId)
{
    if (!parray)
        return {};
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0)) {
        HConsole const console(object);
        if (console.IsValid() && console->DeviceId() == deviceId)
            return console;
    }
    return {};
}

bool Console::IsAlone()
{
    // Having no group, an empty one, or a single console all count as alone.
    return !parray || parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0).size() <= 1;
}

// The order of the steps matters: the console is pushed first so that Find can reach it, then its
// page, then its surfaces, and last it is marked and announced as created. Until the mark is set
// ForEachCreatedConsole passes it over.
HConsole Console::Create()
{
    cloud::Cloud* const owner = pb::Cloud();
    Console* const made = X_New();
    if (!made)
        return {};
    HConsole const console(owner->Push(made, cloud::Cloud::DirectMode, true, false));
    if (!console.IsValid())
        return {};
    // Attached before the surfaces, because DoAddSurface enters a grand master in the page only if
    // there is a page at that moment.
    if (Page* const page = Page::X_New())
        console->DoAttachPage(HPage(owner->Push(page, cloud::Cloud::DirectMode, true, false)));
    CreateSurfaces();
    {
        Os::Key hold(*console);
        // Set directly as well as announced, since the flag is part of what Write sends: a node
        // that receives the console later learns from it that the console is complete.
        console->m_created = true;
    }
    owner->SendMsg(std::shared_ptr<cloud::Message>(new cloud::CreatedMsg(owner)), &console->guid, cloud::NoGroup,
                   cloud::Cloud::DirectMode, true);
    return console;
}

void Console::CreateSurfaces()
{
    // Each surface is pushed before AddSurface, which sends just its id; a receiver that does not
    // know the id would skip it.
    cloud::Cloud* const owner = pb::Cloud();
    HSurface const own(
        owner->Push(new pb::Surface(pb::Surface::ConsoleNumber, 11, true, AreFadersMotorized(), true, ObjSurface),
                    cloud::Cloud::DirectMode, true, false));
    if (own.IsValid())
        if (HConsole const console = Find(own->DeviceId()); console.IsValid())
            console->AddSurface(own);
    HSurface const virtualSurface(owner->Push(new VSurface(), cloud::Cloud::DirectMode, true, false));
    if (virtualSurface.IsValid())
        if (HConsole const console = Find(virtualSurface->DeviceId()); console.IsValid())
            console->AddSurface(virtualSurface);
}

namespace {

Console::RefreshClock s_refreshClock = &Os::GetMillisecs;
// Empty until the first refresh, and emptied again when the clock is changed.
std::optional<Os::TimeMs> s_lastRefresh;

// Either bit in a change's flags makes UpdateChangeMap set the master's refresh back to 0.
constexpr int RefreshResetFlags = 0x80 | 0x100;
// A refresh is dropped when it comes this many milliseconds or fewer after the last one: with a
// last refresh at 1000, a call at 1039 is ignored and one at 1040 runs.
constexpr std::uint32_t TooFastMs = 39;

template <class Each>
void ForEachCreatedConsole(Each each)
{
    if (!Console::parray)
        return;
    // The cloud's shared list: every change of every playback passes here,
    // without copying the group's handles each time.
    auto const members = Console::parray.GetCloud()->SharedObjectsInGroup(Console::parray.Record());
    for (std::shared_ptr<cloud::Object> const& object : *members) {
        HConsole const console(object);
        if (console.IsValid() && console->Created())
            each(console);
    }
}

} // namespace

Console::RefreshClock Console::SetRefreshClock(RefreshClock clock)
{
    RefreshClock const previous = s_refreshClock;
    s_refreshClock = clock;
    // The stored time came from the other clock and cannot be compared with the new one's.
    s_lastRefresh.reset();
    return previous;
}

void Console::StaticTimerRefresh()
{
    Os::TimeMs const now = s_refreshClock();
    // The first call only starts the interval: its difference is 0, so it returns below as too
    // fast.
    if (!s_lastRefresh)
        s_lastRefresh = now;
    // The unsigned difference holds across a wrap of the counter: from 0xFFFFFFF0 to 0x20 is 48
    // ms, enough to run.
    if (static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(*s_lastRefresh) <= TooFastMs) {
        OS_LOG(PBRefreshLogContext(), Os::Log::Debug, "Console::StaticTimerRefresh(): Called too fast, ignoring");
        return;
    }
    s_lastRefresh = s_refreshClock();
    ForEachCreatedConsole([](HConsole const& console) { console->TimerRefresh(); });
}

// Records a change of a playback in every created console, once for each master it sits on. A
// change of style, or a playback on no master, is also recorded under the playback itself: on two
// masters, a style change makes three entries. The source is used for the capture check alone.
void Console::StaticNotifyChanged(cloud::HObject<Playback> const& playback, int flags, int ledFlags,
                                  cloud::Guid const* source, int sourceIndex)
{
    if ((flags & Playback::NotifyFaderMoved) != 0)
        StaticCheckCapture(playback, source, sourceIndex);
    ForEachCreatedConsole([&](HConsole const& console) {
        std::vector<std::uint32_t> const ids = console->MasterIds(playback, true);
        if (ids.empty() || (flags & Playback::NotifyStyleChanged) != 0)
            console->NotifyChanged(playback, NoMaster, false, false, flags, ledFlags);
        for (std::uint32_t const id : ids)
            console->NotifyChanged(playback, id, false, false, flags, ledFlags);
    });
}

void Console::StaticCheckCapture(cloud::HObject<Playback> const& playback, cloud::Guid const* surface, int index)
{
    ForEachCreatedConsole([&](HConsole const& console) { console->CheckCapture(playback, surface, index); });
}

void Console::ReplicateVirtualMaster(cloud::HObject<Playback> const& playback)
{
    if (!parray)
        return;
    // Unlike ForEachCreatedConsole this includes consoles not yet marked as created.
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0)) {
        HConsole const console(object);
        if (!console.IsValid())
            continue;
        HVSurface virtualSurface;
        {
            Os::Key hold(*console);
            // Copied out so that FindMaster runs without the process-wide lock.
            virtualSurface = console->m_virtualSurface;
        }
        if (virtualSurface.IsValid())
            virtualSurface->FindMaster(playback, true);
    }
}

void Console::CheckCapture(cloud::HObject<Playback> const& playback, cloud::Guid const* surface, int index) const
{
    // This pointer keeps the list alive for the loop, which calls the surfaces without the
    // console's lock. Just the surface named as the source gets the index; the others get -1, as
    // all do when no source is given.
    std::shared_ptr<std::vector<HSurface> const> const surfaces = SurfaceList();
    for (HSurface const& attached : Attached(surfaces))
        attached->CheckCapture(playback, surface && SameSurfaceId(attached->guid, *surface) ? index : -1);
}

void Console::NotifyChanged(cloud::HObject<Playback> const& playback, unsigned int masterId, bool, bool, int flags,
                            int ledFlags)
{
    UpdateChangeMap(playback, masterId, flags, ledFlags);
}

// Merges changes until the next TimerRefresh, so that many changes of one master or playback are
// signalled once with all their flags.
void Console::UpdateChangeMap(cloud::HObject<Playback> const& playback, unsigned int masterId, int flags, int ledFlags)
{
    // The process's lock itself, called directly: this runs for every
    // change of every playback.
    std::lock_guard<Os::InlineCriticalSection> const hold(ConsoleLock());
    auto const bits = static_cast<std::uint32_t>(flags);
    if (masterId == NoMaster) {
        // A playback the page already has is not recorded here, nor is an invalid handle.
        if (!playback.IsValid() || (m_page.IsValid() && m_page->PlaybackOnPage(playback, false)))
            return;
        auto const [entry, added] = m_playbackChanges.try_emplace(playback->guid, PlaybackChangeInfo{playback, bits});
        if (!added)
            entry->second.flags |= bits;
        return;
    }
    // A negative LED word sets the bits to its complement, any other adds.
    auto const led = static_cast<std::uint32_t>(ledFlags < 0 ? ~ledFlags : ledFlags);
    // LED words 4 and then 1 leave 5; a following -3, the complement of 2, leaves 2. The change
    // flags are always added, whichever sign the LED word has.
    auto const [entry, added] = m_masterChanges.try_emplace(masterId, MasterChangeInfo{bits, led});
    if (!added) {
        entry->second.flags |= bits;
        entry->second.ledFlags = ledFlags < 0 ? led : (entry->second.ledFlags | led);
    }
    if ((flags & RefreshResetFlags) != 0) {
        // An id with index field 1, such as 0x1001, decomposes to index -1, and a field may also
        // lie beyond the surface's masters, hence both range tests.
        int index = 0;
        if (HSurface const surface = DecomposeMasterId(masterId, index);
            surface.IsValid() && index >= 0 && index < surface->NumMasters())
            surface->SetRefresh(index, 0);
    }
}

// Records the move in this console alone and with no LED bits; the remaining arguments are not
// used.
void Console::OnFaderMove(HSurface const& surface, cloud::HObject<Playback> const& playback, int index, unsigned int,
                          unsigned int, bool, Os::TimeMs, bool)
{
    if (surface.IsValid())
        NotifyChanged(playback, MakeMasterId(surface->SurfaceNumber(), index), false, false, 16, 0);
}

void Console::TimerRefresh()
{
    std::map<std::uint32_t, MasterChangeInfo> masters;
    std::map<cloud::Guid, PlaybackChangeInfo> playbacks;
    {
        Os::Key hold(*this);
        // Swapping empties the maps in one step, so a change recorded by a signal's receiver lands
        // in the next refresh instead of altering the maps walked below.
        masters.swap(m_masterChanges);
        playbacks.swap(m_playbackChanges);
        if (IsOwner()) {
            for (auto const& [id, change] : masters) {
                // A zero word means that no LED change was recorded for this master.
                if (change.ledFlags == 0)
                    continue;
                int index = 0;
                if (HSurface const surface = DecomposeMasterId(id, index);
                    surface.IsValid() && index >= 0 && index < surface->NumMasters())
                    surface->SetLedFlags(index, static_cast<int>(change.ledFlags));
            }
            // After the flags are set, so that this pass already works with the new ones.
            for (HSurface const& surface : Attached(m_surfaces))
                surface->RefreshLeds();
        }
    }
    HConsole const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    // The lock is free by now, so receivers may call back into the console. The playback is looked
    // up at this point and can be invalid if the master was emptied after the change.
    for (auto const& [id, change] : masters) {
        OnMasterRefreshSignal(self, PlaybackForMasterId(id), id, static_cast<int>(change.flags));
        m_emitter.signalMasterRefresh(self, PlaybackForMasterId(id), id, static_cast<int>(change.flags));
    }
    for (auto const& [id, change] : playbacks) {
        OnMasterRefreshSignal(self, change.playback, NoMaster, static_cast<int>(change.flags));
        m_emitter.signalMasterRefresh(self, change.playback, NoMaster, static_cast<int>(change.flags));
    }
}

std::map<std::uint32_t, Console::MasterChangeInfo> Console::MasterChanges() const
{
    Os::Key hold(*this);
    return m_masterChanges;
}

std::map<cloud::Guid, Console::PlaybackChangeInfo> Console::PlaybackChanges() const
{
    Os::Key hold(*this);
    return m_playbackChanges;
}

std::uint32_t Console::ChosenMasterId() const
{
    Os::Key hold(*this);
    return m_chosenMasterId;
}

bool Console::GmDbo() const
{
    Os::Key hold(*this);
    return m_gmDbo;
}

int Console::ThrusterMode() const
{
    Os::Key hold(*this);
    return m_thrusterMode;
}

bool Console::Created() const
{
    Os::Key hold(*this);
    return m_created;
}

Gut::DeviceId Console::DeviceId() const
{
    Os::Key hold(*this);
    return m_deviceId;
}

MasterIdSet Console::GetSelectedMasters() const
{
    Os::Key hold(*this);
    return m_selectedMasters;
}

HPage Console::GetPage() const
{
    Os::Key hold(*this);
    return m_page;
}

void Console::DoAttachPage(HPage const& page)
{
    Os::Key hold(*this);
    m_page = page;
}

// Attaches nothing itself: the copies do so when they handle the message. An invalid handle is
// ignored.
void Console::AddSurface(HSurface const& surface) const
{
    if (surface.IsValid())
        Send(new AddRemoveSurfaceMsg(true, surface->guid), cloud::Cloud::DirectMode, 0);
}

void Console::RemoveSurface(HSurface const& surface) const
{
    if (surface.IsValid())
        Send(new AddRemoveSurfaceMsg(false, surface->guid), cloud::Cloud::DirectMode, 0);
}

// Can be called twice for one surface, for instance by PostLink and by a message; the second call
// changes nothing.
void Console::DoAddSurface(HSurface const& surface)
{
    if (!surface.IsValid())
        return;
    OS_LOG(PBConsoleLogContext(), Os::Log::Debug, "Adding " << *surface << " to console");
    Os::Key hold(*this);
    for (HSurface const& attached : Attached(m_surfaces))
        if (SameSurfaceId(attached->guid, surface->guid))
            return;
    int const number = surface->SurfaceNumber();
    if (number == pb::Surface::ConsoleNumber)
        m_consoleSurface = surface;
    if (number == pb::Surface::VirtualNumber)
        m_virtualSurface = HVSurface(surface);
    // A new list replaces the old one, since readers may be walking the old one without the lock.
    auto added = std::make_shared<std::vector<HSurface>>(Attached(m_surfaces));
    added->push_back(surface);
    m_surfaces = std::move(added);
    // Surface 1 takes slot 0. A later surface with the same number takes over the slot, while the
    // earlier one stays in the list until it is removed.
    if (number >= 1 && number < NumberedSlots)
        m_surfaceByNumber[static_cast<std::size_t>(number - 1)] = surface;
    if (m_page.IsValid() && surface->HasGrandMaster())
        m_page->AddGMEntry(surface);
}

void Console::DoRemoveSurface(HSurface const& surface)
{
    if (!surface.IsValid())
        return;
    OS_LOG(PBConsoleLogContext(), Os::Log::Debug, "Removing " << *surface << " from console");
    Os::Key hold(*this);
    cloud::Guid const& id = surface->guid;
    // Refers into the list that m_surfaces still holds, so the copy below must be complete before
    // that pointer is replaced.
    std::vector<HSurface> const& surfaces = Attached(m_surfaces);
    auto const found = std::find_if(surfaces.begin(), surfaces.end(),
                                    [&](HSurface const& attached) { return SameSurfaceId(attached->guid, id); });
    if (found != surfaces.end()) {
        auto kept = std::make_shared<std::vector<HSurface>>(surfaces.begin(), found);
        kept->insert(kept->end(), std::next(found), surfaces.end());
        m_surfaces = std::move(kept);
    }
    if (m_consoleSurface.IsValid() && SameSurfaceId(m_consoleSurface->guid, id))
        m_consoleSurface.Reset();
    if (m_virtualSurface.IsValid() && SameSurfaceId(m_virtualSurface->guid, id))
        m_virtualSurface.Reset();
    // A slot is emptied only for its own surface: a remove of a stale copy
    // must not detach the wing now under that number.
    int const number = surface->SurfaceNumber();
    if (number >= 1 && number < NumberedSlots) {
        HSurface& slot = m_surfaceByNumber[static_cast<std::size_t>(number - 1)];
        if (slot.IsValid() && SameSurfaceId(slot->guid, id))
            slot.Reset();
    }
}

std::vector<HSurface> Console::Surfaces() const
{
    Os::Key hold(*this);
    return Attached(m_surfaces);
}

// Cheaper than Surfaces, which copies every handle. The pointer can be null, which is why callers
// pass it through Attached.
std::shared_ptr<std::vector<HSurface> const> Console::SurfaceList() const
{
    Os::Key hold(*this);
    return m_surfaces;
}

HSurface Console::Surface(int number) const
{
    Os::Key hold(*this);
    if (number >= 1 && number < NumberedSlots)
        return m_surfaceByNumber[static_cast<std::size_t>(number - 1)];
    if (number == pb::Surface::VirtualNumber)
        return HSurface(m_virtualSurface);
    // An unused number gives an empty handle, as does an empty slot above.
    return {};
}

// Index 0 is stored as 2: surface 1, index 0 gives 0x1002 and index 10 gives 0x100C. The surface
// must fit four bits, since 16 would be masked to 0.
std::uint32_t Console::MakeMasterId(int surfaceNumber, int index)
{
    return ((static_cast<std::uint32_t>(surfaceNumber) << 12) & 0xFFFF) |
           (static_cast<std::uint32_t>(index + 2) & 0xFFF);
}

// Reverses MakeMasterId: 0x1002 gives index 0 on surface 1. Ids below 2 return early and leave
// index untouched, so callers set it first; they must also check its range, which is not done
// here.
HSurface Console::DecomposeMasterId(std::uint32_t id, int& index) const
{
    if (id == ChosenMaster)
        id = ChosenMasterId();
    if (id < 2)
        return {};
    index = static_cast<int>(id & 0xFFF) - 2;
    return Surface(SurfaceOf(id));
}

qor::text_base<wchar_t> Console::MasterIdName(std::uint32_t id) const
{
    if (id == ChosenMaster)
        id = ChosenMasterId();
    // Masters are shown counting from 1, so 0x1002 shows as 1. Wings count from the surface number
    // less one: if 3 is a wing's surface, 0x3004 reads "Wing 2/3".
    qor::text_base<wchar_t> name(127);
    std::uint32_t const surface = static_cast<std::uint32_t>(SurfaceOf(id));
    // Unsigned 32-bit, as users of every build see them: index field 0
    // names master 4294967295.
    std::uint32_t const shown = (id & 0xFFF) - 1;
    if (surface == pb::Surface::ConsoleNumber) {
        name.append(L"Master ");
    } else if (surface == pb::Surface::VirtualNumber) {
        name.append(L"VMaster ");
    } else {
        name.append(L"Wing ");
        name << static_cast<unsigned int>(surface - 1);
        name.append(L"/");
    }
    name << static_cast<unsigned int>(shown);
    return name;
}

// Physical surfaces come first and the virtual one last, whatever the order of the list, so that
// MasterId prefers a physical master.
std::vector<std::uint32_t> Console::MasterIds(cloud::HObject<Playback> const& playback, bool withVirtual) const
{
    std::vector<std::uint32_t> ids;
    HVSurface virtualSurface;
    std::shared_ptr<std::vector<HSurface> const> const surfaces = SurfaceList();
    for (HSurface const& surface : Attached(surfaces))
        if (surface->SurfaceNumber() != pb::Surface::VirtualNumber)
            ids = Append(std::move(ids), surface->MasterIds(playback));
    if (!withVirtual)
        return ids;
    {
        Os::Key hold(*this);
        virtualSurface = m_virtualSurface;
    }
    if (virtualSurface.IsValid())
        ids = Append(std::move(ids), virtualSurface->MasterIds(playback));
    return ids;
}

std::uint32_t Console::MasterId(cloud::HObject<Playback> const& playback, bool makeVirtual) const
{
    std::vector<std::uint32_t> const ids = MasterIds(playback, true);
    if (!ids.empty())
        return ids.front();
    if (!makeVirtual)
        return NoMaster;
    HVSurface virtualSurface;
    {
        Os::Key hold(*this);
        virtualSurface = m_virtualSurface;
    }
    if (!virtualSurface.IsValid())
        return NoMaster;
    // A negative index means that no virtual master could be had, and the caller gets NoMaster.
    int const index = virtualSurface->FindMaster(playback, true);
    return index < 0 ? NoMaster : MakeMasterId(virtualSurface->SurfaceNumber(), index);
}

cloud::HObject<Playback> Console::PlaybackForMasterId(std::uint32_t id) const
{
    // Held throughout, so that the chosen id, the surface slots and the page are read in one
    // state.
    Os::Key hold(*this);
    if (id == GrandMaster)
        return m_page.IsValid() ? m_page->GMPlayback() : cloud::HObject<Playback>();
    if (id == ChosenMaster)
        id = m_chosenMasterId;
    if (id == NoMaster || id < 3)
        return {};
    int index = 0;
    // A surface's master, else the page's entry: the surfaces are not
    // synchronised from the page yet, and a master left empty there is
    // empty on the page too.
    if (HSurface const surface = DecomposeMasterId(id, index); surface.IsValid())
        if (cloud::HObject<Playback> const playback = surface->Playback(index); playback.IsValid())
            return playback;
    return m_page.IsValid() ? m_page->PlaybackForMasterId(id) : cloud::HObject<Playback>();
}

cloud::Guid Console::PlaybackIdForMasterId(std::uint32_t id) const
{
    cloud::HObject<Playback> const playback = PlaybackForMasterId(id);
    return playback.IsValid() ? playback->guid : cloud::Guid::Invalid;
}

cloud::HObject<Playback> Console::ChosenPlayback() const
{
    return PlaybackForMasterId(ChosenMasterId());
}

cloud::Guid Console::ChosenPlaybackId() const
{
    cloud::HObject<Playback> const playback = ChosenPlayback();
    return playback.IsValid() ? playback->guid : cloud::Guid::Invalid;
}

// On entry arrayId is a filter, with 0xFFFFFFFF accepting any array; on success it is overwritten
// with the item's own. On failure it keeps its value and objectId is 0xFFFFFFFF.
bool Console::MatchMasterIdItem(std::uint32_t id, unsigned int& arrayId, unsigned int& objectId) const
{
    objectId = 0xFFFFFFFF;
    cloud::HObject<Playback> const playback = PlaybackForMasterId(id);
    if (!playback.IsValid())
        return false;
    Lumadex::ShowItemId const item = playback->Descriptor().item;
    // With a filter set, an item whose half is 0xFFFF never matches.
    if (arrayId != 0xFFFFFFFF && (item.ArrayHalf() == 0xFFFF || item.ArrayHalf() != arrayId))
        return false;
    arrayId = item.GetArrayId();
    objectId = item.GetObjectId();
    return true;
}

// Comparing the two booleans selects the kind of surface: with true only the virtual one is asked,
// with false only the others.
bool Console::OnMasterOf(cloud::HObject<Playback> const& playback, bool virtualSurfaces) const
{
    for (HSurface const& surface : Surfaces())
        if ((surface->SurfaceNumber() == pb::Surface::VirtualNumber) == virtualSurfaces &&
            !surface->MasterIds(playback).empty())
            return true;
    return false;
}

bool Console::PlaybackOnVirtualMaster(cloud::HObject<Playback> const& playback) const
{
    return OnMasterOf(playback, true);
}

bool Console::PlaybackOnPhysicalMaster(cloud::HObject<Playback> const& playback) const
{
    return OnMasterOf(playback, false);
}

// Sends a request and changes nothing here, so ChosenMasterId may still return the old id right
// after the call.
void Console::ChooseMasterId(std::uint32_t id)
{
    if (id == ChosenMasterId())
        return;
    Send(new ChooseMasterMsg(id, true), cloud::Cloud::DefaultMode, 0);
}

void Console::DoChooseMaster(std::uint32_t id)
{
    std::uint32_t previous = NoMaster;
    {
        Os::Key hold(*this);
        // ChosenMaster is refused because it stands for the stored id and must not become that id.
        // Repeating the present choice stops here, without LEDs, message or signal.
        if (id == ChosenMaster || id == m_chosenMasterId)
            return;
        previous = m_chosenMasterId;
        m_chosenMasterId = id;
    }
    // Choosing no master or a virtual one leaves the LEDs as they are.
    if (id != NoMaster && SurfaceOf(id) != pb::Surface::VirtualNumber)
        SetChooseLeds(previous, id);
    if (IsOwner()) {
        Send(new ChooseMasterMsg(id, false), cloud::Cloud::DirectMode, 2);
        RefreshRateLed();
    }
    // Reached on each copy that applies the change, owner or not, and with the lock released.
    OnChosenMasterChangedSignal(id);
    emit m_emitter.txChosenMasterChanged(id);
}

void Console::SyncChosenMasterLed() const
{
    Os::Key hold(*this);
    // Passes the same id as old and new, to show the present choice again without changing it.
    if (m_chosenMasterId != NoMaster && SurfaceOf(m_chosenMasterId) != pb::Surface::VirtualNumber)
        SetChooseLeds(m_chosenMasterId, m_chosenMasterId);
}

void Console::SetSelectedMasters(MasterIdSet const& masters)
{
    {
        Os::Key hold(*this);
        if (masters == m_selectedMasters)
            return;
    }
    Send(new SelectedMastersMsg(masters, true), cloud::Cloud::DefaultMode, 0);
}

// Requests a selection of this id alone, or the present one with the id added. Nothing is sent if
// the selection is that already.
void Console::AddSelectedMasters(std::uint32_t id, bool alone)
{
    MasterIdSet next;
    {
        Os::Key hold(*this);
        if (alone) {
            if (m_selectedMasters.size() == 1 && *m_selectedMasters.begin() == id)
                return;
            m_selectedMasters.clear();
            next.insert(id);
        } else {
            if (m_selectedMasters.count(id) != 0)
                return;
            next = m_selectedMasters;
            next.insert(id);
        }
    }
    Send(new SelectedMastersMsg(std::move(next), true), cloud::Cloud::DefaultMode, 0);
}

void Console::DoSetSelection(MasterIdSet const& masters)
{
    {
        Os::Key hold(*this);
        // An unchanged selection ends here, so it is neither confirmed nor signalled again.
        if (masters == m_selectedMasters)
            return;
        m_selectedMasters = masters;
    }
    if (IsOwner())
        Send(new SelectedMastersMsg(masters, false), cloud::Cloud::DirectMode, 2);
    OnSelectedMastersChangedSignal(masters);
    emit m_emitter.txSelectedMastersChanged(masters);
}

void Console::DoApplyThrusterMode(int mode)
{
    // The mode comes from a message, so a value out of range is logged and the present mode kept.
    if (mode < 0 || mode > 3) {
        OS_LOG(PBConsoleLogContext(), Os::Log::Warning,
               "Console::DoApplyThrusterMode(): mode " << mode << " ignored, modes are 0 to 3");
        return;
    }
    {
        Os::Key hold(*this);
        m_thrusterMode = mode;
    }
    if (IsOwnMachine())
        RefreshRateLed();
}

void Console::SetGmDbo(bool on)
{
    // Goes to this console's id only, whereas ToggleGmDbo addresses every console.
    Send(new GmDboMsg(on), cloud::Cloud::DefaultMode, 0);
}

void Console::ToggleGmDbo()
{
    bool const on = !GmDbo();
    // Handed on first: the cloud may dispatch the message back to this
    // process within SendMsg, and the handler is to run before it applies.
    HandleDbo(on);
    // No target: every console of every node hears it through its binding.
    if (!cloud)
        return;
    std::shared_ptr<cloud::Message> const message(new GmDboMsg(on));
    // Set by hand because the message does not pass through Send.
    message->cloud = cloud;
    cloud->SendMsg(message, nullptr, cloud::NoGroup, cloud::Cloud::DefaultMode, false);
}

// Only sends; the flag and the page change when MsgDeskLock is handled.
void Console::DeskLocked(bool locked)
{
    auto* const message = new DeskLockMsg();
    message->m_locked = locked;
    Send(message, cloud::Cloud::DefaultMode, 0);
}

void Console::CycleThrusterMode()
{
    auto* const message = new ThrusterModeMsg();
    // Wraps from the last mode to the first: 3 gives 4 % 4 = 0.
    message->m_mode = (ThrusterMode() + 1) % 4;
    Send(message, cloud::Cloud::DefaultMode, 0);
}

void Console::RefreshDboLed()
{
    X_SetDboLed(GmDbo());
}

void Console::SetGMDown(bool down)
{
    // Held for the whole loop, which walks the current list directly instead of taking it through
    // SurfaceList.
    Os::Key hold(*this);
    for (HSurface const& surface : Attached(m_surfaces))
        surface->SetGMDown(down);
}

} // namespace pb
