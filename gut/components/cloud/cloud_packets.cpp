/*
 * Passes arriving messages to the reliable layer, whose Receive hands packets that carry records
 * to HandlePacket for the record readers.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/net/udpstream.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace cloud {

bool Cloud::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // The result is true even when Receive drops the packet.
    m_packets.Receive(stream, sender);
    return true;
}

void Cloud::HandlePacket(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream)
{
    m_records.ProcessPacket(sender, header, stream);
}

} // namespace cloud
