#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/net/udpstream.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_block.h"
#include "system/qorlib/memory_stream.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace cloud {

namespace {

qor::ProtectedMemoryBlock& StreamPool()
{
    static qor::ProtectedMemoryBlock& pool = *new qor::ProtectedMemoryBlock(sizeof(Cloud::PooledStream), 8, false);
    return pool;
}

} // namespace

void* Cloud::PooledStream::operator new(std::size_t size)
{
    Trap( size != sizeof(PooledStream) );
    return StreamPool().New();
}

void Cloud::PooledStream::operator delete(void* p)
{
    StreamPool().Delete(p);
}

Guid Cloud::NewPacketId(bool tracked)
{
    Guid id;
    if (tracked)
        GenId(id, Self(), static_cast<unsigned int>(m_packetCounter.fetch_add(1) + 1) & SequenceMask);
    else
        GenId(id, Self(),
              UntrackedIdBit | (static_cast<unsigned int>(m_untrackedCounter.fetch_add(1) + 1) & SequenceMask));
    return id;
}

Cloud::PacketBuilder::PacketBuilder(Cloud& owner) : m_cloud(owner) {}

Cloud::PacketBuilder::~PacketBuilder()
{
    Flush();
    delete m_pooled;
}

qor::ostream& Cloud::PacketBuilder::Pkt(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                                        std::vector<Gut::Guid> const* toList, int size)
{
    // Both for all nodes, or both for the same one.
    bool const sameDestination = to ? m_to.IsValid() && *to == m_to : !m_to.IsValid();
    if (m_open && !toList && sameDestination && size != -1 && protocol == m_protocol &&
        control == (m_control & ~packet::AckRequested)) {
        std::int64_t const room = protocol == ReliableTCP
                                      ? INT64_MAX
                                      : std::int64_t(packet::MaxUdpPayloadSize) - m_open->osize();
        if (size <= room) {
            ++m_count;
            return *m_open;
        }
    }
    Flush();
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
        m_open = &m_tcp;
        break;
    case ReliableUDP:
        m_pooled = new PooledStream();
        m_open = m_pooled;
        flags |= packet::AckRequested | packet::Datagram;
        break;
    case Unreliable:
        m_open = &m_udp;
        flags |= packet::Datagram;
        break;
    }
    m_id = m_cloud.NewPacketId(protocol != ReliableTCP && !(flags & (packet::Ack | packet::AckAck | packet::Nack)));
    m_open->oflush();
    m_open->BeginMessage();
    m_timePosition = static_cast<std::uint32_t>(m_open->osize()) + packet::LanHeaderSize;
    packet::WriteStart(*m_open, m_cloud.MessageType(), m_cloud.Self(), m_id, flags);
    m_count = 1;
    return *m_open;
}

