/*
 * Keeps a surface's masters, each with a fader position, a playback and flags, alike in the copies
 * on different nodes. Requests such as DispatchFaderMove and SetGMDown only send a SurfaceMsg;
 * HandleMessage then applies it in each copy it reaches. On the surface's own device, where
 * IsCritical() holds, a move goes on to the playback and a fly is posted to the desktop and
 * launcher. m_masters and m_playbackMap describe the same assignments and must change together.
 * Read leaves playback ids pending until PostLink turns them into handles. VSurface makes masters
 * on demand.
 */
#include "playback/playback/pb_surface.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface_messages.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "cloud/time_warp_detector.h"
#include "system/application/gutapplication.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "zubclock/zubclock_clock.h"

#include <algorithm>

namespace pb {

namespace {

// Both factories must stay above surfacesRegistered, whose initialiser passes on their addresses.
cloud::StdObjectFactory<Surface> surfaceFactory;
cloud::StdObjectFactory<VSurface> vsurfaceFactory;

bool RegisterSurfaces()
{
    __CLOUD_RegisterObjFactory_playback(ObjSurface, &surfaceFactory);
    __CLOUD_RegisterObjFactory_playback(ObjVSurface, &vsurfaceFactory);
    return true;
}

[[maybe_unused]] bool const surfacesRegistered = RegisterSurfaces();

// Two playback ids name one playback when equal, or when neither is valid.
bool SamePlayback(cloud::HObject<pb::Playback> const& a, cloud::HObject<pb::Playback> const& b)
{
    // An empty handle matches nothing, not even another empty one, so SetPlayback sees the
    // clearing of a filled master as a change.
    if (!a.IsValid() || !b.IsValid())
        return false;
    return a->guid == b->guid || (!a->guid.IsValid() && !b->guid.IsValid());
}

SurfaceType TypeOf(int number)
{
    if (number == Surface::ConsoleNumber)
        return SurfaceType::Console;
    if (number == Surface::VirtualNumber)
        return SurfaceType::Virtual;
    return SurfaceType::Wing;
}

bool InRange(int index, std::size_t count)
{
    // The cast catches negative indexes in the same comparison: -1 becomes 4294967295, which is
    // past the end of the masters.
    return static_cast<unsigned int>(index) < count;
}

char const* YesNo(bool value)
{
    return value ? "true" : "false";
}

// A console's physical faders are read from the controller gates, once the
// process has connected them; elsewhere the stored positions stand.
bool GatesInUse()
{
    return IsConsole() && CControllerGates::ptr().Get() != nullptr;
}

// Serialises the making of virtual masters among this process's threads;
// kept for the process, as the console lock is.
Os::CriticalSection& FindMasterLock()
{
    static Os::CriticalSection* const lock = new Os::CriticalSection();
    return *lock;
}

} // namespace

Os::Log::Context const& PBSurfaceLogContext()
{
    static Os::Log::Context const context("Surface", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

cloud::HGroup Surface::parray;

// One clock reading serves both times. createTime is copied from faderTime, so faderTime must be
// declared first in the class.
Surface::MasterInfo::MasterInfo() : faderTime(ZubClock::Get().GetTime()), createTime(faderTime) {}

// The factory's way in: the masters come from Read, the console and the playback handles from
// PostLink.
Surface::Surface(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : cloud::Object(owner, group, type)
{
    Detector().Subscribe(ZubClock::Get());
}

// The master count is forced into 0 to MaxMasters, so -3 gives an empty surface. The console is
// looked up from m_deviceId, which therefore has to be declared before m_console, as members are
// initialised in the order of their declaration.
Surface::Surface(int surfaceNumber, int masterCount, bool noVirtualFaderMoves, bool motorized, bool hasGrandMaster,
                 std::uint16_t type)
    : cloud::Object(pb::Cloud(), GroupSurface, type), m_deviceId(NodeId()),
      m_masters(static_cast<std::size_t>(std::clamp(masterCount, 0, MaxMasters))),
      m_console(Console::Find(m_deviceId).Shared()), m_surfaceNumber(static_cast<std::uint8_t>(surfaceNumber)),
      m_noVirtualFaderMoves(noVirtualFaderMoves), m_motorized(motorized), m_hasGrandMaster(hasGrandMaster)
{
    // Starts from where the physical faders stand, so that the first SetPlayback does not compare
    // against a default position.
    if (GatesInUse())
        for (std::size_t i = 0; i < m_masters.size(); ++i)
            m_masters[i].faderPos =
                GatePosition(CController::GetValue(CControllerFader, MakeMasterId(static_cast<int>(i))));
    Detector().Subscribe(ZubClock::Get());
}

Surface::Surface(Surface const& other) : cloud::Object(other), Os::LockBase(other)
{
    {
        // The fields are assigned in the body and not in the initialiser list so that this lock
        // covers their reading. The pending ids are cloned, since a copy made between Read and
        // PostLink must still be able to resolve them.
        Os::Key hold(other);
        m_deviceId = other.m_deviceId;
        m_masters = other.m_masters;
        m_playbackMap = other.m_playbackMap;
        m_console = other.m_console;
        m_surfaceNumber = other.m_surfaceNumber;
        m_gmDown = other.m_gmDown;
        m_noVirtualFaderMoves = other.m_noVirtualFaderMoves;
        m_motorized = other.m_motorized;
        m_hasGrandMaster = other.m_hasGrandMaster;
        if (other.m_pendingGuids)
            m_pendingGuids = std::make_unique<std::vector<cloud::Guid>>(*other.m_pendingGuids);
    }
    Detector().Subscribe(ZubClock::Get());
}

Surface::~Surface()
{
    // Pairs with the Subscribe that ends each constructor, the copying one included: a copy has a
    // subscription of its own.
    Detector().Unsubscribe();
}

std::vector<HSurface> Surface::Surfaces()
{
    std::vector<HSurface> surfaces;
    // No group has been set yet, which counts as having no surfaces.
    if (!parray)
        return surfaces;
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0))
        surfaces.emplace_back(object);
    return surfaces;
}

std::vector<cloud::HConstObject<Surface>> Surface::ConstSurfaces()
{
    std::vector<cloud::HConstObject<Surface>> surfaces;
    if (!parray)
        return surfaces;
    for (cloud::HConstObject<cloud::Object> const& object :
         parray.GetCloud()->ConstObjectsInGroup(parray.Record(), nullptr, 0))
        surfaces.emplace_back(object);
    return surfaces;
}

// A number of -1 and a type of Any each match everything, but the device must always agree. The
// first match in the group's order is returned, or an empty handle.
HSurface Surface::Find(Gut::DeviceId const& device, SurfaceType type, int number)
{
    for (HSurface const& surface : Surfaces()) {
        if (!surface.IsValid() || surface->DeviceId() != device)
            continue;
        int const own = surface->SurfaceNumber();
        if (number != -1 && own != number)
            continue;
        if (type == SurfaceType::Any || TypeOf(own) == type)
            return surface;
    }
    return {};
}

void Surface::Read(qor::istream& stream)
{
    // Only ids are read here; the playbacks are looked up in PostLink. The old handles stay in the
    // masters meanwhile, so that PostLink can tell which assignments have changed.
    auto pending = std::make_unique<std::vector<cloud::Guid>>();
    std::uint8_t count = 0;
    stream >> m_deviceId >> m_gmDown >> m_surfaceNumber >> m_noVirtualFaderMoves >> m_motorized >> m_hasGrandMaster >>
        count;
    // A count past the bytes left fails the stream; the masters stay.
    if (!stream.igood() || !stream.check_count(count, MasterBytes)) {
        // An empty list, not a missing one: PostLink then walks no masters and leaves the
        // assignments as they were.
        m_pendingGuids = std::move(pending);
        return;
    }
    pending->resize(count);
    m_masters.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        MasterInfo& master = m_masters[i];
        cloud::Guid& id = (*pending)[i];
        stream >> id;
        OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
               "Surface::Read(" << static_cast<unsigned int>(i) << ", " << id << ")");
        // The order must match Write. The refresh value and sentLedFlags are not on the wire, so
        // they keep what this node had.
        stream >> master.faderPos >> master.faderTime >> master.createTime >> master.locked >> master.chooseDown >>
            master.initialised >> master.fromTemplate >> master.held >> master.ledFlags >> master.forceGo;
    }
    m_pendingGuids = std::move(pending);
}

