// Cloud packets from the LAN: any bytes as one datagram and as one TCP
// message to a ready cloud that holds objects, through the receiver, the
// acknowledgement tables, every record reader with the dispatch of what it
// read, and the answers to requests; the record heads read write back to
// the bytes they came from, and nothing is written into the datagram.

#include "cloud/fuzz/FuzzCloud.h"

#include "cloud/cloud.h"
#include "cloud/protocol/cloud_packet.h"

#include "system/net/udpstream.h"
#include "system/qorlib/exception.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <cstring>
#include <vector>

namespace {

namespace packet = cloud::packet;
using cloudfuzz::Bytes;
using testsupport::fuzz::Check;

Bytes Slice(Bytes const& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// Each object and message record head of the packet's body writes back to
// the bytes it was read from, as far as they carry meaning: only the low
// four bits of an object record's control byte count, any owned byte but 0
// reads as owned, and the message control byte's unused top bit is not
// written back.
void CheckHeads(Bytes const& bytes)
{
    if (bytes.size() < packet::FixedPartSize ||
        (bytes[packet::FixedPartSize - 1] & (packet::Ack | packet::AckAck | packet::Nack)))
        return;
    Bytes const body = Slice(bytes, packet::FixedPartSize, bytes.size() - packet::FixedPartSize);
    testsupport::ByteStream in(body);
    while (in.igood() && in.ReadPosition() < body.size()) {
        std::size_t const start = in.ReadPosition();
        std::uint8_t control = 0;
        in.read(&control, 1);
        unsigned int const code = control & packet::CodeMask;
        if (code == packet::ObjData || code == packet::MessageRecord) {
            testsupport::ByteStream headIn(Slice(body, start + 1, body.size() - start - 1));
            testsupport::ByteStream out;
            Bytes original;
            if (code == packet::ObjData) {
                packet::ObjectHead head;
                if (!packet::Read(headIn, head))
                    return;
                packet::Write(out, head);
                original = Slice(body, start, packet::ObjectRecordHeadSize);
                original[0] = packet::ObjData;
                original[25] = original[25] != 0;
            } else {
                packet::MessageHead head;
                if (!packet::Read(headIn, control, head))
                    return;
                packet::Write(out, head);
                original = Slice(body, start, packet::HeadSize(head));
                original[0] &= 0x7F;
            }
            Check(out.Bytes() == original, "record head round trip");
        }
        if (code != packet::Unrecognized && !packet::Skip(in, control))
            return;
    }
}

// The bytes as the message server hands a datagram on: the stream stands
// after the sender's guid. False when they hold no LAN header.
bool DeliverDatagram(cloud::Cloud& cloud, Bytes const& bytes, Gut::Guid& sender)
{
    Net::UdpStream datagram;
    datagram.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    std::uint8_t type[2];
    datagram.read(type, 2);
    datagram >> sender;
    if (!datagram.igood())
        return false;
    cloud.HandleMessage(datagram, sender);
    // Whatever it holds, an answer never goes into the datagram, which is
    // the input of the socket every LAN service reads.
    Check(cloudfuzz::Output(datagram) == bytes, "nothing written into the datagram");
    return true;
}

// The same as a TCP message on a connection of its own, whose answers are
// kept and on which no acknowledgement comes.
void DeliverMessage(cloud::Cloud& cloud, Bytes const& bytes, Gut::Guid const& sender)
{
    testsupport::MessageStream connection(Slice(bytes, packet::LanHeaderSize, bytes.size() - packet::LanHeaderSize));
    cloud.HandleMessage(connection, sender);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > Net::UdpStream::Capacity)
        return 0;
    Bytes const bytes(data, data + size);
    CheckHeads(bytes);
    cloudfuzz::Lan lan;
    cloud::Cloud cloud;
    cloudfuzz::Start(cloud, lan);
    Gut::Guid sender;
    if (!DeliverDatagram(cloud, bytes, sender))
        return 0;
    DeliverMessage(cloud, bytes, sender);
    // The passes dispatch what came, then the same datagram again, then the
    // expiry of what it left.
    lan.time.Advance(20);
    cloud.Process();
    DeliverDatagram(cloud, bytes, sender);
    lan.time.Advance(10000);
    cloud.Process();
    return 0;
}

namespace {

// Another node's packets, so that the receiver takes them.
Bytes FromPeer(Bytes bytes)
{
    bytes[9] = static_cast<std::uint8_t>(cloudfuzz::Peer().GetNodeIndex());
    return bytes;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    cloudfuzz::Lan lan;
    lan.peerReady = true;
    cloud::Cloud cloud;
    cloudfuzz::Initialize(cloud, lan);
    // What each step sent, under the names given, in order.
    auto keep = [&](std::vector<Bytes>& sent, bool framed, std::initializer_list<char const*> names) {
        std::size_t i = 0;
        for (char const* name : names)
            if (i < sent.size()) {
                Bytes const& bytes = sent[i++];
                seeds.Add(name, FromPeer(framed ? Slice(bytes, 4, bytes.size() - 4) : bytes));
            }
        sent.clear();
    };
    try {
        cloud.Sync(true);
    } catch (qor::reinit_now const&) {
        // The peer does not answer: the request is what is wanted.
    }
    keep(lan.requests, true, {"blocking-sync-all"});
    cloud.Go();
    cloudfuzz::Fill(cloud);
    lan.sent.clear();
    lan.time.Advance(1);

    // By multicast: a new object, messages for an object and for a group,
    // one of them latest-only, a deletion and acknowledgements.
    {
        cloud::Cloud::PacketBuilder builder(cloud);
        Bytes const object = cloudfuzz::ObjectRecord(cloud, cloud::Guid(Gut::DeviceId(), 9), 7, lan.time.Stamp(), 3);
        builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, static_cast<int>(object.size()))
            .write(object.data(), static_cast<unsigned int>(object.size()));
    }
    keep(lan.sent, false, {"object"});
    cloud.SendMsg(std::make_shared<cloudfuzz::Cue>(&cloud), &cloudfuzz::LiveId(), 7, cloud::Cloud::NormalMode, true);
    keep(lan.sent, false, {"cue"});
    cloud.SendMsg(std::make_shared<cloudfuzz::Fader>(&cloud), nullptr, 7, cloud::Cloud::NormalMode, true);
    keep(lan.sent, false, {"fader"});
    cloud.Delete(cloud.Object(cloudfuzz::LiveId()).Get());
    keep(lan.sent, false, {"deletion"});
    cloud::ReliableMulticast::InAckPacket record;
    record.id = cloud::Guid(Gut::DeviceId(), 7);
    record.source = cloudfuzz::Peer();
    cloud.Packets().SendAck(record);
    cloud.Packets().SendNack(record);
    keep(lan.sent, false, {"ack", "nack"});

    // By TCP: an object and a message that ask for a direct reply, a lock
    // and its release, and the requests of synchronisation, blocking or not.
    cloud.Push(new cloudfuzz::Item(&cloud, 8), cloud::Cloud::DirectMode);
    keep(lan.tcp, true, {"direct-object", "post-object"});
    cloud.SendMsg(std::make_shared<cloudfuzz::Cue>(&cloud), nullptr, 8, cloud::Cloud::DirectMode, true);
    keep(lan.tcp, true, {"direct-cue"});
    cloud.Lock(cloud::GroupId(7), 0);
    cloud.Unlock(cloud::GroupId(7));
    keep(lan.tcp, true, {"lock", "unlock"});
    cloud.Sync(cloud::GroupId(7), false);
    cloud.Sync(cloudfuzz::LiveId(), false);
    keep(lan.tcp, true, {"sync-group", "sync-object"});
    cloud.Sync(cloud::GroupId(7), true);
    cloud.Sync(cloudfuzz::LiveId(), true);
    keep(lan.requests, true, {"blocking-sync-group", "blocking-sync-object"});
}
