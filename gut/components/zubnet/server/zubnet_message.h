#pragma once

#include "system/ids/gutdeviceid.h"

#include <cstdint>

namespace qor {
class ostream;
}

namespace ZubNet::Message {

// Every LAN message starts with its 16-bit big-endian type, then, for every
// family but the raw ones, the sender's 14-byte guid; the family's payload
// follows. Over UDP a datagram is one message; over TCP a 32-bit big-endian
// length, counting the bytes after it, comes before each.
inline constexpr unsigned int TypeSize = 2;
inline constexpr unsigned int HeaderSize = TypeSize + Gut::Guid::BinarySize;

// The header a sender writes: its type and this node's guid.
class Header {
public:
    explicit Header(std::uint16_t type);
    Header(std::uint16_t type, Gut::Guid const& sender) : m_type(type), m_sender(sender) {}
    virtual ~Header() = default;

    std::uint16_t GetType() const { return m_type; }
    Gut::Guid const& GetSender() const { return m_sender; }

private:
    std::uint16_t m_type;
    Gut::Guid m_sender;
};

// The type, then the sender guid.
qor::ostream& operator<<(qor::ostream& stream, Header const& header);

} // namespace ZubNet::Message