void Surface::Write(qor::ostream& stream) const
{
    Os::Key hold(*this);
    // The one-byte count bounds the masters; AddMaster keeps below it.
    auto const count = static_cast<std::uint8_t>(m_masters.size());
    stream << m_deviceId << m_gmDown << m_surfaceNumber << m_noVirtualFaderMoves << m_motorized << m_hasGrandMaster
           << count;
    for (std::size_t i = 0; i < count; ++i) {
        MasterInfo const& master = m_masters[i];
        // A master without a playback is still written, with the invalid id, so that a position in
        // the stream remains the master's index.
        cloud::Guid const id = master.playback.IsValid() ? master.playback->guid : cloud::Guid::Invalid;
        if (id.IsValid())
            OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
                   "Surface::Write(" << static_cast<unsigned int>(i) << ", " << id << ")");
        else
            OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
                   "Surface::Write(" << static_cast<unsigned int>(i) << ", Invalid)");
        stream << id << master.faderPos << master.faderTime << master.createTime << master.locked << master.chooseDown
               << master.initialised << master.fromTemplate << master.held << master.ledFlags << master.forceGo;
    }
}

void Surface::PostLink(cloud::HConstObject<cloud::Object> const&)
{
    m_console = Console::Find(m_deviceId).Shared();
    // Taken out of the member so that the ids are applied once. An object that was never read has
    // no list, and gets just its console.
    std::unique_ptr<std::vector<cloud::Guid>> const pending = std::move(m_pendingGuids);
    if (!pending)
        return;
    for (std::size_t i = 0; i < pending->size() && i < m_masters.size(); ++i) {
        cloud::Guid const& id = (*pending)[i];
        MasterInfo& master = m_masters[i];
        int const index = static_cast<int>(i);
        if (!id.IsValid()) {
            // A master emptied elsewhere is emptied here too: a handle kept
            // from the copy would move a playback no longer on it.
            if (master.playback.IsValid()) {
                UnmapMaster(index, master.playback);
                master.playback.Reset();
            }
            continue;
        }
        OS_LOG(PBSurfaceLogContext(), Os::Log::Debug, "PostLink(" << static_cast<unsigned int>(i) << ", " << id << ")");
        // The old playback must leave the map before the handle is replaced, as the map is keyed
        // by its guid. If master 2 goes from playback A to B, index 2 is removed under A here and
        // entered under B below.
        if (master.playback.IsValid() && master.playback->guid != id)
            UnmapMaster(index, master.playback);
        master.playback = cloud::HObject<pb::Playback>(cloud ? cloud->Object(id) : cloud::HObject<cloud::Object>());
        if (master.playback.IsValid())
            MapMaster(index, master.playback);
    }
}

