#pragma once

#include "system/application/gutapplication.h"
#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/software_id.h"
#include "zubnet/server/zubnet_message.h"

#include <array>
#include <cstdint>
#include <map>

namespace Net {
class Stream;
}

namespace qor {
class istream;
class ostream;
template <typename C>
class text_base;
} // namespace qor

namespace ZubNet::Node {

// What a node tells the LAN about itself: its software, identity and state,
// where it listens and the small values other subsystems publish per node.
// A record whose guid is not valid stands for an unknown node.
class Attributes {
public:
    // Eight numbered values, each owned by the subsystem that publishes it.
    class UserProperties {
    public:
        static constexpr unsigned int Count = 8;

        // Throws qor::boundary for an index above 7.
        static void CheckIndex(unsigned int index);
        // Indexes above 7 throw qor::boundary and touch nothing.
        std::uint32_t operator[](unsigned int index) const;
        std::uint32_t& operator[](unsigned int index);

    private:
        std::array<std::uint32_t, Count> m_values{};
    };

    // The wire form carries no length or version: a reader takes exactly this.
    static constexpr unsigned int BinarySize = 66;

    Gut::Guid const& GetGuid() const { return m_guid; }
    Net::Address GetUdpAddress() const { return Net::Address(m_ip, m_udpPort); }
    Net::Address GetTcpAddress() const { return Net::Address(m_ip, m_tcpPort); }

    software_id m_version;
    Gut::Guid m_guid;
    Gut::RunState m_runState = Gut::Initializing;
    Os::NetworkAdapter::HardwareAddress m_hardwareAddress{};
    // Never sent: a receiver takes it from the source address of the message.
    Net::HostIp m_ip = 0;
    std::uint16_t m_udpPort = 0;
    std::uint16_t m_tcpPort = 0;
    UserProperties m_userProperties;
};

// Version, guid, run state, hardware address, UDP port, TCP port, then the
// user properties; every multi-byte value big-endian.
qor::ostream& operator<<(qor::ostream& stream, Attributes const& attrs);
// Reads the wire form, then sets the IP from the stream's peer address. A
// short message is left to the stream's input state, which the caller tests.
Net::Stream& operator>>(Net::Stream& stream, Attributes& attrs);

// Eight 32-bit big-endian words, index 0 first.
qor::ostream& operator<<(qor::ostream& stream, Attributes::UserProperties const& properties);
qor::istream& operator>>(qor::istream& stream, Attributes::UserProperties& properties);

// "Desktop-1-001a2b3c4d5e, v3.7.1 (b 1546), Running, 00:1a:2b:3c:4d:5e,
// 10.0.0.7:6600, 10.0.0.7:6601, 0:2:0:0:0:0:0:0"; the run state's name comes
// from the type registry.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Attributes const& attrs);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Attributes const& attrs);
// The eight values in decimal, joined by ":".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Attributes::UserProperties const& properties);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Attributes::UserProperties const& properties);

// Six lower-case hexadecimal byte pairs joined by ":".
struct HardwareAddressText {
    Os::NetworkAdapter::HardwareAddress const& address;
};
qor::text_base<char>& operator<<(qor::text_base<char>& text, HardwareAddressText const& hardware);

// The node announcement: the LAN message header with the sender's guid, its
// record and a reply-request byte; one UDP datagram of exactly this size.
inline constexpr std::uint16_t AttributesMessageType = 0x9501;
inline constexpr unsigned int AnnouncementSize = Message::HeaderSize + Attributes::BinarySize + 1;

// The whole message in the record's own guid, between the stream's
// BeginMessage and EndMessage (which frame it on TCP).
void WriteAnnouncement(qor::ostream& stream, Attributes const& attrs, bool replyRequest);
// The body after the header, which the message server has read. False, with
// the stream's input side not good and both outputs untouched, when the
// message ended early.
bool ReadAnnouncement(Net::Stream& stream, Attributes& attrs, bool& replyRequest);

} // namespace ZubNet::Node

namespace ZubNet {

// Node lists that subsystems build and exchange, in guid order.
using GuidToAttrsMap = std::map<Gut::Guid, Node::Attributes>;

} // namespace ZubNet
