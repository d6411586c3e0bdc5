#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/osdiagnostics.h"
#include "system/os/osnetworkadapter.h"
#include "system/os/osnetworkadaptermonitor.h"
#include "system/qorlib/string.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ZubNet {

// Chooses the network interface the LAN framework works on: the preferred
// adapter, known by name, while it has a usable address that a socket can be
// bound to, otherwise the loopback adapter "lo", so that there is always one.
// While initialised and with a handler registered it watches the preferred
// adapter through the adapter monitor, and every change of the chosen
// adapter's settings reaches the handlers once, in registration order.
class Adapter : public Os::NetworkAdapterMonitor::Callback {
public:
    // Told of each new current adapter, on the thread that chose it. Owned by
    // whoever registers it; unregistered before it goes.
    class EventHandler {
    public:
        virtual void HandleEvent(Os::NetworkAdapter const& adapter) = 0;

    protected:
        ~EventHandler() = default;
    };

    // Watches through the process's monitor and reads the system's adapters.
    Adapter();
    // The same through a monitor and reader of the caller's; null stands for
    // the system's. The adapter owns neither.
    Adapter(Os::NetworkAdapterMonitor* monitor, Os::NetworkAdapterMonitor::Reader* reader);
    // Handlers are not called; the monitor is left first, so that no report
    // reaches a half-destroyed adapter.
    ~Adapter() override;
    Adapter(Adapter const&) = delete;
    Adapter& operator=(Adapter const&) = delete;

    // The first choice; a second call while initialised does nothing. True.
    bool Initialize();
    // Stops watching. With no preferred name the adapter stays initialised.
    void Shutdown();

    // Takes the argument's name (its other settings are read back from the
    // system), moves the watch to it and chooses again. True.
    bool SetPreferredAdapter(Os::NetworkAdapter const& adapter);
    // The preferred adapter's settings as read now; empty when unreadable.
    Os::NetworkAdapter GetPreferredAdapter() const;
    Os::NetworkAdapter GetCurrentAdapter() const;

    // Adding a handler twice keeps one entry. True.
    bool Register(EventHandler& handler);
    // Once this returns, the handler is not called again; it waits for a call
    // to it under way on another thread, so it must not be called holding a
    // lock that the handler takes. True.
    bool Unregister(EventHandler& handler);

    // Chooses the current adapter from a candidate, falling back to "lo", and
    // tells the handlers when the choice differs from the current adapter in
    // any of its settings (link state and counters do not count).
    void UpdatePreferredAdapter(Os::NetworkAdapter const& candidate, Os::NetworkAdapter::State const& state);
    // The monitor's report of the preferred adapter.
    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;

    bool MonitorEnable(qor::string<wchar_t> const& name);
    // False when the adapter never watched anything.
    bool MonitorDisable(qor::string<wchar_t> const& name);

    // The current adapter's settings, state and counters.
    bool GetDiagnostics(Os::Diagnostics::Tree& tree);

    // "[name,description,type,MAC,IP,netmask,gateway,DNS,origin,Multicast]"
    // for log lines; empty texts show as "(null)".
    static qor::string<char> Text(Os::NetworkAdapter const& adapter);

private:
    // The settings of "lo", as read; not checked again.
    Os::NetworkAdapter Loopback() const;
    bool IsActive() const;

    Os::NetworkAdapterMonitor* m_monitor;
    Os::NetworkAdapterMonitor::Reader* m_reader;
    std::unique_ptr<Os::NetworkAdapterMonitor::Reader> m_ownReader;

    // Guards the preferred name, the current adapter, the handlers and the
    // initialised flag.
    Os::CriticalSection m_stateLock;
    // Held while handlers are called, so that one change is told completely
    // before the next.
    Os::CriticalSection m_dispatchLock;
    qor::string<wchar_t> m_preferredName;
    Os::NetworkAdapter m_current;
    std::vector<EventHandler*> m_handlers;
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_watched{false};

    Os::Diagnostics::Functor<Adapter> m_diagnostics;
};

} // namespace ZubNet
