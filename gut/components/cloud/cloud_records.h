#pragma once

#include "cloud/protocol/cloud_packet.h"

#include "system/ids/gutdeviceid.h"

#include <cstdint>
#include <functional>

namespace Net {
class Stream;
}

namespace Os::Log {
class Context;
}

namespace cloud {

// The readers of a packet's records, one per control code, installed by the
// part that owns the code before any packet comes, and read only after.
class RecordReaders {
public:
    // A reader of the records of one control code; it reads its record and
    // leaves the stream on the next.
    using RecordHandler =
        std::function<void(Gut::Guid const& sender, packet::Header const& header, std::uint8_t control, Net::Stream&)>;

    // Installs the reader of one control code (0 to 14).
    void SetRecordHandler(unsigned int code, RecordHandler handler);
    // Each record to the reader of its code, until the packet ends; an
    // unknown code is skipped, a code without a reader ends the packet, and
    // what a reader throws ends it with an Error line.
    void ProcessPacket(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream) const;

    // The packet came in a datagram, or says it did.
    static bool ByDatagram(packet::Header const& header, Net::Stream const& stream);
    // The reader of a request that is answered on the connection it came
    // by, or that only a connection of its own may carry. One that came by
    // datagram is read past and dropped, with the Error line "<kind> record
    // by datagram from <sender> dropped": its answer would overwrite the
    // datagram being read and leave on the UDP socket that every LAN service
    // reads, and the wait for the requester's acknowledgements would take
    // their datagrams.
    static RecordHandler RequestReader(char const* kind, Os::Log::Context const& context, RecordHandler process);
    // The one-byte answer that a ReplyDirect sender waits for, on the
    // connection its request came by.
    static void Reply(Net::Stream& stream);

private:
    RecordHandler m_handlers[packet::CodeMask];
};

} // namespace cloud
