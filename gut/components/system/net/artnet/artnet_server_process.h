/*
 * Switches on the OpCode, copies the plain Message into the matching packet kind and emits that
 * kind's signal on the calling thread. A poll is answered before it is signalled, and other
 * OpCodes are ignored.
 */
#pragma once

// The controller's handling of received packets, shared by the Art-Net
// server and the visualiser link, which declare the same signals.

#include "system/net/artnet/artnet_server.h"
#include "system/qorlib/text.h"

namespace ArtNet {

template <class ServerT>
void ProcessAsController(ServerT& server, Os::Log::Context const& log, Message const& message, NodeAddress node)
{
    switch (message.GetOpCode()) {
    case Message::OpPollReply: {
        OS_LOG(log, Os::Log::Debug, "Received PollReply from " << Net::Address(node, Net::HostPort(0)));
        ArtPollReply const reply(message);
        emit server.pollReplyReceived(reply, node);
        break;
    }
    case Message::OpDmx: {
        OS_LOG(log, Os::Log::Debug, "Received DMX from " << Net::Address(node, Net::HostPort(0)));
        ArtDmx const dmx(message);
        emit server.dmxReceived(dmx, node);
        break;
    }
    case Message::OpPoll: {
        OS_LOG(log, Os::Log::Debug, "Received Poll from " << Net::Address(node, Net::HostPort(0)));
        ArtPoll const poll(message);
        ArtPollReply reply;
        reply.SetStyleCode(1);
        // Bit 0 of the poll's byte 12 decides: 0x01 or 0x03 sends the reply to the poller alone,
        // 0x00 or 0x02 to the whole subnet.
        if (poll.IsReplyUnicast())
            server.Transmit(reply, node);
        else
            server.Broadcast(reply);
        emit server.pollReceived(poll, node);
        break;
    }
    default:
        break;
    }
}

} // namespace ArtNet
