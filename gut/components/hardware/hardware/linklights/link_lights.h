#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/messaging/message_handler.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osnetworkadapter.h"
#include "system/os/osnetworkadaptermonitor.h"
#include "system/os/osplatform.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <memory>

namespace Hardware {

// Keeps the four link LEDs of every LTC interface in step with the console
// LAN's and the fixture network's adapters: link and gigabit of each. It
// watches one adapter per network through the adapter monitor and the LTC
// interfaces through the widget manager, and writes all four states to every
// interface present on each change. Only the consoles of product types 8,
// 11 and 15 have the LEDs.
//
// An LTC interface that comes or goes is taken up on the program's message
// loop: the manager's thread only posts a message to the object's handler,
// which the user installs as a message filter.
class LinkLights : public Os::NetworkAdapterMonitor::Callback, public Gut::MessageHandler {
public:
    // How the networks' adapters are found and read; tests give a fake.
    class Adapters {
    public:
        virtual ~Adapters() = default;
        // The adapters usable for the network, in the platform's order.
        virtual Os::NetworkAdapterList GetAdapterList(Os::Platform::Protocol protocol) = 0;
        // The named adapter's state, and its link speed in bits per second.
        virtual Os::NetworkAdapter::State GetState(qor::string<wchar_t> const& name, std::uint64_t& speed) = 0;
    };

    class SystemAdapters : public Adapters {
    public:
        Os::NetworkAdapterList GetAdapterList(Os::Platform::Protocol protocol) override;
        Os::NetworkAdapter::State GetState(qor::string<wchar_t> const& name, std::uint64_t& speed) override;
    };

    // The system's adapters and the process's adapter monitor.
    LinkLights();
    // Neither is owned; both outlive the object.
    LinkLights(Adapters& adapters, Os::NetworkAdapterMonitor& monitor);
    // Stops every notification that could still reach the object first.
    ~LinkLights() override;

    // False on a product without the LEDs; otherwise starts once and answers
    // true, also when started before (and after a Stop, without restarting).
    bool Start();
    void Stop();
    // Reads both adapters and writes the LEDs of every LTC interface.
    void Update();

    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;
    // Takes the message the LTC class callback posted to this object's own
    // handler; targetted messages for other handlers pass.
    bool FilterMessage(Gut::Message const& message) override;

    // The LTC class callback; the context is the LinkLights.
    static void LtcHandler(WidgetMapData const& node, WidgetEvent event, void* context);
    // Registers the first adapter of the network that the monitor takes and
    // answers its name; empty when none.
    qor::string<wchar_t> StartMonitor(Os::Platform::Protocol protocol);

    // The type of the message the LTC class callback posts.
    static constexpr Gut::TargettedMessageType LtcChanged = 0;

private:
    struct Link {
        bool active = false;
        bool gigabit = false;
    };
    Link Read(qor::string<wchar_t> const& name);
    // Takes every notification off, outside the lock: the monitor waits for
    // a delivery in progress, which takes the lock.
    void Unregister(qor::string<wchar_t> const& lan, qor::string<wchar_t> const& fixture);

    std::unique_ptr<SystemAdapters> m_systemAdapters;
    Adapters* m_adapters;
    Os::NetworkAdapterMonitor* m_monitor;
    bool m_started = false;
    Os::CriticalSection m_lock;
    qor::string<wchar_t> m_lanAdapter;
    qor::string<wchar_t> m_fixtureAdapter;
};

} // namespace Hardware
