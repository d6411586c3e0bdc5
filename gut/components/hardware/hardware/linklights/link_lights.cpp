/*
 * Turns the state of one LAN adapter and one fixture-network adapter into four LED flags and
 * writes them to every LTC interface present. Start picks and registers the adapters, then does a
 * first write. After that the adapter monitor calls Changed, which updates directly, while the
 * widget manager calls LtcHandler, which posts a message that FilterMessage later turns into an
 * update. Update reads both adapters afresh each time, so no trigger has to carry state. m_lock is
 * held for the whole of an update.
 */
#include "hardware/hardware/linklights/link_lights.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/hardware/log/hardware_log.h"
#include "system/application/gutapplication.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"

namespace Hardware {

namespace {

Os::Log::Context const& LinkLightsLogContext()
{
    // Built on first use; the call in its initialiser builds the parent context before it,
    // whatever order the files are initialised in.
    static Os::Log::Context context("LinkLights", HardwareLogContext(), Os::Log::All);
    return context;
}

// Settings and link-state changes.
constexpr int MonitorChanges = Os::NetworkAdapterMonitor::SettingsChanged | Os::NetworkAdapterMonitor::StateChanged;
// Compared with a strict greater-than, so 1000000000 counts as gigabit and 999999999 does not.
constexpr std::uint64_t GigabitSpeed = 999999999;

char const* Text(bool value)
{
    return value ? "true" : "false";
}

} // namespace

Os::NetworkAdapterList LinkLights::SystemAdapters::GetAdapterList(Os::Platform::Protocol protocol)
{
    return Os::Platform().GetAdapterList(protocol);
}

Os::NetworkAdapter::State LinkLights::SystemAdapters::GetState(qor::string<wchar_t> const& name, std::uint64_t& speed)
{
    Os::NetworkAdapter adapter;
    // Cleared first, so a failed read hands back 0 and not what the caller's variable held.
    speed = 0;
    if (!adapter.ReadSettings(name))
        return Os::NetworkAdapter::State::Unknown;
    speed = adapter.GetStatistics().linkSpeed;
    return adapter.GetState();
}

// m_systemAdapters is declared ahead of m_adapters and so is already set when get() runs; the
// member order must stay that way.
LinkLights::LinkLights()
    : m_systemAdapters(std::make_unique<SystemAdapters>()), m_adapters(m_systemAdapters.get()),
      m_monitor(Os::NetworkAdapterMonitor::Get())
{}

LinkLights::LinkLights(Adapters& adapters, Os::NetworkAdapterMonitor& monitor)
    : m_adapters(&adapters), m_monitor(&monitor)
{}

LinkLights::~LinkLights()
{
    WidgetManager::RemoveClassCallback(&GUID_DEVINTERFACE_QVXUMLTCD, &LtcHandler, this);
    m_monitor->Unregister(this);
}

bool LinkLights::Start()
{
    switch (Os::Platform().GetQorProductType()) {
    case Os::ProductBrannock4:
    case Os::ProductCorvel4:
    case Os::ProductBrannock4B:
        break;
    default:
        return false;
    }
    // Held through the first Update, which takes m_lock again on the same thread, so the lock has
    // to be re-entrant.
    Os::Key key(m_lock);
    if (!m_started) {
        OS_LOG(LinkLightsLogContext(), Os::Log::Debug, "Starting linklights driver");
        WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMLTCD, &LtcHandler, this);
        m_lanAdapter = StartMonitor(Os::Platform::ZubNetProtocol);
        m_fixtureAdapter = StartMonitor(Os::Platform::RigwireProtocol);
        m_started = true;
        Update();
    }
    return true;
}

qor::string<wchar_t> LinkLights::StartMonitor(Os::Platform::Protocol protocol)
{
    for (Os::NetworkAdapter const& adapter : m_adapters->GetAdapterList(protocol)) {
        qor::string<wchar_t> const& name = adapter.GetName();
        if (name.empty()) {
            OS_LOG(LinkLightsLogContext(), Os::Log::Error, "Null adapter name");
            continue;
        }
        // A refused adapter is logged and the next one tried: with the first unnamed and the
        // second refused, the third's name is returned.
        if (m_monitor->Register(name, MonitorChanges, this))
            return name;
        OS_LOG(LinkLightsLogContext(), Os::Log::Error,
               "Failed to register adapter monitor for adapter " << name.c_str());
    }
    return {};
}

void LinkLights::Stop()
{
    // Copies, so that the names are read under the lock but used after the block has released it.
    // m_started stays set, which keeps a later Start from registering again.
    qor::string<wchar_t> lan;
    qor::string<wchar_t> fixture;
    {
        Os::Key key(m_lock);
        OS_LOG(LinkLightsLogContext(), Os::Log::Debug, "Stopping linklight driver");
        lan = m_lanAdapter;
        fixture = m_fixtureAdapter;
    }
    Unregister(lan, fixture);
}

void LinkLights::Unregister(qor::string<wchar_t> const& lan, qor::string<wchar_t> const& fixture)
{
    m_monitor->Unregister(lan, 0xFFFF, this);
    m_monitor->Unregister(fixture, 0xFFFF, this);
    WidgetManager::RemoveClassCallback(&GUID_DEVINTERFACE_QVXUMLTCD, &LtcHandler, this);
}

LinkLights::Link LinkLights::Read(qor::string<wchar_t> const& name)
{
    Link link;
    // No adapter was registered for this network: both flags stay false and the adapters are not
    // asked.
    if (name.empty())
        return link;
    std::uint64_t speed = 0;
    if (m_adapters->GetState(name, speed) == Os::NetworkAdapter::State::Active) {
        link.active = true;
        link.gigabit = speed > GigabitSpeed;
    }
    return link;
}

void LinkLights::Update()
{
    // Held until the last write, so updates on two threads cannot interleave and leave the
    // interfaces with mixed states.
    Os::Key key(m_lock);
    Link const lan = Read(m_lanAdapter);
    Link const fixture = Read(m_fixtureAdapter);
    std::set<WidgetMapData> const nodes = WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMLTCD);
    for (WidgetMapData const& node : nodes) {
        LtcWidget ltc(node);
        ltc.SetLinkLights(lan.active, lan.gigabit, fixture.active, fixture.gigabit);
    }
    OS_LOG(LinkLightsLogContext(), Os::Log::Debug,
           "Updated linklight state "
               << "ZubNet active = " << Text(lan.active) << ", ZubNet gigabit = " << Text(lan.gigabit)
               << ", Rigwire active = " << Text(fixture.active) << ", Rigwire gigabit = " << Text(fixture.gigabit)
               << " to " << static_cast<unsigned int>(nodes.size()) << " LTC device(s)");
}

void LinkLights::Changed(Os::NetworkAdapter const&, Os::NetworkAdapter::State const&, int)
{
    Update();
}

bool LinkLights::FilterMessage(Gut::Message const& message)
{
    // The first data word holds the type in its low 16 bits and the handler id above them: id 5
    // with type 0 is 0x50000.
    if (message.GetMID() != Gut::MID_TARGET_EVENT)
        return false;
    // The type alone would take every handler's type-0 messages.
    if ((message.GetData1() & 0xFFFF) != LtcChanged || (message.GetData1() >> 16) != GetHandlerId())
        return false;
    Update();
    return true;
}

void LinkLights::LtcHandler(WidgetMapData const&, WidgetEvent, void* context)
{
    auto* pLl = static_cast<LinkLights*>(context);
    Trap( !pLl );
    Os::Post(Gut::TargettedMessage(*pLl, LtcChanged, 0), Self);
}

} // namespace Hardware
