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
    m_packets.Receive(stream, sender);
    return true;
}

void Cloud::HandlePacket(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream)
{
    m_records.ProcessPacket(sender, header, stream);
}

} // namespace cloud
