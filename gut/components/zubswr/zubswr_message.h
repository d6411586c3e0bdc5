#pragma once

#include "system/net/address.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace ZubSwr {

using HardwareAddress = Os::NetworkAdapter::HardwareAddress;

// Raw LAN message types: a 16-bit big-endian type, then the family's own
// bytes, no sender guid.
inline constexpr std::uint16_t AnnounceType = 0x83F0;
// The server's answer to an announcement, and a reload command.
inline constexpr std::uint16_t AnswerType = 0x83F1;
inline constexpr std::uint16_t DiscoverType = 0x83F8;
inline constexpr std::uint16_t DiscoverAnswerType = 0x83F9;
// The older repository discovery, answered with the word one higher.
inline constexpr std::uint16_t LegacyType = 0xAEF3;
inline constexpr std::uint16_t DiscoverMagic = 0xB523;
inline constexpr std::uint16_t LegacyWord = 0x12F2;
inline constexpr std::uint16_t LegacyAnswerWord = 0x12F3;

// 239.255.108.41: announcements and repository discovery, at the session port.
inline constexpr Net::HostIp ReloadGroup = 0xEFFF6C29;

// The states a device message carries, and what a check without an answer gives.
enum State : std::uint16_t {
    StateSameVersion = 0,
    StateOtherVersion = 1,
    StateReload = 2,
    StateNoAnswer = 3,
};

// The record every device announces, and that the server answers with.
struct DeviceMessage {
    // After the type: version 6, state 2, hardware address 6, text 66.
    static constexpr unsigned int Size = 80;
    static constexpr unsigned int DatagramSize = 2 + Size;
    static constexpr unsigned int TextSize = 66;

    DeviceMessage() = default;
    // State 0; at most 65 characters of the text, zero-filled.
    DeviceMessage(HardwareAddress const& address, software_id const& version, qor::string<char> const& text);

    // The text up to its first NUL.
    qor::string<char> GetText() const;

    bool operator==(DeviceMessage const&) const = default;

    HardwareAddress hardwareAddress{};
    software_id version;
    std::uint16_t state = 0;
    std::array<char, TextSize> text{};
};

// The 80 bytes after the type; the version's bytes lie beta mark before
// build here, not in the version's own stream order.
void EncodeDeviceMessage(DeviceMessage const& message, std::uint8_t (&bytes)[DeviceMessage::Size]);
DeviceMessage DecodeDeviceMessage(std::uint8_t const (&bytes)[DeviceMessage::Size]);

// A whole datagram: the type, then the message.
std::array<std::uint8_t, DeviceMessage::DatagramSize> EncodeDeviceDatagram(std::uint16_t type,
                                                                           DeviceMessage const& message);
struct DeviceDatagram {
    std::uint16_t type = 0;
    DeviceMessage message;
};
// Empty for fewer than 82 bytes; bytes after the message are not read.
std::optional<DeviceDatagram> DecodeDeviceDatagram(std::uint8_t const* data, std::size_t size);

// The 80 bytes after the type; a short read fails the stream.
qor::ostream& operator<<(qor::ostream& stream, DeviceMessage const& message);
qor::istream& operator>>(qor::istream& stream, DeviceMessage& message);

// "00:1b:21:0a:0b:0c".
struct HardwareAddressText {
    HardwareAddress const& address;
};
qor::text_base<char>& operator<<(qor::text_base<char>& text, HardwareAddressText address);
// Hardware address, version, text and state, separated by ", ".
qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceMessage const& message);

// Repository discovery datagrams.
std::array<std::uint8_t, 4> EncodeDiscover();
std::array<std::uint8_t, 4> EncodeDiscoverAnswer(std::uint16_t magic);
std::array<std::uint8_t, 4> EncodeLegacyDiscover();
std::array<std::uint8_t, 4> EncodeLegacyAnswer();

// What a discover answer held. `value` is the type for WrongType and the
// two bytes after it, big-endian, for WrongMagic.
struct DiscoverReply {
    enum Status {
        Valid,
        Short,
        WrongType,
        WrongMagic
    };
    Status status = Short;
    std::uint16_t value = 0;
};
DiscoverReply DecodeDiscoverAnswer(std::uint8_t const* data, std::size_t size);

} // namespace ZubSwr
