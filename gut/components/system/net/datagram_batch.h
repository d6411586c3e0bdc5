#pragma once

#include "system/net/address.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Net {

class Socket;

// The datagrams one socket sends in a frame, copied as they are queued and
// sent in queue order with as few system calls as the system allows
// (Socket::SendBatch). The storage grows to the largest frame seen and is
// kept, so a steady frame allocates nothing. Not locked: its owner
// serialises queueing and sending.
class DatagramBatch {
public:
    // The largest datagram taken: an Ethernet frame's UDP payload.
    static constexpr std::size_t MaxDatagram = 1472;

    // Copies the datagram. A queued datagram that does not leave whole
    // clears *sent, when given, at the send. False, queueing nothing, for an
    // empty datagram or one above MaxDatagram.
    bool Queue(void const* data, std::size_t length, Address const& to, bool* sent = nullptr);
    // A holder of a flag that goes before the send: the datagram still
    // leaves, its outcome is told to nobody.
    void Forget(bool const* sent);

    std::size_t Count() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t Bytes() const { return m_used; }
    // Empties the batch; the storage stays.
    void Clear();

    struct Entry {
        std::size_t offset;
        std::size_t length;
        Address to;
        bool* sent;
    };
    std::vector<Entry> const& Entries() const { return m_entries; }
    std::uint8_t const* Data(Entry const& e) const { return m_bytes.data() + e.offset; }
    // Tells the entry's holder that it did not leave.
    static void Failed(Entry const& e)
    {
        if (e.sent)
            *e.sent = false;
    }

private:
    friend class Socket;

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_used = 0;
    std::vector<Entry> m_entries;
    // The system's headers for the send, kept beside the entries.
    std::vector<std::uint8_t> m_headers;
};

} // namespace Net
