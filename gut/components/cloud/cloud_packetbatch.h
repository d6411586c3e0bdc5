#pragma once

#include "cloud/cloud_protocol.h"
#include "cloud/cloud_reliable.h"

#include "system/ids/gutdeviceid.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Net {
class Stream;
}

namespace qor {
class ostream;
}

namespace cloud {

// The member nodes that a TCP packet for all of them goes to.
class Members {
public:
    using NodeTable = ZubNet::GuidToAttrsMap;

    virtual ~Members() = default;
    // The members that `exclude` does not name, in place of `result`.
    virtual void SubtractNodeSet(NodeTable const& exclude, NodeTable& result) const = 0;
};

// Batches records into packets by protocol, control value and destination:
// a datagram holds at most 1,472 bytes, a TCP packet grows without limit.
// One per sending operation, on one thread. Without members, a TCP packet
// for all goes to none.
class PacketBatch {
public:
    PacketBatch(ReliableMulticast& packets, Members const* members);
    ~PacketBatch();
    PacketBatch(PacketBatch const&) = delete;
    PacketBatch& operator=(PacketBatch const&) = delete;

    // The stream for one record of `size` bytes, or -1 for a record of any
    // size, which always opens a packet of its own. A record too large for a
    // datagram goes by TCP.
    qor::ostream& Pkt(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                      std::vector<Gut::Guid> const* toList, int size);
    // Sends the open packet, if any.
    void Flush();

private:
    // With reportTimeout, a reply that does not come is logged.
    void SendTcp(Gut::Guid const& node, bool reportTimeout);

    std::uint32_t m_timePosition = 0;
    cloud::Protocol m_protocol = ReliableTCP;
    unsigned char m_control = 0;
    int m_count = 0;
    Net::Stream* m_open = nullptr;
    ReliableMulticast::PooledStream* m_pooled = nullptr;
    // Made at their first packet: most batches send datagrams alone, and a
    // stream costs its framework look-up and buffers to make.
    std::optional<ZubNet::TcpStream> m_tcp;
    std::optional<ZubNet::UdpStream> m_udp;
    Gut::Guid m_to;
    std::vector<Gut::Guid> m_toList;
    Guid m_id;
    ReliableMulticast& m_packets;
    Members const* m_members;
};

} // namespace cloud
