/*
 * Keeps one current network adapter and tells registered handlers when it changes. Initialize,
 * SetPreferredAdapter and the monitor's Changed all lead to UpdatePreferredAdapter, which tests
 * the candidate, falls back to loopback, stores the choice under the state lock and then calls the
 * handlers under the dispatch lock. The public calls copy what they need under the state lock and
 * release it before they turn to the monitor, the reader or a handler. Where both locks are held,
 * the dispatch lock is taken first.
 */
#include "zubnet/zubnet_adapter.h"

#include "system/net/address.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "zubnet/zubnet_log.h"

#include <algorithm>
#include <exception>

namespace ZubNet {

namespace {

Os::Log::Context const& AdapterLogContext()
{
    static Os::Log::Context context("Adapter", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

// The monitor's change bits that matter here: the settings and whether the
// address can be bound. A change of link state alone is no new adapter.
constexpr int watched_changes = Os::NetworkAdapterMonitor::SettingsChanged | Os::NetworkAdapterMonitor::BindableChanged;
constexpr int all_changes = 0xFFFF;

constexpr wchar_t const* loopback_name = L"lo";

char const* TypeText(Os::NetworkAdapter::Type type)
{
    switch (type) {
    case Os::NetworkAdapter::Type::Loopback:
        return "Loopback";
    case Os::NetworkAdapter::Type::Ethernet:
        return "Ethernet";
    case Os::NetworkAdapter::Type::Virtual:
        return "Virtual";
    case Os::NetworkAdapter::Type::Wireless:
        return "Wireless";
    default:
        return "Unknown";
    }
}

char const* OriginText(Os::NetworkAdapter::Origin origin)
{
    switch (origin) {
    case Os::NetworkAdapter::Origin::Unconfigured:
        return "Unconfigured";
    case Os::NetworkAdapter::Origin::Static:
        return "Static";
    case Os::NetworkAdapter::Origin::Dhcp:
        return "DHCP";
    default:
        return "Unknown";
    }
}

} // namespace

Adapter::Adapter() : Adapter(nullptr, nullptr) {}

Adapter::Adapter(Os::NetworkAdapterMonitor* monitor, Os::NetworkAdapterMonitor::Reader* reader)
    : m_monitor(monitor ? monitor : Os::NetworkAdapterMonitor::Get()), m_reader(reader),
      m_diagnostics(this, &Adapter::GetDiagnostics)
{
    // Made first, the log context outlasts an adapter that shuts down at exit.
    AdapterLogContext();
    // Only a reader made here is owned. The rest of the class goes through the plain pointer and
    // need not tell the two cases apart.
    if (!m_reader) {
        m_ownReader = std::make_unique<Os::NetworkAdapterMonitor::SystemReader>();
        m_reader = m_ownReader.get();
    }
    Trap( !Os::Diagnostics::Manager::Get().Register(m_diagnostics, "ZubNet!Adapter") );
}

Adapter::~Adapter()
{
    // The flag is set by the first successful registration and never cleared, so this also runs
    // after Shutdown or the last Unregister has already ended the watch.
    if (m_watched.load())
        m_monitor->Unregister(this);
}

bool Adapter::Initialize()
{
    OS_LOG(AdapterLogContext(), Os::Log::Debug, "Initializing ZubNet adapter");
    bool handlers = false;
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_stateLock);
        if (m_initialized.load())
            return true;
        handlers = !m_handlers.empty();
        name = m_preferredName;
    }
    // Without handlers the watch is left to the first Register after initialisation. It starts
    // before the settings are read below, so that a change between the two steps can still be
    // reported.
    if (handlers)
        MonitorEnable(name);
    Os::NetworkAdapter const preferred = GetPreferredAdapter();
    UpdatePreferredAdapter(preferred, m_reader->GetState(preferred));
    m_initialized.store(true);
    return true;
}

void Adapter::Shutdown()
{
    OS_LOG(AdapterLogContext(), Os::Log::Debug, "Finalizing ZubNet adapter");
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_stateLock);
        if (!m_initialized.load() || m_preferredName.empty())
            return;
        name = m_preferredName;
    }
    MonitorDisable(name);
    m_initialized.store(false);
}

