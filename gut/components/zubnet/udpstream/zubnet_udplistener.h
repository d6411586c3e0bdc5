#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <cstdint>
#include <map>
#include <utility>

namespace ZubNet {

class Adapter;
class Framework;
class Server;

// "ZubNet.UdpListener".
Os::Log::Context const& UdpListenerLogContext();

// The node's two UDP receive sockets, one bound to the current adapter's
// address on a port of the system's choice and one to the session port for
// the multicast groups, each read by a receiver of the message server.
//
// Group memberships are counted, so that services sharing a group each join
// and leave it on their own; the counts outlive a shutdown, so a restart on
// another adapter joins every group again without their owners.
class UdpListener {
public:
    using Groups = std::map<Net::HostIp, std::uint32_t>;

    UdpListener(Adapter& adapter, Server& server);
    virtual ~UdpListener();
    UdpListener(UdpListener const&) = delete;
    UdpListener& operator=(UdpListener const&) = delete;

    // Binds both sockets, joins every recorded group and the session's
    // multicast base, and starts the receivers; true at once when running.
    bool Initialize(Framework const& framework);
    // Lets go of both sockets, which close with the receivers that read
    // them; the groups stay recorded.
    void Shutdown();

    // One member more; a new group is joined at once while running, else
    // only recorded. False, recording nothing, when the join failed.
    bool JoinGroup(Net::HostIp group);
    // One member less; the last one leaves the group on the socket. True for
    // a group never joined.
    bool LeaveGroup(Net::HostIp group);

    // The group socket drops the sender's messages of the type in the system,
    // before they wake its receiver: a node's own messages to a group it
    // hears, which the type's handler only drops. Counted and kept as the
    // groups are. False when the system refused the filter; the messages
    // then still come in.
    bool IgnoreMessages(std::uint16_t type, Gut::Guid const& sender);
    // One ignoring less; the last one lets the messages in again.
    bool HearMessages(std::uint16_t type, Gut::Guid const& sender);

    bool IsInitialized() const;
    // The unicast socket's bound address, which the node announces; invalid
    // while stopped.
    Net::Address GetUnicastAddress() const;
    Net::Address GetMulticastAddress() const;
    Groups GetGroups() const;

private:
    Adapter& m_adapter;
    Server& m_server;
    mutable Os::CriticalSection m_lock;
    bool m_initialized = false;
    Net::Socket m_unicast;
    Net::Socket m_multicast;
    Net::Address m_unicastAddress;
    Net::Address m_multicastAddress;
    Groups m_groups;
    std::map<std::pair<std::uint16_t, Gut::Guid>, std::uint32_t> m_ignored;

    // The filter of m_ignored on the open group socket.
    bool ApplyFilter();
};

} // namespace ZubNet
