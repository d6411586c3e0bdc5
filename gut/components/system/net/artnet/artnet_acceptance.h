#pragma once

#include <cstdint>
#include <span>

namespace ArtNet {

// Why a datagram on an Art-Net port is no packet the system takes, in the
// order the checks are made.
enum class Refusal : std::uint8_t {
    None,
    Short,            // no ID and OpCode
    NoId,             // not "Art-Net"
    PollCut,          // an ArtPoll without its flags and priority
    ReplyCut,         // an ArtPollReply cut before the hardware address
    DmxCut,           // an ArtDmx cut inside its header
    DmxLength,        // an ArtDmx length of 0 or above 512
    DmxTruncated,     // an ArtDmx with fewer slots than its length
    DmxOtherNet,      // an ArtDmx for a Net other than 0
    CommandCut,       // an ArtCommand cut inside its header
    CommandTruncated, // an ArtCommand with less data than its length
};

// What the system makes of a datagram received on an Art-Net port: its
// OpCode when every field its kind reads lies inside it and, for an ArtDmx,
// it addresses Net 0, the only Net the system's universes live on. A
// received odd data length is read as it stands. Other OpCodes are taken
// for the receiver to pass over.
struct Acceptance {
    std::uint16_t opCode = 0;
    Refusal refusal = Refusal::None;

    bool IsAccepted() const { return refusal == Refusal::None; }
};

Acceptance Accept(std::span<std::uint8_t const> datagram);

// A few words for the log line of a dropped datagram.
char const* Describe(Refusal refusal);

} // namespace ArtNet
