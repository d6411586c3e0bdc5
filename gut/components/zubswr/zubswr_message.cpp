#include "zubswr/zubswr_message.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstring>

namespace ZubSwr {

namespace {

// Offsets after the type.
constexpr unsigned int VersionAt = 0;
constexpr unsigned int StateAt = 6;
constexpr unsigned int AddressAt = 8;
constexpr unsigned int TextAt = 14;
static_assert(TextAt + DeviceMessage::TextSize == DeviceMessage::Size);

std::array<std::uint8_t, 4> TypeAndWord(std::uint16_t type, std::uint16_t word)
{
    std::array<std::uint8_t, 4> bytes{};
    qor::put_be16(bytes, 0, type);
    qor::put_be16(bytes, 2, word);
    return bytes;
}

} // namespace

DeviceMessage::DeviceMessage(HardwareAddress const& address, software_id const& version_,
                             qor::string<char> const& text_)
    : hardwareAddress(address), version(version_)
{
    std::size_t const length = std::min<std::size_t>(text_.length(), TextSize - 1);
    std::memcpy(text.data(), text_.c_str(), length);
}

qor::string<char> DeviceMessage::GetText() const
{
    auto const end = std::find(text.begin(), text.end(), '\0');
    return qor::string<char>(text.data(), static_cast<std::size_t>(end - text.begin()));
}

void EncodeDeviceMessage(DeviceMessage const& message, std::uint8_t (&bytes)[DeviceMessage::Size])
{
    bytes[VersionAt] = message.version.major;
    bytes[VersionAt + 1] = message.version.minor;
    bytes[VersionAt + 2] = message.version.patch;
    bytes[VersionAt + 3] = message.version.beta;
    qor::put_be16(bytes, VersionAt + 4, message.version.build);
    qor::put_be16(bytes, StateAt, message.state);
    std::copy(message.hardwareAddress.begin(), message.hardwareAddress.end(), bytes + AddressAt);
    std::memcpy(bytes + TextAt, message.text.data(), DeviceMessage::TextSize);
}

DeviceMessage DecodeDeviceMessage(std::uint8_t const (&bytes)[DeviceMessage::Size])
{
    DeviceMessage message;
    message.version.major = bytes[VersionAt];
    message.version.minor = bytes[VersionAt + 1];
    message.version.patch = bytes[VersionAt + 2];
    message.version.beta = bytes[VersionAt + 3];
    message.version.build = qor::get_be16(bytes, VersionAt + 4);
    message.state = qor::get_be16(bytes, StateAt);
    std::copy(bytes + AddressAt, bytes + AddressAt + message.hardwareAddress.size(), message.hardwareAddress.begin());
    std::memcpy(message.text.data(), bytes + TextAt, DeviceMessage::TextSize);
    return message;
}

std::array<std::uint8_t, DeviceMessage::DatagramSize> EncodeDeviceDatagram(std::uint16_t type,
                                                                           DeviceMessage const& message)
{
    std::array<std::uint8_t, DeviceMessage::DatagramSize> datagram{};
    qor::put_be16(datagram, 0, type);
    EncodeDeviceMessage(message, *reinterpret_cast<std::uint8_t(*)[DeviceMessage::Size]>(datagram.data() + 2));
    return datagram;
}

std::optional<DeviceDatagram> DecodeDeviceDatagram(std::uint8_t const* data, std::size_t size)
{
    if (size < DeviceMessage::DatagramSize)
        return std::nullopt;
    std::uint8_t body[DeviceMessage::Size];
    std::memcpy(body, data + 2, sizeof body);
    return DeviceDatagram{qor::get_be16({data, size}, 0), DecodeDeviceMessage(body)};
}

qor::ostream& operator<<(qor::ostream& stream, DeviceMessage const& message)
{
    std::uint8_t bytes[DeviceMessage::Size];
    EncodeDeviceMessage(message, bytes);
    stream.write(bytes, sizeof bytes);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, DeviceMessage& message)
{
    // Checked first: a stream that cannot hold the message fails before it is read.
    if (stream.isize() >= 0 && stream.isize() < static_cast<std::int32_t>(DeviceMessage::Size)) {
        stream.setifail(L"Device message cut short");
        return stream;
    }
    std::uint8_t bytes[DeviceMessage::Size];
    stream.read(bytes, sizeof bytes);
    if (stream.igood())
        message = DecodeDeviceMessage(bytes);
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, HardwareAddressText address)
{
    for (std::size_t i = 0; i < address.address.size(); ++i) {
        if (i)
            text << ":";
        text.add_hex(address.address[i], 2);
    }
    return text;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceMessage const& message)
{
    return text << HardwareAddressText{message.hardwareAddress} << ", " << message.version << ", "
                << message.GetText().c_str() << ", " << static_cast<unsigned int>(message.state);
}

std::array<std::uint8_t, 4> EncodeDiscover()
{
    return TypeAndWord(DiscoverType, DiscoverMagic);
}

std::array<std::uint8_t, 4> EncodeDiscoverAnswer(std::uint16_t magic)
{
    return TypeAndWord(DiscoverAnswerType, magic);
}

std::array<std::uint8_t, 4> EncodeLegacyDiscover()
{
    return TypeAndWord(LegacyType, LegacyWord);
}

std::array<std::uint8_t, 4> EncodeLegacyAnswer()
{
    return TypeAndWord(LegacyType, LegacyAnswerWord);
}

DiscoverReply DecodeDiscoverAnswer(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return {DiscoverReply::Short, 0};
    std::span<std::uint8_t const> const bytes(data, size);
    std::uint16_t const type = qor::get_be16(bytes, 0);
    if (type != DiscoverAnswerType)
        return {DiscoverReply::WrongType, type};
    if (size < 4)
        return {DiscoverReply::Short, 0};
    std::uint16_t const magic = qor::get_be16(bytes, 2);
    if (magic != DiscoverMagic)
        return {DiscoverReply::WrongMagic, magic};
    return {DiscoverReply::Valid, magic};
}

} // namespace ZubSwr