void Surface::OnTimeWarped(Os::TimeMs const& time)
{
    OS_LOG(PBSurfaceLogContext(), Os::Log::Warning,
           "Time warped at " << static_cast<std::uint32_t>(Os::GetMillisecs())
                             << ", new time = " << static_cast<std::uint32_t>(time));
    // ApplyFaderMove drops moves that are not newer than faderTime. With a stored time of 90000
    // and a clock set back to 1000, a move stamped 1200 would be dropped as stale; after the reset
    // to 1000 it is accepted.
    ResetFaderTimes(time);
}

void Surface::Lock() const
{
    // The surfaces share the console's lock, so holding one surface holds them all. It has to be
    // re-entrant: methods that hold it call others that take it again, as RefreshLeds does with
    // SwapLedFlags.
    Console::ConsoleLock().Lock();
}

void Surface::Unlock() const
{
    Console::ConsoleLock().Unlock();
}

bool Surface::TryLock() const
{
    return Console::ConsoleLock().TryLock();
}

int Surface::SurfaceNumber() const
{
    Os::Key hold(*this);
    return m_surfaceNumber;
}

int Surface::NumMasters() const
{
    Os::Key hold(*this);
    return static_cast<int>(m_masters.size());
}

bool Surface::HasGrandMaster() const
{
    Os::Key hold(*this);
    return m_hasGrandMaster;
}

bool Surface::NoVirtualFaderMoves() const
{
    Os::Key hold(*this);
    return m_noVirtualFaderMoves;
}

Gut::DeviceId Surface::DeviceId() const
{
    Os::Key hold(*this);
    return m_deviceId;
}

cloud::HObject<pb::Playback> Surface::Playback(int index) const
{
    Os::Key hold(*this);
    return InRange(index, m_masters.size()) ? m_masters[static_cast<std::size_t>(index)].playback
                                            : cloud::HObject<pb::Playback>();
}

std::uint32_t Surface::FaderPos(int index) const
{
    Os::Key hold(*this);
    // A master that does not exist reads as fully up.
    return InRange(index, m_masters.size()) ? m_masters[static_cast<std::size_t>(index)].faderPos : FullPos;
}

std::uint32_t Surface::ForceGo(int index) const
{
    Os::Key hold(*this);
    return InRange(index, m_masters.size()) ? m_masters[static_cast<std::size_t>(index)].forceGo : 0;
}

bool Surface::Locked(int index) const
{
    Os::Key hold(*this);
    // The index is not tested here, nor in the other accessors and setters by index down to
    // SwapLedFlags; the caller must pass one below NumMasters().
    return m_masters[static_cast<std::size_t>(index)].locked;
}

bool Surface::ChooseDown(int index) const
{
    Os::Key hold(*this);
    return m_masters[static_cast<std::size_t>(index)].chooseDown;
}

bool Surface::GMDown() const
{
    Os::Key hold(*this);
    return m_gmDown;
}

bool Surface::AreFadersMotorized() const
{
    Os::Key hold(*this);
    return m_motorized;
}

std::uint32_t Surface::LedFlags(int index) const
{
    Os::Key hold(*this);
    return m_masters[static_cast<std::size_t>(index)].ledFlags;
}

std::uint32_t Surface::Refresh(int index) const
{
    Os::Key hold(*this);
    return m_masters[static_cast<std::size_t>(index)].refresh;
}

Os::TimeMs Surface::FaderTime(int index) const
{
    Os::Key hold(*this);
    return m_masters[static_cast<std::size_t>(index)].faderTime;
}

void Surface::SetForceGo(int index, int value)
{
    Os::Key hold(*this);
    m_masters[static_cast<std::size_t>(index)].forceGo = static_cast<std::uint32_t>(value);
}

void Surface::SetLedFlags(int index, int value)
{
    Os::Key hold(*this);
    m_masters[static_cast<std::size_t>(index)].ledFlags = static_cast<std::uint32_t>(value);
}

void Surface::SetRefresh(int index, unsigned int value)
{
    Os::Key hold(*this);
    m_masters[static_cast<std::size_t>(index)].refresh = value;
}

void Surface::SwapLedFlags(int index)
{
    Os::Key hold(*this);
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    // A copy, not an exchange: ledFlags keeps its value, and the two stay equal until SetLedFlags
    // changes it.
    master.sentLedFlags = master.ledFlags;
}

void Surface::ResetFaderTimes(Os::TimeMs const& time)
{
    Os::Key hold(*this);
    for (MasterInfo& master : m_masters)
        master.faderTime = time;
}

cloud::HObject<Console> Surface::ConsoleHandle() const
{
    Os::Key hold(*this);
    // The console is held weakly, so the handle is empty once the console has gone; callers test
    // it before use.
    return cloud::HObject<Console>(m_console.lock());
}

MasterId Surface::MakeMasterId(int index) const
{
    return Console::MakeMasterId(m_surfaceNumber, index);
}

