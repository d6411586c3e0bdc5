#pragma once

#include "system/net/address.h"

namespace Net {

// Asks whether a host answers ICMP echo requests, over one process-wide raw
// socket (opening it needs the privilege to open raw sockets). Any thread may
// call: a reply read while another host was awaited is kept for it, but only
// while a request to that host is outstanding, so a reply that came before its
// request never passes for an answer.
class Icmp {
public:
    static void SendEcho(HostIp host);
    // An echo reply from the host to a request sent to it has arrived.
    static bool GetEchoReply(HostIp host);
    // Sends and waits up to the time-out, looking every 250 ms.
    static bool Ping(HostIp host, unsigned int timeout);
};

} // namespace Net
