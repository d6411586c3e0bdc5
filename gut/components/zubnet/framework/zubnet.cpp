#include "zubnet/framework/zubnet.h"

namespace ZubNet {

Framework::Framework()
    : m_server(*this), m_tcpListener(m_adapter, m_server), m_udpListener(m_adapter, m_server),
      m_attributesManager(*this), m_runtimeManager(*this), m_udpStreamManager(*this), m_tcpStreamManager(*this),
      m_adapterEventHandler(*this)
{
    m_services.Add({"Server", [this] { return m_server.Initialize(); }, [this](bool) { m_server.Shutdown(); }});
    m_services.Add({"UdpListener", [this] { return m_udpListener.Initialize(*this); },
                    [this](bool) { m_udpListener.Shutdown(); }});
    m_services.Add(
        {"TcpListener", [this] { return m_tcpListener.Initialize(); }, [this](bool) { m_tcpListener.Shutdown(); }});
    m_services.Add({"AttributesManager", [this] { return m_attributesManager.Initialize(); },
                    [this](bool restarting) { m_attributesManager.Shutdown(restarting); }});
    m_services.Add({"RuntimeManager", [this] { return m_runtimeManager.Initialize(); },
                    [this](bool) { m_runtimeManager.Shutdown(); }});
    m_services.Add({"UdpStreamManager", [this] { return m_udpStreamManager.Initialize(); },
                    [this](bool) { m_udpStreamManager.Shutdown(); }});
    m_services.Add({"TcpStreamManager", [this] { return m_tcpStreamManager.Initialize(); },
                    [this](bool) { m_tcpStreamManager.Shutdown(); }});
}

Framework::~Framework()
{
    Shutdown();
}

bool Framework::Initialize(unsigned short port)
{
    OS_LOG(ZubNetLogContext(), Os::Log::Debug, "Initializing ZubNet");
    std::uint16_t const stored = m_port.load();
    if (stored != 0 && stored != port)
        Shutdown();

    bool started = false;
    {
        Os::Key hold(m_lifecycle);
        m_port.store(port);
        m_multicastBase.store(MulticastBase(port));
        m_adapter.Initialize();
        started = InitializeSubsystems();
        if (started) {
            m_adapter.Register(m_adapterEventHandler);
            m_initialized.store(true);
        }
    }
    if (!started) {
        OS_LOG(ZubNetLogContext(), Os::Log::Error, "ZubNet initialization failed");
        Shutdown();
        return false;
    }
    RunPendingRestart();
    OS_LOG(ZubNetLogContext(), Os::Log::Debug, "ZubNet initialization complete");
    return true;
}

bool Framework::Restart()
{
    bool restarted = true;
    {
        Os::Key hold(m_lifecycle);
        restarted = RestartHeld();
    }
    RunPendingRestart();
    return restarted;
}

bool Framework::RestartHeld()
{
    if (!m_initialized.load())
        return true;
    OS_LOG(ZubNetLogContext(), Os::Log::Debug, "Restarting ZubNet");
    ShutdownSubsystems(true);
    bool const restarted = InitializeSubsystems();
    if (!restarted) {
        OS_LOG(ZubNetLogContext(), Os::Log::Error, "ZubNet restart failed");
        ShutdownSubsystems(true);
    } else {
        OS_LOG(ZubNetLogContext(), Os::Log::Debug, "ZubNet restart complete");
    }
    return restarted;
}

void Framework::Shutdown()
{
    OS_LOG(ZubNetLogContext(), Os::Log::Debug, "Finalizing ZubNet");
    // Cleared first: a restart that begins from here on returns at once.
    m_initialized.store(false);
    m_port.store(0);
    // Outside the lifecycle lock: an adapter change being told on another
    // thread may be restarting the services under that lock.
    m_adapter.Unregister(m_adapterEventHandler);
    {
        Os::Key hold(m_lifecycle);
        ShutdownSubsystems(false);
    }
    m_adapter.Shutdown();
    m_restartPending.store(false);
    OS_LOG(ZubNetLogContext(), Os::Log::Debug, "ZubNet finalization complete");
}

void Framework::RestartForAdapter()
{
    m_restartPending.store(true);
    RunPendingRestart();
}

void Framework::RunPendingRestart()
{
    // Whoever holds the lock meets the request after it lets go: a request
    // made while this thread held the lock is never lost.
    while (m_restartPending.load()) {
        // Taken also when this thread holds it already: a start whose first
        // adapter choice asks for the restart runs it there and then.
        if (!m_lifecycle.TryLock())
            return;
        try {
            if (m_restartPending.exchange(false))
                RestartHeld();
        } catch (...) {
            m_lifecycle.Unlock();
            throw;
        }
        m_lifecycle.Unlock();
    }
}

bool Framework::InitializeSubsystems()
{
    return m_services.InitializeAll();
}

void Framework::ShutdownSubsystems(bool restarting)
{
    m_services.ShutdownAll(restarting);
}

Framework* Get()
{
    static Framework framework;
    return &framework;
}

Gut::Guid const& GetGuid()
{
    if (GutApplication* application = GutApplication::Get())
        return application->GetGuid();
    static Gut::Guid const guid(Self, 1, Gut::DeviceId(Get()->GetAdapter().GetCurrentAdapter().GetHardwareAddress()));
    return guid;
}

Gut::RunState GetRunState()
{
    if (GutApplication* application = GutApplication::Get())
        return application->GetRunState();
    return Gut::Running;
}

software_id const& GetVersion()
{
    static constexpr software_id standalone(1, 0, 0, 0);
    if (GutApplication::Is())
        return GutApplication::SoftwareVersion;
    return standalone;
}

} // namespace ZubNet
