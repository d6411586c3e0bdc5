/*
 * Turns one adapter's settings, link state and traffic counters into text entries of a diagnostics
 * tree. Small helpers do the conversions: wide text to bytes, numbers to decimal, enumerators to
 * fixed words. The settings come from the working configuration, so a value changed by a setter
 * shows up here even before it is persisted, while state and counters are queried during the call.
 */
#include "system/os/osnetworkadapter.h"

#include "system/os/osaddresstext.h"

#include <cstdio>
#include <string>

namespace Os {

namespace {

// Keeps the low 8 bits of each character, so U+0141 comes out as 0x41, "A"; the result has as many
// characters as the input.
qor::string<char> Narrow(qor::string<wchar_t> const& text)
{
    qor::string<char> narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return narrow;
}

// Takes 64 bits so that large byte counters are printed whole.
qor::string<char> Decimal(std::uint64_t value)
{
    return qor::string<char>(std::to_string(value));
}

char const* TypeText(NetworkAdapter::Type type)
{
    switch (type) {
    case NetworkAdapter::Type::Loopback:
        return "Loopback";
    case NetworkAdapter::Type::Ethernet:
        return "Ethernet";
    case NetworkAdapter::Type::Virtual:
        return "Virtual";
    case NetworkAdapter::Type::Wireless:
        return "Wireless";
    // Catches Unknown as well as any number outside the enumerators, so the result is never null.
    default:
        return "Unknown";
    }
}

char const* OriginText(NetworkAdapter::Origin origin)
{
    switch (origin) {
    case NetworkAdapter::Origin::Static:
        return "Static";
    case NetworkAdapter::Origin::Dhcp:
        return "DHCP";
    case NetworkAdapter::Origin::Unconfigured:
        return "Unconfigured";
    default:
        return "Unknown";
    }
}

char const* StateText(NetworkAdapter::State state)
{
    switch (state) {
    case NetworkAdapter::State::Active:
        return "Active";
    case NetworkAdapter::State::Disconnected:
        return "Disconnected";
    case NetworkAdapter::State::Down:
        return "Down";
    default:
        return "Unknown";
    }
}

} // namespace

bool NetworkAdapter::GetDiagnostics(Diagnostics::Tree& tree) const
{
    Diagnostics::Tree& node = tree[Narrow(m_config.name)];
    auto set = [&node](char const* key, qor::string<char> const& value) { node[key] = Diagnostics::Element{value, 1}; };

    HardwareAddress const& mac = m_config.hardwareAddress;
    // Six pairs of hex digits, five colons and the terminator: 12 + 5 + 1 = 18.
    char macText[18];
    std::snprintf(macText, sizeof macText, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    State const state = GetState();
    // A counter that could not be read stays 0 and is shown as "0", just like one that has counted
    // nothing.
    Statistics const statistics = GetStatistics();

    set("Description", Narrow(m_config.description));
    set("Type", TypeText(m_config.type));
    set("MAC Address", macText);
    set("IP Address", AddressText(m_config.address));
    set("Netmask", AddressText(m_config.netmask));
    set("Gateway", AddressText(m_config.gateway));
    set("DNS", AddressText(m_config.dns));
    set("Origin", OriginText(m_config.origin));
    set("State", StateText(state));
    set("Link Speed", Decimal(statistics.linkSpeed));
    set("Bytes Received", Decimal(statistics.bytesReceived));
    set("Packets Received", Decimal(statistics.packetsReceived));
    set("Packet Receive Errors", Decimal(statistics.receiveErrors));
    set("Packet Receive Drops", Decimal(statistics.receiveDrops));
    set("Bytes Transmitted", Decimal(statistics.bytesTransmitted));
    set("Packets Transmitted", Decimal(statistics.packetsTransmitted));
    set("Packet Transmit Errors", Decimal(statistics.transmitErrors));
    set("Packet Transmit Drops", Decimal(statistics.transmitDrops));
    return true;
}

} // namespace Os
