#pragma once

#include "messaging/gutdeviceid.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ZubClock {

// What the clock needs of the LAN: datagrams to its multicast group (base + 10
// on the session port) and to one node by guid, and the datagrams that reach
// it from either. Only nodes whose software version was validated are heard.
class Transport {
public:
    using Receiver = std::function<void(std::uint8_t const* data, std::size_t size)>;

    virtual ~Transport() = default;

    virtual void SendToGroup(std::uint8_t const* data, std::size_t size) = 0;
    virtual void SendTo(Gut::Guid const& node, std::uint8_t const* data, std::size_t size) = 0;
    // Joins the group and delivers each datagram to the receiver, on the
    // transport's receiving thread. An empty receiver leaves the group; once
    // that call has returned the old receiver is neither running nor called
    // again.
    virtual void SetReceiver(Receiver receiver) = 0;
};

} // namespace ZubClock
