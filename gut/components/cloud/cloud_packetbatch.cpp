/*
 * Builds one outgoing packet at a time and sends it over the protocol chosen for it. Open closes
 * the packet before it, writes the start of a new one and returns the stream to which the caller
 * adds the records. Flush ends the packet and hands datagrams to ReliableMulticast, while SendTcp
 * passes a ReliableTCP packet to the transport once for each receiver. The returned stream is good
 * until the next Open or Flush, and the destructor flushes what is left.
 */
#include "cloud/cloud_packetbatch.h"

#include "cloud/cloud_log.h"

#include "system/qorlib/stream.h"

#include <cstdint>

namespace cloud {

PacketBatch::PacketBatch(ReliableMulticast& packets, Members const* members) : m_packets(packets), m_members(members) {}

PacketBatch::~PacketBatch()
{
    Flush();
}

qor::ostream& PacketBatch::Open(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                                std::vector<Gut::Guid> const* toList, int size)
{
    Flush();
    // A size of -1 skips the check. A record of exactly MaxUdpRecordSize still goes as a datagram;
    // one byte more moves it to ReliableTCP.
    if (protocol != ReliableTCP && size != -1 && size > int(packet::MaxUdpRecordSize)) {
        control &= ~packet::AckRequested;
        protocol = ReliableTCP;
        OS_LOG(PacketLogContext(), Os::Log::Warning,
               "WARNING: packet size (" << size << ") exceeds MaxUdpPayloadSize, forcing ReliableTCP");
    }
    if (to)
        m_to = *to;
    else
        m_to.SetInvalid();
    if (toList)
        m_toList = *toList;
    m_protocol = protocol;
    m_control = control;
    std::uint8_t flags = control;
    switch (protocol) {
    case ReliableTCP:
        m_open = &(m_tcp ? *m_tcp : m_tcp.emplace());
        break;
    case ReliableUDP:
        m_open = m_datagram = &(m_udp ? *m_udp : m_udp.emplace());
        flags |= packet::AckRequested | packet::Datagram;
        break;
    case Unreliable:
        m_open = m_datagram = &(m_udp ? *m_udp : m_udp.emplace());
        flags |= packet::Datagram;
        break;
    }
    m_id = m_packets.NewPacketId(protocol != ReliableTCP && !(flags & (packet::Ack | packet::AckAck | packet::Nack)));
    m_open->oflush();
    m_open->BeginMessage();
    // Taken before WriteStart, while osize still marks where the packet begins. The sending calls
    // in Flush need this place to put the time in.
    m_timePosition = static_cast<std::uint32_t>(m_open->osize()) + packet::LanHeaderSize;
    packet::WriteStart(*m_open, m_packets.MessageType(), m_packets.Self(), m_id, flags);
    m_count = 1;
    return *m_open;
}

void PacketBatch::Flush()
{
    if (!m_open)
        return;
    m_open->EndMessage();
    switch (m_protocol) {
    case ReliableUDP:
        m_packets.SendReliable(*m_udp, m_id, m_timePosition);
        break;
    case Unreliable:
        m_packets.SendUnreliable(*m_udp, m_timePosition);
        break;
    case ReliableTCP: {
        bool const replyDirect = (m_control & packet::ReplyDirect) != 0;
        m_tcp->SetTimeout(replyDirect ? 5000 : 1000);
        if (m_to.IsValid()) {
            SendTcp(m_to, false);
        } else if (m_toList.empty()) {
            // Nodes that join while the packet goes out receive it too.
            Members::NodeTable served;
            Members::NodeTable pending;
            while (m_members) {
                // With members A and B the first pass sends to both; if C joins meanwhile, the
                // second pass finds just C, and the third finds none and ends. A node counts as
                // served even when its send failed, or the loop could go on without end for an
                // unreachable one.
                m_members->SubtractNodeSet(served, pending);
                if (pending.empty())
                    break;
                for (auto const& [node, attrs] : pending) {
                    SendTcp(node, true);
                    served.insert_or_assign(node, attrs);
                }
            }
        } else {
            for (Gut::Guid const& node : m_toList)
                SendTcp(node, true);
        }
        break;
    }
    }
    m_open = nullptr;
    m_datagram = nullptr;
    OS_LOG(PacketLogContext(), Os::Log::Debug, "Sent " << ProtocolName(m_protocol) << " - " << m_count << ":1\n");
    m_count = 0;
}

void PacketBatch::SendTcp(Gut::Guid const& node, bool reportTimeout)
{
    Transport* const transport = m_packets.GetTransport();
    // Renewed for each receiver, since the sends before it may have taken up to their timeout.
    ReliableMulticast::Timestamp(*m_tcp, m_packets.Now(), m_timePosition);
    bool const replyDirect = (m_control & packet::ReplyDirect) != 0;
    bool const done =
        transport && transport->SendTo(node, *m_tcp, replyDirect, static_cast<unsigned int>(m_tcp->GetTimeout()));
    OS_LOG(PacketLogContext(), Os::Log::Debug, "Sent ReliableTCP to (" << node.GetTextName(true).c_str() << ")");
    if (replyDirect && !done && reportTimeout)
        OS_LOG(PacketLogContext(), Os::Log::Warning,
               "TCP ack from (" << node.GetTextName(true).c_str() << ") timed out!");
}

} // namespace cloud
