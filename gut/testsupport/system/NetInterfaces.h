#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>

namespace testsupport {

// Of a set-up of several steps, each answering as those below do: the first
// step's error when it had one, else the next's.
inline std::string FirstError(std::string error, std::string const& next)
{
    return error.empty() ? next : error;
}

// A dotted-decimal IPv4 address; 0.0.0.0 for a text that is none.
inline in_addr Ipv4Address(char const* text)
{
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address;
}

// Interface set-up for tests that run inside a network namespace of their own
// (RunInNetNamespace): every call acts on the calling thread's namespace, so
// nothing here may run outside one. Each answers an empty string on success,
// otherwise what failed.

// A pair of virtual Ethernet interfaces joined back to back; both start down.
std::string AddVethPair(std::string const& name, std::string const& peer);
std::string SetInterfaceUp(std::string const& name, bool up);
// Waits, at most 3 s, until the kernel reports the interface running (up
// with its carrier), which it does with a delay after the link came up.
std::string AwaitRunning(std::string const& name);
// Dotted-decimal address and netmask.
std::string SetInterfaceAddress(std::string const& name, std::string const& address, std::string const& netmask);
std::string SetHardwareAddress(std::string const& name, std::array<std::uint8_t, 6> const& address);
// A default route through the gateway on the interface, with its metric as
// the kernel's route table shows it.
std::string AddDefaultRoute(std::string const& name, std::string const& gateway, unsigned int metric);

// Whether the calling thread's namespace has joined the multicast group
// (host order) on the interface, as the kernel's IGMP table shows it.
bool HasJoinedGroup(std::string const& interface, std::uint32_t group);

// A route to network/bits straight out of the interface.
std::string AddInterfaceRoute(std::string const& name, std::string const& network, unsigned int bits);
// Moves the interface into the network namespace of a thread or process
// (its kernel id), where it arrives down and without addresses.
std::string MoveToNamespace(std::string const& name, int pid);

// Holds the interface's output to a rate with a queue of the given bytes (a
// token-bucket queue at its root), so that datagrams sent faster wait there
// and fill their sockets' send buffers; RemoveThrottle drops the queue and
// what waits in it.
std::string ThrottleInterface(std::string const& name, std::uint32_t bytesPerSecond, std::uint32_t queueBytes);
std::string RemoveThrottle(std::string const& name);

// A bridge, down, that forwards as soon as a port is up (no spanning tree)
// and floods multicast to every port (no IGMP snooping, which would hold a
// group back from a port until its membership report was seen).
std::string AddBridge(std::string const& name);
// Makes the interface a port of the bridge.
std::string SetBridgePort(std::string const& name, std::string const& bridge);
// Renames an interface, which must be down.
std::string RenameInterface(std::string const& name, std::string const& newName);

// Drops the given share (0 to 1) of the IPv4 frames that leave the interface,
// each by its own random draw, in a BPF filter of the kernel's traffic control
// (a classic program, which the kernel runs as eBPF, on the clsact egress
// hook); other frames, ARP among them, pass. Replaces an earlier filter.
// RemoveLossFilter takes the hook away with its filter.
std::string AddLossFilter(std::string const& name, double share);
std::string RemoveLossFilter(std::string const& name);

} // namespace testsupport
