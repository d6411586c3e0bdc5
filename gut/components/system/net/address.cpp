/*
 * Converts IPv4 endpoints between the host-order pair m_ip and m_port and their outside forms:
 * plain C strings, a six-byte stream record and qor text. The wide SetAddress narrows its text and
 * calls the narrow one, which splits at the first colon and leaves the host part to the
 * two-argument overload, where inet_addr parses it. The stream operators must agree on byte
 * offsets, as nothing in the record describes its layout. The text operators for both character
 * types share one template per direction.
 */
#include "system/net/address.h"

#include "system/os/osaddresstext.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace Net {

namespace {

// The longest host text read in front of a port.
constexpr std::size_t host_text_limit = 63;

bool IsSpace(unsigned ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// A signed decimal number as the C library's atoi reads it, kept modulo 2^32 so
// that an overlong number cannot overflow; callers keep the low bits.
std::uint32_t ReadSigned(char const* p)
{
    while (IsSpace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    // Unsigned negation wraps: "-1" gives 0xFFFFFFFF, which the port caller's mask turns into
    // 65535.
    return negative ? 0u - value : value;
}

} // namespace

void Address::SetAddress(char const* text, HostPort port)
{
    m_ip = ToHost(static_cast<unsigned int>(inet_addr(text ? text : "")));
    m_port = port;
}

void Address::SetAddress(char const* text)
{
    if (!text)
        text = "";
    char const* colon = std::strchr(text, ':');
    if (!colon) {
        SetAddress(text, HostPort(0));
        return;
    }
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(colon - text), host_text_limit);
    char host[host_text_limit + 1];
    std::memcpy(host, text, length);
    host[length] = '\0';
    // Only the low 16 bits count: ":65537" gives port 1, and a colon without digits gives port 0.
    SetAddress(host, static_cast<HostPort>(ReadSigned(colon + 1) & 0xFFFF));
}

void Address::SetAddress(wchar_t const* text)
{
    // Caught before the narrow overload, which would hand an empty text on to inet_addr.
    if (!text || !*text) {
        SetInvalid();
        return;
    }
    char narrow[host_text_limit + 1];
    std::size_t n = 0;
    // The limit covers host and port together here, as the cut comes before the colon is looked
    // for.
    for (; n < host_text_limit && text[n]; ++n)
        narrow[n] = static_cast<char>(static_cast<unsigned>(text[n]) & 0xFF);
    narrow[n] = '\0';
    SetAddress(narrow);
}

qor::string<wchar_t> Address::GetAddressString() const
{
    return qor::string<wchar_t>(Os::AddressText(m_ip).c_str());
}

} // namespace Net

namespace Net {

namespace {

template <class T>
qor::text_base<T>& AppendAddress(qor::text_base<T>& text, Address const& address)
{
    text.add_hostip(address.GetHostIp());
    // ArtNet's address output passes port 0 to get the ip alone, so it depends on this test.
    if (address.GetHostPort() != 0) {
        text << static_cast<T>(':');
        text << static_cast<unsigned int>(address.GetHostPort());
    }
    return text;
}

// Reads an unsigned decimal number from the front of the text, consuming it;
// no digits give 0. Kept modulo 2^32, as the callers keep 32 or 16 bits.
template <class T>
std::uint32_t ExtractDecimal(qor::text_base<T>& text)
{
    text.eatwhite();
    T const* p = text.c_str();
    unsigned n = 0;
    std::uint32_t value = 0;
    for (; p[n] >= '0' && p[n] <= '9'; ++n)
        value = value * 10 + static_cast<std::uint32_t>(p[n] - '0');
    // The digits are removed in one go at the end, so p is not used after the text changes.
    text.extract(n);
    return value;
}

template <class T>
qor::text_base<T>& ExtractAddress(qor::text_base<T>& text, Address& address)
{
    HostIp ip = ExtractDecimal(text);
    HostPort port = 0;
    if (text.c_str()[0] == ':') {
        text.extract(1);
        port = static_cast<HostPort>(ExtractDecimal(text) & 0xFFFF);
    }
    address.SetAddress(ip, port);
    return text;
}

} // namespace

qor::ostream& operator<<(qor::ostream& stream, Address const& address)
{
    std::uint8_t bytes[6];
    HostIp ip = address.GetHostIp();
    HostPort port = address.GetHostPort();
    qor::put_be32(bytes, 0, ip);
    qor::put_be16(bytes, 4, port);
    stream.write(bytes, sizeof bytes);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Address& address)
{
    // Zeroed first, so that a byte the read does not fill counts as 0.
    std::uint8_t bytes[6] = {};
    stream.read(bytes, sizeof bytes);
    // The casts pick the host-order overload; the one taking int and short would convert the
    // values once more.
    address.SetAddress(HostIp(qor::get_be32(bytes, 0)), HostPort(qor::get_be16(bytes, 4)));
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Address const& address)
{
    return AppendAddress(text, address);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Address const& address)
{
    return AppendAddress(text, address);
}

qor::text_base<char>& operator>>(qor::text_base<char>& text, Address& address)
{
    return ExtractAddress(text, address);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Address& address)
{
    return ExtractAddress(text, address);
}

} // namespace Net
