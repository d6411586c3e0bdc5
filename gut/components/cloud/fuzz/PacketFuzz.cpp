// Cloud packets from the LAN: any bytes as one datagram, through the
// receiver, the acknowledgement tables and the record heads.

#include "cloud/cloud.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/net/udpstream.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

namespace {

namespace packet = cloud::packet;
using Bytes = std::vector<std::uint8_t>;

class Lan : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return m_self; }
    Os::TimeMs Now() const override { return now; }
    bool SendToGroup(Net::UdpStream& datagram) override
    {
        Bytes bytes(static_cast<std::size_t>(datagram.osize()));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = datagram.At(static_cast<unsigned int>(i));
        sent.push_back(bytes);
        return true;
    }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream&, bool, unsigned int) override { return true; }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream&, unsigned int, std::vector<std::uint8_t>&) override
    {
        return Reply::NotSent;
    }
    bool IsNodeAlive(Gut::Guid const&) const override { return false; }
    void Announce(unsigned int) override {}
    void Leave() override {}

    Os::TimeMs now{100000};
    std::vector<Bytes> sent;

private:
    Gut::Guid m_self{3, 9, Gut::DeviceId()};
};

// The heads read write back to the bytes they came from.
template <class Head> void CheckRoundTrip(Net::Stream& stream, unsigned int start, Head const& head, unsigned int size)
{
    Net::UdpStream again;
    packet::Write(again, head);
    std::vector<std::uint8_t> original(size);
    stream.ipeek(start, original.data(), size);
    std::vector<std::uint8_t> written(size);
    again.opeek(0, written.data(), size);
    testsupport::fuzz::Check(static_cast<unsigned int>(again.osize()) == size && original == written, "head round trip");
}

void Readers(cloud::Cloud& cloud)
{
    cloud.SetRecordHandler(packet::ObjData, [](Gut::Guid const&, cloud::Cloud::PacketHeader const&, std::uint8_t,
                                               Net::Stream& stream) {
        unsigned int const start = static_cast<unsigned int>(static_cast<int>(stream.osize()) - stream.isize() - 1);
        packet::ObjectHead head;
        if (!packet::Read(stream, head))
            return;
        CheckRoundTrip(stream, start, head, packet::ObjectRecordHeadSize);
        stream.iforward(head.length);
    });
    cloud.SetRecordHandler(packet::MessageRecord, [](Gut::Guid const&, cloud::Cloud::PacketHeader const&,
                                                     std::uint8_t control, Net::Stream& stream) {
        unsigned int const start = static_cast<unsigned int>(static_cast<int>(stream.osize()) - stream.isize() - 1);
        packet::MessageHead head;
        if (!packet::Read(stream, control, head))
            return;
        // The unused top bit is not written back.
        if (!(control & 0x80))
            CheckRoundTrip(stream, start, head, packet::HeadSize(head));
        stream.iforward(head.length);
    });
}

void Deliver(cloud::Cloud& cloud, std::uint8_t const* data, std::size_t size)
{
    Net::UdpStream stream;
    stream.write(data, static_cast<unsigned int>(size));
    std::uint8_t type[2];
    stream.read(type, 2);
    Gut::Guid sender;
    stream >> sender;
    if (stream.igood())
        cloud.HandleMessage(stream, sender);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > Net::UdpStream::Capacity)
        return 0;
    Lan lan;
    cloud::Cloud cloud;
    cloud.Initialize(lan, 0, {}, {});
    Readers(cloud);
    Deliver(cloud, data, size);
    // The same bytes again, then the periodic step on what they left.
    Deliver(cloud, data, size);
    lan.now = Os::TimeMs(lan.now + 20);
    cloud.AckAndNack();
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lan lan;
    cloud::Cloud cloud;
    cloud.Initialize(lan, 0, {}, {});
    Gut::Guid const peer(3, 2, Gut::DeviceId());
    {
        cloud::Cloud::PacketBuilder builder(cloud);
        packet::ObjectHead object;
        object.id = cloud::Guid(Gut::DeviceId(), 7);
        object.length = 2;
        object.owner = peer;
        qor::ostream& stream = builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 42);
        packet::Write(stream, object);
        stream << std::uint16_t(0x1234);
        packet::MessageHead message;
        message.control = packet::HasTarget | packet::HasGroup;
        message.id = 300;
        message.target = object.id;
        message.group = 4;
        message.length = 1;
        qor::ostream& more = builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 28);
        packet::Write(more, message);
        more << std::uint8_t(9);
    }
    cloud::Cloud::InAckPacket record;
    record.id = cloud::Guid(Gut::DeviceId(), 7);
    record.source = peer;
    cloud.SendAck(record);
    cloud.SendNack(record);
    // Another node's, so that the receiver takes them.
    for (std::size_t i = 0; i < lan.sent.size(); ++i) {
        Bytes bytes = lan.sent[i];
        bytes[9] = 2;
        seeds.Add(i == 0 ? "records" : i == 1 ? "ack" : "nack", bytes);
    }
}
