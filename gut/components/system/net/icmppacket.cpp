/*
 * Builds marked ICMP echo requests and recognises the replies to them by the same mark, working on
 * raw bytes without any state.
 */
#include "system/net/icmppacket.h"

#include "system/qorlib/byte_order.h"

namespace Net::IcmpPacket {

// Adds the bytes as big-endian 16-bit words, folds the carries back in and inverts. For our
// request, 0x0800 + 0xA751 + 0xA751 = 0x156A2, which folds to 0x56A3 and gives 0xA95C.
std::uint16_t Checksum(std::uint8_t const* data, std::size_t length)
{
    std::span<std::uint8_t const> const bytes(data, length);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += qor::get_be16(bytes, i);
    // An odd last byte counts as the high half of a word padded with zero.
    if (length & 1)
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void BuildEchoRequest(std::uint8_t (&packet)[RequestSize])
{
    std::uint8_t const low = EchoMark & 0xFF;
    std::uint8_t const high = EchoMark >> 8;
    std::uint8_t const request[RequestSize] = {TypeEchoRequest, 0, 0, 0, low, high, 0, 0, low, high, 0, 0};
    for (std::size_t i = 0; i < RequestSize; ++i)
        packet[i] = request[i];
    // Computed while the checksum field is still zero, then stored there.
    std::uint16_t sum = Checksum(packet, RequestSize);
    qor::put_be16(packet, 2, sum);
}

bool IsEchoReply(std::uint8_t const* datagram, std::size_t length)
{
    if (length == 0)
        return false;
    // The low four bits count 32-bit words: 5 means 20 bytes, so the shortest datagram accepted
    // with that header has 32.
    std::size_t header = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
    if (length < header + RequestSize)
        return false;
    std::uint8_t const* icmp = datagram + header;
    std::uint8_t const low = EchoMark & 0xFF;
    std::uint8_t const high = EchoMark >> 8;
    return icmp[0] == TypeEchoReply && icmp[4] == low && icmp[5] == high && icmp[8] == low && icmp[9] == high &&
           icmp[10] == 0 && icmp[11] == 0;
}

} // namespace Net::IcmpPacket
