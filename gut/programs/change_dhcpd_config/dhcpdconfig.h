#pragma once

#include "system/os/osdhcpserver.h"

#include <string>
#include <vector>

// The configuration program of the DHCP service: it takes the settings as
// `Os::DhcpServer::PersistSettings` passes them and writes
// "/etc/dhcp/dhcpd.conf" for the ISC server, headed by one "# key value"
// line per setting, which is what `Os::DhcpServer::LoadSettings` reads back.
namespace DhcpdConfig {

// What the command line asks for: the settings, and the root under which the
// file is written ("/" unless "--root=DIR" comes first).
struct Request {
    std::string root = "/";
    Os::DhcpServer settings;
};

// Reads "[--root=DIR] SUBNET NETMASK GATEWAY RANGESTART RANGEEND 0 MODE
// PXECLASSES PXEENABLE". Addresses are dotted quads; MODE is the number 0
// (off), 1 (the network's authoritative server, which refuses leases that do
// not belong to it) or 2 (a server beside others, which never refuses);
// PXECLASSES is the class list; PXEENABLE 0 or 1. A serving mode needs a
// contiguous netmask, a subnet address without host bits and a range inside
// the subnet; a PXE class's second value names its boot server, a host name
// or an address. False, with the reason in `error`, for anything else.
bool ReadArguments(std::vector<std::string> const& arguments, Request& request, std::string& error);

// The file's text for the settings. Mode 0 declares no subnet, so the server
// offers no lease; the classes are declared only while PXE is on.
std::string ConfigurationText(Os::DhcpServer const& settings);

} // namespace DhcpdConfig