void Surface::MapMaster(int index, cloud::HObject<pb::Playback> const& playback)
{
    // The playback must be valid, since its guid is the key. The entry is made on the first master
    // that takes the playback.
    m_playbackMap[playback->guid].masters.insert(index);
}

void Surface::UnmapMaster(int index, cloud::HObject<pb::Playback> const& playback)
{
    auto const found = m_playbackMap.find(playback->guid);
    if (found == m_playbackMap.end())
        return;
    found->second.masters.erase(index);
    // An entry exists only while some master holds the playback. With masters 2 and 5 on one
    // playback, removing 2 leaves 5 and removing 5 drops the entry, so a failed lookup means that
    // the playback is not on this surface.
    if (found->second.masters.empty())
        m_playbackMap.erase(found);
}

// Appends a master and gives its index, or -1 and null when the surface is full. The pointer lasts
// only until the vector grows again, so the caller must hold the lock while using it.
Surface::MasterInfo* Surface::AddMaster(int& index)
{
    if (m_masters.size() >= static_cast<std::size_t>(MaxMasters)) {
        OS_LOG(PBSurfaceLogContext(), Os::Log::Error,
               "Surface::AddMaster(): " << *this << " holds " << MaxMasters << " masters, no more");
        index = -1;
        return nullptr;
    }
    index = static_cast<int>(m_masters.size());
    return &m_masters.emplace_back();
}

std::vector<int> Surface::Masters(cloud::HObject<pb::Playback> const& playback) const
{
    if (!playback.IsValid())
        return {};
    Os::Key hold(*this);
    auto const found = m_playbackMap.find(playback->guid);
    if (found == m_playbackMap.end())
        return {};
    // Returned as a copy, which stays usable after the lock is released.
    return {found->second.masters.begin(), found->second.masters.end()};
}

std::vector<MasterId> Surface::MasterIds(cloud::HObject<pb::Playback> const& playback) const
{
    // Asked for every change of every playback: one vector, made only for
    // a mapped playback.
    std::vector<MasterId> ids;
    if (!playback.IsValid())
        return ids;
    Os::Key hold(*this);
    auto const found = m_playbackMap.find(playback->guid);
    if (found == m_playbackMap.end())
        return ids;
    ids.reserve(found->second.masters.size());
    for (int const index : found->second.masters)
        ids.push_back(MakeMasterId(index));
    return ids;
}

std::vector<cloud::HObject<pb::Playback>> Surface::Playbacks() const
{
    Os::Key hold(*this);
    std::vector<cloud::HObject<pb::Playback>> playbacks;
    // A playback held by two masters appears twice in the result.
    for (MasterInfo const& master : m_masters)
        if (master.playback.IsValid())
            playbacks.push_back(master.playback);
    return playbacks;
}

cloud::HObject<Surface> Surface::Self() const
{
    return cloud ? HSurface::OfSelf(cloud->Object(guid), *this) : HSurface();
}

// With local set, the fader is moved in this copy, and false tells the caller that it has no motor
// to move it, so the caller has to settle the capture in another way. Otherwise the request goes
// out as a message, and true says nothing of whether a copy moved.
bool Surface::FlyFader(int index, std::uint32_t position, bool local, bool suppressNotify)
{
    if (!InRange(index, m_masters.size()))
        return false;
    if (local) {
        // The grand master's fader is moved by the software while its key
        // is down, motor or not.
        if (!m_motorized && !(index == GrandMasterIndex && m_gmDown))
            return false;
        HandleFlyFader(index, position, ZubClock::Get().GetTime(), suppressNotify);
        return true;
    }
    SendToCopies(new SurfaceMsg(SurfaceMsg::FlyFader, static_cast<std::uint32_t>(index), position),
                 cloud::Cloud::DefaultMode);
    return true;
}

void Surface::HandleFlyFader(int index, std::uint32_t position, Os::TimeMs time, bool suppressNotify)
{
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    std::uint8_t const level = PositionGate(position);
    OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
           "Surface::HandleFlyFader(idx=" << index << ", pos=" << position << ", u8=" << unsigned{level}
                                          << ", time=" << static_cast<std::uint32_t>(time)
                                          << "ms, suppressNotify=" << YesNo(suppressNotify));
    // Both old values are kept before they are overwritten: the console is told the previous
    // position, and a lock change is announced only if this call made it.
    bool const wasLocked = master.locked;
    std::uint32_t const old = master.faderPos;
    // Locked means that the fader controls the playback. A flown fader has been put where it
    // should be, so it has control at once.
    master.locked = true;
    master.faderPos = position;
    // Taking the fly's time makes fader moves sent before it count as stale when they arrive
    // later.
    master.faderTime = time;
    if (!suppressNotify) {
        if (HConsole const console = ConsoleHandle(); console.IsValid()) {
            console->OnFaderMove(Self(), master.playback, index, position, old, true, master.faderTime, false);
            if (!wasLocked)
                console->NotifyChanged(master.playback, MakeMasterId(index), false, false, ChangedLocked, 0);
        }
    }
    // The copies on other nodes update their state too, but the fly is posted from this one
    // process alone, with the position cut to 8 bits: 32768 goes out as 128.
    if (IsCritical() && m_deviceId == NodeId()) {
        Gut::Message const fly(Gut::MID_FLY_FADER, MakeMasterId(index), level);
        Os::Post(fly, Desktop);
        Os::Post(fly, Launcher);
    }
}

