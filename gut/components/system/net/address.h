#pragma once

#include "system/net/byteorder.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace Net {

// An IPv4 address in host order: the first octet of the dotted form is the most
// significant byte.
using HostIp = std::uint32_t;
using HostPort = std::uint16_t;

// An IPv4 endpoint. Overloads taking unsigned integers take host order; those
// taking int or short take network order, as the system's socket address holds
// them. Text is read numerically: no name is ever looked up.
class Address {
public:
    Address() = default;
    Address(HostIp ip) : m_ip(ip) {}
    Address(HostIp ip, HostPort port) : m_ip(ip), m_port(port) {}
    Address(int ip) { SetIp(ip); }
    Address(int ip, short port) { SetAddress(ip, port); }
    Address(char const* text) { SetAddress(text); }
    Address(char const* text, HostPort port) { SetAddress(text, port); }
    Address(wchar_t const* text) { SetAddress(text); }
    Address(Address const&) = default;
    Address& operator=(Address const&) = default;

    void SetAddress(HostIp ip, HostPort port)
    {
        m_ip = ip;
        m_port = port;
    }
    void SetAddress(int ip, short port)
    {
        SetIp(ip);
        SetPort(port);
    }
    void SetIp(HostIp ip) { m_ip = ip; }
    void SetIp(int ip) { m_ip = ToHost(static_cast<unsigned int>(ip)); }
    void SetPort(HostPort port) { m_port = port; }
    void SetPort(short port) { m_port = ToHost(static_cast<unsigned short>(port)); }
    void SetAnyAddress() { m_ip = 0; }
    void SetAnyPort() { m_port = 0; }
    void SetBroadcast(HostPort port)
    {
        m_ip = 0xFFFFFFFFu;
        m_port = port;
    }
    void SetInvalid()
    {
        m_ip = 0;
        m_port = 0;
    }
    // The ip as the C library's inet_addr reads the whole text (255.255.255.255
    // for anything that is not a numeric address), and the given port.
    void SetAddress(char const* text, HostPort port);
    // Host text, optionally followed by ":" and a decimal port.
    void SetAddress(char const* text);
    // The same for wide text; an empty text gives the empty address.
    void SetAddress(wchar_t const* text);

    HostIp GetHostIp() const { return m_ip; }
    HostPort GetHostPort() const { return m_port; }
    int GetNetIp() const { return static_cast<int>(ToNet(m_ip)); }
    short GetNetPort() const { return static_cast<short>(ToNet(m_port)); }
    // The dotted ip alone, never the port.
    qor::string<wchar_t> GetAddressString() const;

    bool IsValid() const { return m_ip != 0 && m_port != 0; }
    bool IsMulticast() const { return (m_ip >> 28) == 0xE; }
    bool IsValidHostIp() const
    {
        HostIp first = m_ip >> 24;
        return first >= 1 && first <= 223;
    }
    // Also refuses the network and the directed broadcast address of the subnet.
    bool IsValidHostIp(HostIp mask) const
    {
        HostIp host = m_ip & ~mask;
        return IsValidHostIp() && host != 0 && host != ~mask;
    }
    bool IsValidLoopbackIp() const { return (m_ip >> 24) == 127; }
    bool IsValidAutoIp() const { return (m_ip >> 16) == 0xA9FE; }

    bool operator==(Address const& o) const { return m_ip == o.m_ip && m_port == o.m_port; }
    bool operator!=(Address const& o) const { return !(*this == o); }
    bool operator<(Address const& o) const { return m_ip != o.m_ip ? m_ip < o.m_ip : m_port < o.m_port; }

private:
    HostIp m_ip = 0;
    HostPort m_port = 0;
};

// Six bytes: the ip big-endian, then the port big-endian.
qor::ostream& operator<<(qor::ostream& stream, Address const& address);
qor::istream& operator>>(qor::istream& stream, Address& address);

// The dotted ip, then ":" and the port when the port is not 0.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Address const& address);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Address const& address);
// Reads the ip as one unsigned decimal number, then an optional ":" and port.
qor::text_base<char>& operator>>(qor::text_base<char>& text, Address& address);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Address& address);

} // namespace Net
