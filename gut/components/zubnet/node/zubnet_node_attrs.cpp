/*
 * Turns a node's attribute record into bytes for the LAN and into readable text, and reads the
 * bytes back. The binary writer and reader carry no field tags or lengths, so they must keep the
 * same field order and sizes. WriteAnnouncement and ReadAnnouncement wrap that record in a
 * complete message, with a reply flag after it. The text side runs through shared templates, so
 * narrow and wide output have the same layout.
 */
#include "zubnet/node/zubnet_node_attrs.h"

#include "system/net/stream.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

namespace ZubNet::Node {

namespace {

// Serves both index operators: Values deduces as const or non-const, so the result is a read-only
// or a writable reference to match.
template <typename Values>
auto& Checked(Values& values, unsigned int index)
{
    // Must come before the access, because std::array's own operator[] does no range check.
    Attributes::UserProperties::CheckIndex(index);
    return values[index];
}

template <typename C>
qor::text_base<C>& AppendHardware(qor::text_base<C>& text, Os::NetworkAdapter::HardwareAddress const& address)
{
    for (unsigned int i = 0; i < address.size(); ++i) {
        if (i)
            text << C(':');
        // The width of 2 keeps leading zeros, so the byte 0x0a becomes "0a" rather than "a".
        text.add_hex(address[i], 2);
    }
    return text;
}

template <typename C>
qor::text_base<C>& AppendProperties(qor::text_base<C>& text, Attributes::UserProperties const& properties)
{
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i) {
        if (i)
            text << C(':');
        text << properties[i];
    }
    return text;
}

template <typename C>
qor::text_base<C>& AppendAttributes(qor::text_base<C>& text, Attributes const& attrs)
{
    text << attrs.m_guid.GetTextName(true).c_str() << ", " << attrs.m_version << ", " << xtti::_txt(attrs.m_runState)
         << ", ";
    AppendHardware(text, attrs.m_hardwareAddress)
        << ", " << attrs.GetUdpAddress() << ", " << attrs.GetTcpAddress() << ", ";
    return AppendProperties(text, attrs.m_userProperties);
}

} // namespace

void Attributes::UserProperties::CheckIndex(unsigned int index)
{
    // The index is unsigned, so a negative argument is caught too: -1 arrives as 4294967295.
    if (index >= Count)
        throw qor::boundary(L"ZubNet node attributes UserProperties index out of bounds");
}

std::uint32_t Attributes::UserProperties::operator[](unsigned int index) const
{
    return Checked(m_values, index);
}

std::uint32_t& Attributes::UserProperties::operator[](unsigned int index)
{
    return Checked(m_values, index);
}

qor::ostream& operator<<(qor::ostream& stream, Attributes const& attrs)
{
    stream << attrs.m_version << attrs.m_guid << attrs.m_runState;
    // Raw bytes with no length prefix; the reader loops over the same fixed-size array to take
    // back as many.
    stream.write(attrs.m_hardwareAddress.data(), static_cast<unsigned int>(attrs.m_hardwareAddress.size()));
    return stream << attrs.m_udpPort << attrs.m_tcpPort << attrs.m_userProperties;
}

Net::Stream& operator>>(Net::Stream& stream, Attributes& attrs)
{
    stream >> attrs.m_version >> attrs.m_guid >> attrs.m_runState;
    for (std::uint8_t& byte : attrs.m_hardwareAddress)
        stream >> byte;
    stream >> attrs.m_udpPort >> attrs.m_tcpPort >> attrs.m_userProperties;
    // Set even when the reads above ran short, so a caller must test the stream before using the
    // record.
    attrs.m_ip = stream.GetAddress().GetHostIp();
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, Attributes::UserProperties const& properties)
{
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
        stream << properties[i];
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Attributes::UserProperties& properties)
{
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
        stream >> properties[i];
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Attributes const& attrs)
{
    return AppendAttributes(text, attrs);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Attributes const& attrs)
{
    return AppendAttributes(text, attrs);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Attributes::UserProperties const& properties)
{
    return AppendProperties(text, properties);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Attributes::UserProperties const& properties)
{
    return AppendProperties(text, properties);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, HardwareAddressText const& hardware)
{
    return AppendHardware(text, hardware.address);
}

void WriteAnnouncement(qor::ostream& stream, Attributes const& attrs, bool replyRequest)
{
    // The guid goes out twice, in the header and again inside the record.
    stream << Message::Header(AttributesMessageType, attrs.GetGuid()) << attrs
           << static_cast<std::uint8_t>(replyRequest ? 1 : 0);
}

bool ReadAnnouncement(Net::Stream& stream, Attributes& attrs, bool& replyRequest)
{
    // A short body leaves the caller's record and flag as they were.
    Attributes read;
    std::uint8_t reply = 0;
    stream >> read >> reply;
    // One test covers both the record and the flag, since neither has reached the caller yet.
    if (!stream.igood())
        return false;
    attrs = read;
    // Any nonzero byte counts as a request, so 2 reads as true although the writer sends only 0 or
    // 1.
    replyRequest = reply != 0;
    return true;
}

} // namespace ZubNet::Node