// Decides whether the fader now controls the master's playback. A forced move or an empty master
// locks at once; otherwise the playback judges from the old and new positions, and it can also
// take the control away. The console hears of it only when the result differs from before.
void Surface::CheckCapture(int index, std::uint32_t position, std::uint32_t oldPosition, bool force)
{
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    bool const wasLocked = master.locked;
    if (force || !master.playback.IsValid())
        master.locked = true;
    else
        master.locked = master.playback->CheckCapture(position, oldPosition);
    if (master.locked == wasLocked)
        return;
    if (HConsole const console = ConsoleHandle(); console.IsValid())
        console->NotifyChanged(master.playback, MakeMasterId(index), false, false, ChangedLocked, 0);
}

// Brings the other masters of a playback into line after one of them, exceptIndex, has moved it.
// If masters 3 and 7 hold the playback and 3 was moved, 7 is flown to the playback's position, or
// has its capture tested again where it stands.
void Surface::CheckCapture(cloud::HObject<pb::Playback> const& playback, int exceptIndex)
{
    if (!playback.IsValid())
        return;
    Os::Key hold(*this);
    for (std::size_t i = 0; i < m_masters.size(); ++i) {
        int const at = static_cast<int>(i);
        MasterInfo const& master = m_masters[i];
        if (at == exceptIndex || !SamePlayback(master.playback, playback))
            continue;
        std::uint32_t const fader = master.faderPos;
        // A flashed or suppressed playback is not followed by the fader, and a fader without a
        // motor cannot follow. The test then gets the same position as old and new, because the
        // fader itself has not moved.
        if (master.playback->Flash() != 0 || master.playback->Suppress() != 0 ||
            !FlyFader(at, playback->FaderPos(), true, false))
            CheckCapture(at, fader, fader, false);
    }
}

std::uint32_t Surface::GatePosition(unsigned int gate)
{
    // 255 is mapped to FullPos by itself, as 255 * 256 = 65280 would leave a fader at its top
    // short of full. Other gates scale evenly: 128 gives 32768.
    return gate == 255 ? FullPos : (gate * 256) & 0xFFFF;
}

std::uint8_t Surface::PositionGate(std::uint32_t position)
{
    // The reverse of GatePosition: 32768 gives 128 again. Positions between two gates round down,
    // so 32900 also gives 128.
    return position == FullPos ? 255 : static_cast<std::uint8_t>((position / 256) & 0xFF);
}

void Surface::DispatchFaderMoveRAW(int index, unsigned int gate, CaptureMode mode) const
{
    DispatchFaderMove(index, GatePosition(gate), mode);
}

void Surface::DispatchFaderMove(int index, unsigned int position, CaptureMode mode) const
{
    // Nothing changes here; each copy that receives the message does the work in ApplyFaderMove,
    // and the mode becomes the command that it tests there.
    SendToCopies(new SurfaceMsg(mode, static_cast<std::uint32_t>(index), position), cloud::Cloud::NormalMode);
}

void Surface::OnFaderMove(cloud::HObject<pb::Playback> const& playback, int index, unsigned int position,
                          unsigned int oldPosition, bool locked, Os::TimeMs time, bool forced)
{
    // The move reaches several copies, but only the process that owns the device may pass it on,
    // or the playback would be set once for each copy. A fader without control still gets through
    // while the playback is flashed. The surface's guid and the index name the source of the move.
    if (DeviceId() == NodeId() && IsCritical() && playback.IsValid() && (locked || playback->Flash() != 0))
        playback->SetFaderPos(position, false, forced, &guid, index);
    if (HConsole const console = ConsoleHandle(); console.IsValid())
        console->OnFaderMove(Self(), playback, index, position, oldPosition, locked, time,
                             playback.IsValid() && locked);
}

void Surface::SetGMDown(bool down) const
{
    SendToCopies(new SurfaceMsg(down ? SurfaceMsg::GmDown : SurfaceMsg::GmUp, SurfaceMsg::SurfaceWide, 0),
                 cloud::Cloud::DefaultMode);
}

void Surface::SetFadersMotorized(bool motorized) const
{
    SendToCopies(
        new SurfaceMsg(motorized ? SurfaceMsg::Motorized : SurfaceMsg::NotMotorized, SurfaceMsg::SurfaceWide, 0),
        cloud::Cloud::DefaultMode);
}

void Surface::SetChooseDown(int index, bool down) const
{
    SendToCopies(
        new SurfaceMsg(down ? SurfaceMsg::ChooseDown : SurfaceMsg::ChooseUp, static_cast<std::uint32_t>(index), 0),
        cloud::Cloud::DefaultMode);
}

void Surface::SyncLedStates() const
{
    SendToCopies(new SurfaceMsg(SurfaceMsg::ResendLeds, 0, 0), cloud::Cloud::DefaultMode);
}

void Surface::RefreshLeds(int index)
{
    HConsole const console = ConsoleHandle();
    Os::Key hold(*this);
    if (!InRange(index, m_masters.size()))
        return;
    MasterInfo const& master = m_masters[static_cast<std::size_t>(index)];
    std::uint32_t const chosen = console.IsValid() ? console->ChosenMasterId() : Console::NoMaster;
    MasterId const id = MakeMasterId(index);
    auto const flags = static_cast<int>(master.ledFlags);
    auto const sent = static_cast<int>(master.sentLedFlags);
    // The chosen master is sent twice, first under NoMaster with the last argument true, then
    // under its own id like the others.
    if (id == chosen)
        X_SetLeds(static_cast<int>(Console::NoMaster), index, flags, sent, true);
    X_SetLeds(static_cast<int>(id), index, flags, sent, false);
    // Comes after the calls above, which need the flags as they were last sent.
    SwapLedFlags(index);
}

