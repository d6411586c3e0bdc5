/*
 * Fills an adapter's IP settings either from given values or from a live adapter, and lists the
 * members that are stored. Addresses of a live adapter are turned from numbers into dotted text on
 * the way in.
 */
#include "lightinglayer/lumadex/show/lumadex_adapter_configuration.h"

#include "system/net/address.h"

namespace Lumadex {

namespace {

// The address a console's adapter has until someone configures another.
Net::Address const& BuiltInAddress()
{
    // Parsed once, on the first call, and shared by the later ones.
    static Net::Address const address(L"172.31.0.1");
    return address;
}

qor::gstring Dotted(std::uint32_t address)
{
    return Net::Address(Net::HostIp{address}).GetAddressString();
}

} // namespace

// Takes everything as given, without checking that the addresses parse. The four addresses share
// one type, so a swapped pair compiles unnoticed.
AdapterConfiguration::AdapterConfiguration(qor::gstring const& ipAddress, qor::gstring const& netmaskAddress,
                                           qor::gstring const& gatewayAddress, qor::gstring const& dnsAddress,
                                           bool dhcpClientEnabled, bool customIpEnabled,
                                           qor::gstring const& adapterName, qor::gstring const& displayLabel)
    : m_dhcpClientEnabled(dhcpClientEnabled), m_customIpEnabled(customIpEnabled), m_ipAddress(ipAddress),
      m_netmaskAddress(netmaskAddress), m_gatewayAddress(gatewayAddress), m_dnsAddress(dnsAddress),
      m_adapterName(adapterName), m_displayLabel(displayLabel)
{}

// Only the Dhcp origin counts as DHCP. The custom flag compares numeric addresses, not their text.
AdapterConfiguration::AdapterConfiguration(Os::NetworkAdapter const& adapter)
    : m_dhcpClientEnabled(adapter.GetOrigin() == Os::NetworkAdapter::Origin::Dhcp),
      m_customIpEnabled(adapter.GetAddress() != BuiltInAddress().GetHostIp()),
      m_ipAddress(Dotted(adapter.GetAddress())), m_netmaskAddress(Dotted(adapter.GetNetmask())),
      m_gatewayAddress(Dotted(adapter.GetGateway())), m_dnsAddress(Dotted(adapter.GetDns())),
      m_adapterName(adapter.GetName()), m_displayLabel(adapter.GetDescription())
{}

} // namespace Lumadex

// The display label is missing from this list, yet operator== compares it. A record read back
// therefore equals the saved one only if that one had an empty label.
xtti::member_map const Lumadex::AdapterConfiguration::member_list = XTTI_MEMBERS(
    Lumadex::AdapterConfiguration, XTTI_MEMBER(m_dhcpClientEnabled, 18, 2353), XTTI_MEMBER(m_customIpEnabled, 18, 2354),
    XTTI_MEMBER(m_ipAddress, 27, 2355), XTTI_MEMBER(m_netmaskAddress, 27, 2356),
    XTTI_MEMBER(m_gatewayAddress, 27, 2357), XTTI_MEMBER(m_dnsAddress, 27, 2358), XTTI_MEMBER(m_adapterName, 27, 2359));

XTTI_CLASS(Lumadex_AdapterConfiguration, Lumadex::AdapterConfiguration, 1106, "AdapterConfiguration",
           Lumadex::AdapterConfiguration::member_list);
