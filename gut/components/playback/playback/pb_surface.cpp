#include "playback/playback/pb_surface.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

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

} // namespace

cloud::HGroup Surface::parray;

Surface::Surface(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : cloud::Object(owner, group, type) {}

Surface::Surface(int surfaceNumber, int masterCount, bool noVirtualFaderMoves, bool motorized, bool hasGrandMaster,
                 std::uint16_t type)
    : cloud::Object(pb::Cloud(), GroupSurface, type), m_deviceId(NodeId()),
      m_surfaceNumber(static_cast<std::uint8_t>(surfaceNumber)), m_masterCount(static_cast<std::uint8_t>(masterCount)),
      m_noVirtualFaderMoves(noVirtualFaderMoves), m_motorized(motorized), m_hasGrandMaster(hasGrandMaster)
{}

void Surface::Read(qor::istream& stream)
{
    stream >> m_deviceId >> m_surfaceNumber >> m_masterCount >> m_gmDown >> m_noVirtualFaderMoves >> m_motorized >>
        m_hasGrandMaster;
}

void Surface::Write(qor::ostream& stream) const
{
    Os::Key hold(*this);
    stream << m_deviceId << m_surfaceNumber << m_masterCount << m_gmDown << m_noVirtualFaderMoves << m_motorized
           << m_hasGrandMaster;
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
    return m_masterCount;
}

bool Surface::HasGrandMaster() const
{
    Os::Key hold(*this);
    return m_hasGrandMaster;
}

Gut::DeviceId Surface::DeviceId() const
{
    Os::Key hold(*this);
    return m_deviceId;
}

cloud::HObject<pb::Playback> Surface::Playback(int) const
{
    return {};
}

std::vector<MasterId> Surface::MasterIds(cloud::HObject<pb::Playback> const&) const
{
    return {};
}

VSurface::VSurface(cloud::Cloud* owner, unsigned int group) : Surface(owner, group, ObjVSurface) {}

VSurface::VSurface() : Surface(VirtualNumber, 0, true, true, false, ObjVSurface) {}

int VSurface::FindMaster(cloud::HObject<pb::Playback> const&, bool)
{
    return -1;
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
