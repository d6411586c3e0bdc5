#pragma once

#include "system/os/osdiagnosticselement.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Os {

// One network interface of the machine: its name, a display description, its
// kind, hardware address, IPv4 settings and where they come from, whether it
// carries the multicast route, its link state and its traffic figures.
//
// Names travel as wide text; towards the kernel and the system files each
// character is cut to its low 8 bits. Names that could not reach the kernel
// whole (empty, longer than 15 bytes, blanks, "/" or control characters, or
// characters beyond 8 bits) are refused, so that a request never lands on
// another interface.
//
// Fixed system paths are taken under the root prefix (os/osrootprefix.h).
// The kernel's tables are read in the view of the calling thread, so that a
// thread that entered another network namespace sees that namespace's
// interfaces and routes.
class NetworkAdapter {
public:
    enum class Type : std::int32_t {
        Unknown = 0,
        Loopback = 1,
        Ethernet = 2,
        Virtual = 3,
        Wireless = 4
    };

    enum class Origin : std::int32_t {
        Unknown = 0,
        Unconfigured = 1,
        Static = 2,
        Dhcp = 3
    };

    // Unknown: cannot be read; Down: not both up and running; Disconnected:
    // running without a link or access point; Active: linked, or loopback.
    enum class State : std::int32_t {
        Unknown = 0,
        Down = 1,
        Disconnected = 2,
        Active = 3
    };

    // First transmitted byte first.
    using HardwareAddress = std::array<std::uint8_t, 6>;

    // The leading `length` bytes (0 to 6) must match; length 0 matches all.
    struct HardwareAddressMask {
        HardwareAddress bytes{};
        std::uint32_t length = 0;

        bool operator==(HardwareAddressMask const&) const = default;
    };

    // Kernel counters are 64-bit, and fast links pass 2^32 bytes in seconds,
    // so every figure is kept whole. A figure that cannot be read stays 0.
    struct Statistics {
        std::uint64_t linkSpeed = 0; // bits per second
        std::uint64_t bytesReceived = 0;
        std::uint64_t packetsReceived = 0;
        std::uint64_t receiveErrors = 0;
        std::uint64_t receiveDrops = 0;
        std::uint64_t bytesTransmitted = 0;
        std::uint64_t packetsTransmitted = 0;
        std::uint64_t transmitErrors = 0;
        std::uint64_t transmitDrops = 0;
    };

    // One complete set of settings. Addresses are IPv4 in host order, 0 for none.
    struct Config {
        qor::string<wchar_t> name;
        qor::string<wchar_t> description;
        Type type = Type::Unknown;
        HardwareAddress hardwareAddress{};
        std::uint32_t address = 0;
        std::uint32_t netmask = 0;
        std::uint32_t gateway = 0;
        std::uint32_t dns = 0;
        Origin origin = Origin::Unknown;
        bool multicastRoute = false;

        bool operator==(Config const&) const = default;
    };

    NetworkAdapter() = default;
    // An adapter holding the given settings as both configurations.
    explicit NetworkAdapter(Config const& config) : m_config(config), m_applied(config) {}
    NetworkAdapter(NetworkAdapter const&) = default;
    NetworkAdapter& operator=(NetworkAdapter const&) = default;
    virtual ~NetworkAdapter() = default;

    // The machine's interfaces in the kernel's order; empty (with an Error
    // line) when the list cannot be read.
    static std::vector<qor::string<wchar_t>> GetNameList();

    // Fills both configurations from the system. False when any step failed;
    // the name is then empty, which marks the adapter as not read.
    bool ReadSettings(qor::string<wchar_t> const& name);
    // Reads the first interface whose hardware address agrees with the mask.
    bool ReadSettings(HardwareAddressMask const& mask);

    // Writes the working configuration into "/etc/network/interfaces" (the
    // adapter's stanza), "/etc/hosts" and "/etc/resolv.conf" (the applied
    // address and name server replaced by the working ones), then takes it
    // as the applied configuration. All three files are replaced whole and
    // atomically, and only once every new text was written: on any failure
    // (a name the scripts cannot carry, an origin neither static nor DHCP,
    // an unreadable interfaces file, a write that failed) all three stay as
    // they were, and so does the applied configuration.
    bool PersistSettings();
    // Persists, then restarts the interface with `ifdown` and `ifup`: in the
    // calling thread with `wait` (the result is that of `ifup`), else on a
    // detached thread "AdapterRestart" (true once it started). An interface
    // whose settings did not persist is not restarted: false.
    bool WriteSettings(bool wait);
    // Brings the interface up with `ifup` unless it is active already; with
    // `wait` the result is that of `ifup`, else it runs on a detached thread
    // "AdapterEnable" and the result is whether that started.
    bool Enable(bool wait);
    // True once no restart or start left to a thread of its own runs; false
    // when one still does after `ms`. At exit the process waits for them.
    static bool AwaitBackground(unsigned int ms);
    // Ends the DHCP clients of the applied configuration's interface and
    // takes it down with `ifdown`; the result is that of `ifdown`.
    bool Disable();

    // The present link state of the working configuration's interface.
    State GetState() const;
    Statistics GetStatistics() const;

    // Adds the settings, state and counters under the node named after the
    // adapter; always true.
    bool GetDiagnostics(Diagnostics::Tree& tree) const;

    // The working configuration, which the setters change.
    Config const& GetConfig() const { return m_config; }
    // The configuration as last read from the system.
    Config const& GetAppliedConfig() const { return m_applied; }

    qor::string<wchar_t> const& GetName() const { return m_config.name; }
    qor::string<wchar_t> const& GetDescription() const { return m_config.description; }
    Type GetType() const { return m_config.type; }
    HardwareAddress const& GetHardwareAddress() const { return m_config.hardwareAddress; }
    std::uint32_t GetAddress() const { return m_config.address; }
    std::uint32_t GetNetmask() const { return m_config.netmask; }
    std::uint32_t GetGateway() const { return m_config.gateway; }
    std::uint32_t GetDns() const { return m_config.dns; }
    Origin GetOrigin() const { return m_config.origin; }
    bool IsMulticastRouteEnabled() const { return m_config.multicastRoute; }

    void SetAddress(std::uint32_t address) { m_config.address = address; }
    void SetNetmask(std::uint32_t netmask) { m_config.netmask = netmask; }
    void SetGateway(std::uint32_t gateway) { m_config.gateway = gateway; }
    void SetDns(std::uint32_t dns) { m_config.dns = dns; }
    void SetOrigin(Origin origin) { m_config.origin = origin; }
    void SetMulticastRouteEnabled(bool enabled) { m_config.multicastRoute = enabled; }

    // Whether the kernel can take the name whole (see above).
    static bool IsValidName(qor::string<wchar_t> const& name);

private:
    Config m_config;
    Config m_applied;
};

// "NetworkAdapter" under the layer's context.
Log::Context const& NetworkAdapterLogContext();

} // namespace Os