void Surface::RefreshLeds()
{
    if (SurfaceNumber() == VirtualNumber)
        return;
    for (int i = 0; i < NumMasters(); ++i)
        RefreshLeds(i);
}

void Surface::OnSyncLedStates()
{
    // A request to resend reaches copies on several nodes; only the surface's own process has
    // lamps to refresh, and a virtual surface has none.
    if (SurfaceNumber() == VirtualNumber || DeviceId() != NodeId() || !IsCritical())
        return;
    HConsole const console = ConsoleHandle();
    if (!console.IsValid())
        return;
    std::uint32_t const chosen = console->ChosenMasterId();
    console->RefreshRateLed();
    console->RefreshDboLed();
    // Bits 12 to 15 of a master id hold the surface number: for 0x2003, (0x2003 >> 12) & 0xF is 2.
    // The choose lamps are thus set by the surface that holds the chosen master.
    if (static_cast<int>((chosen >> 12) & 0xF) == SurfaceNumber())
        console->SetChooseLeds(Console::NoMaster, chosen);
    Os::Key hold(*this);
    for (std::size_t i = 0; i < m_masters.size(); ++i) {
        // Forgets what was sent before, so that X_SetLeds is given 0 as the old state.
        m_masters[i].sentLedFlags = 0;
        RefreshLeds(static_cast<int>(i));
    }
}

void Surface::SendToCopies(cloud::Message* message, int mode) const
{
    // Every fader move comes this way: the control block from a pool too.
    std::shared_ptr<cloud::Message> const shared(message, std::default_delete<cloud::Message>(),
                                                 qor::PoolAllocator<cloud::Message>());
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, cloud::NoGroup, mode, false);
}

// Puts a playback on a master, or clears it with an empty handle, and settles which side gives
// way. With applyFader the playback takes the fader's position; without it the fader flies to the
// playback's. keepFader leaves the fader alone when the master is cleared, and recapture tests the
// capture again even after a fly. A grand master index on a surface without one is ignored.
void Surface::SetPlayback(int index, cloud::HObject<pb::Playback> const& playback, bool fromTemplate, bool held,
                          bool applyFader, bool keepFader, bool recapture)
{
    Os::Key hold(*this);
    if ((index == GrandMasterIndex && !m_hasGrandMaster) || !InRange(index, m_masters.size()))
        return;
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    bool const templateChanged = fromTemplate != master.fromTemplate;
    bool const heldChanged = held != master.held;
    bool positionChanged = playback.IsValid() && playback->FaderPos() != master.faderPos;
    // The physical fader is read from the controller gates on a console.
    std::uint32_t physical = master.faderPos;
    bool levelChanged = false;
    bool unlocked = false;
    if (GatesInUse()) {
        MasterId const id = MakeMasterId(index);
        physical = GatePosition(CController::GetValue(CControllerFader, id));
        levelChanged = physical != master.faderPos;
        unlocked = CController::IsFaderUnlocked(CControllerFader, id);
    }
    bool playbackChanged = false;
    // The map is changed before master.playback is, since both tests compare the old handle with
    // the new one. Replacing a playback runs both blocks, clearing runs the first and filling an
    // empty master the second.
    if (master.playback.IsValid() && !SamePlayback(master.playback, playback)) {
        UnmapMaster(index, master.playback);
        playbackChanged = true;
    }
    if (playback.IsValid() && !SamePlayback(master.playback, playback)) {
        MapMaster(index, playback);
        playbackChanged = true;
    }
    // Clearing a master that is already empty still counts as a level change, so the branch below
    // runs and the console is notified.
    if (!playback.IsValid() && (!master.playback.IsValid() || master.faderPos != 0))
        levelChanged = true;
    // The fader's position is not forced on a playback that scales its fader or remembers its own
    // position, nor while the physical fader is unlocked; the fader is flown instead.
    if (playback.IsValid())
        applyFader = applyFader && !playback->IsScaleFader() && !playback->RememberFaderPos() && !unlocked;
    OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
           "SetPlayback Criteria for index=" << index << ": playbackChanged=" << YesNo(playbackChanged)
                                             << ", faderPosChanged=" << YesNo(positionChanged) << ", faderLevelChanged="
                                             << YesNo(levelChanged) << ", forceFly=" << YesNo(unlocked)
                                             << ", appplyFader=" << YesNo(applyFader));
    bool notify = templateChanged || heldChanged;
    if (playbackChanged || positionChanged || levelChanged || unlocked) {
        if (playback.IsValid())
            OS_LOG(PBSurfaceLogContext(), Os::Log::Debug, "MapMaster(" << index << ", " << playback->guid << ")");
        else
            OS_LOG(PBSurfaceLogContext(), Os::Log::Debug, "MapMaster(" << index << ", INVALID)");
        master.playback = playback;
        // Until a first position has come in, the stored one is not acted on: the master just
        // takes the playback and its flags.
        if (master.initialised) {
            if (playback.IsValid() && !applyFader)
                positionChanged = FlyFader(index, playback->FaderPos(), true, true);
            else if (!playback.IsValid() && !keepFader)
                positionChanged = FlyFader(index, 0, true, true);
            // positionChanged now says whether the fader flew. On a surface without motors, with
            // the fader at 10000 and a playback at 30000, the fly fails and CheckCapture gets
            // 10000 as both old and new position, to decide whether the fader has control.
            if (recapture || !positionChanged) {
                if (levelChanged)
                    master.faderPos = physical;
                else
                    physical = master.faderPos;
                CheckCapture(index, physical, physical, false);
            }
            // The playback follows the fader only if the fader has control, and only from the
            // process that owns the device, as in OnFaderMove. No source is named, because no
            // fader was moved.
            if (m_deviceId == NodeId() && IsCritical() && playback.IsValid() && master.locked && applyFader) {
                OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
                       "SetPlayback: Setting fader position index = " << index << ", faderPos = " << master.faderPos
                                                                      << ", playbackPos = " << playback->FaderPos());
                playback->SetFaderPos(master.faderPos, false, false, nullptr, -1);
            }
        }
        master.fromTemplate = fromTemplate;
        master.held = held;
        if (levelChanged || positionChanged || playbackChanged)
            notify = true;
        else
            positionChanged = false;
    } else {
        master.fromTemplate = fromTemplate;
        master.held = held;
        positionChanged = false;
    }
    cloud::HObject<Console> const console(m_console.lock());
    if (!notify || !console.IsValid())
        return;
    // One notice covers the whole call, with a bit for each kind of change; a new playback at
    // another level sets both ChangedPlayback and ChangedLevel.
    int const flags = (playbackChanged ? ChangedPlayback : 0) | ((levelChanged || positionChanged) ? ChangedLevel : 0) |
                      ((templateChanged || heldChanged) ? ChangedEntryFlags : 0);
    // The LED state goes out inverted, so a state of 0 is passed as -1.
    std::uint32_t const led = ~(playback.IsValid() ? playback->LedState() : EmptyLedState);
    console->NotifyChanged(playback, MakeMasterId(index), fromTemplate, held, flags, static_cast<int>(led));
}

