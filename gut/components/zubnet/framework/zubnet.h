#pragma once

#include "system/application/gutapplication.h"
#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/software_id.h"
#include "zubnet/framework/zubnet_services.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/node/zubnet_node_rtmgr.h"
#include "zubnet/server/zubnet_server.h"
#include "zubnet/tcpstream/zubnet_tcplistener.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udplistener.h"
#include "zubnet/udpstream/zubnet_udpstream.h"
#include "zubnet/zubnet_adapter.h"
#include "zubnet/zubnet_log.h"

#include <atomic>
#include <cstdint>

namespace ZubNet {

// The LAN framework of a process: every LAN service of the node, brought up
// together on one session port, taken down together in the reverse order,
// and restarted when the current network adapter changes. Services reach
// one another through the framework they were given.
//
// Initialize, Restart and the stopping of the services in Shutdown exclude
// one another, so a restart that an adapter change starts while the program
// shuts down never leaves services running behind a finished Shutdown.
class Framework {
public:
    // Restarts the services whenever the adapter choice takes a new current adapter.
    class AdapterEventHandler : public Adapter::EventHandler {
    public:
        explicit AdapterEventHandler(Framework& framework) : m_framework(framework) {}
        // The choice has made the adapter current already.
        void HandleEvent(Os::NetworkAdapter const&) override { m_framework.RestartForAdapter(); }

    private:
        Framework& m_framework;
    };

    Framework();
    virtual ~Framework();
    Framework(Framework const&) = delete;
    Framework& operator=(Framework const&) = delete;

    // 239.(port >> 8).(port & 0xFF).0, host order.
    static constexpr Net::HostIp MulticastBase(std::uint16_t port)
    {
        return static_cast<Net::HostIp>(port) * 256u - 0x11000000u;
    }

    // Starts on a session port; another port than the running one shuts
    // everything down first. False, with everything stopped, when a service
    // failed to start.
    bool Initialize(unsigned short port) GUT_EXCLUDES(m_lifecycle);
    // Stops and starts the services again on the same adapter and port; true
    // at once while not initialised. A failed restart leaves the services
    // stopped and the framework initialised, so the next change tries again.
    bool Restart() GUT_EXCLUDES(m_lifecycle);
    void Shutdown() GUT_EXCLUDES(m_lifecycle);
    // The restart an adapter change asks for. It never waits for the
    // lifecycle lock: a start, restart or shutdown holding it on another
    // thread may itself wait for the adapter's dispatch of this change, so
    // the holder runs the restart once it lets go.
    void RestartForAdapter();

    bool IsInitialized() const { return m_initialized.load(); }
    // 0 before the first start and after Shutdown.
    std::uint16_t GetPort() const { return m_port.load(); }
    // Kept by Shutdown.
    Net::HostIp GetMulticastBase() const { return m_multicastBase.load(); }

    Adapter& GetAdapter() { return m_adapter; }
    Adapter const& GetAdapter() const { return m_adapter; }
    Server& GetServer() { return m_server; }
    Server const& GetServer() const { return m_server; }
    TcpListener& GetTcpListener() { return m_tcpListener; }
    TcpListener const& GetTcpListener() const { return m_tcpListener; }
    TcpStream::Manager& GetTcpStreamManager() { return m_tcpStreamManager; }
    TcpStream::Manager const& GetTcpStreamManager() const { return m_tcpStreamManager; }
    UdpListener& GetUdpListener() { return m_udpListener; }
    UdpListener const& GetUdpListener() const { return m_udpListener; }
    Node::AttributesManager& GetAttributesManager() { return m_attributesManager; }
    Node::AttributesManager const& GetAttributesManager() const { return m_attributesManager; }
    Node::RuntimeManager& GetRuntimeManager() { return m_runtimeManager; }
    Node::RuntimeManager const& GetRuntimeManager() const { return m_runtimeManager; }
    UdpStream::Manager& GetUdpStreamManager() { return m_udpStreamManager; }
    UdpStream::Manager const& GetUdpStreamManager() const { return m_udpStreamManager; }
    // The start list; a service added here starts after those before it.
    ServiceList& GetServices() { return m_services; }

private:
    // Runs the restart an adapter change asked for while the lifecycle lock
    // was held, as soon as this thread can take the lock.
    void RunPendingRestart();
    bool RestartHeld() GUT_REQUIRES(m_lifecycle);
    bool InitializeSubsystems() GUT_REQUIRES(m_lifecycle);
    void ShutdownSubsystems(bool restarting) GUT_REQUIRES(m_lifecycle);

    std::atomic<bool> m_initialized{false};
    std::atomic<Net::HostIp> m_multicastBase{0};
    std::atomic<std::uint16_t> m_port{0};
    Adapter m_adapter;
    Server m_server;
    TcpListener m_tcpListener;
    UdpListener m_udpListener;
    Node::AttributesManager m_attributesManager;
    Node::RuntimeManager m_runtimeManager;
    UdpStream::Manager m_udpStreamManager;
    TcpStream::Manager m_tcpStreamManager;
    ServiceList m_services;
    AdapterEventHandler m_adapterEventHandler;
    // Recursive: a start that makes the first adapter choice may restart.
    Os::CriticalSection m_lifecycle;
    std::atomic<bool> m_restartPending{false};
};

// The framework of the process, built on first use.
Framework* Get();
// This node's identity on the LAN: the application's guid, or without an
// application object one built at the first call (node type Self, index 1,
// the device id of the adapter current then) and kept for the process.
Gut::Guid const& GetGuid();
// The application's run state, or Running without an application object.
Gut::RunState GetRunState();
// The application's version, or 1.0.0 build 0 without an application object.
software_id const& GetVersion();

} // namespace ZubNet
