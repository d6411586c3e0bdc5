#pragma once

#include "cloud/cloud_datagram.h"
#include "cloud/cloud_protocol.h"
#include "cloud/cloud_reliable.h"

#include "system/ids/gutdeviceid.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <cstdint>
#include <optional>
#include <vector>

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
    // datagram goes by TCP. Inline while the record joins the open packet,
    // as most of a push's records do.
    qor::ostream& Pkt(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                      std::vector<Gut::Guid> const* toList, int size)
    {
        if (Joins(protocol, control, to, toList, size)) {
            ++m_count;
            return *m_open;
        }
        return Open(protocol, control, to, toList, size);
    }
    // Sends the open packet, if any.
    void Flush();

private:
    bool Joins(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
               std::vector<Gut::Guid> const* toList, int size) const
    {
        if (!m_open || toList || size == -1 || protocol != m_protocol || control != (m_control & ~packet::AckRequested))
            return false;
        // Both for all nodes, or both for the same one.
        if (to ? !(m_to.IsValid() && *to == m_to) : m_to.IsValid())
            return false;
        return !m_datagram || size <= std::int64_t(packet::MaxUdpPayloadSize) - m_datagram->osize();
    }
    // Sends the open packet and opens one for the record.
    qor::ostream& Open(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                       std::vector<Gut::Guid> const* toList, int size);
    // With reportTimeout, a reply that does not come is logged.
    void SendTcp(Gut::Guid const& node, bool reportTimeout);

    std::uint32_t m_timePosition = 0;
    cloud::Protocol m_protocol = ReliableTCP;
    unsigned char m_control = 0;
    int m_count = 0;
    qor::ostream* m_open = nullptr;
    // The open packet when it is a datagram.
    Datagram* m_datagram = nullptr;
    // Made at their first packet: most batches send datagrams alone, and a
    // TCP stream costs its framework look-up and buffers to make. The
    // datagram serves every datagram the batch sends; the reliable layer
    // keeps a copy of a ReliableUDP one's bytes.
    std::optional<ZubNet::TcpStream> m_tcp;
    std::optional<Datagram> m_udp;
    Gut::Guid m_to;
    std::vector<Gut::Guid> m_toList;
    Guid m_id;
    ReliableMulticast& m_packets;
    Members const* m_members;
};

} // namespace cloud
