#pragma once

#include "system/os/osnetworkadapter.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The IP settings of one network adapter as the desk settings keep them:
// dotted addresses as text, and the adapter's interface name. The display
// label is not stored: a record read from a file has none.
class AdapterConfiguration {
public:
    static constexpr xtti::type_code TypeCode = 1106;

    AdapterConfiguration() = default;
    AdapterConfiguration(qor::gstring const& ipAddress, qor::gstring const& netmaskAddress,
                         qor::gstring const& gatewayAddress, qor::gstring const& dnsAddress, bool dhcpClientEnabled,
                         bool customIpEnabled, qor::gstring const& adapterName, qor::gstring const& displayLabel);
    // The present settings of a live adapter; an address other than the
    // built-in 172.31.0.1, an unset one included, counts as a custom one.
    explicit AdapterConfiguration(Os::NetworkAdapter const& adapter);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    bool operator==(AdapterConfiguration const&) const = default;

    bool m_dhcpClientEnabled = true;
    bool m_customIpEnabled = false;
    qor::gstring m_ipAddress;
    qor::gstring m_netmaskAddress;
    qor::gstring m_gatewayAddress;
    qor::gstring m_dnsAddress;
    qor::gstring m_adapterName;
    qor::gstring m_displayLabel;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::AdapterConfiguration);
