/*
 * Decides whether a received datagram can be read as an Art-Net packet, without copying or
 * changing it. Accept checks the common header first, then the smallest size for the packet's
 * kind, then the fields inside it, so a size is tested before the fields it covers are read. The
 * first check that fails sets the Refusal, which Describe turns into log text.
 */
#include "system/net/artnet/artnet_acceptance.h"

#include "system/net/artnet/artnet_packet.h"
#include "system/qorlib/byte_order.h"

#include <cstring>

namespace ArtNet {

namespace {

// Byte offsets from the start of the datagram. Both length fields are two bytes, high byte first.
constexpr std::size_t OpCodeAt = 8;
constexpr std::size_t DmxNetAt = 15;
constexpr std::size_t DmxLengthAt = 16;
constexpr std::size_t CommandLengthAt = 14;

Acceptance Refused(std::uint16_t opCode, Refusal refusal)
{
    return {opCode, refusal};
}

} // namespace

Acceptance Accept(std::span<std::uint8_t const> datagram)
{
    std::size_t const size = datagram.size();
    if (size < Message::HeaderSize)
        return Refused(0, Refusal::Short);
    // The OpCode is reported as 0 here too: without the ID, the bytes at its place mean nothing.
    if (std::memcmp(datagram.data(), Message::Id, sizeof Message::Id) != 0)
        return Refused(0, Refusal::NoId);
    // The one field of the protocol that is low byte first.
    std::uint16_t const op = static_cast<std::uint16_t>(datagram[OpCodeAt] | (datagram[OpCodeAt + 1] << 8));
    switch (op) {
    case Message::OpPoll:
        return size >= ArtPoll::Size ? Acceptance{op} : Refused(op, Refusal::PollCut);
    case Message::OpPollReply:
        return size >= ArtPollReply::MinimumSize ? Acceptance{op} : Refused(op, Refusal::ReplyCut);
    case Message::OpDmx: {
        if (size < ArtDmx::HeaderSize)
            return Refused(op, Refusal::DmxCut);
        std::uint16_t const length = qor::get_be16(datagram, DmxLengthAt);
        if (length < 1 || length > ArtDmx::MaxSlots)
            return Refused(op, Refusal::DmxLength);
        // The length counts the slots behind the header. Surplus bytes after them are no reason to
        // refuse.
        if (ArtDmx::HeaderSize + length > size)
            return Refused(op, Refusal::DmxTruncated);
        // Tested last, so a damaged packet is reported by its damage, whatever Net it names.
        if (datagram[DmxNetAt] != 0)
            return Refused(op, Refusal::DmxOtherNet);
        return {op};
    }
    case Message::OpCommand:
        if (size < ArtCommand::HeaderSize)
            return Refused(op, Refusal::CommandCut);
        // A length of 0 passes, as the header alone is then the whole packet.
        if (ArtCommand::HeaderSize + qor::get_be16(datagram, CommandLengthAt) > size)
            return Refused(op, Refusal::CommandTruncated);
        return {op};
    default:
        // The refusal keeps its default of None, so an unknown OpCode counts as accepted and the
        // receiver must test opCode itself.
        return {op};
    }
}

char const* Describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return "taken";
    case Refusal::Short:
        return "shorter than an Art-Net header";
    case Refusal::NoId:
        return "no Art-Net ID";
    case Refusal::PollCut:
        return "ArtPoll cut short";
    case Refusal::ReplyCut:
        return "ArtPollReply cut short";
    case Refusal::DmxCut:
        return "ArtDmx cut in its header";
    case Refusal::DmxLength:
        return "ArtDmx length out of bounds";
    case Refusal::DmxTruncated:
        return "ArtDmx shorter than its length";
    case Refusal::DmxOtherNet:
        return "ArtDmx for another Net";
    case Refusal::CommandCut:
        return "ArtCommand cut in its header";
    case Refusal::CommandTruncated:
        return "ArtCommand shorter than its length";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "unknown";
}

} // namespace ArtNet