bool Adapter::SetPreferredAdapter(Os::NetworkAdapter const& adapter)
{
    qor::string<wchar_t> old;
    qor::string<wchar_t> const name = adapter.GetName();
    bool active = false;
    {
        Os::Key hold(m_stateLock);
        old = m_preferredName;
        m_preferredName = name;
        // IsActive takes the state lock a second time, which the thread that already holds it may
        // do.
        active = IsActive();
    }
    if (active) {
        // The old name is left before the new one is watched. In the other order, choosing the
        // same name again would remove the registration just made.
        MonitorDisable(old);
        MonitorEnable(name);
    }
    Os::NetworkAdapter const preferred = GetPreferredAdapter();
    UpdatePreferredAdapter(preferred, m_reader->GetState(preferred));
    return true;
}

Os::NetworkAdapter Adapter::GetPreferredAdapter() const
{
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_stateLock);
        name = m_preferredName;
    }
    Os::NetworkAdapter adapter;
    // On failure the caller gets an adapter without a name, and UpdatePreferredAdapter turns that
    // into loopback.
    if (!m_reader->ReadSettings(name, adapter)) {
        OS_LOG(AdapterLogContext(), Os::Log::Error, "Error reading settings for " << name.c_str());
        return Os::NetworkAdapter();
    }
    return adapter;
}

Os::NetworkAdapter Adapter::GetCurrentAdapter() const
{
    Os::Key hold(m_stateLock);
    return m_current;
}

bool Adapter::Register(EventHandler& handler)
{
    bool wasEmpty = false;
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_stateLock);
        wasEmpty = m_handlers.empty();
        if (std::find(m_handlers.begin(), m_handlers.end(), &handler) == m_handlers.end())
            m_handlers.push_back(&handler);
        name = m_preferredName;
    }
    // The emptiness was noted under the lock, so of two handlers registering at once only one sees
    // an empty list and starts the watch.
    if (wasEmpty && m_initialized.load())
        MonitorEnable(name);
    return true;
}

bool Adapter::Unregister(EventHandler& handler)
{
    bool nowEmpty = false;
    bool removed = false;
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_stateLock);
        auto const end = std::remove(m_handlers.begin(), m_handlers.end(), &handler);
        // Compared before the erase, which changes what end() means.
        removed = end != m_handlers.end();
        m_handlers.erase(end, m_handlers.end());
        nowEmpty = m_handlers.empty();
        name = m_preferredName;
    }
    // A call to the handler under way on another thread ends first; from
    // inside a handler the lock is the caller's own already.
    {
        // Taken only after the state lock is released: a dispatch holds this lock while it takes
        // the state lock, so nesting them the other way round could deadlock.
        Os::Key dispatch(m_dispatchLock);
    }
    // Removing an unknown handler from an empty list also finds it empty afterwards, so "removed"
    // is needed to tell that case from the last handler leaving.
    if (removed && nowEmpty && m_initialized.load())
        MonitorDisable(name);
    return true;
}

