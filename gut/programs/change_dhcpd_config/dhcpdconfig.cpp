#include "programs/change_dhcpd_config/dhcpdconfig.h"

#include "system/os/osaddresstext.h"
#include "system/qorlib/text.h"

#include <cstdint>
#include <cstdio>

namespace DhcpdConfig {

namespace {

constexpr std::size_t setting_count = 9;
constexpr char const* root_option = "--root=";

std::string Narrow(std::wstring const& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(qor::to_narrow(c));
    return narrow;
}

bool IsHostText(std::wstring const& text)
{
    for (wchar_t c : text)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
              c == L'-'))
            return false;
    return true;
}

bool IsContiguous(std::uint32_t netmask)
{
    std::uint32_t const hosts = ~netmask;
    return (hosts & (hosts + 1)) == 0;
}

bool ReadAddress(std::string const& text, char const* what, std::uint32_t& address, std::string& error)
{
    if (Os::ParseDottedAddress(text.c_str(), address))
        return true;
    error = std::string(what) + " is no dotted IPv4 address: \"" + text + "\"";
    return false;
}

bool CheckServing(Os::DhcpServer const& settings, std::string& error)
{
    std::uint32_t const mask = settings.m_netmask;
    if (!IsContiguous(mask) || mask == 0)
        error = "the netmask is not contiguous";
    else if ((settings.m_subnet & ~mask) != 0)
        error = "the subnet address has host bits set";
    else if ((settings.m_rangeStart & mask) != settings.m_subnet || (settings.m_rangeEnd & mask) != settings.m_subnet)
        error = "the lease range lies outside the subnet";
    else if (settings.m_rangeStart > settings.m_rangeEnd)
        error = "the lease range ends before it starts";
    return error.empty();
}

std::string Mask(Os::NetworkAdapter::HardwareAddressMask const& mask)
{
    std::string text;
    for (std::uint32_t i = 0; i < mask.length; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", mask.bytes[i]);
        text += i > 0 ? ":" : "";
        text += byte;
    }
    return text;
}

} // namespace

bool ReadArguments(std::vector<std::string> const& arguments, Request& request, std::string& error)
{
    std::size_t first = 0;
    if (!arguments.empty() && arguments[0].rfind(root_option, 0) == 0) {
        request.root = arguments[0].substr(std::string(root_option).size());
        if (request.root.empty() || request.root.front() != '/') {
            error = "the root must be an absolute path";
            return false;
        }
        first = 1;
    }
    if (arguments.size() - first != setting_count) {
        error = "expected SUBNET NETMASK GATEWAY RANGESTART RANGEEND 0 MODE PXECLASSES PXEENABLE";
        return false;
    }
    std::string const* const a = arguments.data() + first;
    Os::DhcpServer& settings = request.settings;
    if (!ReadAddress(a[0], "the subnet", settings.m_subnet, error) ||
        !ReadAddress(a[1], "the netmask", settings.m_netmask, error) ||
        !ReadAddress(a[2], "the gateway", settings.m_gateway, error) ||
        !ReadAddress(a[3], "the range start", settings.m_rangeStart, error) ||
        !ReadAddress(a[4], "the range end", settings.m_rangeEnd, error))
        return false;
    if (a[5] != "0") {
        error = "the sixth argument must be 0";
        return false;
    }
    if (a[6] != "0" && a[6] != "1" && a[6] != "2") {
        error = "the mode must be 0, 1 or 2";
        return false;
    }
    settings.m_mode = Os::DhcpServer::ModeFromNumber(static_cast<unsigned long>(a[6][0] - '0'));
    Os::DhcpServer::ReadPxeClassList(a[7], settings.m_pxeClasses);
    // Only a list in the form the service writes reads back whole: no
    // repeated names, empty parts or other spellings of the mask.
    if (Os::DhcpServer::PxeClassList(settings.m_pxeClasses) != a[7]) {
        error = "the PXE class list does not read back as given: \"" + a[7] + "\"";
        return false;
    }
    for (Os::DhcpServer::PxeClass const& pxeClass : settings.m_pxeClasses) {
        if (!Os::DhcpServer::CheckClass(pxeClass, error))
            return false;
        if (!IsHostText(pxeClass.value2)) {
            error = "the boot server of PXE class " + Narrow(pxeClass.name) + " is no host name or address";
            return false;
        }
    }
    if (a[8] != "0" && a[8] != "1") {
        error = "the PXE switch must be 0 or 1";
        return false;
    }
    settings.m_pxeEnabled = a[8] == "1";
    return Os::DhcpServer::ModeNumber(settings.m_mode) == 0 || CheckServing(settings, error);
}

std::string ConfigurationText(Os::DhcpServer const& settings)
{
    int const mode = Os::DhcpServer::ModeNumber(settings.m_mode);
    std::string const subnet = Os::AddressText(settings.m_subnet);
    std::string const netmask = Os::AddressText(settings.m_netmask);
    std::string text = "# Settings of the DHCP service, written by change_dhcpd_config.\n"
                       "# dhcpenable " +
                       std::to_string(mode) +
                       "\n"
                       "# subnet " +
                       subnet +
                       "\n"
                       "# netmask " +
                       netmask +
                       "\n"
                       "# gateway " +
                       Os::AddressText(settings.m_gateway) +
                       "\n"
                       "# rangestart " +
                       Os::AddressText(settings.m_rangeStart) +
                       "\n"
                       "# rangeend " +
                       Os::AddressText(settings.m_rangeEnd) +
                       "\n"
                       "# pxeenable " +
                       (settings.m_pxeEnabled ? "1" : "0") +
                       "\n"
                       "# pxeclasses " +
                       Os::DhcpServer::PxeClassList(settings.m_pxeClasses) + "\n";
    if (mode == 0)
        return text + "# The service is off: no subnet is declared, so the server offers no lease.\n";

    text += "\n"
            "ddns-update-style none;\n"
            "default-lease-time 600;\n"
            "max-lease-time 7200;\n";
    if (mode == 1)
        text += "authoritative;\n";
    text += "\n"
            "subnet " +
            subnet + " netmask " + netmask +
            " {\n"
            "  range " +
            Os::AddressText(settings.m_rangeStart) + " " + Os::AddressText(settings.m_rangeEnd) + ";\n";
    if (settings.m_gateway != 0)
        text += "  option routers " + Os::AddressText(settings.m_gateway) + ";\n";
    text += "}\n";
    if (!settings.m_pxeEnabled)
        return text;
    for (Os::DhcpServer::PxeClass const& pxeClass : settings.m_pxeClasses) {
        // The hardware option starts with the hardware type; the address follows it.
        text += "\n"
                "class \"" +
                Narrow(pxeClass.name) +
                "\" {\n"
                "  match if substring(hardware, 1, " +
                std::to_string(pxeClass.mask.length) + ") = " + Mask(pxeClass.mask) + ";\n";
        if (!pxeClass.value1.empty())
            text += "  filename \"" + Narrow(pxeClass.value1) + "\";\n";
        if (!pxeClass.value2.empty())
            text += "  next-server " + Narrow(pxeClass.value2) + ";\n";
        text += "}\n";
    }
    return text;
}

} // namespace DhcpdConfig