// Returns false for a message of another class, an index past the masters or an unknown command.
bool Surface::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    cloud::HMessage<SurfaceMsg> const msg(message);
    if (!msg.IsValid())
        return false;
    // Commands for the whole surface come first, because their index names no master and must not
    // meet the range test below. The lock is not taken yet either, so that ApplyGMDown can call
    // the page without it.
    switch (msg->command) {
    case SurfaceMsg::GmUp:
    case SurfaceMsg::GmDown:
        ApplyGMDown(msg->command == SurfaceMsg::GmDown);
        return true;
    case SurfaceMsg::Motorized:
    case SurfaceMsg::NotMotorized: {
        Os::Key hold(*this);
        m_motorized = msg->command == SurfaceMsg::Motorized;
        return true;
    }
    case SurfaceMsg::ResendLeds:
        OnSyncLedStates();
        return true;
    default:
        break;
    }
    // Held for the rest of the function; ApplyFaderMove relies on this hold when it releases the
    // lock for a while.
    Os::Key hold(*this);
    if (!InRange(static_cast<int>(msg->index), m_masters.size()))
        return false;
    switch (msg->command) {
    case SurfaceMsg::ChooseUp:
    case SurfaceMsg::ChooseDown:
        m_masters[msg->index].chooseDown = msg->command == SurfaceMsg::ChooseDown;
        return true;
    case SurfaceMsg::FaderMove:
    case SurfaceMsg::FaderMoveCheckOnly:
    case SurfaceMsg::FaderMoveForced:
        ApplyFaderMove(*msg);
        return true;
    case SurfaceMsg::FlyFader:
        ApplyFly(*msg);
        return true;
    default:
        return false;
    }
}

void Surface::ApplyGMDown(bool down)
{
    bool changed = false;
    int number = 0;
    {
        Os::Key hold(*this);
        // The change and the number are copied out under the lock, and a repeated key state ends
        // here without toggling the page again.
        changed = m_gmDown != down;
        m_gmDown = down;
        number = m_surfaceNumber;
    }
    if (!changed)
        return;
    // The page switches the surface's first master between the grand
    // master and its own playback.
    if (HConsole const console = ConsoleHandle(); console.IsValid())
        if (HPage const page = console->GetPage(); page.IsValid())
            page->OnGMToggle(down, number, 0);
}