void Adapter::UpdatePreferredAdapter(Os::NetworkAdapter const& candidate, Os::NetworkAdapter::State const&)
{
    Os::Log::Context const& log = AdapterLogContext();
    // Checked and logged before the state lock: a line may go to the LAN log
    // writer, whose send socket asks for the current adapter under its own lock.
    Os::NetworkAdapter copy = candidate;
    // The first test that fails picks the warning and the fallback. The log lines name the
    // candidate, since the copy may already be loopback.
    if (copy.GetName().empty()) {
        OS_LOG(log, Os::Log::Warning, "Invalid adapter " << Text(candidate).c_str());
        copy = Loopback();
    } else if (!Net::Address(copy.GetAddress()).IsValidHostIp()) {
        OS_LOG(log, Os::Log::Warning, "Invalid adapter IP " << Text(candidate).c_str());
        copy = Loopback();
    } else if (!m_reader->IsBindable(copy)) {
        OS_LOG(log, Os::Log::Warning, "Unbindable adapter " << Text(candidate).c_str());
        copy = Loopback();
    }
    Os::NetworkAdapter previous;
    std::vector<EventHandler*> handlers;
    {
        Os::Key hold(m_stateLock);
        // If the preferred adapter loses its address, the first report switches to "lo" and goes
        // on to the handlers. A second report of the same adapter gives "lo" again and stops here.
        if (copy.GetConfig() == m_current.GetConfig())
            return;
        previous = m_current;
        m_current = copy;
        // Copied so that a handler may register or unregister others during its call without
        // upsetting the loop. One added after this point is not told of this change.
        handlers = m_handlers;
    }
    OS_LOG(log, Os::Log::Debug,
           "Current adapter changed from " << Text(previous).c_str() << " to " << Text(copy).c_str());

    // Dispatches may get this lock in another order than the choices were made. If A is chosen and
    // then B, and B is told first, A's dispatch finds B current and tells nobody.
    Os::Key dispatch(m_dispatchLock);
    for (EventHandler* handler : handlers) {
        {
            Os::Key hold(m_stateLock);
            // A choice made meanwhile is told by its own dispatch: the
            // handlers never end on an adapter that is no longer current.
            if (!(m_current.GetConfig() == copy.GetConfig()))
                return;
            if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
                continue;
        }
        try {
            // The state lock is free here, so a handler can ask for the current adapter while
            // another thread does the same.
            handler->HandleEvent(copy);
        } catch (qor::exception const& e) {
            OS_LOG(log, Os::Log::Error, e.gwhat().c_str());
        } catch (std::exception const& e) {
            OS_LOG(log, Os::Log::Error, e.what());
        }
    }
}

void Adapter::Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int)
{
    // The change bits are not needed: the candidate is tested afresh and its settings are compared
    // with the current ones.
    UpdatePreferredAdapter(adapter, state);
}

bool Adapter::MonitorEnable(qor::string<wchar_t> const& name)
{
    OS_LOG(AdapterLogContext(), Os::Log::Debug, "Enabling adapter " << name.c_str());
    bool const registered = m_monitor->Register(name, watched_changes, this);
    // A failed registration leaves the flag as it was, since an earlier one may still need the
    // destructor's cleanup.
    if (registered)
        m_watched.store(true);
    return registered;
}

bool Adapter::MonitorDisable(qor::string<wchar_t> const& name)
{
    OS_LOG(AdapterLogContext(), Os::Log::Debug, "Disabling adapter " << name.c_str());
    if (!m_watched.load())
        return false;
    return m_monitor->Unregister(name, all_changes, this);
}

bool Adapter::GetDiagnostics(Os::Diagnostics::Tree& tree)
{
    // Held until the tree is filled, so that it describes one adapter and not parts of two.
    Os::Key hold(m_stateLock);
    return m_current.GetDiagnostics(tree);
}

qor::string<char> Adapter::Text(Os::NetworkAdapter const& adapter)
{
    qor::text_base<char> text(256, 0);
    text << "[";
    if (adapter.GetName().empty())
        text << "(null)";
    else
        text << adapter.GetName().c_str();
    text << ",";
    if (adapter.GetDescription().empty())
        text << "(null)";
    else
        text << adapter.GetDescription().c_str();
    text << "," << TypeText(adapter.GetType()) << ",";
    Os::NetworkAdapter::HardwareAddress const& mac = adapter.GetHardwareAddress();
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // The colon goes before each byte but the first, so an empty hardware address leaves its
        // field empty.
        if (i)
            text << ":";
        text.add_hex(mac[i], 2);
    }
    text << "," << Net::Address(adapter.GetAddress()) << "," << Net::Address(adapter.GetNetmask()) << ","
         << Net::Address(adapter.GetGateway()) << "," << Net::Address(adapter.GetDns()) << ","
         << OriginText(adapter.GetOrigin()) << (adapter.IsMulticastRouteEnabled() ? ",Multicast" : ",No Multicast")
         << "]";
    return qor::string<char>(text.c_str());
}

Os::NetworkAdapter Adapter::Loopback() const
{
    Os::NetworkAdapter loopback;
    if (!m_reader->ReadSettings(loopback_name, loopback))
        return Os::NetworkAdapter();
    return loopback;
}

bool Adapter::IsActive() const
{
    Os::Key hold(m_stateLock);
    return m_initialized.load() && !m_handlers.empty();
}

} // namespace ZubNet
