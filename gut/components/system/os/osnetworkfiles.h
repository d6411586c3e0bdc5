#pragma once

#include "system/os/osnetworkadapter.h"

#include <cstdint>
#include <string>

namespace Os::NetworkFiles {

// The text forms of an adapter's settings in "/etc/network/interfaces",
// "/etc/hosts" and "/etc/resolv.conf", as edits of a file's contents in
// memory. Every edit matches whole words and whole stanzas: "eth0" never
// matches the stanza of "eth0.5", the address 192.168.1.1 never matches
// 192.168.1.10, and comments are left alone.

// Whether the name may stand in the stanza's command lines, which `ifup`
// runs through the shell, and as the only argument of `ifup` and `ifdown`:
// ASCII letters, digits, ".", "-", "_" and ":", not starting with "-", and
// short enough for the kernel.
bool IsScriptSafeName(qor::string<wchar_t> const& name);

// The adapter's stanza, without a line break at its end: the "iface" line
// and the lines of its method (static, dhcp, or loopback for a static
// loopback adapter), then the all-multicast line and, when asked for, the
// multicast route. False for an origin that is neither static nor DHCP, or a
// name that IsScriptSafeName refuses.
bool InterfaceStanza(NetworkAdapter::Config const& config, std::string& stanza);

// Puts the adapter's stanza in place of the first "iface <name> inet"
// stanza of the contents, which runs up to the first line that starts with
// neither a blank nor a tab; without one the stanza is appended on a line of
// its own. False, with the contents untouched, when no stanza can be built.
bool PersistInterfaces(std::string& contents, NetworkAdapter::Config const& config);

// Replaces the first whole-word occurrence of the old address by the new one
// outside comments ("#" starts one in both files, ";" too in the resolver's).
// True when the contents changed. An old address of 0 stands for none and
// replaces nothing.
bool PersistHosts(std::string& contents, std::uint32_t oldAddress, std::uint32_t newAddress);
bool PersistResolver(std::string& contents, std::uint32_t oldDns, std::uint32_t newDns);

} // namespace Os::NetworkFiles