// Takes a move into this copy: drop it if stale, store time and position, settle the capture, then
// pass the move on. It is called with the lock held once and returns with it held.
void Surface::ApplyFaderMove(SurfaceMsg const& message)
{
    int const index = static_cast<int>(message.index);
    MasterInfo& master = m_masters[message.index];
    std::uint8_t const command = message.command;
    // An equal time is stale too: after a move at 5000, one stamped 5000 or 4990 is dropped and
    // 5001 is taken. The first move is exempt, as the time stored until then is not that of a
    // move.
    if (master.initialised && !(message.time > master.faderTime)) {
        // Moves travel unreliably: a late one must not pull the fader back.
        OS_LOG(PBSurfaceLogContext(), Os::Log::Warning,
               "Stale SMC_FaderMove: idx = " << index << ", message time: " << static_cast<std::uint32_t>(message.time)
                                             << ", fader time: " << static_cast<std::uint32_t>(master.faderTime));
        return;
    }
    // These values stand for a first move, which sets where the fader is without moving the
    // playback. For a later one, from 10000 to 12000, old is 10000 and doMove is true unless the
    // command only checks.
    bool changed = true;
    bool doMove = false;
    std::uint32_t old = message.position;
    if (master.initialised) {
        changed = message.position != master.faderPos;
        doMove = changed && command != SurfaceMsg::FaderMoveCheckOnly;
        old = master.faderPos;
    }
    master.faderTime = message.time;
    master.faderPos = message.position;
    OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
           "SMC_FaderMove: idx = " << index << ", faderPos = " << message.position << ", oldPos = " << old
                                   << ", m.init = " << YesNo(master.initialised));
    master.initialised = true;
    // A master that already has control keeps it without a new test. A check-only move is tested
    // in any case, even if the position is unchanged.
    if (command == SurfaceMsg::FaderMoveCheckOnly || (!master.locked && changed))
        CheckCapture(index, message.position, old, command == SurfaceMsg::FaderMoveForced);
    if (!doMove)
        return;
    OS_LOG(PBSurfaceLogContext(), Os::Log::Debug,
           "SMC_FaderMove(doMove): idx = " << index << ", faderPos = " << message.position << ", oldPos = " << old);
    // Copied before the lock is released: meanwhile another thread may give the master another
    // playback, or add a master and so move the vector's storage. The master reference must not be
    // used after this.
    cloud::HObject<pb::Playback> const playback = master.playback;
    bool const locked = master.locked;
    Os::TimeMs const time = master.faderTime;
    // Out of the lock: the playback and the console are called.
    Unlock();
    OnFaderMove(playback, index, message.position, old, locked, time, command == SurfaceMsg::FaderMoveForced);
    // Restores the hold that the caller's key will release.
    Lock();
}

void Surface::ApplyFly(SurfaceMsg const& message)
{
    MasterInfo const& master = m_masters[message.index];
    // Skips a master that has had no position yet or holds no playback, and a fly no newer than
    // the last move, so that the user's later move is not undone.
    if (master.initialised && master.playback.IsValid() && message.time > master.faderTime)
        HandleFlyFader(static_cast<int>(message.index), message.position, message.time, false);
}

VSurface::VSurface(cloud::Cloud* owner, unsigned int group) : Surface(owner, group, ObjVSurface) {}

// Begins without masters, which arrive through the add message. It counts as motorized, so a local
// FlyFader is carried out for its masters as well.
VSurface::VSurface() : Surface(VirtualNumber, 0, true, true, false, ObjVSurface) {}

bool VSurface::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (!message.IsValid() || message->id != MsgVSurfaceAddMaster)
        return Surface::HandleMessage(message);
    cloud::HMessage<VSurfaceAddMasterMsg> const add(message);
    if (!add.IsValid())
        return false;
    // The playback may be unknown on this node. The master is added all the same, only unmapped,
    // so that the indexes that follow agree with the copies that did find it.
    cloud::HObject<pb::Playback> const playback(cloud ? cloud->Object(add->playback) : cloud::HObject<cloud::Object>());
    Os::Key hold(*this);
    int index = -1;
    MasterInfo* const master = AddMaster(index);
    // A full surface still reports the message as handled; AddMaster has logged the refusal.
    if (!master)
        return true;
    master->playback = playback;
    if (playback.IsValid())
        MapMaster(index, playback);
    return true;
}

// Gives the index of a master that holds the playback, making one if asked. The quick look at the
// map needs no cross-node lock; -1 means not found, not in a cloud, lock refused or surface full.
int VSurface::FindMaster(cloud::HObject<pb::Playback> const& playback, bool create) const
{
    if (std::vector<int> const found = Masters(playback); !found.empty())
        return found.front();
    if (!create || !playback.IsValid() || !cloud)
        return -1;
    Os::TimeMs const start = Os::GetMillisecs();
    {
        // Taken before the cloud's lock, and held with it until the master has been requested:
        // first the threads of this process queue up, then one of them competes with the other
        // nodes.
        Os::Key serial(FindMasterLock());
        if (!cloud->Lock(guid, FindLockTimeoutMs)) {
            OS_LOG(PBSurfaceLogContext(), Os::Log::Error,
                   "VSurface::FindMaster(): no lock on " << *this << " within " << FindLockTimeoutMs << "ms");
            return -1;
        }
        // Looked up again under both locks, since another thread or node may have added the master
        // since the first look; otherwise the playback would get two.
        if (Masters(playback).empty())
            SendToCopies(new VSurfaceAddMasterMsg(playback->guid), cloud::Cloud::DirectMode);
        cloud->Unlock(guid);
    }
    // The index is read back from the map, not taken from the message, so it is found only if this
    // copy has handled the add by now.
    std::vector<int> const found = Masters(playback);
    OS_LOG(PlaybackTimingLogContext(), Os::Log::Debug,
           "VSurface::FindMaster() took " << static_cast<std::uint32_t>(Os::GetMillisecs() - start) << "ms");
    return found.empty() ? -1 : found.front();
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Surface const& surface)
{
    int const number = surface.SurfaceNumber();
    text.append(number == Surface::ConsoleNumber ? "Console" : number == Surface::VirtualNumber ? "Virtual" : "Wing");
    text.append(" surface, index ");
    text << number;
    return text;
}

} // namespace pb
