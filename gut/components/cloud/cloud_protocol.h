#pragma once

namespace cloud {

// How a packet travels: by TCP to each destination, by multicast kept for
// retransmission and acknowledged, or by multicast once.
enum Protocol : int {
    ReliableTCP = 0,
    ReliableUDP = 1,
    Unreliable = 2
};

// "ReliableTCP", "ReliableUDP", "Unreliable".
char const* ProtocolName(Protocol protocol);

} // namespace cloud
