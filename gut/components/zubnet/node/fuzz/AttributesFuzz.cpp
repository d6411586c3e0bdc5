// The body of a node announcement from a peer: the attributes record and the
// reply byte. Whatever reads as whole writes back as the same 66 bytes, takes
// its IP from the peer, and shows the same text in both widths; less than a
// whole body never reads as good.

#include "zubnet/node/zubnet_node_attrs.h"

#include "system/messaging/message_types.h"
#include "system/net/udpstream.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <string>

using testsupport::fuzz::Check;
using ZubNet::Node::Attributes;

namespace {

Net::HostIp const Peer = 0x0A000007;

std::string Written(Attributes const& attrs, bool replyRequest)
{
    qor::memory_buffer memory;
    {
        // The stream's scope ends before the buffer behind it is read.
        qor::memory_stream stream(memory);
        stream << attrs << static_cast<std::uint8_t>(replyRequest ? 1 : 0);
    }
    std::string const bytes(reinterpret_cast<char const*>(memory.m_data), memory.m_size);
    // The bytes have been copied into the string, so the buffer can go; this function has to
    // release it.
    delete[] memory.m_data;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Longer input is cut to what the stream can hold.
    size = std::min<std::size_t>(size, Net::UdpStream::Capacity);
    Net::UdpStream stream;
    // Set before the read, as the record's IP comes from the stream's address.
    stream.SetAddress(Net::Address(Peer, 40000));
    if (size)
        stream.write(data, static_cast<unsigned int>(size));

    Attributes attrs;
    bool reply = false;
    bool const good = ZubNet::Node::ReadAnnouncement(stream, attrs, reply);
    // The record takes 66 bytes and the reply byte one more: 66 bytes of input must be refused, 67
    // or more accepted.
    Check(good == (size >= Attributes::BinarySize + 1), "a body read as good exactly when it is whole");
    if (!good)
        return 0;
    Check(attrs.m_ip == Peer, "the record's IP is not the peer's");
    std::string const again = Written(attrs, reply);
    // Only the record is compared. A reply byte of 7 reads as true and is written back as 1, so it
    // would differ.
    Check(again.compare(0, Attributes::BinarySize, reinterpret_cast<char const*>(data), Attributes::BinarySize) == 0,
          "a record does not write back its bytes");
    Check(reply == (data[Attributes::BinarySize] != 0), "the reply request is not the reply byte");

    qor::ctext narrow;
    narrow << attrs;
    qor::gtext wide;
    wide << attrs;
    Check(std::string(narrow.c_str()) == std::string(qor::ctext(wide).c_str()), "narrow and wide text differ");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Attributes plain;
    plain.m_guid = Gut::Guid(Desktop, 1, Gut::DeviceId({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    seeds.Add("plain", Written(plain, false));

    Attributes full = plain;
    full.m_version = software_id(3, 7, 1, 1546, true);
    full.m_runState = Gut::Running;
    full.m_hardwareAddress = {0x00, 0x0a, 0xf3, 0x1b, 0xc2, 0x7e};
    full.m_udpPort = 6600;
    full.m_tcpPort = 6601;
    // Each property gets four equal bytes unlike its neighbours': property 3 is 0x03030303.
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
        full.m_userProperties[i] = i * 0x01010101u;
    seeds.Add("reply", Written(full, true));
    // Forty bytes end inside the record, which gives the fuzzer a start on the refusing path.
    seeds.Add("short", Written(full, true).substr(0, 40));
}