void Cloud::PacketBuilder::Flush()
{
    if (!m_open)
        return;
    m_open->EndMessage();
    Transport* const transport = m_cloud.GetTransport();
    switch (m_protocol) {
    case ReliableUDP: {
        Os::TimeMs const now = m_cloud.Now();
        PooledStream* const stream = m_pooled;
        m_pooled = nullptr;
        Timestamp(*stream, now, static_cast<int>(m_timePosition));
        // Registered before it leaves, so that an acknowledgement racing
        // back finds the record; sent under the acknowledgement lock, as a
        // resend is, since a negative acknowledgement racing back restamps
        // the stream.
        Os::Key hold(m_cloud.m_ackLock);
        m_cloud.RegisterOut(stream, m_id, m_timePosition, now);
        if (transport)
            transport->SendToGroup(*stream);
        break;
    }
    case Unreliable:
        Timestamp(m_udp, m_cloud.Now(), static_cast<int>(m_timePosition));
        if (transport)
            transport->SendToGroup(m_udp);
        break;
    case ReliableTCP: {
        bool const replyDirect = (m_control & packet::ReplyDirect) != 0;
        m_tcp.SetTimeout(replyDirect ? 5000 : 1000);
        if (m_to.IsValid()) {
            SendTcp(m_to, false);
        } else if (m_toList.empty()) {
            // Nodes that join while the packet goes out receive it too.
            NodeTable served;
            NodeTable pending;
            for (;;) {
                m_cloud.SubtractNodeSet(served, pending);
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
    OS_LOG(PacketLogContext(), Os::Log::Debug, "Sent " << ProtocolName(m_protocol) << " - " << m_count << ":1\n");
    m_count = 0;
}

void Cloud::PacketBuilder::SendTcp(Gut::Guid const& node, bool reportTimeout)
{
    Transport* const transport = m_cloud.GetTransport();
    Timestamp(m_tcp, m_cloud.Now(), static_cast<int>(m_timePosition));
    bool const replyDirect = (m_control & packet::ReplyDirect) != 0;
    bool const done = transport && transport->SendTo(node, m_tcp, replyDirect,
                                                     static_cast<unsigned int>(m_tcp.GetTimeout()));
    OS_LOG(PacketLogContext(), Os::Log::Debug, "Sent ReliableTCP to (" << node.GetTextName(true).c_str() << ")");
    if (replyDirect && !done && reportTimeout)
        OS_LOG(PacketLogContext(), Os::Log::Warning,
               "TCP ack from (" << node.GetTextName(true).c_str() << ") timed out!");
}

void Cloud::PacketBuilder::Timestamp(Net::Stream& stream, Os::TimeMs time, int position)
{
    std::uint8_t bytes[4];
    packet::StampTime(bytes, time);
    stream.replace(static_cast<unsigned int>(position), bytes, 4);
}

namespace {

// A memory stream over a block of its own, released with it.
struct LocalBody {
    LocalBody() : stream(buffer) {}
    ~LocalBody() { delete[] buffer.m_data; }

    qor::memory_buffer buffer;
    qor::memory_stream stream;
};

} // namespace

void Cloud::EmitObject(qor::ostream& stream, cloud::Object& object, qor::memory_stream* body)
{
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Emitting object ID " << object.guid);
    std::unique_ptr<LocalBody> local;
    if (!body) {
        local = std::make_unique<LocalBody>();
        body = &local->stream;
        object.Write(*body);
    }
    packet::ObjectHead head;
    head.type = object.type;
    head.id = object.guid;
    head.group = object.group.Id();
    head.time = object.time;
    head.length = static_cast<std::uint32_t>(body->osize());
    head.owned = (object.flags & cloud::Object::Owned) != 0;
    // Only owned objects have an owner recorded.
    if (head.owned) {
        Os::Key hold(m_objectTableLock);
        auto const owner = m_owners.find(object.guid);
        if (owner != m_owners.end())
            head.owner = owner->second;
    }
    // Head and body leave in one write: a record that fits a datagram is
    // gathered here first.
    std::uint8_t record[packet::MaxUdpRecordSize];
    packet::Encode(record, head);
    std::uint32_t used = packet::ObjectRecordHeadSize;
    for (std::uint32_t at = 0; at < head.length;) {
        if (used + qor::memory_stream::PEEK_SIZE > sizeof record) {
            stream.write(record, used);
            used = 0;
        }
        unsigned int const n = std::min<std::uint32_t>(qor::memory_stream::PEEK_SIZE, head.length - at);
        body->ipeek(at, record + used, n);
        used += n;
        at += n;
    }
    stream.write(record, used);
    body->irewind();
}

void Cloud::EmitObject(PacketBuilder& builder, int protocol, unsigned char control, cloud::Object& object,
                       qor::memory_stream* scratch)
{
    std::unique_ptr<LocalBody> local;
    if (!scratch) {
        local = std::make_unique<LocalBody>();
        scratch = &local->stream;
    }
    object.Write(*scratch);
    cloud::Protocol const chosen = protocol == -1 ? object.Protocol() : static_cast<cloud::Protocol>(protocol);
    int const size = static_cast<int>(packet::ObjectRecordHeadSize) + scratch->osize();
    EmitObject(builder.Pkt(chosen, control, nullptr, nullptr, size), object, scratch);
}

bool Cloud::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::ReadKey packets(m_packetLock);
    if (!m_initialised.load())
        return true;
    bool const own = sender == Self();
    PacketHeader header;
    if (!packet::ReadHeader(stream, header))
        return true;
    Os::TimeMs const now = Now();
    if (own)
        return true;
    if ((header.flags & packet::Timed) && packet::IsStale(header.time, now)) {
        OS_LOG(ZubCloudLogContext(), Os::Log::Debug,
               "Dropping stale packet from (" << sender.GetTextName(true).c_str() << ") id (" << header.id
                                              << ") now (" << now << ") packet time (" << header.time
                                              << ") diff (" << (now - header.time) << "ms)");
        return true;
    }
    if ((header.flags & packet::Datagram) && !Receipt(sender, header, now))
        return true;
    if (header.flags & (packet::Ack | packet::AckAck | packet::Nack)) {
        Guid concerned;
        concerned.load(stream);
        if (!stream.igood())
            return true;
        header.id = concerned;
        if (header.flags & (packet::Ack | packet::AckAck))
            ProcessAck(header, stream);
        else
            ProcessNack(header);
    } else {
        ProcessPacket(sender, header, stream);
    }
    // The processing thread takes up what came at once instead of at its
    // next round.
    WakeThread();
    return true;
}

bool Cloud::ByDatagram(PacketHeader const& header, Net::Stream const& stream)
{
    return (header.flags & packet::Datagram) || dynamic_cast<Net::UdpStream const*>(&stream);
}

Cloud::RecordHandler Cloud::RequestReader(char const* kind, Os::Log::Context const& context, RecordHandler process)
{
    return [kind, &context, process = std::move(process)](Gut::Guid const& sender, PacketHeader const& header,
                                                          std::uint8_t control, Net::Stream& stream) {
        if (!ByDatagram(header, stream)) {
            process(sender, header, control, stream);
            return;
        }
        packet::Skip(stream, control);
        OS_LOG(context, Os::Log::Error,
               kind << " record by datagram from " << sender.GetTextName(true).c_str() << " dropped");
    };
}

void Cloud::SetRecordHandler(unsigned int code, RecordHandler handler)
{
    Trap( code >= packet::Unrecognized );
    m_recordHandlers[code] = std::move(handler);
}

void Cloud::ProcessPacket(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream)
{
    try {
        while (stream.igood() && !stream.ieof() && stream.isize() > 0) {
            std::uint8_t control = 0;
            stream.read(&control, 1);
            if (!stream.igood())
                break;
            unsigned int const code = control & packet::CodeMask;
            if (code == packet::Unrecognized) {
                OS_LOG(ZubCloudLogContext(), Os::Log::Error,
                       "Unrecognized control code " << code << " from " << sender.GetTextName(true).c_str());
                continue;
            }
            if (!m_recordHandlers[code]) {
                // Its length is the handler's to know: the rest cannot be read.
                OS_LOG(ZubCloudLogContext(), Os::Log::Error,
                       "No reader for control code " << code << " from " << sender.GetTextName(true).c_str());
                return;
            }
            m_recordHandlers[code](sender, header, control, stream);
        }
    } catch (qor::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, e.what());
    }
}

} // namespace cloud
