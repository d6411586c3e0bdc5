#pragma once

#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"
#include "zubswr/zubswr_device.h"
#include "zubswr/zubswr_message.h"

#include <QObject>

#include <atomic>
#include <map>
#include <vector>

// The controller's cast by name answers its raw handler as well.
Q_DECLARE_INTERFACE(ZubNet::Server::RawMessageHandler, "ZubNet::Server::RawMessageHandler")

namespace ZubSwr {

class Framework;

// The device side of software reload, and the table of devices a serving
// program keeps: every device announces its hardware address, version and
// text to the reload group; a serving program answers whether its own
// version is the same, records each device it hears, and can order one to
// reload. Announcements reach HandleRawMessage on a receiver thread of the
// LAN framework's message server.
class Controller : public QObject, public ZubNet::Server::RawMessageHandler {
    Q_OBJECT
    Q_INTERFACES(ZubNet::Server::RawMessageHandler)

public:
    static constexpr millisecs CheckTimeout = 2000;

    explicit Controller(Framework& owner);
    ~Controller() override;

    // Takes the current adapter's hardware address, opens the controller's
    // socket on the adapter's address, joins the reload group and takes the
    // announcements. Marked initialised only when all of it succeeded;
    // otherwise everything done is undone and a later call tries again.
    bool Initialize();
    void Shutdown();
    bool IsInitialized() const { return m_initialized.load(); }

    // Announces this device with the text and waits for the server's word:
    // StateSameVersion, StateOtherVersion, StateReload, or StateNoAnswer
    // when no acceptable answer came within the time-out. Only an answer for
    // this device's own hardware address counts, and a reload command only
    // from the host that last answered. One check at a time.
    std::uint16_t CheckState(qor::string<char> const& text);
    // Orders a device of the table to reload; false when it was never heard
    // or the command could not be sent.
    bool SendReload(HardwareAddress const& address) const;
    // Copies, in hardware-address order.
    std::vector<Device> GetDevices() const;

    // The announcement handler of raw type 0x83F0.
    bool HandleRawMessage(Net::Stream& stream) override;
    // Records the device; signals a new device or a changed version.
    void AddDevice(DeviceMessage const& message, Net::Address const& address);

    HardwareAddress GetHardwareAddress() const;
    // The host whose reload command the last check returned; 0 before one.
    Net::HostIp GetReloadSource() const { return m_reloadSource.load(); }

signals:
    void txDeviceDiscovered(ZubSwr::Device const& device);

private:
    // Closes the socket and drops the registration and membership Initialize made.
    void Release(bool registered, bool joined);

    Framework& m_owner;
    std::atomic<bool> m_initialized{false};
    // Initialize and Shutdown one at a time; apart from the table's lock, so
    // that a shut-down waiting for a running handler never holds what the
    // handler takes.
    qor::checked_mutex m_lifecycle GUT_ACQUIRED_BEFORE(m_lock);
    mutable Os::CriticalSection m_lock;
    HardwareAddress m_hardwareAddress GUT_GUARDED_BY(m_lock) = {};
    std::map<HardwareAddress, Device> m_devices GUT_GUARDED_BY(m_lock);
    Net::Socket m_socket;
    // The host of the last valid answer, and of the last reload accepted.
    std::atomic<Net::HostIp> m_server{0};
    std::atomic<Net::HostIp> m_reloadSource{0};
};

} // namespace ZubSwr
