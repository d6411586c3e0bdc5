#pragma once

#include "lightinglayer/lumadex/network/lumadex_queue_pipe.h"
#include "playback/ferrel/playmessage.h"
#include "system/net/address.h"

#include <cstdint>

// The LAN pipe of play messages: registered on the play group, it loads
// each message into the pool and queues it for its owner, merging a fader
// move into a queued one for the same playback so that the queue does not
// grow with the rate of fader moves.
//
// A fader move (code 14) whose sequence number is not newer than a queued
// move's for the same playback is dropped, an equal number included: every
// sender of fader moves numbers them per playback.
class PlayPipe : public Lumadex::QueuePipe<PlayMessage> {
public:
    PlayPipe();
    // Unregisters first when still registered, waiting out the calls in
    // flight, so that nothing reaches a pipe being destroyed.
    ~PlayPipe() override;

    // The session's multicast base plus 12, at the session port.
    static Net::Address GetMulticastGroup();

    // Whether sequence number `fresh` comes after `queued`: the greater one,
    // but across the wrap (one at 0xFFFF0000 or above, the other at 0xFFFF
    // or below) the smaller one. Equal numbers are not newer.
    static bool IsNewer(std::uint32_t fresh, std::uint32_t queued);
    // The same playback: equal ids, or two invalid ones whatever their node
    // bytes. Inline, serials first, since the filter asks it of every queued
    // fader move.
    static bool IsSamePlayback(pb::ObjectId const& a, pb::ObjectId const& b)
    {
        return a.Serial() == b.Serial() && (!a.IsValid() || a.Node() == b.Node());
    }

protected:
    bool Filter(Element& element) override;
};
