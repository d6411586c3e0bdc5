#include "playback/playback/pb_surface.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface_messages.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "cloud/time_warp_detector.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "zubclock/zubclock_clock.h"

#include <algorithm>

namespace pb {

namespace {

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
    return static_cast<unsigned int>(index) < count;
}

char const* YesNo(bool value)
{
    return value ? "true" : "false";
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

Surface::MasterInfo::MasterInfo() : faderTime(ZubClock::Get().GetTime()), createTime(faderTime) {}

Surface::Surface(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : cloud::Object(owner, group, type)
{
    Detector().Subscribe(ZubClock::Get());
}

Surface::Surface(int surfaceNumber, int masterCount, bool noVirtualFaderMoves, bool motorized, bool hasGrandMaster,
                 std::uint16_t type)
    : cloud::Object(pb::Cloud(), GroupSurface, type), m_deviceId(NodeId()),
      m_masters(static_cast<std::size_t>(std::clamp(masterCount, 0, MaxMasters))),
      m_console(Console::Find(m_deviceId).Shared()), m_surfaceNumber(static_cast<std::uint8_t>(surfaceNumber)),
      m_noVirtualFaderMoves(noVirtualFaderMoves), m_motorized(motorized), m_hasGrandMaster(hasGrandMaster)
{
    Detector().Subscribe(ZubClock::Get());
}

Surface::Surface(Surface const& other) : cloud::Object(other), Os::LockBase(other)
{
    {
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
    Detector().Unsubscribe();
}

std::vector<HSurface> Surface::Surfaces()
{
    std::vector<HSurface> surfaces;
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
    auto pending = std::make_unique<std::vector<cloud::Guid>>();
    std::uint8_t count = 0;
    stream >> m_deviceId >> m_gmDown >> m_surfaceNumber >> m_noVirtualFaderMoves >> m_motorized >> m_hasGrandMaster >>
        count;
    // A count past the bytes left fails the stream; the masters stay.
    if (!stream.igood() || !stream.check_count(count, MasterBytes)) {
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
    ResetFaderTimes(time);
}

void Surface::Lock() const
{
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
    return cloud::HObject<Console>(m_console.lock());
}

MasterId Surface::MakeMasterId(int index) const
{
    return Console::MakeMasterId(m_surfaceNumber, index);
}

void Surface::MapMaster(int index, cloud::HObject<pb::Playback> const& playback)
{
    m_playbackMap[playback->guid].masters.insert(index);
}

void Surface::UnmapMaster(int index, cloud::HObject<pb::Playback> const& playback)
{
    auto const found = m_playbackMap.find(playback->guid);
    if (found == m_playbackMap.end())
        return;
    found->second.masters.erase(index);
    if (found->second.masters.empty())
        m_playbackMap.erase(found);
}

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
    return {found->second.masters.begin(), found->second.masters.end()};
}

std::vector<MasterId> Surface::MasterIds(cloud::HObject<pb::Playback> const& playback) const
{
    std::vector<MasterId> ids;
    for (int const index : Masters(playback))
        ids.push_back(MakeMasterId(index));
    return ids;
}

std::vector<cloud::HObject<pb::Playback>> Surface::Playbacks() const
{
    Os::Key hold(*this);
    std::vector<cloud::HObject<pb::Playback>> playbacks;
    for (MasterInfo const& master : m_masters)
        if (master.playback.IsValid())
            playbacks.push_back(master.playback);
    return playbacks;
}

bool Surface::FlyFader(int index, std::uint32_t position)
{
    if (!m_motorized)
        return false;
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    master.faderPos = position;
    master.faderTime = ZubClock::Get().GetTime();
    if (m_deviceId == NodeId() && IsCritical())
        SendToCopies(new SurfaceMsg(SurfaceMsg::FlyFader, static_cast<std::uint32_t>(index), position),
                     cloud::Cloud::DefaultMode);
    return true;
}

void Surface::CheckCaptureAt(int index, std::uint32_t position)
{
    MasterInfo& master = m_masters[static_cast<std::size_t>(index)];
    master.locked = !master.playback.IsValid() || master.playback->FaderPos() == position;
}

void Surface::CheckCapture(cloud::HObject<pb::Playback> const& playback, int index)
{
    Os::Key hold(*this);
    for (std::size_t i = 0; i < m_masters.size(); ++i) {
        int const at = static_cast<int>(i);
        if ((index < 0 || index == at) && SamePlayback(m_masters[i].playback, playback))
            CheckCaptureAt(at, m_masters[i].faderPos);
    }
}

std::uint32_t Surface::GatePosition(std::uint8_t gate)
{
    return gate == 255 ? FullPos : static_cast<std::uint32_t>(gate) * 256;
}

void Surface::DispatchFaderMoveRAW(int index, std::uint8_t gate, CaptureMode mode)
{
    DispatchFaderMove(index, GatePosition(gate), mode);
}

void Surface::DispatchFaderMove(int index, std::uint32_t position, CaptureMode mode)
{
    SendToCopies(new SurfaceMsg(mode, static_cast<std::uint32_t>(index), position), cloud::Cloud::DefaultMode);
}

void Surface::SendToCopies(cloud::Message* message, int mode) const
{
    std::shared_ptr<cloud::Message> const shared(message);
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, cloud::NoGroup, mode, false);
}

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
    // The physical fader is read from the controller gates on a console;
    // until they are here every node takes the stored position.
    std::uint32_t physical = master.faderPos;
    bool levelChanged = false;
    bool const unlocked = false;
    bool playbackChanged = false;
    if (master.playback.IsValid() && !SamePlayback(master.playback, playback)) {
        UnmapMaster(index, master.playback);
        playbackChanged = true;
    }
    if (playback.IsValid() && !SamePlayback(master.playback, playback)) {
        MapMaster(index, playback);
        playbackChanged = true;
    }
    if (!playback.IsValid() && (!master.playback.IsValid() || master.faderPos != 0))
        levelChanged = true;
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
        if (master.initialised) {
            if (playback.IsValid() && !applyFader)
                positionChanged = FlyFader(index, playback->FaderPos());
            else if (!playback.IsValid() && !keepFader)
                positionChanged = FlyFader(index, 0);
            if (recapture || !positionChanged) {
                if (levelChanged)
                    master.faderPos = physical;
                else
                    physical = master.faderPos;
                CheckCaptureAt(index, physical);
            }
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
    int const flags = (playbackChanged ? ChangedPlayback : 0) | ((levelChanged || positionChanged) ? ChangedLevel : 0) |
                      ((templateChanged || heldChanged) ? ChangedEntryFlags : 0);
    std::uint32_t const led = ~(playback.IsValid() ? playback->LedState() : EmptyLedState);
    console->NotifyChanged(playback, MakeMasterId(index), fromTemplate, held, flags, static_cast<int>(led));
}

bool Surface::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    cloud::HMessage<SurfaceMsg> const msg(message);
    if (!msg.IsValid())
        return false;
    switch (msg->command) {
    case SurfaceMsg::GmUp:
    case SurfaceMsg::GmDown: {
        Os::Key hold(*this);
        m_gmDown = msg->command == SurfaceMsg::GmDown;
        return true;
    }
    case SurfaceMsg::Motorized:
    case SurfaceMsg::NotMotorized: {
        Os::Key hold(*this);
        m_motorized = msg->command == SurfaceMsg::Motorized;
        return true;
    }
    case SurfaceMsg::ResendLeds:
        RefreshLeds();
        return true;
    default:
        break;
    }
    cloud::HObject<pb::Playback> moved;
    std::uint32_t old = 0;
    bool wasLocked = false;
    int const index = static_cast<int>(msg->index);
    {
        Os::Key hold(*this);
        if (!InRange(index, m_masters.size()))
            return false;
        MasterInfo& master = m_masters[msg->index];
        switch (msg->command) {
        case SurfaceMsg::ChooseUp:
        case SurfaceMsg::ChooseDown:
            master.chooseDown = msg->command == SurfaceMsg::ChooseDown;
            return true;
        case SurfaceMsg::FaderMove:
        case SurfaceMsg::FaderMoveCheckOnly:
        case SurfaceMsg::FaderMoveForced:
        case SurfaceMsg::FlyFader:
            // A move not later than the last one is stale.
            if (msg->time <= master.faderTime)
                return true;
            old = master.faderPos;
            master.faderPos = msg->position;
            master.faderTime = msg->time;
            if (msg->command == SurfaceMsg::FlyFader)
                return true;
            master.initialised = true;
            if (msg->command == SurfaceMsg::FaderMoveForced)
                master.locked = true;
            if (msg->command == SurfaceMsg::FaderMoveCheckOnly || old == msg->position)
                return true;
            moved = master.playback;
            wasLocked = master.locked;
            break;
        default:
            return false;
        }
    }
    // Out of the lock: the console calls into the playback.
    if (HConsole const console = ConsoleHandle(); console.IsValid() && cloud)
        console->OnFaderMove(HSurface(cloud->Object(guid)), moved, index, msg->position, old, wasLocked, msg->time,
                             msg->command == SurfaceMsg::FaderMoveForced);
    return true;
}

VSurface::VSurface(cloud::Cloud* owner, unsigned int group) : Surface(owner, group, ObjVSurface) {}

VSurface::VSurface() : Surface(VirtualNumber, 0, true, true, false, ObjVSurface) {}

bool VSurface::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (!message.IsValid() || message->id != MsgVSurfaceAddMaster)
        return Surface::HandleMessage(message);
    cloud::HMessage<VSurfaceAddMasterMsg> const add(message);
    if (!add.IsValid())
        return false;
    cloud::HObject<pb::Playback> const playback(cloud ? cloud->Object(add->playback) : cloud::HObject<cloud::Object>());
    Os::Key hold(*this);
    int index = -1;
    MasterInfo* const master = AddMaster(index);
    if (!master)
        return true;
    master->playback = playback;
    if (playback.IsValid())
        MapMaster(index, playback);
    return true;
}

int VSurface::FindMaster(cloud::HObject<pb::Playback> const& playback, bool create) const
{
    if (std::vector<int> const found = Masters(playback); !found.empty())
        return found.front();
    if (!create || !playback.IsValid() || !cloud)
        return -1;
    Os::TimeMs const start = Os::GetMillisecs();
    {
        Os::Key serial(FindMasterLock());
        if (!cloud->Lock(guid, FindLockTimeoutMs)) {
            OS_LOG(PBSurfaceLogContext(), Os::Log::Error,
                   "VSurface::FindMaster(): no lock on " << *this << " within " << FindLockTimeoutMs << "ms");
            return -1;
        }
        if (Masters(playback).empty())
            SendToCopies(new VSurfaceAddMasterMsg(playback->guid), cloud::Cloud::DirectMode);
        cloud->Unlock(guid);
    }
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
