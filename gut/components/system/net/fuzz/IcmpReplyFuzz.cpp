// Received ICMP datagrams: any bytes, with an IP header of any length.

#include "system/net/icmppacket.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Net::IcmpPacket::IsEchoReply(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::uint8_t request[Net::IcmpPacket::RequestSize];
    Net::IcmpPacket::BuildEchoRequest(request);
    std::string reply(reinterpret_cast<char const*>(request), sizeof request);
    reply[0] = static_cast<char>(Net::IcmpPacket::TypeEchoReply);
    // IP headers of the shortest and the longest length the length field gives.
    for (unsigned words : {5u, 15u}) {
        std::string datagram(words * 4, '\0');
        datagram[0] = static_cast<char>(0x40 | words);
        seeds.Add("reply-header" + std::to_string(words * 4), datagram + reply);
    }
}
